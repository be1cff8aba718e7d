// The document crop on a 4000 x 3000 photograph of a card against the bare OpenCV pipeline (box
// blur, Otsu, outlines, polygon approximation) on the same pixels, and the perspective remover on an
// A5 region of it against cv::getPerspectiveTransform and cv::warpPerspective; prints the ratios.

#include "CvBridge.h"

#include <BenchmarkRatios.h>
#include <CardScenes.h>

#include <Image/DocumentCrop.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Image;

// Finds a card in a rendered photograph and straightens a quadrilateral of it, each through the
// project's objects and through plain OpenCV calls. The scene, its gray pixels and the image made
// from them are function-local statics, each built from the one before on first use, so both sides
// work on the same pixels. A check of both results runs first and ends the program if they
// disagree. The benchmarks then reuse their configured objects, timing only the search or the
// warp.
const TestImages::CCardScene& scene()
{
	static const TestImages::CCardScene card =
	    TestImages::RenderCardScene({4000, 3000}, TestImages::TCardBackground::Plain, 11);
	return card;
}

const cv::Mat& gray()
{
	static const cv::Mat pixels = [] {
		cv::Mat result;
		cv::cvtColor(scene().Image, result, cv::COLOR_BGR2GRAY);
		return result;
	}();
	return pixels;
}

const IImage* grayImage()
{
	static const LObj::CPtr<IImage> image = EngineServices::MatToImage(gray(), 300, 300);
	return image.Ptr();
}

// The object is made by name and then cast to T, so each caller has to pass a name whose object
// implements the interface it asks for.
template <class T> LObj::CPtr<T> create(const wchar_t* name)
{
	return LObj::CheckedCast<T>(LObj::DoCreateObject(name));
}

// The largest outline of the Otsu threshold as a polygon: the pipeline the crop starts from.
std::vector<cv::Point> bareCrop(const cv::Mat& pixels)
{
	cv::Mat smoothed;
	cv::blur(pixels, smoothed, cv::Size(5, 5));
	cv::Mat binary;
	// With THRESH_OTSU the threshold passed as 0 is ignored and computed from the histogram
	// instead.
	cv::threshold(smoothed, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
	std::vector<std::vector<cv::Point>> contours;
	// Outer contours only, so dark print inside a bright card adds no candidates of its own.
	cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
	std::vector<cv::Point> best;
	double bestArea = 0;
	for (const auto& contour : contours) {
		const double area = cv::contourArea(contour);
		if (area > bestArea) {
			bestArea = area;
			best = contour;
		}
	}
	std::vector<cv::Point> polygon;
	// The tolerance grows with the outline: a perimeter of 6000 pixels allows 180. That removes
	// rounded corners and small dents and can leave a card with just four vertices.
	cv::approxPolyDP(best, polygon, 0.03 * cv::arcLength(best, true), true);
	return polygon;
}

LObj::CPtr<ICropParams> cardParams()
{
	LObj::CPtr<ICropParams> params = create<ICropParams>(L"Image.CropParams");
	params->SetSetting(13, 1.5858);
	params->SetSetting(18, 3);
	return params;
}

// An A5 sheet (1 : 1.42) seen in perspective inside the scene.
const CFPoint a5[4] = {{900, 600}, {2300, 700}, {2250, 2650}, {800, 2500}};
// Close to the sheet's size in the scene: its top edge, from (900, 600) to (2300, 700), is about
// 1404 pixels long.
const cv::Size a5Size(1400, 1988);

LObj::CPtr<IRemovePerspectiveDistortion> remover()
{
	LObj::CPtr<IRemovePerspectiveDistortion> removal =
	    create<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
	removal->SetTopLeft(a5[0]);
	removal->SetTopRight(a5[1]);
	removal->SetBottomRight(a5[2]);
	removal->SetBottomLeft(a5[3]);
	removal->SetOutputSize({a5Size.width, a5Size.height});
	return removal;
}

cv::Mat bareRectify(const cv::Mat& pixels)
{
	// The same corners as a5, in the same clockwise order from the top left. Both lists must
	// change together, or the two sides would straighten different regions.
	const cv::Point2f from[4] = {{900, 600}, {2300, 700}, {2250, 2650}, {800, 2500}};
	const float w = static_cast<float>(a5Size.width);
	const float h = static_cast<float>(a5Size.height);
	// The far corners map to w and h, one past the last pixel, so the last column, 1399, falls
	// just inside the sheet's right edge.
	const cv::Point2f to[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	cv::Mat result;
	cv::warpPerspective(pixels, result, cv::getPerspectiveTransform(from, to), a5Size, cv::INTER_LINEAR,
	                    cv::BORDER_REPLICATE);
	return result;
}

// Both crops find the drawn card, and both rectifications give the same pixels.
void checkSameWork()
{
	const double diagonal = cv::norm(scene().Corners[0] - scene().Corners[2]);
	const LObj::CPtr<ICropHypothesis> ours =
	    create<ICrop>(L"Image.Crop")->FindHypothesis(grayImage(), cardParams().Ptr());
	const std::vector<cv::Point> peer = bareCrop(gray());
	bool same = ours->IsFound() && peer.size() == 4;
	// Our corners must match the scene's index by index. The peer's polygon may start at any
	// vertex, so for each card corner its nearest vertex is taken. The loop ends at the first
	// failure and is skipped when no card was found.
	for (int i = 0; same && i < 4; i++) {
		const cv::Point2f corner(static_cast<float>(ours->GetCorner(i).x),
		                         static_cast<float>(ours->GetCorner(i).y));
		double nearestPeer = INFINITY;
		for (const cv::Point& point : peer) {
			nearestPeer = std::min(nearestPeer, cv::norm(cv::Point2f(point) - scene().Corners[i]));
		}
		// The tolerance follows the card's size: a diagonal of 2500 pixels allows 50.
		same = cv::norm(corner - scene().Corners[i]) <= 0.02 * diagonal && nearestPeer <= 0.02 * diagonal;
	}
	const LObj::CPtr<IImage> upright = remover()->Apply(grayImage(), nullptr);
	// OpenCV evaluates cv::abs of a difference as absdiff, so negative differences are not clipped
	// to zero in 8 bits.
	const cv::Mat difference = cv::abs(EngineServices::ImageToMat(upright.Ptr()) - bareRectify(gray()));
	// Interpolation may round differently, so up to a thousandth of the 1400 x 1988 pixels, 2783
	// of them, may be off by more than 2.
	if (!same || cv::countNonZero(difference > 2) > static_cast<int>(difference.total() / 1000)) {
		std::fprintf(stderr, "the crop and its peer do not do the same work\n");
		std::exit(1);
	}
}

void bareFind(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(bareCrop(gray()).data());
	}
}

void cropFind(benchmark::State& state)
{
	const LObj::CPtr<ICrop> crop = create<ICrop>(L"Image.Crop");
	const LObj::CPtr<ICropParams> params = cardParams();
	for (auto _ : state) {
		benchmark::DoNotOptimize(crop->FindHypothesis(grayImage(), params.Ptr()).Ptr());
	}
}

void bareWarp(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(bareRectify(gray()).data);
	}
}

void removerWarp(benchmark::State& state)
{
	const LObj::CPtr<IRemovePerspectiveDistortion> removal = remover();
	for (auto _ : state) {
		benchmark::DoNotOptimize(removal->Apply(grayImage(), nullptr).Ptr());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Runs before the benchmarks also because it builds the shared scene and images, which keeps
	// their rendering out of the first timed iteration.
	checkSameWork();
	benchmark::RegisterBenchmark("OpenCV/FindCard", bareFind)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Crop/FindCard", cropFind)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/RectifyA5", bareWarp)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Remover/RectifyA5", removerWarp)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Crop/FindCard", "OpenCV/FindCard"}, {"Remover/RectifyA5", "OpenCV/RectifyA5"}},
	    "Document crop against bare OpenCV on a 4000 x 3000 photograph (goals: 1.5 and 1.2)");
}
