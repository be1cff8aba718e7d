#pragma once
// A whole image as a spatial pyramid of visual-word histograms
// ("Image.Analysis.SpatialPyramidBoVWDescriptorCalculator"): the image, brought to about 620,000
// pixels, is described with SIFT or BRISK at detected points or on a regular 8-pixel grid, every
// descriptor becomes its nearest word of the caller's vocabulary, and every cell of a pyramid of
// partitions counts the words of the points inside it. The histograms, divided by the number of
// points, follow each other cell by cell.

#include <Image/DescriptorsClustersPattern.h>
#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

enum TSpatialPartitioningMethod : int
{
	// Level l: 2^l × 2^l cells, column by column.
	SPM_Grid = 0,
	// Level 0: the image; level l ≥ 1: 2^l horizontal strips, then 2^l vertical ones.
	SPM_Strips = 1,
};

enum TSpatialPyramidBoVWPointsOfInterestLocation : int
{
	SPPL_DetectedPoints = 0,
	SPPL_UniformGrid = 1,
};

enum TSpatialPyramidBoVWDescriptorsType : int
{
	SPDT_Sift = 0,
	SPDT_Brisk = 1,
};

struct CSpatialPyramidBoVWDescriptorParams
{
	// At least 1.
	int Levels = 1;
	TSpatialPartitioningMethod PartitioningMethod = SPM_Grid;
	TSpatialPyramidBoVWPointsOfInterestLocation PointsOfInterest = SPPL_DetectedPoints;
	TSpatialPyramidBoVWDescriptorsType Descriptors = SPDT_Sift;
	// Required, of the descriptors' kind.
	LObj::CPtr<const IDescriptorsClustersPattern> Vocabulary;
};

struct CSpatialPyramidBoVWDescriptor
{
	// The vocabulary's words, V.
	int Words = 0;
	int Levels = 0;
	// Kept for the engine's layout of this record; the calculator sets it to 0.
	int Reserved = 0;
	// V values per cell: V · (4^levels − 1) / 3 for the grid, V · (2^(levels + 1) − 3) for strips.
	LObj::CArray<double> Values;
};

class ISpatialPyramidBoVWDescriptorCalculator : public virtual LObj::IObject
{
public:
	virtual void SetImage(const IImage* image) = 0;
	virtual void GetDescriptor(const CSpatialPyramidBoVWDescriptorParams& params,
	                           CSpatialPyramidBoVWDescriptor& descriptor) = 0;
	~ISpatialPyramidBoVWDescriptorCalculator() override = default;
};

} // namespace Image
