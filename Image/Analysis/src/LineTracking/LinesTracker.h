#pragma once
// The lines tracker ("Image.Analysis.LineTracker"). Detected text objects become fragments; the
// page's two basic directions split them into two tracking contexts; in each, an angle map of the
// local text direction is drawn and the fragments are clustered into lines by their distributions
// across the map's isolines: chains per column merged strip by strip, then page-wide. Optionally
// the map is drawn again with links between the neighbours of the lines found and the clustering
// repeated. Immutable: one tracker may serve several threads.

#include "LinesTrackerGroupClustering.h"
#include "LinesTrackerTextFragment.h"

#include <FixedSizeMatrix.h>
#include <Image/Image.h>
#include <Image/LineTracker.h>

namespace Image {

class CLinesTracker : public ILineTracker, public IDebugLinesTracker
{
public:
	void ClusterizeTextAreas(const CLineTrackerParams& params, const IDetectedObjects* objects,
	                         LObj::CArray<LObj::CArray<int>>& lines,
	                         const LObj::CArray<Cobalt::Geometry::CPolyline>& extra) const override;

private:
	// Isolines lie this many mean fragment heights apart.
	double isolineSpacingFactor = 0.3;
	// Handed to the angle-map builder; never set.
	LObj::CPtr<const IImage> image;

	// The lines of one context, as object indexes.
	LObj::CArray<LObj::CArray<int>>
	clusterizeTextAreas(const LineTrackerTextFragment::CLinesTrackingContext& context,
	                    const CLineTrackerParams& params) const;
	// The lines of one context on one angle map, as fragment indexes.
	void clusterizeTextAreas(const LineTrackerTextFragment::CLinesTrackingContext& context,
	                         const IImage* angleMap, const CLineTrackerParams& params,
	                         LObj::CArray<LObj::CArray<int>>& lines) const;
	// The local stage: chains per column, merged strip by strip.
	LinesTrackerClusterization::CClusterizationContext
	localClusters(const LineTrackerTextFragment::CLinesTrackingContext& context,
	              const CFixedSizeMatrix& distributions, const CLineTrackerParams& params) const;
	// The global stage: the local groups merged strip by strip over the page, as fragment indexes.
	LObj::CArray<LObj::CArray<int>>
	globalClusters(const LineTrackerTextFragment::CLinesTrackingContext& context,
	               const LinesTrackerClusterization::CClusterizationContext& local,
	               const CLineTrackerParams& params) const;
	// One row per fragment: its distribution across the map's isolines.
	CFixedSizeMatrix
	calculateDistributions(const LObj::CArray<LineTrackerTextFragment::CTextFragment>& fragments,
	                       const IImage* angleMap, const Cobalt::Geometry::CFVector& direction) const;
	static LObj::CArray<LObj::CArray<int>>
	localClustersToFinal(const LObj::CArray<LineTrackerTextFragment::CTextFragment>& fragments,
	                     const LObj::CArray<LObj::CArray<int>>& lines);

	friend class CLinesTrackerTestAccess;
};

} // namespace Image
