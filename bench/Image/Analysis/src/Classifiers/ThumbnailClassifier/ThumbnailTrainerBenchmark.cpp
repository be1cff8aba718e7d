// Training a thumbnail pattern from 500 rendered pages of ten classes (the seven layouts, three of
// them again as classes of their own under other seeds), timed per page; and the pairwise
// comparisons of one batch of 50 thumbnails (alignment mode 2, as the trainer compares them)
// against cv::phaseCorrelate on the same pairs of the same thumbnails.

#include "ThumbnailImageClassifierTrainer.h"

#include <BenchmarkRatios.h>
#include <LayoutPages.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

namespace {

// Rendered pages feed both halves of the measurement: all of them go through a whole training run,
// and the first class's pages become the batch of thumbnails compared pair by pair. Pages,
// thumbnails and padded matrices are each built once, on first use, in function-level statics that
// depend on one another in that order. Before registering anything, main runs the training and the
// module's comparisons and stops with status 1 if their results are implausible, which also
// renders the pages and makes the thumbnails ahead of the timing. Only the pairwise comparisons
// have an OpenCV counterpart; training is reported by itself.
constexpr int ClassCount = 10;
constexpr int PagesPerClass = 50;

// The vectors run in parallel: Classes[i] is the class of Images[i].
struct CPages
{
	std::vector<LObj::CPtr<Image::IImage>> Images;
	std::vector<int> Classes;
};

// Pages are stored class by class, so class c takes the indices 50 * c to 50 * c + 49. The batch
// relies on this when it takes the first 50 as one class.
const CPages& pages()
{
	static const CPages all = [] {
		const LayoutPages::CPageRenderer renderer;
		CPages made;
		for (int c = 0; c < ClassCount; c++) {
			for (int i = 0; i < PagesPerClass; i++) {
				// Classes past the last layout start again from the first: with seven layouts,
				// class 7 uses layout 0. Its seeds run from 70000 to 70049 and class 0's from 0 to
				// 49, so the pages differ; the ranges stay apart while a class has at most 10000
				// pages.
				const auto layout = static_cast<LayoutPages::TLayout>(c % LayoutPages::LayoutCount);
				made.Images.push_back(TestImages::FromMask(renderer.Render(layout, 10000 * c + i), 100));
				made.Classes.push_back(c);
			}
		}
		return made;
	}();
	return all;
}

// The thumbnails of the first class's pages: one batch.
const LObj::CArray<LObj::CPtr<const Image::CThumbnailImage>>& batch()
{
	static const LObj::CArray<LObj::CPtr<const Image::CThumbnailImage>> thumbnails = [] {
		const Image::CThumbnailImageProcessor processor((Image::CThumbnailsCreateParams()));
		LObj::CArray<LObj::CPtr<const Image::CThumbnailImage>> made;
		for (int i = 0; i < PagesPerClass; i++) {
			made.Add(processor.CreateImageThumbnail(pages().Images[i].Ptr()));
		}
		return made;
	}();
	return thumbnails;
}

// The batch's thumbnails as float matrices of one size (the largest), zero-padded.
const std::vector<cv::Mat>& batchMats()
{
	static const std::vector<cv::Mat> mats = [] {
		// cv::phaseCorrelate accepts only matrices of equal size, so a first pass finds the
		// largest width and height and a second copies each thumbnail into a matrix of that size.
		int width = 0;
		int height = 0;
		for (const auto& thumbnail : batch()) {
			width = std::max(width, thumbnail->GetImage()->GetImageInfo()->GetWidth());
			height = std::max(height, thumbnail->GetImage()->GetImageInfo()->GetHeight());
		}
		std::vector<cv::Mat> made;
		for (const auto& thumbnail : batch()) {
			// The thumbnail goes to the top left corner. The target rectangle already has the
			// right size and type, so convertTo writes into the padded matrix instead of
			// allocating another. A new matrix is made for each thumbnail because push_back shares
			// the pixels.
			cv::Mat padded(height, width, CV_32F, cv::Scalar(0));
			TestImages::MatOf(thumbnail->GetImage())
			    .convertTo(padded(cv::Rect(0, 0, thumbnail->GetImage()->GetImageInfo()->GetWidth(),
			                               thumbnail->GetImage()->GetImageInfo()->GetHeight())),
			               CV_32F);
			made.push_back(padded);
		}
		return made;
	}();
	return mats;
}

// Each call makes a new trainer, so nothing learnt carries over to the next run. The result is the
// number of classes in the pattern, which main expects to equal ClassCount.
int train()
{
	const auto params = LObj::CastOrFail<Image::IThumbnailImageClassifierTrainingParams>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainingParams"));
	const auto trainer = LObj::CastOrFail<Image::IThumbnailImageClassifierTrainer>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainer"));
	trainer->Initialize(params.Ptr());
	for (size_t i = 0; i < pages().Images.size(); i++) {
		trainer->AddImage(pages().Images[i].Ptr(), pages().Classes[i]);
	}
	const auto pattern = trainer->Train(nullptr);
	// A cast to a reference throws std::bad_cast if the pattern has another type, so a wrong
	// object cannot pass as a count.
	return dynamic_cast<const Image::CThumbnailImageClassifierPattern&>(*pattern).ResultsByClass().Size();
}

// Counts the pairs that the trainer's own rule would join. The processor is new in each call, so
// no spectra are left from the previous one, but within a call each thumbnail takes part in 49
// comparisons and its cached spectrum can serve them all.
int moduleComparisons()
{
	Image::CThumbnailImageProcessor processor((Image::CThumbnailsCreateParams()));
	int joined = 0;
	for (int i = 0; i < batch().Size(); i++) {
		// Starting at i + 1 takes each unordered pair once and never a thumbnail with itself: 50 *
		// 49 / 2 = 1225 pairs.
		for (int j = i + 1; j < batch().Size(); j++) {
			LObj::CPoint shift;
			double correlation = 0;
			double overlap = 0;
			const double confidence = processor.GetMatchConfidence(batch()[i].Ptr(), batch()[j].Ptr(), 2,
			                                                       shift, correlation, overlap);
			joined += Image::CThumbnailImageClassifierTrainer::canMergeThumnailsInOneCluster(
			    confidence, correlation, overlap);
		}
	}
	processor.ClearAllCache();
	return joined;
}

// The sum mixes shifts and responses and measures nothing; it only makes every comparison
// contribute to the returned value.
double peerComparisons()
{
	double sum = 0;
	const std::vector<cv::Mat>& mats = batchMats();
	for (size_t i = 0; i < mats.size(); i++) {
		for (size_t j = i + 1; j < mats.size(); j++) {
			double response = 0;
			const cv::Point2d shift = cv::phaseCorrelate(mats[i], mats[j], cv::noArray(), &response);
			sum += shift.x + response;
		}
	}
	return sum;
}

} // namespace

int main(int argc, char** argv)
{
	// Zero makes OpenCV run its functions sequentially, without its thread pool.
	cv::setNumThreads(0);
	// Pages of one class are expected to join at least sometimes, so no joined pair at all counts
	// as a failure.
	if (train() != ClassCount || batch().Size() != PagesPerClass || moduleComparisons() == 0) {
		std::fprintf(stderr, "the training or the comparisons went wrong\n");
		return 1;
	}
	std::fprintf(stderr, "%d of %d pairs of one batch are joined\n", moduleComparisons(),
	             PagesPerClass * (PagesPerClass - 1) / 2);
	benchmark::RegisterBenchmark("moduleTrainPerPage",
	                             [](benchmark::State& state) {
		                             for (auto _ : state) {
			                             benchmark::DoNotOptimize(train());
		                             }
		                             // One iteration trains on all the pages, so it counts as 10 *
		                             // 50 = 500 items; a run of 10 seconds would show 50 items per
		                             // second.
		                             state.SetItemsProcessed(state.iterations() * ClassCount * PagesPerClass);
	                             })
	    ->Unit(benchmark::kMillisecond)
	    ->Iterations(1);
	benchmark::RegisterBenchmark("moduleBatchComparisons", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleComparisons());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvPhaseCorrelate", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peerComparisons());
		}
	})->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"moduleBatchComparisons", "openCvPhaseCorrelate"}},
	                                          "The 1225 comparisons of a batch of 50 thumbnails against "
	                                          "cv::phaseCorrelate on the same pairs (goal: ratio <= 1.5); "
	                                          "moduleTrainPerPage trains on 500 pages (items/s = pages/s)");
}
