// Duplicate finding on real image pairs: pieces of the photographs that the vocabularies never saw
// (the held-out files of tools/vocabularies/photographs.txt) and held-out rendered pages, each with
// seven transformed copies (a crop of 10–30% of each side, turns of 5° and 90°, a scale of 0.5–2,
// JPEG re-compression at quality 30–90, a mild perspective, a brightness change), among unrelated
// rendered images: 1000 images in all. Each retrieval index (TARF in memory with FindDuplicates, GIST
// and geometric hash matched against themselves) with the shipped vocabularies, against
// cv::img_hash::PHash computed for every image and compared over all pairs. Prints the recall per
// transformation and the precision of each, then the time ratios to PHash (no goal: PHash needs one
// DCT per image, the indices extract features). Quality goal: the TARF index's recall at least
// PHash's on crops, 5° turns and perspective, at a precision of at least 0.95.
//
// The truth: a copy matches its original and the other copies of it; the pieces of one photograph
// are related (they share its light and textures), so a pair of them is neither found rightly nor
// wrongly and stays out of the precision; every other pair is unrelated. The thresholds a caller
// sets, PHash's Hamming distance and each index's cut (least score and fewest matched points of a
// pair), are chosen on a separate split of the held-out collection's size (pieces of training
// photographs and other rendered pages among other unrelated images): the largest recall at a
// precision of at least 0.95 (the cuts of GIST and the geometric hash at 0.99 on the split, see
// below). Each index is reported as it comes, with the cut chosen on the split and with the host's
// default cut (Analyse::DefaultPairCut, which is the split's cut as last measured).
//
// --images=10000: the same set enlarged with rendered images (rendered on 4 threads, kept gray) for
// the GIST and geometric-hash indices and PHash only. --false-pairs: every unrelated pair each index
// reports, with its score and matched points (for TARF the similarity of the pair). --seed=N: another
// draw of the held-out collection (pieces, copies and rendered pages of the same held-out
// photographs). --validation: instead of the held-out collection, one of the training photographs
// the split leaves out, for choosing how the cuts are chosen (--split-precision=P: the precision on
// the split that every cut is chosen for). Needs the data packages (scripts/install-deps --data).

#include <TrainingImages.h>

#include <BenchmarkRatios.h>
#include <ModelPackage.h>
#include <TestImages.h>

#include <Image/ImageRetrievalIndex.h>
#include <LObj/FileSystem.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>
#include <MatchedPairs.h>

#include <RenderRandom.h>
#include <TextRenderer.h>

#include <benchmark/benchmark.h>
#include <opencv2/img_hash.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int BaseImagesCount = 1000;
constexpr int PageOriginals = 33;
constexpr int TilesPerPhotograph = 3;
constexpr int RenderThreads = 4;
constexpr double PrecisionGoal = 0.95;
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

// What the set knows of one image.
struct CTruth
{
	// The original of a copy (itself for an original), −1 for an unrelated image.
	int Original = -1;
	// The transformation of a copy, −1 for any other image.
	int Kind = -1;
	// The photograph or render the image comes from: the pieces of one photograph share it.
	int Source = -1;
	std::string Name;
};

enum class TPairTruth
{
	Copy,
	Related,
	Unrelated,
};

// Originals, each followed by its copies of every kind, then unrelated images up to the count.
struct CCollection
{
	std::vector<cv::Mat> Images;
	std::vector<CTruth> Truth;
	int Originals = 0;
	int Sources = 0;

	void Add(const cv::Mat& original, int source, const std::string& name, TextRender::CRandom& random)
	{
		const int id = static_cast<int>(Images.size());
		Images.push_back(original);
		Truth.push_back({id, -1, source, name});
		for (int k = 0; k < KindsCount; k++) {
			Images.push_back(transformed(original, k, random));
			Truth.push_back({id, k, source, name});
		}
		Originals++;
	}

	void AddUnrelated(const cv::Mat& image, const std::string& name)
	{
		Images.push_back(image);
		Truth.push_back({-1, -1, Sources++, name});
	}

	const CTruth& Of(int id) const { return Truth[static_cast<size_t>(id)]; }

	TPairTruth TruthOf(const std::pair<int, int>& pair) const
	{
		const CTruth& first = Of(pair.first);
		const CTruth& second = Of(pair.second);
		if (first.Original != -1 && first.Original == second.Original) {
			return TPairTruth::Copy;
		}
		return first.Source == second.Source ? TPairTruth::Related : TPairTruth::Unrelated;
	}

	std::string Describe(int id) const
	{
		const CTruth& truth = Of(id);
		return std::to_string(id) + " (" + truth.Name +
		       (truth.Kind >= 0 ? ", " + std::string(Kinds[truth.Kind]) : "") + ")";
	}
};

// One rendered image: a text render of a kind or a scene of shapes, gray or in colour.
struct CRenderRecipe
{
	bool Shapes = false;
	TextRender::TKind Kind = TextRender::TKind::Page;
	uint64_t Seed = 0;
	bool Gray = false;
	std::string Name;
};

cv::Mat rendered(const CRenderRecipe& recipe)
{
	// The fonts' faces keep state while they draw: every thread has a renderer of its own.
	thread_local const TextRender::CTextRenderer renderer;
	cv::Mat image = recipe.Shapes
	                    ? Vocabularies::ShapesScene(cv::Size(640, 480), recipe.Seed)
	                    : Vocabularies::ScaledToSide(renderer.Render(recipe.Kind, recipe.Seed).Image, 640);
	if (recipe.Gray) {
		cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
	}
	return image;
}

std::vector<cv::Mat> renderedInParallel(const std::vector<CRenderRecipe>& recipes)
{
	std::vector<cv::Mat> images(recipes.size());
	std::atomic<size_t> next{0};
	std::vector<std::thread> workers;
	for (int t = 0; t < RenderThreads; t++) {
		workers.emplace_back([&] {
			for (size_t i = next++; i < recipes.size(); i = next++) {
				images[i] = rendered(recipes[i]);
			}
		});
	}
	for (std::thread& worker : workers) {
		worker.join();
	}
	return images;
}

struct CPhotographImage
{
	cv::Mat Image;
	std::string Name;
};

// Side by side pieces of every photograph, apart from each other, then `pages` rendered pages, each
// with its copies, then unrelated rendered images up to `count`; those after the first
// BaseImagesCount are kept gray.
CCollection makeCollection(const std::vector<CPhotographImage>& photographs, uint64_t seed, int pages,
                           int count)
{
	CCollection collection;
	TextRender::CRandom random(seed);
	for (const CPhotographImage& photograph : photographs) {
		const int source = collection.Sources++;
		const int width = photograph.Image.cols / TilesPerPhotograph;
		for (int t = 0; t < TilesPerPhotograph; t++) {
			collection.Add(Vocabularies::ScaledToSide(
			                   photograph.Image(cv::Rect(t * width, 0, width, photograph.Image.rows)), 640),
			               source, photograph.Name + " piece " + std::to_string(t + 1), random);
		}
	}
	std::vector<CRenderRecipe> recipes;
	for (int p = 0; p < pages; p++) {
		const uint64_t pageSeed = seed * 1000 + static_cast<uint64_t>(p);
		recipes.push_back(
		    {false, TextRender::TKind::Page, pageSeed, false, "page " + std::to_string(pageSeed)});
	}
	static const TextRender::TKind unrelated[] = {TextRender::TKind::Page, TextRender::TKind::Scene,
	                                              TextRender::TKind::Card};
	static const char* const unrelatedNames[] = {"page", "scene", "card", "shapes"};
	// Every fourth a scene of shapes.
	const int unrelatedCount = count - static_cast<int>(collection.Images.size()) - pages * (KindsCount + 1);
	for (int u = 0; u < unrelatedCount; u++) {
		const uint64_t unrelatedSeed = seed * 1000 + 500 + static_cast<uint64_t>(u);
		const int id = count - unrelatedCount + u;
		const int kind = u % 4;
		recipes.push_back({kind == 3, unrelated[std::min(kind, 2)], unrelatedSeed, id >= BaseImagesCount,
		                   std::string(unrelatedNames[kind]) + " " + std::to_string(unrelatedSeed)});
	}
	const std::vector<cv::Mat> images = renderedInParallel(recipes);
	for (size_t r = 0; r < recipes.size(); r++) {
		if (static_cast<int>(r) < pages) {
			collection.Add(images[r], collection.Sources++, recipes[r].Name, random);
		} else {
			collection.AddUnrelated(images[r], recipes[r].Name);
		}
	}
	return collection;
}

std::vector<std::filesystem::path> photographFiles(bool training)
{
	return Vocabularies::PhotographFiles(Vocabularies::ReadPhotographList(VOCABULARIES_PHOTOGRAPHS),
	                                     training);
}

// The files [first, first + most) of the list.
std::vector<CPhotographImage> photographs(bool training, size_t most, size_t first = 0)
{
	const auto files = photographFiles(training);
	std::vector<CPhotographImage> result;
	for (size_t f = first; f < std::min(first + most, files.size()); f++) {
		std::string name = files[f].string();
		if (name.rfind("/usr/share/", 0) == 0) {
			name.erase(0, std::strlen("/usr/share/"));
		}
		result.push_back(
		    {Vocabularies::ScaledToSide(cv::imread(files[f].string(), cv::IMREAD_COLOR), 1920), name});
	}
	return result;
}

int imagesCount = BaseImagesCount;
uint64_t heldOutSeed = 900;
bool validation = false;

// The held-out collection, or with --validation one of the training photographs that the split
// leaves out, for choosing how the cuts are chosen without looking at the held-out images.
const CCollection& collection()
{
	static const CCollection instance =
	    validation
	        ? makeCollection(photographs(true, photographFiles(false).size(), photographFiles(false).size()),
	                         78, PageOriginals, imagesCount)
	        : makeCollection(photographs(false, SIZE_MAX), heldOutSeed, PageOriginals, imagesCount);
	return instance;
}

// Pieces of as many training photographs and as many other pages among other unrelated images as the
// held-out collection of 1000 holds: a smaller split left too few unrelated pairs near the cut to
// tell its precision.
const CCollection& split()
{
	static const CCollection instance =
	    makeCollection(photographs(true, photographFiles(false).size()), 77, PageOriginals, BaseImagesCount);
	return instance;
}

// The pairs an index or PHash reports, each once (lower id first), with its matched points and score.
struct CFoundPair
{
	int MatchedPoints = 0;
	double Score = 0;
	bool HasTransformation = false;
	Image::CPlanarTransformationParams Transformation;
};
using CFound = std::map<std::pair<int, int>, CFoundPair>;

std::vector<cv::Mat> phashes(const std::vector<cv::Mat>& images)
{
	const cv::Ptr<cv::img_hash::PHash> hasher = cv::img_hash::PHash::create();
	std::vector<cv::Mat> hashes(images.size());
	for (size_t i = 0; i < images.size(); i++) {
		hasher->compute(images[i], hashes[i]);
	}
	return hashes;
}

// Every pair within the Hamming distance, its score the distance and its matched points 0.
CFound phashPairs(const std::vector<cv::Mat>& hashes, double threshold)
{
	const cv::Ptr<cv::img_hash::PHash> hasher = cv::img_hash::PHash::create();
	CFound found;
	for (size_t i = 0; i < hashes.size(); i++) {
		for (size_t j = i + 1; j < hashes.size(); j++) {
			const double distance = hasher->compare(hashes[i], hashes[j]);
			if (distance <= threshold) {
				found[{static_cast<int>(i), static_cast<int>(j)}].Score = distance;
			}
		}
	}
	return found;
}

struct CQuality
{
	double Recall[KindsCount] = {};
	double Precision = 1;
	int Found = 0;
	int Related = 0;
	int Unrelated = 0;

	double TotalRecall() const
	{
		double total = 0;
		for (const double recall : Recall) {
			total += recall;
		}
		return total / KindsCount;
	}
};

// Precision over the pairs whose truth is known: related pieces of one photograph count neither way.
CQuality qualityOf(const CCollection& c, const CFound& found)
{
	CQuality quality;
	int correct = 0;
	int perKind[KindsCount] = {};
	for (const auto& [pair, _] : found) {
		const TPairTruth truth = c.TruthOf(pair);
		if (truth == TPairTruth::Related) {
			quality.Related++;
			continue;
		}
		if (truth == TPairTruth::Unrelated) {
			quality.Unrelated++;
			continue;
		}
		correct++;
		const int first = c.Of(pair.first).Kind;
		const int second = c.Of(pair.second).Kind;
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
	const int judged = correct + quality.Unrelated;
	quality.Precision = judged == 0 ? 1 : static_cast<double>(correct) / judged;
	return quality;
}

// The pairs that pass the threshold.
template <class TPasses> CFound passing(const CFound& found, TPasses passes)
{
	CFound result;
	for (const auto& [pair, value] : found) {
		if (passes(value)) {
			result.emplace(pair, value);
		}
	}
	return result;
}

// Of the thresholds in [low, high], the one of the largest recall on the split at a precision of at
// least the goal (`strictest` when none reaches it).
template <class TPasses>
int chosenThreshold(const CCollection& c, const CFound& found, int low, int high, int strictest,
                    TPasses passes)
{
	int best = strictest;
	double bestRecall = -1;
	for (int t = low; t <= high; t++) {
		const CQuality quality =
		    qualityOf(c, passing(found, [&](const CFoundPair& pair) { return passes(pair, t); }));
		if (quality.Precision >= PrecisionGoal && quality.TotalRecall() > bestRecall) {
			bestRecall = quality.TotalRecall();
			best = t;
		}
	}
	return best;
}

bool withinDistance(const CFoundPair& pair, int threshold)
{
	return pair.Score <= threshold;
}

struct CIndexKind
{
	const char* Name;
	// The host's name of the index (duplicates --index).
	const char* Key;
	const wchar_t* ClassName;
	const wchar_t* Path;
	bool FindsDuplicates;
	// The precision on the split that its cut is chosen for: above the goal where the split's precision
	// did not carry over to the validation collection.
	double SplitPrecision;
};

double splitPrecisionOverride = 0;

double splitPrecisionOf(const CIndexKind& kind)
{
	return splitPrecisionOverride > 0 ? splitPrecisionOverride : kind.SplitPrecision;
}

const CIndexKind Tarf{"TARF index",   "tarf", L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs",
                      L"hash tables", true,   PrecisionGoal};
// On the validation collection a precision of 0.95 on the split gave GIST 0.92 and 0.99 gave 0.98;
// the geometric hash 0.96 and 0.99.
const CIndexKind Gist{"GIST index", "gist", L"Image.Analysis.ImageRetrievalIndexBasedOnGistis",
                      L"",          false,  0.99};
const CIndexKind GeometricHash{"geometric-hash index",
                               "geomhash",
                               L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash",
                               L"",
                               false,
                               0.99};
const CIndexKind* const IndexKinds[] = {&Tarf, &Gist, &GeometricHash};

// Images given to the index as colour images, as the host reads them.
LObj::CPtr<Image::IImage> engineImage(const cv::Mat& image)
{
	if (image.channels() == 3) {
		return TestImages::ColorImage(image);
	}
	cv::Mat color;
	cv::cvtColor(image, color, cv::COLOR_GRAY2BGR);
	return TestImages::ColorImage(color);
}

CFound indexPairs(const CIndexKind& kind, const std::vector<cv::Mat>& images)
{
	const auto index = LObj::CastOrFail<Image::IImageRetrievalIndex>(LObj::DoCreateObject(kind.ClassName));
	index->Initialize(kind.Path);
	for (int id = 0; id < static_cast<int>(images.size()); id++) {
		index->AddImage(id, L"", engineImage(images[static_cast<size_t>(id)]).Ptr());
	}
	if (!index->HasSearchIndex()) {
		index->BuildSearchIndex(nullptr);
	}
	CFound found;
	for (const Analyse::CMatchedPair& pair : Analyse::DistinctMatchedPairs(*index, kind.FindsDuplicates)) {
		found[std::minmax(pair.A, pair.B)] = {pair.MatchedPoints, pair.Score, pair.HasTransformation,
		                                      pair.Transformation};
	}
	index->Close();
	return found;
}

std::string titleOf(const char* name, int count)
{
	return std::string(name) + ", " + std::to_string(count) + " images";
}

std::map<std::string, CFound>& results()
{
	static std::map<std::string, CFound> found;
	return found;
}

// PHash's Hamming distance, chosen on the split.
int phashThreshold()
{
	static const int threshold =
	    chosenThreshold(split(), phashPairs(phashes(split().Images), 64), 0, 32, 0, withinDistance);
	return threshold;
}

bool passesCut(const CFoundPair& pair, const Analyse::CPairCut& cut)
{
	return cut.Passes(pair.Score, pair.MatchedPoints);
}

// Of the cuts (least score, fewest matched points) that the split's pairs allow, the one of the
// largest recall on the split at a precision of at least the goal on a collection the size of the
// held-out one; the strictest when none reaches it. Unrelated pairs grow with the square of the
// images, copies with the originals: the split's unrelated pairs count `unrelatedWeight` times. For
// each fewest points the pairs are swept from the highest score down, counting as they go.
Analyse::CPairCut chosenCut(const CCollection& c, const CFound& found, double unrelatedWeight, double goal)
{
	struct CJudged
	{
		double Score;
		int Points;
		TPairTruth Truth;
		int Kind; // of an original with its copy, else -1
	};
	std::vector<CJudged> judged;
	std::set<int> pointCounts;
	for (const auto& [pair, value] : found) {
		const TPairTruth truth = c.TruthOf(pair);
		const int first = c.Of(pair.first).Kind;
		const int second = c.Of(pair.second).Kind;
		const int kind =
		    truth == TPairTruth::Copy && (first == -1) != (second == -1) ? std::max(first, second) : -1;
		judged.push_back({value.Score, value.MatchedPoints, truth, kind});
		pointCounts.insert(std::min(value.MatchedPoints, 40));
	}
	std::sort(judged.begin(), judged.end(),
	          [](const CJudged& a, const CJudged& b) { return a.Score > b.Score; });
	Analyse::CPairCut best{judged.empty() ? 0 : judged.front().Score + 1, 0};
	double bestRecall = -1;
	for (const int points : pointCounts) {
		int correct = 0;
		int unrelated = 0;
		int perKind[KindsCount] = {};
		for (size_t i = 0; i < judged.size(); i++) {
			const CJudged& pair = judged[i];
			if (pair.Points >= points) {
				correct += pair.Truth == TPairTruth::Copy;
				unrelated += pair.Truth == TPairTruth::Unrelated;
				if (pair.Kind >= 0) {
					perKind[pair.Kind]++;
				}
			}
			// A cut between two scores only.
			if (i + 1 < judged.size() && judged[i + 1].Score == pair.Score) {
				continue;
			}
			const double weighed = unrelatedWeight * unrelated;
			const double precision = correct + weighed == 0 ? 1 : correct / (correct + weighed);
			double recall = 0;
			for (const int count : perKind) {
				recall += static_cast<double>(count) / c.Originals / KindsCount;
			}
			if (precision >= goal && recall > bestRecall) {
				bestRecall = recall;
				best = {pair.Score, points};
			}
		}
	}
	return best;
}

const Analyse::CPairCut& splitCut(const CIndexKind& kind)
{
	static std::map<std::string, Analyse::CPairCut> cuts;
	const auto known = cuts.find(kind.Key);
	if (known != cuts.end()) {
		return known->second;
	}
	const double images = static_cast<double>(collection().Images.size()) / split().Images.size();
	const double originals = static_cast<double>(collection().Originals) / split().Originals;
	return cuts[kind.Key] = chosenCut(split(), indexPairs(kind, split().Images), images * images / originals,
	                                  splitPrecisionOf(kind));
}

void indexBenchmark(benchmark::State& state, const CIndexKind* kind, const std::string& title)
{
	collection();
	for (auto _ : state) {
		results()[title] = indexPairs(*kind, collection().Images);
	}
}

void phashBenchmark(benchmark::State& state, const std::string& title)
{
	collection();
	const int threshold = phashThreshold();
	for (auto _ : state) {
		results()[title] = phashPairs(phashes(collection().Images), threshold);
	}
}

void printFalsePairs(const std::string& name, const CFound& found)
{
	std::printf("\nunrelated pairs of %s:\n", name.c_str());
	for (const auto& [pair, value] : found) {
		if (collection().TruthOf(pair) != TPairTruth::Unrelated) {
			continue;
		}
		std::printf("  %s ~ %s: score %.2f, %d matched points", collection().Describe(pair.first).c_str(),
		            collection().Describe(pair.second).c_str(), value.Score, value.MatchedPoints);
		if (value.HasTransformation) {
			const Image::CPlanarTransformationParams& t = value.Transformation;
			std::printf(", scale %.3f, angle %.1f°, shift (%.0f, %.0f)", t.Scale, t.Angle * 180 / M_PI,
			            t.ShiftX, t.ShiftY);
		}
		std::printf("\n");
	}
}

void printQualityRow(const std::string& name, const CFound& found)
{
	const CQuality quality = qualityOf(collection(), found);
	std::printf("%-46s", name.c_str());
	for (const double recall : quality.Recall) {
		std::printf(" | %-11.3f", recall);
	}
	std::printf(" | %-9.3f | %-6d | %-7d | %d\n", quality.Precision, quality.Found, quality.Unrelated,
	            quality.Related);
}

void printQuality(bool falsePairs)
{
	std::printf("\n%-46s", "recall per transformation");
	for (const char* kind : Kinds) {
		std::printf(" | %-11s", kind);
	}
	std::printf(" | precision | pairs  | unrelated | related\n");
	for (const auto& [name, found] : results()) {
		printQualityRow(name, found);
		for (const CIndexKind* kind : IndexKinds) {
			if (name.rfind(kind->Name, 0) != 0) {
				continue;
			}
			const auto row = [&](const char* what, const Analyse::CPairCut& cut) {
				char text[96];
				std::snprintf(text, sizeof(text), ", %s %.6g, %d+", what, cut.MinScore, cut.MinPoints);
				printQualityRow(name + text,
				                passing(found, [&](const CFoundPair& pair) { return passesCut(pair, cut); }));
			};
			row("split's cut", splitCut(*kind));
			row("host's cut", Analyse::DefaultPairCut(kind->Key));
		}
	}
	std::printf("(%d originals: %d pieces of held-out photographs, %d held-out pages; PHash threshold %d",
	            collection().Originals, collection().Originals - PageOriginals, PageOriginals,
	            phashThreshold());
	std::printf("; the cuts: least score, fewest matched points");
	std::printf(", chosen on a split of %d images)\n", static_cast<int>(split().Images.size()));
	if (falsePairs) {
		for (const auto& [name, found] : results()) {
			printFalsePairs(name, found);
		}
	}
}

// The first photograph the benchmark needs that is not installed, or none: its data packages are
// not part of the build's install, so without them the benchmark skips rather than fails.
std::optional<Vocabularies::CPhotograph> missingPhotograph()
{
	for (const Vocabularies::CPhotograph& photograph :
	     Vocabularies::ReadPhotographList(VOCABULARIES_PHOTOGRAPHS)) {
		if (!std::filesystem::exists(photograph.File)) {
			return photograph;
		}
	}
	return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
	if (const auto missing = missingPhotograph()) {
		std::printf(
		    "DuplicatesBenchmark needs the photograph packages of scripts/install-deps --data: skipped "
		    "(no %s, from Debian's %s)\n",
		    missing->File.string().c_str(), missing->Package.c_str());
		return 0;
	}
	std::string value;
	if (BenchmarkRatios::TakeSwitch(argc, argv, "--images=", value)) {
		imagesCount = std::stoi(value);
		if (imagesCount != BaseImagesCount && imagesCount != 10 * BaseImagesCount) {
			std::fprintf(stderr, "--images takes %d or %d\n", BaseImagesCount, 10 * BaseImagesCount);
			return 1;
		}
	}
	if (BenchmarkRatios::TakeSwitch(argc, argv, "--seed=", value)) {
		heldOutSeed = std::stoull(value);
	}
	validation = BenchmarkRatios::TakeSwitch(argc, argv, "--validation", value);
	if (BenchmarkRatios::TakeSwitch(argc, argv, "--split-precision=", value)) {
		splitPrecisionOverride = std::stod(value);
	}
	const bool falsePairs = BenchmarkRatios::TakeSwitch(argc, argv, "--false-pairs", value);
	ModelPackage::UsePatterns();
	// The module as the host loads it.
	const LObj::TModuleHandle module = LObj::LoadModule(LObj::FileSystem::BuildModulePath(L"ImageAnalysis"));
	std::vector<const CIndexKind*> kinds = {&Gist, &GeometricHash};
	if (imagesCount == BaseImagesCount) {
		kinds.insert(kinds.begin(), &Tarf);
	}
	const std::string phashTitle = titleOf("PHash", imagesCount);
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CIndexKind* kind : kinds) {
		const std::string title = titleOf(kind->Name, imagesCount);
		benchmark::RegisterBenchmark(title.c_str(), indexBenchmark, kind, title)
		    ->Unit(benchmark::kSecond)
		    ->Iterations(1);
		pairs.emplace_back(title, phashTitle);
	}
	benchmark::RegisterBenchmark(phashTitle.c_str(), phashBenchmark, phashTitle)
	    ->Unit(benchmark::kSecond)
	    ->Iterations(1);
	const int status = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs,
	    "Index and find all duplicates among " + std::to_string(imagesCount) +
	        " images, against PHash over all pairs (no goal in time)");
	printQuality(falsePairs);
	results().clear();
	LObj::UnloadModule(module);
	return status;
}
