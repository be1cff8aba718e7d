#pragma once
// Small helpers of the CRAFT post-processing: score bytes, rounding, distances and walks over the
// pixels of a region on a gray map.

#include <Cobalt.Geometry.Vector.h>
#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Errors.h>
#include <LObj/Values.h>

#include <cmath>
#include <cstdint>

namespace Image::CRAFTPostprocessGeometry {

using Cobalt::Geometry::Detail::RoundHalfAwayFromZero;

// Rounded half away from zero and limited to 0..255 (not-a-number gives 0).
inline uint8_t ClampToByte(double value)
{
	if (!(value > 0)) {
		return 0;
	}
	return value >= 255 ? 255 : static_cast<uint8_t>(value + 0.5);
}

// The byte of a score share: round(255 x share), limited to 0..255.
inline uint8_t ThresholdByte(double share)
{
	return ClampToByte(255 * share);
}

// The byte of a score share truncated: trunc(255 x share), limited to 0..255.
inline uint8_t TruncatedThresholdByte(double share)
{
	const double value = std::min(std::max(255 * share, 0.0), 255.0);
	return static_cast<uint8_t>(value);
}

inline LObj::CPoint RoundPoint(const CFPoint& point)
{
	return {RoundHalfAwayFromZero(point.x), RoundHalfAwayFromZero(point.y)};
}

inline double PointDistance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

inline int64_t SquaredDistance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	const int64_t dx = int64_t{a.x} - b.x;
	const int64_t dy = int64_t{a.y} - b.y;
	return dx * dx + dy * dy;
}

inline const IGrayImageReader* GrayReader(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

// Calls visit(y, start, end) for each run [start, end) of the region: rows of its bounding rectangle
// top to bottom, runs left to right. Stops as soon as visit returns true and answers whether it did.
template <class Visit> bool FindRun(const IRegion* region, const Visit& visit)
{
	const LObj::CRect rect = region->GetBoundingRect();
	for (int y = rect.top; y < rect.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			if (visit(y, run->Start, run->End)) {
				return true;
			}
		}
	}
	return false;
}

// Whether some pixel of the region on the gray map satisfies the test, pixels in FindRun's order.
template <class Test> bool FindPixel(const IImage* map, const IRegion* region, const Test& test)
{
	const IGrayImageReader* reader = GrayReader(map);
	return FindRun(region, [&](int y, int start, int end) {
		const uint8_t* row = reader->GetLine(y);
		bool found = false;
		for (int x = start; x < end && !found; x++) {
			found = test(row[x]);
		}
		reader->ReleaseLine(y);
		return found;
	});
}

} // namespace Image::CRAFTPostprocessGeometry
