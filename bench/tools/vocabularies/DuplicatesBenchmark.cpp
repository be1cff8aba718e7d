// Duplicate finding on real image pairs: pieces of the photographs that the vocabularies never saw
// (the held-out files of tools/vocabularies/photographs.txt) and held-out rendered pages, each with
// seven transformed copies (a crop of 10–30% of each side, turns of 5° and 90°, a scale of 0.5–2,
// JPEG re-compression at quality 30–90, a mild perspective, a brightness change), among unrelated
// rendered images: 1000 images in all. Each retrieval index (TARF in memory with FindDuplicates, GIST
// and geometric hash matched against themselves) with the shipped vocabularies, against
// cv::img_hash::PHash computed for every image and compared over all pairs (Hamming distance at most
// a threshold chosen on a separate split of rendered images: the largest recall at a precision of at
// least 0.95). Prints the recall per transformation and the precision of each, then the time ratios
// to PHash (no goal: PHash needs one DCT per image, the indices extract features). Quality goal: the
// TARF index's recall at least PHash's on crops, 5° turns and perspective, at a precision of at least
// 0.95. Needs the data packages (scripts/install-deps --data).

#include <TrainingImages.h>

#include <BenchmarkRatios.h>
#include <ModelPackage.h>
#include <TestImages.h>

#include <Image/ImageRetrievalIndex.h>
#include <LObj/FileSystem.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>

#include <RenderRandom.h>
#include <TextRenderer.h>

#include <benchmark/benchmark.h>
#include <opencv2/img_hash.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using CPairs = std::set<std::pair<int, int>>;

constexpr int ImagesCount = 1000;
constexpr int PageOriginals = 33;
constexpr int TilesPerPhotograph = 3;
const char* const Kinds[] = {"crop 10-30%", "turn 5",      "turn 90",   "scale 0.5-2",
                             "JPEG 30-90",  "perspective", "brightness"};
constexpr int KindsCount = 7;

cv::Mat transformed(const cv::Mat& image, int kind, TextRender::CRandom& random)
{
	cv::Mat result;
	switch (kind) {
	case 0: {
		const double keep = 1 - random.Uniform(0.1, 0.3);
		const int width = static_cast<int>(image.cols * keep);
		const int height = static_cast<int>(image.rows * keep);
		return image(cv::Rect(random.Int(0, image.cols - width), random.Int(0, image.rows - height), width,
		                      height))
		    .clone();
	}
	case 1: {
		const cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(image.cols / 2.f, image.rows / 2.f),
		                                               random.Chance(0.5) ? 5 : -5, 1);
		cv::warpAffine(image, result, matrix, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
		return result;
	}
	case 2:
		cv::rotate(image, result,
		           random.Chance(0.5) ? cv::ROTATE_90_CLOCKWISE : cv::ROTATE_90_COUNTERCLOCKWISE);
		return result;
	case 3: {
		const double factor = random.Chance(0.5) ? random.Uniform(0.5, 0.9) : random.Uniform(1.2, 2.0);
		cv::resize(image, result, cv::Size(), factor, factor, factor < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
		return result;
	}
	case 4: {
		std::vector<uchar> bytes;
		cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, random.Int(30, 90)});
		return cv::imdecode(bytes, cv::IMREAD_COLOR);
	}
	case 5: {
		const float w = static_cast<float>(image.cols);
		const float h = static_cast<float>(image.rows);
		const cv::Point2f from[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
		cv::Point2f to[4];
		for (int c = 0; c < 4; c++) {
			to[c] = from[c] + cv::Point2f(static_cast<float>(random.Uniform(-0.06, 0.06) * w),
			                              static_cast<float>(random.Uniform(-0.06, 0.06) * h));
		}
		cv::warpPerspective(image, result, cv::getPerspectiveTransform(from, to), image.size(),
		                    cv::INTER_LINEAR, cv::BORDER_REPLICATE);
		return result;
	}
	default:
		image.convertTo(result, -1, random.Uniform(0.8, 1.2),
		                random.Chance(0.5) ? random.Uniform(15, 35) : random.Uniform(-35, -15));
		return result;
	}
}

// Originals, each followed by its copies of every kind, then unrelated images up to the count.
struct CCollection
{
	std::vector<cv::Mat> Images;
	// The original of each image (−1 for an unrelated one) and the kind of each copy (−1 for an
	// original).
	std::vector<int> Original;
	std::vector<int> Kind;
	int Originals = 0;

	void Add(const cv::Mat& original, TextRender::CRandom& random)
	{
		const int id = static_cast<int>(Images.size());
		Images.push_back(original);
		Original.push_back(id);
		Kind.push_back(-1);
		for (int k = 0; k < KindsCount; k++) {
			Images.push_back(transformed(original, k, random));
			Original.push_back(id);
			Kind.push_back(k);
		}
		Originals++;
	}

	void AddUnrelated(const cv::Mat& image)
	{
		Images.push_back(image);
		Original.push_back(-1);
		Kind.push_back(-1);
	}

	bool IsTrue(const std::pair<int, int>& pair) const
	{
		return Original[static_cast<size_t>(pair.first)] != -1 &&
		       Original[static_cast<size_t>(pair.first)] == Original[static_cast<size_t>(pair.second)];
	}
};

const TextRender::CTextRenderer& renderer()
{
	static const TextRender::CTextRenderer instance;
	return instance;
}

cv::Mat renderedImage(TextRender::TKind kind, uint64_t seed)
{
	return Vocabularies::ScaledToSide(renderer().Render(kind, seed).Image, 640);
}

CCollection makeCollection(const std::vector<cv::Mat>& photographs, uint64_t seed, int pages, int count)
{
	CCollection collection;
	TextRender::CRandom random(seed);
	for (const cv::Mat& photograph : photographs) {
		// Side by side pieces, apart from each other.
		const int width = photograph.cols / TilesPerPhotograph;
		for (int t = 0; t < TilesPerPhotograph; t++) {
			collection.Add(
			    Vocabularies::ScaledToSide(photograph(cv::Rect(t * width, 0, width, photograph.rows)), 640),
			    random);
		}
	}
	for (int p = 0; p < pages; p++) {
		collection.Add(renderedImage(TextRender::TKind::Page, seed * 1000 + static_cast<uint64_t>(p)),
		               random);
	}
	static const TextRender::TKind unrelated[] = {TextRender::TKind::Page, TextRender::TKind::Scene,
	                                              TextRender::TKind::Card};
	for (int u = 0; static_cast<int>(collection.Images.size()) < count; u++) {
		const uint64_t unrelatedSeed = seed * 1000 + 500 + static_cast<uint64_t>(u);
		collection.AddUnrelated(u % 4 == 3 ? Vocabularies::ShapesScene(cv::Size(640, 480), unrelatedSeed)
		                                   : renderedImage(unrelated[u % 4], unrelatedSeed));
	}
	return collection;
}

const CCollection& collection()
{
	static const CCollection instance = [] {
		const auto photographs = Vocabularies::ReadPhotographList(VOCABULARIES_PHOTOGRAPHS);
		std::vector<cv::Mat> heldOut;
		for (const auto& file : Vocabularies::PhotographFiles(photographs, false)) {
			heldOut.push_back(Vocabularies::ScaledToSide(cv::imread(file.string(), cv::IMREAD_COLOR), 1920));
		}
		return makeCollection(heldOut, 900, PageOriginals, ImagesCount);
	}();
	return instance;
}

// The PHash distances of every pair of the images, with the ids of the pair.
std::vector<std::pair<double, std::pair<int, int>>> phashDistances(const std::vector<cv::Mat>& images)
{
	const cv::Ptr<cv::img_hash::PHash> hasher = cv::img_hash::PHash::create();
	std::vector<cv::Mat> hashes(images.size());
	for (size_t i = 0; i < images.size(); i++) {
		hasher->compute(images[i], hashes[i]);
	}
	std::vector<std::pair<double, std::pair<int, int>>> distances;
	for (size_t i = 0; i < images.size(); i++) {
		for (size_t j = i + 1; j < images.size(); j++) {
			distances.push_back(
			    {hasher->compare(hashes[i], hashes[j]), {static_cast<int>(i), static_cast<int>(j)}});
		}
	}
	return distances;
}

CPairs phashPairs(const std::vector<cv::Mat>& images, double threshold)
{
	CPairs found;
	for (const auto& [distance, pair] : phashDistances(images)) {
		if (distance <= threshold) {
			found.insert(pair);
		}
	}
	return found;
}

struct CQuality
{
	double Recall[KindsCount] = {};
	double Precision = 1;
	int Found = 0;
};

CQuality qualityOf(const CCollection& c, const CPairs& found)
{
	CQuality quality;
	int correct = 0;
	int perKind[KindsCount] = {};
	for (const auto& pair : found) {
		if (!c.IsTrue(pair)) {
			continue;
		}
		correct++;
		const int first = c.Kind[static_cast<size_t>(pair.first)];
		const int second = c.Kind[static_cast<size_t>(pair.second)];
		// An original with its copy.
		if (first == -1 && second != -1) {
			perKind[second]++;
		} else if (second == -1 && first != -1) {
			perKind[first]++;
		}
	}
	for (int k = 0; k < KindsCount; k++) {
		quality.Recall[k] = static_cast<double>(perKind[k]) / c.Originals;
	}
	quality.Found = static_cast<int>(found.size());
	quality.Precision = found.empty() ? 1 : static_cast<double>(correct) / static_cast<double>(found.size());
	return quality;
}

// The PHash threshold of the largest recall (all kinds together) at a precision of at least 0.95 on
// a split of rendered images only.
double phashThreshold()
{
	static const double threshold = [] {
		const CCollection split = makeCollection({}, 77, 30, 400);
		const auto distances = phashDistances(split.Images);
		double best = 0;
		double bestRecall = -1;
		for (int t = 0; t <= 32; t++) {
			CPairs found;
			for (const auto& [distance, pair] : distances) {
				if (distance <= t) {
					found.insert(pair);
				}
			}
			const CQuality quality = qualityOf(split, found);
			double recall = 0;
			for (const double r : quality.Recall) {
				recall += r;
			}
			if (quality.Precision >= 0.95 && recall > bestRecall) {
				bestRecall = recall;
				best = t;
			}
		}
		return best;
	}();
	return threshold;
}

struct CIndexKind
{
	const char* Title;
	const wchar_t* ClassName;
	const wchar_t* Path;
	bool FindsDuplicates;
};

CPairs indexPairs(const CIndexKind& kind)
{
	const auto index = LObj::CastOrFail<Image::IImageRetrievalIndex>(LObj::DoCreateObject(kind.ClassName));
	index->Initialize(kind.Path);
	const std::vector<cv::Mat>& images = collection().Images;
	for (int id = 0; id < static_cast<int>(images.size()); id++) {
		index->AddImage(id, L"", TestImages::ColorImage(images[static_cast<size_t>(id)]).Ptr());
	}
	if (!index->HasSearchIndex()) {
		index->BuildSearchIndex(nullptr);
	}
	const LObj::CPtr<Image::IMatchedImagesPairs> pairs = kind.FindsDuplicates
	                                                         ? index->FindDuplicates(nullptr)
	                                                         : index->FindMatchedImages(index.Ptr(), nullptr);
	CPairs found;
	for (Image::CMatchedImages pair = pairs->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedImagesPair()) {
		if (pair.ImageIdInQuery != pair.ImageIdInIndex) {
			found.insert(std::minmax(pair.ImageIdInQuery, pair.ImageIdInIndex));
		}
	}
	index->Close();
	return found;
}

std::map<std::string, CPairs>& results()
{
	static std::map<std::string, CPairs> found;
	return found;
}

const CIndexKind Tarf{"TARF index, 1000 images", L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs",
                      L"hash tables", true};
const CIndexKind Gist{"GIST index, 1000 images", L"Image.Analysis.ImageRetrievalIndexBasedOnGistis", L"",
                      false};
const CIndexKind GeometricHash{"geometric-hash index, 1000 images",
                               L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash", L"", false};

template <const CIndexKind* Kind> void indexBenchmark(benchmark::State& state)
{
	collection();
	for (auto _ : state) {
		results()[Kind->Title] = indexPairs(*Kind);
	}
}

const char* const PHashTitle = "PHash, 1000 images";

void phashBenchmark(benchmark::State& state)
{
	collection();
	const double threshold = phashThreshold();
	for (auto _ : state) {
		results()[PHashTitle] = phashPairs(collection().Images, threshold);
	}
}

BENCHMARK(indexBenchmark<&Tarf>)->Name(Tarf.Title)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(indexBenchmark<&Gist>)->Name(Gist.Title)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(indexBenchmark<&GeometricHash>)->Name(GeometricHash.Title)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(phashBenchmark)->Name(PHashTitle)->Unit(benchmark::kSecond)->Iterations(1);

void printQuality()
{
	std::printf("\n%-36s", "recall per transformation");
	for (const char* kind : Kinds) {
		std::printf(" | %-11s", kind);
	}
	std::printf(" | precision | pairs\n");
	for (const auto& [name, found] : results()) {
		const CQuality quality = qualityOf(collection(), found);
		std::printf("%-36s", name.c_str());
		for (const double recall : quality.Recall) {
			std::printf(" | %-11.3f", recall);
		}
		std::printf(" | %-9.3f | %d\n", quality.Precision, quality.Found);
	}
	std::printf(
	    "(%d originals: %d pieces of held-out photographs, %d held-out pages; PHash threshold %.0f)\n",
	    collection().Originals, collection().Originals - PageOriginals, PageOriginals, phashThreshold());
}

} // namespace

int main(int argc, char** argv)
{
	ModelPackage::UsePatterns();
	// The module as the host loads it.
	const LObj::TModuleHandle module = LObj::LoadModule(LObj::FileSystem::BuildModulePath(L"ImageAnalysis"));
	const int status = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{Tarf.Title, PHashTitle}, {Gist.Title, PHashTitle}, {GeometricHash.Title, PHashTitle}},
	    "Index and find all duplicates among 1000 images, against PHash over all pairs (no goal in time)");
	printQuality();
	results().clear();
	LObj::UnloadModule(module);
	return status;
}
