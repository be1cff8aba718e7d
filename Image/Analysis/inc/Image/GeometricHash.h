#pragma once
// Geometric hashes of feature points ("Image.Analysis.GeometricHashDescriptorCalculator"): each point
// is described by the shape of the constellation of its nearest neighbours, so that two pictures of one
// page match under shifts, scales and rotations. A point gets one hash per group of K of its N nearest
// neighbours; a hash packs, as 4-bit levels two to a byte, an invariant measured on every small subset
// of the group.

#include <Image/FeaturePoint.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

struct CGeometricHashDescriptorParams
{
	enum TMethodType : int32_t
	{
		// The ratio of triangle-area products of five neighbours (affine invariant).
		MT_AffineRatio = 0,
		// The angle at the point between two neighbours weighted by their distance ratio.
		MT_ScaleAndRotationRatio = 1,
	};

	TMethodType MethodType = MT_ScaleAndRotationRatio;
	// N, the neighbours taken around each point.
	int NearestNeighborsCount = 7;
	// K, the size of each neighbour group (one hash per group).
	int SubsetSize = 6;
	// s, the text size in pixels: the neighbour search looks in windows of 10·s … 100·s.
	int TextSize = 0;
};

// Bytes of packed 4-bit levels, the first level in the low nibble.
using CGeometricHash = LObj::CArray<char>;

struct CGeometricHashPointDescriptor
{
	LObj::CPoint Point;
	LObj::CArray<CGeometricHash> Hashes;
};

// One entry per described point, in the order of the input points.
using CGeometricHashDescriptor = LObj::CArray<CGeometricHashPointDescriptor>;

class IGeometricHashDescriptorCalculator : public virtual LObj::IObject
{
public:
	// Replaces the point set; coordinates are rounded half away from zero.
	virtual void SetImageFeaturePoints(const LObj::CArray<CFeaturePoint>& points) = 0;
	// Appends the descriptors of the points that have N neighbours within the largest window.
	virtual void GetDescriptor(const CGeometricHashDescriptorParams& params,
	                           CGeometricHashDescriptor& descriptor) = 0;
	~IGeometricHashDescriptorCalculator() override = default;
};

} // namespace Image
