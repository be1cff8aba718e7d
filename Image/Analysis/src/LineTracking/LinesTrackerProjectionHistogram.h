#pragma once
// Where a text fragment's quadrangle lies among the isolines of an angle map: for every strip
// between two consecutive isolines (and the outer strips up to y = 0 and down to the map's
// height), the quadrangle's area in each of a few sub-bands of the strip, counted from the strip's
// upper side. Fragments of one text line get nearly the same distribution.
//
// With n isolines there are n + 1 strips: strip 0 above isoline 0, strip j between isolines j - 1
// and j, strip n below isoline n - 1. Entry s * bins + t is the area in sub-band t of strip s.

#include <FixedSizeVector.h>

#include <Cobalt.Geometry.FixedPolygon.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image::IsolineProjectionBuilding {

// Walks from the isoline nearest to the quadrangle's centre up and down across the strips, each
// walk stopping at the first strip that gets no area; strips it does not reach stay zero. Without
// isolines the single strip runs from (0, 0) down to (0, mapHeight).
CFixedSizeVector BuildDistributionHistogram(const Cobalt::Geometry::CFFixedPolygon<4>& quadrangle,
                                            const LObj::CArray<LObj::CArray<LObj::CPoint>>& isolines,
                                            int binsPerStrip, int mapHeight);

} // namespace Image::IsolineProjectionBuilding
