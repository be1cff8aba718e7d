// The page-segmentation crop's centres of mass (part of page 1, page 0, page 1) and its two page masks
// on a 512 x 512 segmentation result against cv::moments of the same weight maps and their masks by
// OpenCV's conversions; prints the time ratio.

#include <PassportCropSegmentator.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace Image;

// Both width and height of the map; values are stored row by row, at index y * side + x.
constexpr int side = 512;

// Two pages side by side with soft borders and the upper part of page 1 as its part.
const Cnn::CSegmentationResult& result()
{
	static const LObj::CPtr<Cnn::CSegmentationResult> map = [] {
		// The layers get their full size here because the loops below write them by index.
		LObj::CPtr<Cnn::CSegmentationResult> made(new Cnn::CSegmentationResult({side, side}, 3));
		made->GetDetectionLayer().SetSize(side * side);
		for (int layer = 0; layer < 3; layer++) {
			made->GetClassificationLayer(layer).SetSize(side * side);
		}
		for (int y = 0; y < side; y++) {
			for (int x = 0; x < side; x++) {
				const int i = y * side + x;
				const float inside = (x > 40 && x < 472 && y > 60 && y < 450) ? 0.98f : 0.01f;
				// A logistic step across x = 256, about a few tens of pixels wide: 0.73 at x =
				// 250, 0.5 at 256 and 0.05 at 274.
				const float left = 1.f / (1.f + std::exp((x - 256.f) / 6.f));
				const float part = y < 200 ? 0.6f : 0.05f;
				made->GetDetectionLayer()[i] = inside;
				made->GetClassificationLayer(0)[i] = left;
				// The three class layers add up to 1 at a pixel, up to rounding. At x = 256, y =
				// 100 they are 0.5, 0.5 x 0.4 = 0.2 and 0.5 x 0.6 = 0.3.
				made->GetClassificationLayer(1)[i] = (1 - left) * (1 - part);
				made->GetClassificationLayer(2)[i] = (1 - left) * part;
			}
		}
		return made;
	}();
	return *map;
}

// The matrix is a view of the array's memory, not a copy. It must only be read, which is why the
// const_cast is acceptable, and the array must outlive it; here the arrays belong to the static
// result.
cv::Mat layer(const LObj::CArray<float>& values)
{
	return cv::Mat(side, side, CV_32F, const_cast<float*>(values.GetPtr()));
}

// Centres are indexed by class: 0 and 1 for the pages, 2 for the part of page 1. Masks exist only
// for the two pages.
struct CPeerResult
{
	LObj::CPoint Centres[3];
	cv::Mat Masks[2];
};

// The weight maps of the classes as the crop defines them, their moments, and the masks
// 255 - round(255 w).
CPeerResult bare()
{
	const cv::Mat detection = layer(result().GetDetectionLayer());
	// Page 1 takes the sum of layers 1 and 2, because its part is stored as a layer of its own.
	// With 0.2 and 0.3 and a detection of 0.98, page 1 weighs 0.49 and the part alone 0.294.
	const cv::Mat weights[3] = {
	    layer(result().GetClassificationLayer(0)).mul(detection),
	    (layer(result().GetClassificationLayer(1)) + layer(result().GetClassificationLayer(2)))
	        .mul(detection),
	    layer(result().GetClassificationLayer(2)).mul(detection)};
	CPeerResult peer;
	for (const int cls : {2, 0, 1}) {
		// The centre is the weighted mean of the pixel indices, m10 / m00 and m01 / m00. m00 is
		// positive for this map since detection is at least 0.01 throughout.
		const cv::Moments moments = cv::moments(weights[cls]);
		peer.Centres[cls] = LObj::CPoint(static_cast<int>(std::lround(moments.m10 / moments.m00)),
		                                 static_cast<int>(std::lround(moments.m01 / moments.m00)));
	}
	for (int cls = 0; cls < 2; cls++) {
		// Heavier pixels come out darker: weight 0 gives 255, and 0.98 gives 255 - 249.9 = 5.1,
		// stored as 5.
		weights[cls].convertTo(peer.Masks[cls], CV_8U, -255, 255);
	}
	return peer;
}

// Does the same five pieces of work as bare(): three centres, then two masks. The class constants
// serve as array indices, so results line up with the peer's.
void ours(CPassportCropSegmentatorImpl& crop, LObj::CPoint centres[3], LObj::CPtr<IImage> masks[2])
{
	for (const auto cls : {PSC_PartOfPage1, PSC_Page0, PSC_Page1}) {
		CPassportCropSegmentatorImpl::calcCenterOfMassFromSegmentationMap(
		    &result(), cls, centres[cls], nullptr, Cobalt::Geometry::Line::PS_OnLine);
	}
	for (const auto cls : {PSC_Page0, PSC_Page1}) {
		masks[cls] = crop.makeImageFromSegmentationMap(&result(), cls, 300, nullptr,
		                                               Cobalt::Geometry::Line::PS_OnLine);
	}
}

void checkSameWork()
{
	CPassportCropSegmentatorImpl crop;
	LObj::CPoint centres[3];
	LObj::CPtr<IImage> masks[2];
	ours(crop, centres, masks);
	const CPeerResult peer = bare();
	bool same = true;
	for (int cls = 0; cls < 3; cls++) {
		// Centres are whole pixels on both sides and must agree exactly.
		same = same && centres[cls] == peer.Centres[cls];
	}
	for (int cls = 0; cls < 2; cls++) {
		// NORM_INF is the largest difference of any single pixel, so one gray level is allowed for
		// rounding but no outlier beyond it.
		same = same && cv::norm(TestImages::MatOf(masks[cls].Ptr()), peer.Masks[cls], cv::NORM_INF) <= 1;
	}
	if (!same) {
		std::fprintf(stderr, "the centres or masks differ from OpenCV's\n");
		std::exit(1);
	}
}

void peerRun(benchmark::State& state)
{
	for (auto _ : state) {
		const CPeerResult peer = bare();
		benchmark::DoNotOptimize(peer.Masks[1].data);
	}
}

void ourRun(benchmark::State& state)
{
	// The segmentator is constructed once, outside the timing. The result arrays are declared
	// inside the loop so that the masks are released in each iteration, as the peer's matrices
	// are.
	CPassportCropSegmentatorImpl crop;
	for (auto _ : state) {
		LObj::CPoint centres[3];
		LObj::CPtr<IImage> masks[2];
		ours(crop, centres, masks);
		benchmark::DoNotOptimize(masks[1].Ptr());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Creates the static segmentation result too, which keeps its exponentials out of the
	// measurement.
	checkSameWork();
	benchmark::RegisterBenchmark("OpenCV/CentresAndMasks", peerRun)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Segmentator/CentresAndMasks", ourRun)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Segmentator/CentresAndMasks", "OpenCV/CentresAndMasks"}},
	    "Centres of mass and masks on a 512 x 512 segmentation result (goal: 1.5)");
}
