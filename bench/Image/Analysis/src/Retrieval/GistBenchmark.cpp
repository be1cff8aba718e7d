// The GIST of one 1024 × 768 photograph-like picture (72 Gabor filters, a 4 × 4 grid) against the
// same Gabor-energy computation written directly on OpenCV (cv::resize with INTER_AREA,
// cv::getGaborKernel, cv::dft products or cv::filter2D, block means), and queries of
// the gistis search index over 10^4 GIST-like descriptors, partitioned by a 2000-word vocabulary that
// cv::kmeans makes from them, against an exact brute-force 10-nearest search (cv::BFMatcher::knnMatch)
// over the same descriptors, with the recall at 10 of ours. The descriptors are drawn around 300
// scene prototypes, since 10^4 real GISTs would take minutes to compute.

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
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares two computations on speed and on results: the GIST of one picture, and a
// nearest-neighbour search over many such descriptors. For the first, the library's calculator and
// COpenCvGist take the same filter bank and picture, and gistsAgree compares their values element
// by element. For the second, searchData builds the stored rows, the vocabulary, the index and the
// exact answers once, and both search benchmarks read them and report their recall. main builds
// that data before it limits OpenCV to one thread and starts the timed runs.
constexpr int gistLength = 1152;
constexpr int storedCount = 10000;
constexpr int wordsCount = 2000;
constexpr int queriesCount = 100;
constexpr int nearestCount = 10;

// Makes a new bank on each call; gistParams and openCvGist each call it once and keep the result,
// so both sides filter with equal banks.
LObj::CPtr<const Image::IGaborFilterBank> standardBank()
{
	const LObj::CPtr<Image::IGaborFilterBankBuilder> builder =
	    LObj::CheckedCast<Image::IGaborFilterBankBuilder>(
	        LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder"));
	// The last two arguments give 9 × 8 = 72 filters; with 16 blocks each that makes the 72 × 16 =
	// 1152 values of gistLength.
	return LObj::CPtr<const Image::IGaborFilterBank>(builder->BuildFromFrequencyRange(0.05, 6.0, 9, 8).Ptr());
}

const cv::Mat& picture()
{
	static const cv::Mat instance = RetrievalTests::PhotoLike(1024, 768, 5, 200);
	return instance;
}

std::vector<double> ours(Image::IGistDescriptorCalculator& calculator, const Image::IImage* image,
                         const Image::CGistDescriptorParams& params)
{
	// The image is set again on each call, so this and the copy into a vector are part of the
	// timed work.
	calculator.SetImage(image);
	LObj::CArray<double> values;
	calculator.GetDescriptor(params, values);
	return std::vector<double>(values.begin(), values.end());
}

// The same GIST on OpenCV: the picture scaled into 256 × 256 (cv::resize, INTER_AREA), each filter's
// magnitude on the fixed scale of the kernel's absolute sum, the means of a 4 × 4 grid whose first
// rows and columns take the remainders. Kernels from 13 × 13 on are correlated through cv::dft: the
// kernels' spectra are made once, the image's once per kernel side, and the inverse transform gives
// only the rows it needs; smaller kernels go through cv::filter2D.
class COpenCvGist
{
public:
	explicit COpenCvGist(const LObj::CArray<Image::CGaborFilterBankItem>& bank)
	    : filters(bank.begin(), bank.end())
	{
	}

	std::vector<double> operator()(const cv::Mat& gray)
	{
		// The smaller ratio keeps the proportions: for 1024 × 768 it is min(0.25, 0.333) = 0.25,
		// which gives 256 × 192.
		const double scale = std::min(256.0 / gray.cols, 256.0 / gray.rows);
		cv::Mat prepared;
		cv::resize(gray, prepared,
		           cv::Size(static_cast<int>(std::lround(gray.cols * scale)),
		                    static_cast<int>(std::lround(gray.rows * scale))),
		           0, 0, cv::INTER_AREA);
		cv::Mat source;
		prepared.convertTo(source, CV_32F);
		const std::vector<int> xs = blockStarts(prepared.cols);
		const std::vector<int> ys = blockStarts(prepared.rows);
		std::vector<double> values;
		cv::Mat padded;
		cv::Mat imageSpectrum;
		// No kernel has radius -1, so the first large kernel makes the image's spectrum.
		int spectrumRadius = -1;
		for (size_t f = 0; f < filters.size(); f++) {
			const cv::Mat kernel = kernelOf(filters[f]);
			// Pixels are at most 255, so a response is at most 255 times the kernel's absolute
			// sum; after this scaling it fits a byte without clipping.
			const double magnitudeScale = 1 / cv::norm(kernel, cv::NORM_L1);
			cv::Mat response;
			// Sides are odd, so the limit falls between 11 × 11 = 121 and 13 × 13 = 169 elements.
			if (kernel.total() < 130) {
				cv::filter2D(source, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
			} else {
				const int radius = kernel.cols / 2;
				// The transform is circular. Room for a border of one radius on each side keeps
				// the wrap-around out of the picture's own pixels. For radius 6 a 256 × 192
				// picture needs 268 × 204, which is rounded up to the fast size 270 × 216.
				const cv::Size size(cv::getOptimalDFTSize(source.cols + 2 * radius),
				                    cv::getOptimalDFTSize(source.rows + 2 * radius));
				// The transform size depends only on the radius and the picture, so neighbouring
				// filters of equal radius share the spectrum. Only the last radius is kept; a
				// radius that returns later is computed again.
				if (radius != spectrumRadius) {
					padded = cv::Mat::zeros(size, CV_32F);
					cv::copyMakeBorder(
					    source, padded(cv::Rect(0, 0, source.cols + 2 * radius, source.rows + 2 * radius)),
					    radius, radius, radius, radius, cv::BORDER_REPLICATE);
					// The last argument tells cv::dft that the rows below the bordered picture are
					// zero, so it can skip them.
					cv::dft(padded, imageSpectrum, 0, source.rows + 2 * radius);
					spectrumRadius = radius;
				}
				cv::Mat product;
				// The kernel was flipped before its transform, so this plain product gives a
				// correlation, as cv::filter2D does, and not a convolution.
				cv::mulSpectrums(imageSpectrum, kernelSpectrum(f, kernel, size), product, 0);
				cv::Mat correlation;
				// In an inverse transform the last argument limits the output rows that are
				// computed. The crop below ends at row radius + source.rows, so nothing beyond
				// that is needed.
				cv::dft(product, correlation, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT,
				        source.rows + radius);
				response = correlation(cv::Rect(radius, radius, source.cols, source.rows));
			}
			cv::Mat magnitude;
			// Rounds each magnitude to a byte before averaging; averaging the floats would give
			// other means than the calculator's.
			cv::Mat(cv::abs(response)).convertTo(magnitude, CV_8U, magnitudeScale);
			// Values go by filter, then block row, then block column. gistsAgree compares by
			// position, so this order must stay the same as the calculator's.
			for (int j = 0; j < 4; j++) {
				for (int i = 0; i < 4; i++) {
					const cv::Rect block(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
					values.push_back(cv::mean(magnitude(block))[0] / 255);
				}
			}
		}
		return values;
	}

private:
	std::vector<Image::CGaborFilterBankItem> filters;
	// Keyed by filter number and transform size, so pictures of other sizes get entries of their
	// own. It outlives a call: repeated runs on one picture reuse the kernels' spectra and
	// transform only the image.
	std::map<std::pair<size_t, std::pair<int, int>>, cv::Mat> kernelSpectra;

	static cv::Mat kernelOf(const Image::CGaborFilterBankItem& filter)
	{
		// Reaches three sigmas to each side and is odd, so the kernel has a centre: sigma 1.5
		// gives 2 × 5 + 1 = 11, sigma 2 gives 13.
		const int side = 2 * static_cast<int>(std::ceil(3 * filter.Sigma)) + 1;
		return cv::getGaborKernel(cv::Size(side, side), filter.Sigma, filter.Orientation, filter.Wavelength,
		                          filter.AspectRatio, 0, CV_32F);
	}

	static std::vector<int> blockStarts(int length)
	{
		// Five boundaries for four blocks, the last equal to the length. A length of 10 gives
		// blocks of 3, 3, 2 and 2, so 0, 3, 6, 8, 10; 192 gives steps of 48.
		std::vector<int> starts{0};
		for (int b = 0; b < 4; b++) {
			starts.push_back(starts.back() + length / 4 + (b < length % 4 ? 1 : 0));
		}
		return starts;
	}

	// The spectrum of the kernel flipped about its centre and wrapped around the origin.
	const cv::Mat& kernelSpectrum(size_t filter, const cv::Mat& kernel, const cv::Size& size)
	{
		// The lookup inserts an empty matrix for a new key, and emptiness marks a spectrum still
		// to be made. The returned reference stays valid, as a std::map does not move its elements
		// on later insertions.
		cv::Mat& spectrum = kernelSpectra[{filter, {size.width, size.height}}];
		if (spectrum.empty()) {
			const int radius = kernel.cols / 2;
			cv::Mat wrapped = cv::Mat::zeros(size, CV_32F);
			for (int i = 0; i < kernel.rows; i++) {
				for (int j = 0; j < kernel.cols; j++) {
					// With radius 6 and height 216, kernel row 0 goes to row 6, the centre row 6
					// to row 0 and row 12 to row 210. Adding the size first keeps the remainder
					// from being negative.
					wrapped.at<float>((radius - i + size.height) % size.height,
					                  (radius - j + size.width) % size.width) = kernel.at<float>(i, j);
				}
			}
			cv::dft(wrapped, spectrum);
		}
		return spectrum;
	}
};

COpenCvGist& openCvGist()
{
	// Made once and never deleted, so the kernel spectra last through all runs.
	static COpenCvGist* instance = [] {
		LObj::CArray<Image::CGaborFilterBankItem> filters;
		standardBank()->GetFilters(filters);
		return new COpenCvGist(filters);
	}();
	return *instance;
}

LObj::CPtr<Image::IGistDescriptorCalculator> calculator()
{
	return LObj::CheckedCast<Image::IGistDescriptorCalculator>(
	    LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
}

const Image::CGistDescriptorParams& gistParams()
{
	// The 256 × 256 frame and the 4 × 4 grid are also written into COpenCvGist as constants; a
	// change here needs the same change there.
	static const Image::CGistDescriptorParams params{standardBank(), {256, 256}, {4, 4}};
	return params;
}

// The two round float responses to bytes and may part at a half now and then: one pixel of a block
// of 64 × 48 moves its mean by 1 / (255 × 3072).
std::string gistsAgree()
{
	const std::vector<double> a = ours(*calculator(), TestImages::GrayImage(picture()).Ptr(), gistParams());
	const std::vector<double> b = openCvGist()(picture());
	// The loop below indexes both vectors by the first one's size, so unequal lengths must be
	// ruled out first.
	if (a.size() != b.size()) {
		return "the GISTs have " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
		       " elements";
	}
	double largest = 0;
	for (size_t k = 0; k < a.size(); k++) {
		largest = std::max(largest, std::abs(a[k] - b[k]));
	}
	// At about 1.28e-6 per pixel step, seven such steps in one block pass and eight do not. An
	// empty string means agreement.
	return largest <= 1e-5 ? std::string() : "the GISTs differ by " + std::to_string(largest);
}

void gistOurs(benchmark::State& state)
{
	// Calculator and image are made before the loop, so creating them is not timed.
	const LObj::CPtr<Image::IGistDescriptorCalculator> gist = calculator();
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(picture());
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours(*gist, image.Ptr(), gistParams()));
	}
}

void gistOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(openCvGist()(picture()));
	}
}

// GIST-like descriptors: values in [0, 0.5] around 300 prototypes, one row each.
cv::Mat descriptors(int count, uint64_t seed)
{
	// Shared by all calls, so the queries lie around the same 300 prototypes as the stored rows
	// and have real near neighbours among them.
	static const cv::Mat prototypes = [] {
		cv::Mat result(300, gistLength, CV_32F);
		cv::randu(result, 0.0f, 0.3f);
		return result;
	}();
	// The engine picks the prototypes and rng draws the noise, both from the given seed. Stored
	// rows and queries use different seeds, so the queries are not copies of the first rows.
	LObj::CXorShift64RandomGeneratorEngine engine(seed);
	cv::Mat rows(count, gistLength, CV_32F);
	cv::Mat noise(1, gistLength, CV_32F);
	cv::RNG rng(seed);
	for (int r = 0; r < count; r++) {
		rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.02);
		// The sum is a new matrix, so the shared prototypes stay unchanged.
		cv::Mat row = prototypes.row(static_cast<int>(engine.Next() % 300)) + noise;
		row.copyTo(rows.row(r));
	}
	return rows;
}

// Stored and Queries are drawn on construction; searchData fills in the rest. A row number of
// Stored is the id of that descriptor in both Exact and Index, which makes their results
// comparable.
struct CSearchData
{
	cv::Mat Stored = descriptors(storedCount, 1);
	cv::Mat Queries = descriptors(queriesCount, 2);
	std::vector<std::vector<int>> Exact;
	LObj::CPtr<Image::CGistisSearchIndex> Index;
	std::unique_ptr<RetrievalTests::CGistVocabularyFolder> Vocabulary;
};

// Serves both as the source of the exact answers and as the timed peer, so the peer's recall is 1
// by construction.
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
		// Each query row is wrapped into a descriptor here, inside the timed call, so that
		// conversion counts towards our search time.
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
		// Fixes the random starting centres that cv::kmeans draws below.
		cv::setRNGSeed(7);
		// One attempt of at most 5 iterations: the words only have to partition the descriptors,
		// and centres receives one row per word.
		cv::kmeans(data->Stored, wordsCount, labels, cv::TermCriteria(cv::TermCriteria::COUNT, 5, 0), 1,
		           cv::KMEANS_RANDOM_CENTERS, centres);
		std::vector<std::vector<float>> words;
		for (int w = 0; w < centres.rows; w++) {
			words.emplace_back(centres.ptr<float>(w), centres.ptr<float>(w) + gistLength);
		}
		// The vocabulary is set up before the index is created and initialised. Keep this order,
		// since no call here hands the words to the index directly.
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
	// Counts the found ids that are among the exact ones, whatever their rank. With 100 queries,
	// 950 hits give 950 / (10 × 100) = 0.95. A query that returns fewer than ten ids lowers the
	// recall. found needs an entry for each query in exact.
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
	// Computed after the loop from the last run's result, so it adds nothing to the measured time.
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

// The function names become the benchmark names that main pairs up, so a renamed function must be
// renamed there too.
BENCHMARK(gistOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(gistOpenCv)->Unit(benchmark::kMillisecond);
BENCHMARK(searchOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(searchBruteForce)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
	searchData(); // cv::kmeans makes the vocabulary on every thread, before the timed runs
	cv::setNumThreads(1);
	// Only the GIST pair has a check of its results; the quality of the search shows in its
	// recallAt10 counter instead.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"gistOurs", "gistOpenCv", gistsAgree}, {"searchOurs", "searchBruteForce"}},
	    "goals: GIST <= 1; search <= 0.5 with a recall at 10 of at least 0.9");
}
