#pragma once
// The lines tracker's parameter record, filled by the caller and only read.

namespace Image {

struct CLineTrackerParams
{
	// The weight of the angle map drawn from the fragments' central polylines; that map, and the
	// links added to its segments, exist only when the weight is above 0.
	double CentralLinesMapWeight = 0;
	// The same for the map drawn from the long sides of the fragments' quadrangles.
	double BordersMapWeight = 0;
	// The merge threshold of the histogram clustering per column.
	double MaxHistogramDistance = 0;
	// The page-wide stage uses MaxHistogramDistance times this factor.
	double FinalDistanceFactor = 0;
	// Weights the distance between two clusters by their geometry.
	bool UseClusterGeometry = false;
	// Processes only the tracking context with more fragments.
	bool OnePass = false;
	// Rebuilds the angle map with link segments between neighbours of the lines found, and clusters
	// again.
	bool UseLinkSegments = false;
};

} // namespace Image
