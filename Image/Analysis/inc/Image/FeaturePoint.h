#pragma once
// The records that carry detected points through the module, and their archive forms. Each record
// is written with its own small version (0) first; the fields follow raw, little-endian, unpadded.

#include <Image/PointDescriptor.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace LObj {
class CArchive;
}

namespace Image {

// A located, scaled and oriented point. -1 in Size or Angle means none.
struct CFeaturePoint
{
	CFPoint Point;     // pixels of the image the detector was given
	double Size = -1;  // diameter of the neighbourhood in pixels
	double Angle = -1; // radians
	int Octave = 0;    // pyramid octave
	double Score = 0;  // detector response
	int Id = 0;        // a detector's tag in the high byte and its index in the low 24 bits, or 0
};

// A point with its descriptor (always present in a stored point).
struct CDescribedPoint : CFeaturePoint
{
	LObj::CPtr<const IPointDescriptor> Descriptor;
};

// A TARF triplet: one blob point and two corner points.
struct CTARFFeature
{
	CDescribedPoint Blob;
	int BlobId = 0;
	double BlobScale = 0; // the unit of the triplet's distances
	CDescribedPoint Corner1;
	int Corner1Id = 0;
	CDescribedPoint Corner2;
	int Corner2Id = 0;
};

LObj::CArchive& operator<<(LObj::CArchive& archive, const CFeaturePoint& point);
LObj::CArchive& operator>>(LObj::CArchive& archive, CFeaturePoint& point);
// The point record, then the descriptor's own record; read back always as a CPointDescriptor.
LObj::CArchive& operator<<(LObj::CArchive& archive, const CDescribedPoint& point);
LObj::CArchive& operator>>(LObj::CArchive& archive, CDescribedPoint& point);
LObj::CArchive& operator<<(LObj::CArchive& archive, const CTARFFeature& feature);
LObj::CArchive& operator>>(LObj::CArchive& archive, CTARFFeature& feature);

} // namespace Image
