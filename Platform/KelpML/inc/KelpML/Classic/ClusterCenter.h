#pragma once
// A cluster centre (mean, per-feature dispersion, the mean's squared norm, weight) and distances
// of vectors to it.

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Archive.h>

namespace KelpML {

enum TDistanceFunc
{
	DF_Euclid = 0,       // √Σ (x - mean)²
	DF_Machalanobis = 1, // √Σ (x - mean)² / dispersion; dispersions must be above 0
	DF_Cosine = 2,       // 1 - x · mean / (‖x‖ √norm); 1 when either is zero
};

struct CClusterCenter
{
	CFloatVector Mean;
	CFloatVector Disp;
	// The squared norm of the mean.
	double Norm = 0;
	double Weight = 0;

	CClusterCenter() = default;
	// Dispersions 1, the mean's squared norm, weight 0.
	explicit CClusterCenter(const CFloatVector& mean);
};

double CalcDistance(const CClusterCenter& center, const CFloatVectorDesc& vector, TDistanceFunc distance);
inline double CalcDistance(const CClusterCenter& center, const CFloatVector& vector, TDistanceFunc distance)
{
	return CalcDistance(center, vector.GetDesc(), distance);
}

// Archive form, no version: each vector as a small-value count (-1 for an empty vector) and its
// elements as doubles, then the norm and the weight as doubles. A negative count below -1 is
// ERR_BAD_ARCHIVE.
LObj::CArchive& operator<<(LObj::CArchive& archive, const CClusterCenter& center);
LObj::CArchive& operator>>(LObj::CArchive& archive, CClusterCenter& center);

} // namespace KelpML
