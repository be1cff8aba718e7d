#include <RobustTransformationEstimation.PlanarModel.h>

#include <LinearAlgebra.h>
#include <RandomInRange.h>

#include <LObj/Map.h>
#include <LObj/Random.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace Image {

namespace {

using CMatrix3x3 = LObj::CMatrix<double, 3, 3>;

// Rows (a, −b, tx), (b, a, ty), (0, 0, 1).
CMatrix3x3 similarityMatrix(double a, double b, double shiftX, double shiftY)
{
	CMatrix3x3 matrix;
	double* m = matrix.GetPtr();
	m[0] = a;
	m[1] = -b;
	m[2] = shiftX;
	m[3] = b;
	m[4] = a;
	m[5] = shiftY;
	m[8] = 1;
	return matrix;
}

// The matrix applied to (x, y, 1), with homogeneous division.
CFPoint transform(const CMatrix3x3& matrix, const CFPoint& point)
{
	const double* m = matrix.GetPtr();
	const double w = m[6] * point.x + m[7] * point.y + m[8];
	return CFPoint((m[0] * point.x + m[1] * point.y + m[2]) / w,
	               (m[3] * point.x + m[4] * point.y + m[5]) / w);
}

double squaredDistance(const CFPoint& first, const CFPoint& second)
{
	const double dx = first.x - second.x;
	const double dy = first.y - second.y;
	return dx * dx + dy * dy;
}

// The larger of the forward and the backward squared error of one match.
double matchError(const CMatrix3x3& forward, const CMatrix3x3& backward, const CFPoint& from,
                  const CFPoint& to)
{
	return std::max(squaredDistance(to, transform(forward, from)),
	                squaredDistance(from, transform(backward, to)));
}

// Pairs (i, j) of match indices with i < j, remembered in the order they were added so that the
// scoring order, and with it the choice among equally good hypotheses, is the same everywhere.
class CMatchPairs
{
public:
	int Size() const { return order.Size(); }
	bool Has(int i, int j) const { return keys.Has(key(i, j)); }
	bool Add(int i, int j)
	{
		if (!keys.Add(key(i, j))) {
			return false;
		}
		order.Add({i, j});
		return true;
	}
	const LObj::CArray<CIndexPair>& Pairs() const { return order; }

private:
	LObj::CHashTable<int64_t> keys;
	LObj::CArray<CIndexPair> order;

	static int64_t key(int i, int j) { return (static_cast<int64_t>(i) << 32) | static_cast<uint32_t>(j); }
};

// Adds random distinct pairs of indices below n until the set holds count pairs.
void drawPairs(LObj::CXorShift64RandomGeneratorEngine& generator, int n, int64_t count, CMatchPairs& pairs)
{
	while (pairs.Size() < count) {
		const int t = RandomInRange(generator, 0, n - 1);
		const int u = RandomInRange(generator, 0, n - 1);
		if (t != u) {
			pairs.Add(std::min(t, u), std::max(t, u));
		}
	}
}

// The hypotheses: count random pairs when they are few, otherwise every pair but a random exclusion.
LObj::CArray<CIndexPair> chooseHypotheses(int n, int64_t count)
{
	LObj::CXorShift64RandomGeneratorEngine generator(42);
	const int64_t pairCount = int64_t{n} * (n - 1) / 2;
	if (count < int64_t{n} * (n - 1) / 4) {
		CMatchPairs chosen;
		drawPairs(generator, n, count, chosen);
		return chosen.Pairs();
	}
	CMatchPairs excluded;
	drawPairs(generator, n, pairCount - count, excluded);
	LObj::CArray<CIndexPair> hypotheses;
	hypotheses.SetBufferSize(static_cast<int>(count));
	for (int i = 0; i < n; i++) {
		for (int j = i + 1; j < n; j++) {
			if (!excluded.Has(i, j)) {
				hypotheses.Add({i, j});
			}
		}
	}
	return hypotheses;
}

struct CSimilarity
{
	double A = 0;
	double B = 0;
	double ShiftX = 0;
	double ShiftY = 0;
};

// The similarity that maps p onto pImage and q onto qImage; false when p and q (nearly) coincide.
bool similarityOfTwoMatches(const CFPoint& p, const CFPoint& q, const CFPoint& pImage, const CFPoint& qImage,
                            CSimilarity& similarity)
{
	const double dx = p.x - q.x;
	const double dy = p.y - q.y;
	const double dX = pImage.x - qImage.x;
	const double dY = pImage.y - qImage.y;
	const double d = dx * dx + dy * dy;
	if (std::abs(d) < 1e-16) {
		return false;
	}
	similarity.A = (dX * dx + dY * dy) / d;
	similarity.B = (dx * dY - dy * dX) / d;
	similarity.ShiftX = pImage.x - similarity.A * p.x + similarity.B * p.y;
	similarity.ShiftY = pImage.y - similarity.B * p.x - similarity.A * p.y;
	return true;
}

} // namespace

CPrecalculatedPlanarTransformationParams::CPrecalculatedPlanarTransformationParams(
    const CPlanarTransformationParams& params)
    : A(params.Scale * std::cos(params.Angle)), B(params.Scale * std::sin(params.Angle)),
      ShiftX(params.ShiftX), ShiftY(params.ShiftY)
{
}

CPlanarTransformationCoordinatesConverter::CPlanarTransformationCoordinatesConverter()
    : forward(CMatrix3x3::Identity()), backward(CMatrix3x3::Identity())
{
}

CPlanarTransformationCoordinatesConverter::CPlanarTransformationCoordinatesConverter(
    const CPlanarTransformationParams& params)
{
	Initialize(params);
}

void CPlanarTransformationCoordinatesConverter::Initialize(const CPlanarTransformationParams& params)
{
	const CPrecalculatedPlanarTransformationParams precalculated(params);
	const CMatrix3x3 matrix =
	    similarityMatrix(precalculated.A, precalculated.B, precalculated.ShiftX, precalculated.ShiftY);
	backward = CLinearAlgebraMethods::Invert3by3Matrix(matrix);
	forward = matrix;
}

CFPoint CPlanarTransformationCoordinatesConverter::ConvertCoordinatesForward(const CFPoint& point) const
{
	return transform(forward, point);
}

CFPoint CPlanarTransformationCoordinatesConverter::ConvertCoordinatesBackward(const CFPoint& point) const
{
	return transform(backward, point);
}

bool EstimatePlanarTransformationParameters(const LObj::CArray<CFPoint>& points1,
                                            const LObj::CArray<CFPoint>& points2, int maxError,
                                            int hypothesesCount, LObj::CArray<CIndexPair>& matches,
                                            CPlanarTransformationParams& result)
{
	const int n = matches.Size();
	const int64_t count = std::min<int64_t>(hypothesesCount, int64_t{n} * (n - 1) / 2);
	if (count <= 0) {
		return false;
	}
	const LObj::CArray<CIndexPair> hypotheses = chooseHypotheses(n, count);

	const double maxSquaredError = static_cast<double>(int64_t{maxError} * maxError);
	const CIndexPair* match = matches.GetPtr();
	double bestError = DBL_MAX;
	CSimilarity best;
	for (const CIndexPair& hypothesis : hypotheses) {
		LOBJ_CHECK(hypothesis.first < hypothesis.second);
		const CIndexPair& m1 = match[hypothesis.first];
		const CIndexPair& m2 = match[hypothesis.second];
		if (m1.first == m2.first || m1.second == m2.second) {
			continue;
		}
		CSimilarity similarity;
		if (!similarityOfTwoMatches(points1[m1.first], points1[m2.first], points2[m1.second],
		                            points2[m2.second], similarity)) {
			continue;
		}
		const CMatrix3x3 forward =
		    similarityMatrix(similarity.A, similarity.B, similarity.ShiftX, similarity.ShiftY);
		if (CLinearAlgebraMethods::Is3by3MatrixSingular(forward)) {
			continue;
		}
		const CMatrix3x3 backward = CLinearAlgebraMethods::Invert3by3Matrix(forward);
		double total = 0;
		// The contributions are never negative for a sensible bound, so a hypothesis whose partial sum
		// has reached the best one can no longer win.
		const bool canStopEarly = maxError >= 0;
		for (int k = 0; k < n && !(canStopEarly && total >= bestError); k++) {
			const double error =
			    matchError(forward, backward, points1[match[k].first], points2[match[k].second]);
			total += error < maxSquaredError ? std::sqrt(error) : maxError;
		}
		if (bestError > total) {
			bestError = total;
			best = similarity;
		}
	}
	if (bestError == DBL_MAX) {
		return false;
	}

	const CMatrix3x3 forward = similarityMatrix(best.A, best.B, best.ShiftX, best.ShiftY);
	const CMatrix3x3 backward = CLinearAlgebraMethods::Invert3by3Matrix(forward);
	LObj::CArray<CIndexPair> inliers;
	for (const CIndexPair& candidate : matches) {
		if (matchError(forward, backward, points1[candidate.first], points2[candidate.second]) <
		    maxSquaredError) {
			inliers.Add(candidate);
		}
	}
	// Two matches define a similarity: with fewer inliers the best hypothesis explains nothing.
	if (inliers.Size() < 2) {
		return false;
	}
	inliers.MoveTo(matches);
	result.Scale = std::sqrt(best.B * best.B + best.A * best.A);
	result.Angle = std::atan2(best.B, best.A);
	result.ShiftX = best.ShiftX;
	result.ShiftY = best.ShiftY;
	return true;
}

} // namespace Image
