#pragma once
// The geometric signature of a TARF triplet (blob B, corners C1 and C2, d1 = C1 - B, d2 = C2 - B) and
// the test that two signatures of items sharing a key agree. The signature packs six 10-bit codes
// into 60 bits, from the most significant:
//   bits 50-59  angle from d1 to d2                                   0 … 2π
//   bits 40-49  |d1| / |d2|                                           0 … 10
//   bits 30-39  |C1 - C2| / blob scale                                0 … 10
//   bits 20-29  distance from B to the corners' midpoint / blob scale 0 … 10
//   bits 10-19  angle from d1 to the direction of corner 1            0 … 2π
//   bits 0-9    angle from d2 to the direction of corner 2            0 … 2π

#include <Image/InvertedLshMatchIndex.h>

namespace Image {

struct CTARFGeometricProperties
{
	double CornersAngle = 0;
	double LengthsRatio = 0;
	double CornersDistance = 0;
	double BlobToCornersMidpoint = 0;
	double Corner1Orientation = 0;
	double Corner2Orientation = 0;
};

// The tolerances of a match, in codes: 20 degrees of an angle (circular, so that codes 0 and 1023
// are one angle), and 0.1 of a length ratio; each rounded up.
extern const int discretizedAngleDelta;      // 57
extern const int discretizedSizesRatioDelta; // 11

class CAuxDataTarfMatcher : public IAuxDataMatcherForInvertedLshIndex
{
public:
	// Every angle code within discretizedAngleDelta and every length code within
	// discretizedSizesRatioDelta of the other's (strictly).
	bool IsMatched(const CInvertedIndexAuxData& first, const CInvertedIndexAuxData& second) const override;

	static int GetAuxDataBitsCount() { return 60; }
	static long long GetAuxData(const CTARFGeometricProperties& properties);
	// Each property as the value its code stands for.
	static void GetTARFGeometricProperties(const CInvertedIndexAuxData& auxData,
	                                       CTARFGeometricProperties& properties);

private:
	// The value's position in [min, max] on 0 … 1023, rounded half away from zero and clamped.
	static int encodeDoubleValue(double value, double min, double max);
	static double decodeDoubleValue(long long code, double min, double max);
	static bool checkDiscretizedAngle(int first, int second);
	static bool checkDiscretizedDistanceRatio(int first, int second);
};

} // namespace Image
