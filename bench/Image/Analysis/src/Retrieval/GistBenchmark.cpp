// The GIST of one 1280 × 960 picture against the same computation written directly on OpenCV
// (cv::resize with INTER_AREA, 72 cv::getGaborKernel and cv::filter2D, block means), and queries of
// the gistis search index over 10^4 GIST-like descriptors, partitioned by a 2000-word vocabulary that
// cv::kmeans makes from them, against an exact brute-force 10-nearest search (cv::BFMatcher::knnMatch)
// over the same descriptors, with the recall at 10 of ours. The descriptors are drawn around 300
// scene prototypes, since 10^4 real GISTs would take half an hour to compute.

#include <GistisSearchIndex.h>

#include <BenchmarkRatios.h>
#include <GistVocabulary.h>
#include <MatcherScenes.h>
#include <TestImages.h>

#include <Image/GistDescriptor.h>
#include <LObj/Random.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

constexpr int gistLength = 1152;
constexpr int storedCount = 10000;
constexpr int wordsCount = 2000;
constexpr int queriesCount = 100;
constexpr int nearestCount = 10;

LObj::CPtr<const Image::IGaborFilterBank> standardBank()
{
	const LObj::CPtr<Image::IGaborFilterBankBuilder> builder =
	    LObj::CheckedCast<Image::IGaborFilterBankBuilder>(
	        LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder"));
	return LObj::CPtr<const Image::IGaborFilterBank>(builder->BuildFromFrequencyRange(0.05, 6.0, 9, 8).Ptr());
}

const cv::Mat& picture()
{
	static const cv::Mat instance = RetrievalTests::PhotoLike(1280, 960, 5, 300);
	return instance;
}

std::vector<double> ours(Image::IGistDescriptorCalculator& calculator, const Image::IImage* image,
                         const Image::CGistDescriptorParams& params)
{
	calculator.SetImage(image);
	LObj::CArray<double> values;
	calculator.GetDescriptor(params, values);
	return std::vector<double>(values.begin(), values.end());
}

// The same GIST on OpenCV: the picture scaled into 256 × 256, each filter's magnitude on the fixed
// scale of the kernel's absolute sum, the means of a 4 × 4 grid whose first rows and columns take the
// remainders.
std::vector<double> openCv(const cv::Mat& gray, const LObj::CArray<Image::CGaborFilterBankItem>& filters)
{
	const double scale = std::min(256.0 / gray.cols, 256.0 / gray.rows);
	cv::Mat prepared;
	cv::resize(gray, prepared,
	           cv::Size(static_cast<int>(std::lround(gray.cols * scale)),
	                    static_cast<int>(std::lround(gray.rows * scale))),
	           0, 0, cv::INTER_AREA);
	cv::Mat source;
	prepared.convertTo(source, CV_32F);
	const auto edges = [](int length) {
		std::vector<int> starts{0};
		for (int b = 0; b < 4; b++) {
			starts.push_back(starts.back() + length / 4 + (b < length % 4 ? 1 : 0));
		}
		return starts;
	};
	const std::vector<int> xs = edges(prepared.cols);
	const std::vector<int> ys = edges(prepared.rows);
	std::vector<double> values;
	for (const Image::CGaborFilterBankItem& filter : filters) {
		const int side = 2 * static_cast<int>(std::ceil(3 * filter.Sigma)) + 1;
		const cv::Mat kernel = cv::getGaborKernel(cv::Size(side, side), filter.Sigma, filter.Orientation,
		                                          filter.Wavelength, filter.AspectRatio, 0, CV_32F);
		cv::Mat response;
		cv::filter2D(source, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
		cv::Mat magnitude;
		cv::Mat(cv::abs(response)).convertTo(magnitude, CV_8U, 1 / cv::norm(kernel, cv::NORM_L1));
		for (int j = 0; j < 4; j++) {
			for (int i = 0; i < 4; i++) {
				const cv::Rect block(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
				values.push_back(cv::mean(magnitude(block))[0] / 255);
			}
		}
	}
	return values;
}

void checkGistsAgree()
{
	const LObj::CPtr<Image::IGistDescriptorCalculator> calculator =
	    LObj::CheckedCast<Image::IGistDescriptorCalculator>(
	        LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
	const Image::CGistDescriptorParams params{standardBank(), {256, 256}, {4, 4}};
	LObj::CArray<Image::CGaborFilterBankItem> filters;
	params.FilterBank->GetFilters(filters);
	const std::vector<double> a = ours(*calculator, TestImages::GrayImage(picture()).Ptr(), params);
	const std::vector<double> b = openCv(picture(), filters);
	double largest = a.size() == b.size() ? 0 : 1;
	for (size_t k = 0; k < std::min(a.size(), b.size()); k++) {
		largest = std::max(largest, std::abs(a[k] - b[k]));
	}
	if (largest > 1e-9) {
		std::fprintf(stderr, "the two GISTs differ by %g\n", largest);
		std::exit(1);
	}
}

void gistOurs(benchmark::State& state)
{
	const LObj::CPtr<Image::IGistDescriptorCalculator> calculator =
	    LObj::CheckedCast<Image::IGistDescriptorCalculator>(
	        LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
	const Image::CGistDescriptorParams params{standardBank(), {256, 256}, {4, 4}};
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(picture());
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours(*calculator, image.Ptr(), params));
	}
}

void gistOpenCv(benchmark::State& state)
{
	LObj::CArray<Image::CGaborFilterBankItem> filters;
	standardBank()->GetFilters(filters);
	for (auto _ : state) {
		benchmark::DoNotOptimize(openCv(picture(), filters));
	}
}

// GIST-like descriptors: values in [0, 0.5] around 300 prototypes, one row each.
cv::Mat descriptors(int count, uint64_t seed)
{
	static const cv::Mat prototypes = [] {
		cv::Mat result(300, gistLength, CV_32F);
		cv::randu(result, 0.0f, 0.3f);
		return result;
	}();
	LObj::CXorShift64RandomGeneratorEngine engine(seed);
	cv::Mat rows(count, gistLength, CV_32F);
	cv::Mat noise(1, gistLength, CV_32F);
	cv::RNG rng(seed);
	for (int r = 0; r < count; r++) {
		rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.02);
		cv::Mat row = prototypes.row(static_cast<int>(engine.Next() % 300)) + noise;
		row.copyTo(rows.row(r));
	}
	return rows;
}

struct CSearchData
{
	cv::Mat Stored = descriptors(storedCount, 1);
	cv::Mat Queries = descriptors(queriesCount, 2);
	std::vector<std::vector<int>> Exact;
	LObj::CPtr<Image::CGistisSearchIndex> Index;
	std::unique_ptr<RetrievalTests::CGistVocabularyFolder> Vocabulary;
};

std::vector<std::vector<int>> bruteForce(const cv::Mat& stored, const cv::Mat& queries)
{
	cv::BFMatcher matcher(cv::NORM_L2);
	std::vector<std::vector<cv::DMatch>> matches;
	matcher.knnMatch(queries, stored, matches, nearestCount);
	std::vector<std::vector<int>> ids;
	for (const std::vector<cv::DMatch>& row : matches) {
		ids.emplace_back();
		for (const cv::DMatch& match : row) {
			ids.back().push_back(match.trainIdx);
		}
	}
	return ids;
}

std::vector<std::vector<int>> searched(const Image::CGistisSearchIndex& index, const cv::Mat& queries)
{
	std::vector<std::vector<int>> ids;
	LObj::CArray<Image::CMatchedImage> matches;
	for (int q = 0; q < queries.rows; q++) {
		const LObj::CPtr<Image::CPointDescriptor> query = RetrievalTests::FloatDescriptor(
		    std::vector<float>(queries.ptr<float>(q), queries.ptr<float>(q) + gistLength));
		index.FindMatchedItems(query.Ptr(), nearestCount - 1, 1e9, matches);
		ids.emplace_back();
		for (const Image::CMatchedImage& match : matches) {
			ids.back().push_back(match.ImageId);
		}
	}
	return ids;
}

const CSearchData& searchData()
{
	static const CSearchData* instance = [] {
		auto* data = new CSearchData();
		cv::Mat labels;
		cv::Mat centres;
		cv::setRNGSeed(7);
		cv::kmeans(data->Stored, wordsCount, labels, cv::TermCriteria(cv::TermCriteria::COUNT, 5, 0), 1,
		           cv::KMEANS_RANDOM_CENTERS, centres);
		std::vector<std::vector<float>> words;
		for (int w = 0; w < centres.rows; w++) {
			words.emplace_back(centres.ptr<float>(w), centres.ptr<float>(w) + gistLength);
		}
		data->Vocabulary = std::make_unique<RetrievalTests::CGistVocabularyFolder>("GistBenchmark", words);
		data->Index = new Image::CGistisSearchIndex();
		data->Index->Initialize(false);
		for (int r = 0; r < data->Stored.rows; r++) {
			data->Index->AddToIndex(
			    RetrievalTests::FloatDescriptor(
			        std::vector<float>(data->Stored.ptr<float>(r), data->Stored.ptr<float>(r) + gistLength))
			        .Ptr(),
			    r);
		}
		data->Exact = bruteForce(data->Stored, data->Queries);
		return data;
	}();
	return *instance;
}

double recallAt10(const std::vector<std::vector<int>>& found, const std::vector<std::vector<int>>& exact)
{
	double hits = 0;
	for (size_t q = 0; q < exact.size(); q++) {
		const std::set<int> truth(exact[q].begin(), exact[q].end());
		for (const int id : found[q]) {
			hits += truth.count(id);
		}
	}
	return hits / (nearestCount * static_cast<double>(exact.size()));
}

void searchOurs(benchmark::State& state)
{
	const CSearchData& data = searchData();
	std::vector<std::vector<int>> found;
	for (auto _ : state) {
		found = searched(*data.Index, data.Queries);
	}
	state.counters["recallAt10"] = recallAt10(found, data.Exact);
}

void searchBruteForce(benchmark::State& state)
{
	const CSearchData& data = searchData();
	std::vector<std::vector<int>> found;
	for (auto _ : state) {
		found = bruteForce(data.Stored, data.Queries);
	}
	state.counters["recallAt10"] = recallAt10(found, data.Exact);
}

} // namespace

BENCHMARK(gistOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(gistOpenCv)->Unit(benchmark::kMillisecond);
BENCHMARK(searchOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(searchBruteForce)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
	checkGistsAgree();
	searchData(); // cv::kmeans makes the vocabulary on every thread, before the timed runs
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"gistOurs", "gistOpenCv"}, {"searchOurs", "searchBruteForce"}},
	    "goals: GIST <= 1.3; search <= 0.5 with a recall at 10 of at least 0.9");
}
