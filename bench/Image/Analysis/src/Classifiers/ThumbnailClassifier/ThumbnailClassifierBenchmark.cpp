// Classification of one page against a 300-class pattern whose spectra are cached, against
// cv::matchTemplate (normalised cross-correlation) of the page's thumbnail with every class thumbnail
// over the same shift window.
#include "ThumbnailImageClassifier.h"
#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailTestImages.h"

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Times finding the best of 300 classes for one page, with the classifier and with an exhaustive
// OpenCV search. The fixture renders one page per class, stores its thumbnail in the pattern and
// keeps the same pixels for the peer, so both search equal data. The query is rendered with the
// seed of one class but other offsets, so the right answer is known in advance. main checks that
// both sides give it before the timing starts.
constexpr int ClassCount = 300;
constexpr unsigned QuerySeed = 7;
// The alignment window of two 90 × 90 thumbnails: ±38 pixels.
constexpr int Margin = 38;

struct CFixture
{
	LObj::CPtr<Image::CThumbnailImageClassifierPattern> Pattern{
	    new Image::CThumbnailImageClassifierPattern()};
	LObj::CPtr<Image::IImage> Page =
	    ThumbnailTests::PageImage(ThumbnailTests::RenderedPage(450, 450, {10, -5}, QuerySeed));
	std::vector<cv::Mat> ClassPixels;
	cv::Mat QueryPixels;

	CFixture()
	{
		const Image::CThumbnailImageProcessor processor(Pattern->GetThumbnailsCreateParams());
		for (int id = 1; id <= ClassCount; id++) {
			const cv::Mat page = ThumbnailTests::RenderedPage(450, 450, {0, 0}, static_cast<unsigned>(id));
			auto* record =
			    Pattern->ResultsByClassRW().Add(new Image::CThumbnailImageClassifierSingleClassPattern(id));
			// The class id serves as the rendering seed, and ClassPixels[id - 1] holds the pixels
			// of the thumbnail stored for that class. peerBestClass relies on this order to turn
			// an index back into an id.
			record->ThumbnailsRW().Add(processor.CreateImageThumbnail(ThumbnailTests::PageImage(page).Ptr()));
			ClassPixels.push_back(ThumbnailTests::PixelsOf(record->Thumbnails()[0]->GetImage()));
		}
		QueryPixels = ThumbnailTests::PixelsOf(processor.CreateImageThumbnail(Page.Ptr())->GetImage());
	}
};

const CFixture& fixture()
{
	static const CFixture shared;
	return shared;
}

int oursBestClass(Image::CThumbnailImageClassifier& classifier,
                  Image::CThumbnailImageClassificationParams& params)
{
	LObj::CArray<Image::IThumbnailImageClassifier::CResult> results;
	classifier.Classify(fixture().Page.Ptr(), &params, results, nullptr);
	// The first result is taken as the best; -1 stands for no result and can never equal a class
	// id, as these start at 1.
	return results.IsEmpty() ? -1 : results[0].ClassId;
}

// The class whose thumbnail correlates best with the query over the window.
int peerBestClass()
{
	cv::Mat padded;
	// Padding turns 90 x 90 into 166 x 166, so matchTemplate yields 166 - 90 + 1 = 77 positions
	// per axis, one for each shift from -38 to 38.
	cv::copyMakeBorder(fixture().QueryPixels, padded, Margin, Margin, Margin, Margin, cv::BORDER_CONSTANT, 0);
	double best = -1;
	int bestClass = -1;
	cv::Mat scores;
	for (size_t i = 0; i < fixture().ClassPixels.size(); i++) {
		cv::matchTemplate(padded, fixture().ClassPixels[i], scores, cv::TM_CCORR_NORMED);
		double maximum = 0;
		cv::minMaxLoc(scores, nullptr, &maximum);
		// Starting from -1 lets the first class win even with a score of 0. The strict comparison
		// keeps the lower id on a tie.
		if (maximum > best) {
			best = maximum;
			bestClass = static_cast<int>(i) + 1;
		}
	}
	return bestClass;
}

// Keeps a classifier ready for repeated use. The constructor already classifies once, so an
// instance must be created outside the timed loop for the spectra to be cached when timing begins.
struct CClassifierRun
{
	Image::CThumbnailImageClassifier Classifier;
	Image::CThumbnailImageClassificationParams Params;

	CClassifierRun()
	{
		Classifier.Initialize(fixture().Pattern.Ptr());
		Params.SetAlignmentMode(Image::IThumbnailImageClassificationParams::TAM_Full);
		// Warms the pattern's spectra.
		oursBestClass(Classifier, Params);
	}
};

void checkSameBestClass()
{
	CClassifierRun run;
	const int ours = oursBestClass(run.Classifier, run.Params);
	const int peer = peerBestClass();
	// Comparing with the seed as well as with each other rules out that both sides agree on a
	// wrong class or on -1.
	if (ours != static_cast<int>(QuerySeed) || peer != ours) {
		std::fprintf(stderr, "best classes differ: %d and %d\n", ours, peer);
		std::exit(1);
	}
}

void oursClassify(benchmark::State& state)
{
	CClassifierRun run;
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursBestClass(run.Classifier, run.Params));
	}
}

void peerMatchTemplate(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerBestClass());
	}
}

} // namespace

int main(int argc, char** argv)
{
	checkSameBestClass();
	benchmark::RegisterBenchmark("Classify/300", oursClassify)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("MatchTemplate/300", peerMatchTemplate)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"Classify/300", "MatchTemplate/300"}},
	                                          "Time relative to cv::matchTemplate (goal: <= 1.5)");
}
