// The two-page image of a passport hypothesis on a 4000 x 3000 colour photograph of a spread against
// two cv::warpPerspective calls onto the common page size and a copy of both into one canvas; prints
// the time ratio.

#include <PassportCropHypothesis.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Image;

// Corners go clockwise from the top left, with the left page first. The inner index is cast to
// TQuadrangleCorner in hypothesis() and paired with the target corners in bareSpread(), so the
// order must suit both. The coordinates are whole numbers, so the casts to int there lose nothing.
const cv::Point2f pages[2][4] = {{{400, 300}, {2000, 380}, {1980, 2700}, {380, 2600}},
                                 {{2030, 380}, {3600, 280}, {3640, 2620}, {2010, 2700}}};

// Noise has detail at nearly every pixel, so a small shift between the two warps shows up in the
// comparison. The gray values are repeated in three channels to give both sides colour work.
const cv::Mat& spread()
{
	static const cv::Mat pixels = [] {
		cv::Mat image = TestImages::Noise(4000, 3000, 5);
		cv::Mat colour;
		cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
		return colour;
	}();
	return pixels;
}

// The static pointer owns the image, so the raw pointer handed out stays valid until the program
// ends.
const IImage* spreadImage()
{
	static const LObj::CPtr<IImage> image = TestImages::ColorImage(spread());
	return image.Ptr();
}

LObj::CPtr<CPassportCropHypothesis> hypothesis()
{
	const LObj::CPtr<LObj::IObject> object = LObj::DoCreateObject(L"Image.Analysis.PassportCropHypothesis");
	LObj::CPtr<CPassportCropHypothesis> result(dynamic_cast<CPassportCropHypothesis*>(object.Ptr()));
	for (int page = 0; page < 2; page++) {
		for (int i = 0; i < 4; i++) {
			result->SetCorner(
			    static_cast<TPassportPage>(page), static_cast<TQuadrangleCorner>(i),
			    LObj::CPoint(static_cast<int>(pages[page][i].x), static_cast<int>(pages[page][i].y)));
		}
		result->GetPage(static_cast<TPassportPage>(page))->SetConfidence(1);
	}
	return result;
}

cv::Mat bareSpread(const cv::Size& pageSize)
{
	// Page 0 fills the upper half and page 1 the lower half, which is the layout the module's
	// image is compared with.
	cv::Mat canvas(pageSize.height * 2, pageSize.width, CV_8UC3);
	const float w = static_cast<float>(pageSize.width);
	const float h = static_cast<float>(pageSize.height);
	const cv::Point2f to[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	// Corners are pixel-corner positions; the warp takes pixel centres.
	const cv::Matx33d toCorners(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
	// Pixel 400 has its centre at position 400.5, so going from a position back to a pixel index
	// takes off the half that toCorners adds.
	const cv::Matx33d toCentres(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
	for (int page = 0; page < 2; page++) {
		// The product applies from right to left: source index to position, the page's perspective
		// transform, then position to target index. Leaving out the half-pixel shifts would sample
		// at displaced points and the check on noise would suffer. warpPerspective inverts this
		// source-to-target matrix itself.
		const cv::Matx33d matrix =
		    toCentres * cv::Matx33d(cv::getPerspectiveTransform(pages[page], to)) * toCorners;
		cv::Mat warped;
		cv::warpPerspective(spread(), warped, cv::Mat(matrix), pageSize, cv::INTER_LINEAR,
		                    cv::BORDER_REPLICATE);
		// The target is a view into the canvas with the same size and type as the warped page, so
		// copyTo writes into the canvas and does not allocate a new matrix.
		warped.copyTo(canvas(cv::Rect(0, page * pageSize.height, pageSize.width, pageSize.height)));
	}
	return canvas;
}

// The peer has no size rule of its own and takes the module's page size. The module's image stacks
// two pages, so an output of 1600 x 4600 would mean pages of 1600 x 2300.
cv::Size ourSize()
{
	const LObj::CPtr<IImage> ours = hypothesis()->ApplyToImage(spreadImage(), nullptr);
	return cv::Size(ours->GetImageInfo()->GetWidth(), ours->GetImageInfo()->GetHeight() / 2);
}

void checkSameWork()
{
	const LObj::CPtr<IImage> ours = hypothesis()->ApplyToImage(spreadImage(), nullptr);
	const cv::Mat peer = bareSpread(ourSize());
	// OpenCV evaluates abs of a matrix difference as an absolute difference, so negative byte
	// differences are not clipped to 0 first.
	const cv::Mat difference = cv::abs(TestImages::MatOf(ours.Ptr()) - peer);
	// reshape(1) lays the channels out as single values, as countNonZero needs one channel.
	// total() counts pixels, so for 1,000,000 pixels up to 10,000 channel values may differ by
	// more than 2.
	if (cv::countNonZero(difference.reshape(1) > 2) > static_cast<int>(difference.total() / 100)) {
		std::fprintf(stderr, "the two-page image and its peer differ\n");
		std::exit(1);
	}
}

void bare(benchmark::State& state)
{
	// Finding the size runs the whole module once, so it has to stay outside the loop.
	const cv::Size pageSize = ourSize();
	for (auto _ : state) {
		benchmark::DoNotOptimize(bareSpread(pageSize).data);
	}
}

void ours(benchmark::State& state)
{
	// The hypothesis is created and given its corners once. The loop times only the making of the
	// image.
	const LObj::CPtr<CPassportCropHypothesis> spreadHypothesis = hypothesis();
	for (auto _ : state) {
		benchmark::DoNotOptimize(spreadHypothesis->ApplyToImage(spreadImage(), nullptr).Ptr());
	}
}

} // namespace

int main(int argc, char** argv)
{
	checkSameWork();
	benchmark::RegisterBenchmark("OpenCV/TwoPageImage", bare)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Hypothesis/TwoPageImage", ours)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"Hypothesis/TwoPageImage", "OpenCV/TwoPageImage"}},
	                                          "Two-page image of a 4000 x 3000 spread (goal: 1.3)");
}
