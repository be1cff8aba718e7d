#pragma once
// The projective transformation between two images that the most matched point pairs agree with,
// found from a fixed number of random four-pair samples. Its generator restarts from one seed at
// every estimation, so equal inputs give equal results.

#include "UniquenessGrid.h"

#include <OfficialDocumentTools.h>

#include <Image/FeaturePoint.h>
#include <Image/IndexPair.h>
#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

struct CAdaptedRansacParams
{
	// Smallest distance in pixels of two sample points in one image; above 0.
	double MinPointsDistance = 0;
	// A candidate closer than this to an accepted inlier (in either image) is refused; negative: off.
	double UniquenessDistance = 0;
	// Largest reprojection distance of an inlier, both ways (strictly below).
	double InlierDistance = 0;
	int IterationCount = 0;

	// The finder's set, and the light one of the first confirmation of etalon points.
	static constexpr CAdaptedRansacParams FinderSet() { return {2.3, 3.0, 10.0, 20000}; }
	static constexpr CAdaptedRansacParams LightSet() { return {0.1, -1.0, 20.0, 20000}; }
};

// A projective matrix and its inverse applied as the inlier test applies them: the point rounded
// half away from zero, mapped, and the result rounded to the nearest integer point. A point that
// maps to infinity comes back infinite.
class CRoundedProjectiveMapping
{
public:
	explicit CRoundedProjectiveMapping(const CProjectiveMatrix& matrix);

	CFPoint Forward(double x, double y) const { return apply(forward, x, y); }
	CFPoint Backward(double x, double y) const { return apply(backward, x, y); }

private:
	double forward[9];
	double backward[9];

	static CFPoint apply(const double m[9], double x, double y);
};

class CAdaptedRansac
{
public:
	explicit CAdaptedRansac(const CAdaptedRansacParams& params);

	// One estimation over more than 4 pairs (index into `first`, index into `second`); keeps the best
	// transformation and its inliers, also over those of an earlier call.
	void Apply(const LObj::CArray<CDescribedPoint>& first, const LObj::CArray<CDescribedPoint>& second,
	           const LObj::CArray<CIndexPair>& pairs, const LObj::CSize& firstSize,
	           const LObj::CSize& secondSize);
	// The matrix means something only when there are inliers.
	void GetResult(CProjectiveMatrix& matrix, LObj::CArray<CIndexPair>& inliers) const;

	// Gaussian elimination of n rows of n + 1 values (the last the right-hand side), pivoting on the
	// first unused row with a non-zero entry; false when some column has no pivot.
	static bool SolveEquationsSystem(const CEquationsSystem& system, LObj::CArray<double>& solution);
	// Both reprojections strictly within the distance of the unrounded points.
	static bool CheckPointAsInlier(const CRoundedProjectiveMapping& mapping, const CFPoint& firstPoint,
	                               const CFPoint& secondPoint, double inlierDistance);

private:
	const CAdaptedRansacParams params;
	CProjectiveMatrix bestTransformation;
	LObj::CArray<CIndexPair> bestInliers;
	LObj::CArray<int> sampleIndices;
	LObj::CArray<CFeaturePoint> sampleFirstPoints;
	LObj::CArray<CFeaturePoint> sampleSecondPoints;
	CProjectiveMatrix currentTransformation;

	// One estimation's working storage: the pairs' points, and what a sample reuses.
	LObj::CArray<CFPoint> pairFirstPoints;
	LObj::CArray<CFPoint> pairSecondPoints;
	CEquationsSystem system;
	LObj::CArray<double> solution;
	LObj::CArray<CIndexPair> collected;
	CUniquenessGrid firstGrid;
	CUniquenessGrid secondGrid;

	void getRandomPoints(uint64_t& state, const LObj::CArray<CDescribedPoint>& first,
	                     const LObj::CArray<CDescribedPoint>& second, const LObj::CArray<CIndexPair>& pairs);
	bool checkClosenessOfPoints() const;
	bool getTransformMatrix();
	void getInliersToTransform(const LObj::CArray<CIndexPair>& pairs);
	bool isUnique(const CFPoint& firstPoint, const CFPoint& secondPoint) const;
	void clearData();

	static bool straightGauss(double* rows, int n, int* rowOfUnknown);
	static void subtractFromRowsBelow(double* rows, int n, int pivotRow, int column);
	static void reverseGauss(const double* rows, int n, const int* rowOfUnknown,
	                         LObj::CArray<double>& solution);
};

} // namespace Image
