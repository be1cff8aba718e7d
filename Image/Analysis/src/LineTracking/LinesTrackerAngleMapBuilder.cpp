/*
 * Line segments become one smoothed angle map the size of the context. Each non-empty segment list
 * is drawn by the private buildAngleMap at reduced size, and mergeAngleMaps blends the results in
 * pairs. Enlarging and smoothing come last, once, on the blended map. A segment list that is empty
 * or has no weight yields null instead of a map, and the public method carries on with whatever is
 * left.
 */
#include "LinesTrackerAngleMapBuilder.h"

#include <AngleMapBuilder.h>
#include <ImageServicesFacades.h>

#include <Cobalt.Pair.h>
#include <Image/LineAlgorithms.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace Image {

using Cobalt::Geometry::CSegment;

namespace {

const int mapReduction = 4;

// The weighted mean of two maps of one size, by the image services' blending.
LObj::CPtr<IImage> mergeAngleMaps(const Cobalt::CPair<const IImage*, const IImage*>& maps,
                                  const Cobalt::CPair<double, double>& weights)
{
	LOBJ_CHECK(maps.First != nullptr && maps.Second != nullptr);
	// The share below divides by this sum. Weights 1 and 3 give a share of 0.25.
	LOBJ_CHECK(weights.First + weights.Second > DBL_EPSILON);
	const LObj::CPtr<IImageBlending> blending =
	    LObj::CastOrFail<IImageBlending>(LObj::DoCreateObject(L"Image.Blending"));
	const LObj::CPtr<IImageBlendingParams> params =
	    LObj::CastOrFail<IImageBlendingParams>(LObj::DoCreateObject(L"Image.ImageBlendingParamsClass"));
	LOBJ_CHECK(blending != nullptr && params != nullptr);
	params->SetShare(weights.First / (weights.First + weights.Second));
	return blending->Blend(maps.First, maps.Second, params.Ptr());
}

} // namespace

CAngleMapBuilder::CAngleMapBuilder(const CLineTrackerParams& params, const IImage* image)
    : image(image), bordersWeight(params.BordersMapWeight), centralWeight(params.CentralLinesMapWeight),
      maxAngle(std::numbers::pi / 6)
{
}

LObj::CPtr<IImage>
CAngleMapBuilder::BuildAngleMap(const LObj::CArray<CSegment>& sides,
                                const LObj::CArray<CSegment>& centralEdges,
                                const LineTrackerTextFragment::CLinesTrackingContext& context) const
{
	const LObj::CPtr<IImage> central = centralWeight > 0 && !centralEdges.IsEmpty()
	                                       ? buildAngleMap(centralEdges, context.Direction, context.Size)
	                                       : nullptr;
	const LObj::CPtr<IImage> borders = bordersWeight > 0 && !sides.IsEmpty()
	                                       ? buildAngleMap(sides, context.Direction, context.Size)
	                                       : nullptr;
	LObj::CPtr<IImage> map;
	if (central != nullptr && borders != nullptr) {
		map = mergeAngleMaps({borders.Ptr(), central.Ptr()}, {bordersWeight, centralWeight});
	} else {
		// A single partial map is taken as it is, so its weight then matters only in being above
		// 0.
		map = central != nullptr ? central : borders;
	}
	// Returning here, before the extra lines are looked at, means that extra lines alone never
	// produce a map.
	if (map == nullptr) {
		return nullptr;
	}
	LObj::CArray<CSegment> extraEdges;
	for (const Cobalt::Geometry::CPolyline& line : context.ExtraLines) {
		// A polyline of n points gives n - 1 segments, and one of a single point gives none.
		for (int j = 0; j + 1 < line.Size(); j++) {
			extraEdges.Add(CSegment(line[j], line[j + 1]));
		}
	}
	if (!extraEdges.IsEmpty()) {
		const LObj::CPtr<IImage> extra = buildAngleMap(extraEdges, context.Direction, context.Size);
		if (extra != nullptr) {
			// The extra lines get half of the result whatever the two weights are; with equal
			// weights, borders and central edges keep a quarter each.
			map = mergeAngleMaps({map.Ptr(), extra.Ptr()}, {0.5, 0.5});
		}
	}
	// Enlarging has to come before smoothing, because the smoothing amount is in frame pixels: a
	// mean height of 20 gives 16, which on the quarter-size map would reach four times as far.
	map = StretchImage(map.Ptr(), context.Size, 0, 0, SM_Default, nullptr);
	return SmoothByGauss(map.Ptr(), context.MeanHeight * smoothingFactor, nullptr);
}

LObj::CPtr<IImage> CAngleMapBuilder::buildAngleMap(const LObj::CArray<CSegment>& segments,
                                                   const Cobalt::Geometry::CFVector& direction,
                                                   const LObj::CSize& size) const
{
	// Keeps the mean length below from dividing by zero.
	if (segments.IsEmpty()) {
		return nullptr;
	}
	double lengths = 0;
	for (const CSegment& segment : segments) {
		lengths += std::hypot(static_cast<double>(segment.end.x - segment.start.x),
		                      static_cast<double>(segment.end.y - segment.start.y));
	}
	return MapsBuilder::BuildAngleMapDistanceTransform(segments, direction, size, maxAngle, mapReduction,
	                                                   lengths / segments.Size(), false, image.Ptr());
}

} // namespace Image
