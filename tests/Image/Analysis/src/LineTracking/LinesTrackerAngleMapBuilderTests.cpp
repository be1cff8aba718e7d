/*
 * Checks how the angle map builder picks, weighs and finishes its partial maps. Each expected map
 * is put together here from the same lower-level services: one partial map per set of segments, an
 * optional blend of two, then stretching and smoothing. The results are compared pixel by pixel
 * without tolerance, so the helpers must take the same steps with the same numbers as the builder.
 * Cases without a usable map expect null.
 */
#include "CvBridge.h"

#include <AngleMapBuilder.h>
#include <ImageServicesFacades.h>
#include <LinesTrackerAngleMapBuilder.h>

#include <Image/LineAlgorithms.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <numbers>

namespace Image {
namespace {

using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CPolyline;
using Cobalt::Geometry::CSegment;
using LineTrackerTextFragment::CLinesTrackingContext;
using TSegments = LObj::CArray<CSegment>;

// A frame whose width is no multiple of 4.
CLinesTrackingContext context()
{
	CLinesTrackingContext result;
	result.Direction = CFVector(1, 0);
	result.Size = LObj::CSize(203, 101);
	result.MeanHeight = 5;
	return result;
}

// Sides rising to the right, central edges falling, extra lines steeper still.
TSegments sides()
{
	TSegments result;
	result.Add({CSegment({10, 30}, {90, 22}), CSegment({110, 70}, {190, 62})});
	return result;
}
TSegments centralEdges()
{
	TSegments result;
	result.Add({CSegment({10, 50}, {90, 56}), CSegment({110, 20}, {190, 26})});
	return result;
}

// Only the two weights differ from the default parameters.
CLineTrackerParams weights(double borders, double central)
{
	CLineTrackerParams params;
	params.BordersMapWeight = borders;
	params.CentralLinesMapWeight = central;
	return params;
}

// Needs at least one segment, since the mean length passed on is the sum of lengths divided by
// their number. For sides() both segments span 80 by 8 pixels, so the mean is about 80.4.
LObj::CPtr<IImage> partialMap(const TSegments& segments)
{
	double lengths = 0;
	for (const CSegment& s : segments) {
		lengths += std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
	}
	return MapsBuilder::BuildAngleMapDistanceTransform(segments, CFVector(1, 0), context().Size,
	                                                   std::numbers::pi / 6, 4, lengths / segments.Size(),
	                                                   false, nullptr);
}

// The share belongs to the first image, so the order of a and b matters unless it is 0.5.
LObj::CPtr<IImage> blend(const IImage* a, const IImage* b, double share)
{
	const auto blending = LObj::CastOrFail<IImageBlending>(LObj::DoCreateObject(L"Image.Blending"));
	const auto params =
	    LObj::CastOrFail<IImageBlendingParams>(LObj::DoCreateObject(L"Image.ImageBlendingParamsClass"));
	params->SetShare(share);
	return blending->Blend(a, b, params.Ptr());
}

// A partial map brought to the frame and smoothed as the builder finishes.
cv::Mat finished(const IImage* map)
{
	// Stretching comes before smoothing, so the smoothing works at the scale of the full frame.
	// Its value 5 * 0.8 repeats the MeanHeight of context() and must change along with it.
	const LObj::CPtr<IImage> stretched = StretchImage(map, context().Size, 0, 0, SM_Default, nullptr);
	// The smoothed image is a temporary that ends with this statement; the clone gives the
	// returned matrix pixels of its own.
	return EngineServices::ImageToMat(SmoothByGauss(stretched.Ptr(), 5 * 0.8, nullptr).Ptr()).clone();
}

// Size and type are asserted first because OpenCV can only compare matrices that agree in both. A
// failed assertion leaves this helper alone, and the calling test goes on.
void expectSameMap(const LObj::CPtr<IImage>& actual, const cv::Mat& expected)
{
	ASSERT_NE(actual, nullptr);
	const cv::Mat map = EngineServices::ImageToMat(actual.Ptr());
	ASSERT_EQ(map.size(), cv::Size(203, 101));
	ASSERT_EQ(map.type(), expected.type());
	EXPECT_EQ(cv::countNonZero(map != expected), 0);
}

TEST(LinesTrackerAngleMapBuilderTests, WeightsChooseAndBlendThePartialMaps)
{
	const LObj::CPtr<IImage> sidesMap = partialMap(sides());
	const LObj::CPtr<IImage> centralMap = partialMap(centralEdges());
	// Partial maps are a quarter of the frame with remainders dropped: 203 / 4 gives 50 and 101 /
	// 4 gives 25. The two maps must also differ, or a builder that picked the wrong one would go
	// unnoticed.
	ASSERT_EQ(EngineServices::ImageToMat(sidesMap.Ptr()).size(), cv::Size(50, 25));
	ASSERT_NE(cv::countNonZero(EngineServices::ImageToMat(sidesMap.Ptr()) !=
	                           EngineServices::ImageToMat(centralMap.Ptr())),
	          0);

	expectSameMap(CAngleMapBuilder(weights(0, 1), nullptr).BuildAngleMap(sides(), centralEdges(), context()),
	              finished(centralMap.Ptr()));
	// A single map is used as it is: the weight of 2 does not scale it.
	expectSameMap(CAngleMapBuilder(weights(2, 0), nullptr).BuildAngleMap(sides(), centralEdges(), context()),
	              finished(sidesMap.Ptr()));
	// Weights 1 and 3: the sides' map has a share of 0.25.
	expectSameMap(CAngleMapBuilder(weights(1, 3), nullptr).BuildAngleMap(sides(), centralEdges(), context()),
	              finished(blend(sidesMap.Ptr(), centralMap.Ptr(), 0.25).Ptr()));
	// A weight above 0 without segments draws nothing.
	expectSameMap(CAngleMapBuilder(weights(1, 3), nullptr).BuildAngleMap(sides(), TSegments(), context()),
	              finished(sidesMap.Ptr()));
	// With both weights at 0 there is nothing to draw, and the same holds below for positive
	// weights without segments.
	EXPECT_EQ(CAngleMapBuilder(weights(0, 0), nullptr).BuildAngleMap(sides(), centralEdges(), context()),
	          nullptr);
	EXPECT_EQ(CAngleMapBuilder(weights(1, 1), nullptr).BuildAngleMap(TSegments(), TSegments(), context()),
	          nullptr);
}

TEST(LinesTrackerAngleMapBuilderTests, ExtraLinesAddAThirdMapAtHalfWeight)
{
	const LObj::CPtr<IImage> sidesMap = partialMap(sides());
	CLinesTrackingContext points = context();
	// Polylines of a single point have no edge, so these two must leave the sides' map unblended.
	points.ExtraLines.Add(
	    {CPolyline::ConstructFromPointsArray({{5, 5}}), CPolyline::ConstructFromPointsArray({{50, 60}})});
	expectSameMap(CAngleMapBuilder(weights(1, 0), nullptr).BuildAngleMap(sides(), TSegments(), points),
	              finished(sidesMap.Ptr()));

	CLinesTrackingContext lines = context();
	lines.ExtraLines.Add(CPolyline::ConstructFromPointsArray({{20, 80}, {100, 70}, {180, 66}}));
	// Three points make two edges, which are expected to form a partial map of their own with
	// their own mean length.
	TSegments edges;
	edges.Add({CSegment({20, 80}, {100, 70}), CSegment({100, 70}, {180, 66})});
	expectSameMap(CAngleMapBuilder(weights(1, 0), nullptr).BuildAngleMap(sides(), TSegments(), lines),
	              finished(blend(sidesMap.Ptr(), partialMap(edges).Ptr(), 0.5).Ptr()));
}

} // namespace
} // namespace Image
