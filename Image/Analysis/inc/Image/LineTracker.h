#pragma once
// The lines tracker ("Image.Analysis.LineTracker"): the text objects of a page, as a text detector
// found them, grouped into text lines that may curve and lean with the page.

#include <Cobalt.Geometry.Polyline.h>
#include <Image/DetectedObjects.h>
#include <Image/LineTrackerParams.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class ILineTracker : public virtual LObj::IObject
{
public:
	// Appends one line per text line found, each the indexes of its objects in the list; `lines`
	// must be empty and the list must hold text objects with central polylines. The extra lines
	// (known to run along or across the text) only shape the angle maps.
	virtual void ClusterizeTextAreas(const CLineTrackerParams& params, const IDetectedObjects* objects,
	                                 LObj::CArray<LObj::CArray<int>>& lines,
	                                 const LObj::CArray<Cobalt::Geometry::CPolyline>& extra) const = 0;
};

// The tracker's debugging side; it declares nothing of its own.
class IDebugLinesTracker : public virtual LObj::IObject
{
};

} // namespace Image
