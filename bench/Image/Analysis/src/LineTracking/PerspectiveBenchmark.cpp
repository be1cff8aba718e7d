// The perspective remover's steps against their OpenCV peers on a 1600 x 1200 page: the region
// intersections checker's query against cv::connectedComponents (8-connected) with a masked
// cv::countNonZero per component; the fast Hough transform through the facade against the bare
// cv::ximgproc::FastHoughTransform; the final removal against cv::warpPerspective.

#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>
#include <RegionIntersectionsChecker.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks and then times three steps, each as a pair of an Image call and its OpenCV counterpart.
// The inputs all come from one rendered text page, from which the letter mask and the Hough
// gradients are derived; each is a static built on first use. Every pair has small helper
// functions that return a comparable result, and the check and the timed loops share most of them.
// The check must come first: it ends the process on a mismatch, and it also builds the statics
// outside the timed loops.
constexpr int width = 1600;
constexpr int height = 1200;

const cv::Mat& Page()
{
	static const cv::Mat page = [] {
		std::vector<std::string> lines;
		for (int i = 0; i < 28; i++) {
			lines.push_back("Lines of a page, word after word, number " + std::to_string(i) + " of them all");
		}
		return TestImages::TextPage(width, height, lines, 1.0, 2);
	}();
	return page;
}

// The letters of the page as the checked region, a band of five lines as the query.
const cv::Mat& Letters()
{
	// The comparison gives a mask with 255 where the page is darker than 128 and 0 elsewhere.
	static const cv::Mat letters = Page() < 128;
	return letters;
}
const cv::Mat& Query()
{
	static const cv::Mat query = [] {
		cv::Mat band = cv::Mat::zeros(height, width, CV_8UC1);
		band(cv::Rect(100, 300, 900, 220)) = 255;
		return band;
	}();
	return query;
}

int CvLargestOverlap(const cv::Mat& mask, const cv::Mat& query)
{
	cv::Mat labels;
	const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
	int best = 0;
	// Label 0 is the background and is included in count, so the letters start at 1. With an empty
	// mask count is 1, the loop is skipped and the result is 0.
	for (int label = 1; label < count; label++) {
		// Each pass compares and counts the whole page, so the cost grows with the number of
		// components.
		best = std::max(best, cv::countNonZero(query & (labels == label)));
	}
	return best;
}

int OurLargestOverlap(const Image::IRegion* region, const Image::IRegion* query)
{
	// The checker is built anew on every call, so its construction is timed with the query, just
	// as the labelling is on the OpenCV side.
	return Image::CRegionIntersectionsChecker(region).GetMaxIntersectionArea(query).IntersectionArea;
}

void Checker(benchmark::State& state)
{
	// The conversion to regions stays outside the loop, so only the checker is measured.
	const LObj::CPtr<Image::IRegion> region = TestImages::RegionOf(Letters());
	const LObj::CPtr<Image::IRegion> query = TestImages::RegionOf(Query());
	for (auto _ : state) {
		benchmark::DoNotOptimize(OurLargestOverlap(region.Ptr(), query.Ptr()));
	}
}
BENCHMARK(Checker)->Unit(benchmark::kMillisecond);

void CvChecker(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(CvLargestOverlap(Letters(), Query()));
	}
}
BENCHMARK(CvChecker)->Unit(benchmark::kMillisecond);

// The Hough transform's input: the page's gradients, turned and cut to a power-of-two height.
const cv::Mat& HoughInput()
{
	static const cv::Mat input = [] {
		cv::Mat turned;
		cv::rotate(Page(), turned, cv::ROTATE_90_CLOCKWISE);
		cv::Mat dx, dy, magnitude, gradients;
		cv::Sobel(turned, dx, CV_32F, 1, 0);
		cv::Sobel(turned, dy, CV_32F, 0, 1);
		cv::magnitude(dx, dy, magnitude);
		// A full black-to-white step along one axis gives a Sobel value of 4 * 255 = 1020, which
		// the factor 0.25 brings to 255. Stronger magnitudes saturate there.
		magnitude.convertTo(gradients, CV_8U, 0.25);
		cv::Mat cut;
		// The turned page is 1200 wide and 1600 high. Its rows are scaled down to 1024 rather than
		// cropped, and the width stays 1200.
		cv::resize(gradients, cut, cv::Size(gradients.cols, 1024), 0, 0, cv::INTER_AREA);
		return cut;
	}();
	return input;
}

cv::Mat BareHough(const cv::Mat& input)
{
	cv::Mat hough;
	// Averaging instead of summing keeps the values within the 8-bit output.
	cv::ximgproc::FastHoughTransform(input, hough, CV_8U, cv::ximgproc::ARO_315_45, cv::ximgproc::FHT_AVE,
	                                 cv::ximgproc::HDO_RAW);
	return hough;
}

void Hough(benchmark::State& state)
{
	const LObj::CPtr<Image::IImage> input = TestImages::GrayImage(HoughInput());
	for (auto _ : state) {
		benchmark::DoNotOptimize(Image::PerformFastHoughTransformation(input.Ptr(), nullptr));
	}
}
BENCHMARK(Hough)->Unit(benchmark::kMillisecond);

void CvHough(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(BareHough(HoughInput()));
	}
}
BENCHMARK(CvHough)->Unit(benchmark::kMillisecond);

// The page's quadrangle of lines converging to the right, made upright at 1600 x 1200.
const std::vector<cv::Point2f> corners = {{0, -300}, {1600, 0}, {1600, 1200}, {0, 1500}};

LObj::CPtr<Image::IPerspectiveRemovalParams> RemovalParams()
{
	const auto params = Image::FacadesDetail::CreateByName<Image::IPerspectiveRemovalParams>(
	    L"Image.PerspectiveRemovalParams");
	// The order is top left, top right, bottom right, bottom left. WarpRemoval lists its target
	// corners in the same order, and the two must stay in step.
	for (int i = 0; i < 4; i++) {
		params->SetCorner(i, CFPoint(corners[static_cast<size_t>(i)].x, corners[static_cast<size_t>(i)].y));
	}
	// The quadrangle's left side runs from -300 to 1500 while the page covers only 0 to 1200, so
	// part of the output is sampled off the page. Both sides have to fill it by repeating the
	// border, or the results would differ.
	params->SetReplicateBorder(true);
	params->SetOutputSize(LObj::CSize(width, height));
	return params;
}

cv::Mat WarpRemoval(const cv::Mat& page)
{
	const std::vector<cv::Point2f> target = {{0, 0}, {width, 0}, {width, height}, {0, height}};
	// The corners are pixel corners; OpenCV maps pixel centres.
	const cv::Mat toCorners = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
	const cv::Mat toCentres = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
	cv::Mat result;
	// The product applies from right to left: the centre of pixel (0, 0) becomes the point (0.5,
	// 0.5), is mapped between the quadrangles, and then loses the half pixel again.
	cv::warpPerspective(page, result, toCentres * cv::getPerspectiveTransform(corners, target) * toCorners,
	                    cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	return result;
}

void Removal(benchmark::State& state)
{
	const LObj::CPtr<Image::IImage> page = TestImages::GrayImage(Page());
	const auto params = RemovalParams();
	for (auto _ : state) {
		benchmark::DoNotOptimize(Image::RemovePerspectiveDistortions(page.Ptr(), params.Ptr(), nullptr));
	}
}
BENCHMARK(Removal)->Unit(benchmark::kMillisecond);

void CvRemoval(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(WarpRemoval(Page()));
	}
}
BENCHMARK(CvRemoval)->Unit(benchmark::kMillisecond);

void Fail(const char* what)
{
	// Does not return, so the first mismatch ends the run with exit code 1.
	std::fprintf(stderr, "different results: %s\n", what);
	std::exit(1);
}

void CheckResults()
{
	// The temporary regions live until the whole condition is evaluated, which keeps the raw
	// pointers valid during the call.
	if (OurLargestOverlap(TestImages::RegionOf(Letters()).Ptr(), TestImages::RegionOf(Query()).Ptr()) !=
	    CvLargestOverlap(Letters(), Query())) {
		Fail("largest overlap");
	}
	cv::Mat expected;
	// The facade's result is expected to be the bare transform's first 1200 columns with the rows
	// in reverse order.
	cv::flip(BareHough(HoughInput()).colRange(0, HoughInput().cols), expected, 0);
	const cv::Mat hough = TestImages::MatOf(
	    Image::PerformFastHoughTransformation(TestImages::GrayImage(HoughInput()).Ptr(), nullptr).Ptr());
	// The sizes are compared first because cv::norm raises an error on matrices of different
	// sizes. The values must match exactly.
	if (hough.size() != expected.size() || cv::norm(hough, expected, cv::NORM_INF) != 0) {
		Fail("Hough space");
	}
	const cv::Mat removed =
	    TestImages::MatOf(Image::RemovePerspectiveDistortions(TestImages::GrayImage(Page()).Ptr(),
	                                                          RemovalParams().Ptr(), nullptr)
	                          .Ptr());
	// Here a difference of one gray level per pixel is allowed, since the two interpolations may
	// round differently.
	if (removed.size() != cv::Size(width, height) ||
	    cv::norm(removed, WarpRemoval(Page()), cv::NORM_INF) > 1) {
		Fail("removal");
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Checker", "CvChecker"}, {"Hough", "CvHough"}, {"Removal", "CvRemoval"}},
	    "Checker query against connectedComponents + countNonZero per component (goal: at most 1); fast "
	    "Hough through the facade against the bare transform (goal: at most 1.1); removal against "
	    "warpPerspective (goal: at most 1.2)");
}
