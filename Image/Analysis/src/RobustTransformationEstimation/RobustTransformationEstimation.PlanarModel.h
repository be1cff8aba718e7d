#pragma once
// Similarity transformations (uniform scale, rotation, shift) between two point sets: a robust
// estimator from putative matches, and a converter that maps points with the result.

#include <Image/IndexPair.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image {

// Maps (x, y) to (s·cos θ·x − s·sin θ·y + tx, s·sin θ·x + s·cos θ·y + ty).
struct CPlanarTransformationParams
{
	double Scale = 1;
	// Radians.
	double Angle = 0;
	double ShiftX = 0;
	double ShiftY = 0;
};

// The same transformation as a = s·cos θ, b = s·sin θ and the shift.
struct CPrecalculatedPlanarTransformationParams
{
	explicit CPrecalculatedPlanarTransformationParams(const CPlanarTransformationParams& params);

	double A;
	double B;
	double ShiftX;
	double ShiftY;
};

class CPlanarTransformationCoordinatesConverter
{
public:
	// The identity.
	CPlanarTransformationCoordinatesConverter();
	explicit CPlanarTransformationCoordinatesConverter(const CPlanarTransformationParams& params);

	// Rebuilds both directions; a scale whose square is below DBL_EPSILON is an internal error.
	void Initialize(const CPlanarTransformationParams& params);

	CFPoint ConvertCoordinatesForward(const CFPoint& point) const;
	CFPoint ConvertCoordinatesBackward(const CFPoint& point) const;

private:
	LObj::CMatrix<double, 3, 3> forward;
	LObj::CMatrix<double, 3, 3> backward;
};

// Finds the similarity that best maps points1 onto points2 along the matches, from hypotheses of two
// matches each drawn with a fixed seed (equal inputs always give equal results). Every match adds the
// larger of its forward and backward errors, capped at maxError, to a hypothesis' score; the lowest
// score wins. On success the matches are replaced, in their order, by the inliers (both errors below
// maxError) and the transformation is written. Returns false, changing nothing, when there are no
// matches, when no hypothesis can be formed, or when fewer than two matches fit the best one.
// Indices are trusted; n·(n − 1) must fit in an int.
bool EstimatePlanarTransformationParameters(const LObj::CArray<CFPoint>& points1,
                                            const LObj::CArray<CFPoint>& points2, int maxError,
                                            int hypothesesCount, LObj::CArray<CIndexPair>& matches,
                                            CPlanarTransformationParams& result);

} // namespace Image
