/*
 * Estimates a projective transformation by repeated sampling: each round draws four distinct
 * pairs, solves for the matrix they define and collects the other pairs that agree with it in both
 * directions. The largest collection and its matrix survive the round; the rest of the sample
 * state is emptied before the next one. Samples whose points lie too close together, or whose
 * equations have no usable solution, are dropped but still use up a round. Apply has to run before
 * GetResult, and one object serves one estimation at a time because the working storage is shared.
 */
#include "AdaptedRansac.h"

#include <LObj/Errors.h>
#include <LObj/Random.h>

#include <cmath>
#include <vector>

namespace Image {

namespace {

constexpr int SampleSize = 4;
constexpr uint64_t RandomSeed = 35;
// Entries that elimination brings below this become exactly 0.
constexpr double EliminationZero = 1e-6;

// Half away from zero: 0.5 added to a positive value, subtracted otherwise, then truncated; in
// doubles, so that a point far outside any image cannot overflow.
double roundHalfAway(double value)
{
	// 2.5 becomes 3 and -2.5 becomes -3.
	return std::trunc(value > 0 ? value + 0.5 : value - 0.5);
}

// A uniform index in [0, count) from one step of the generator's state.
int randomIndex(uint64_t& state, int count)
{
	if (count == 1) {
		return 0;
	}
	state = LObj::XorShift64Step(state);
	// The low 31 bits, read as a fraction of 2^31, are scaled by count, so the result stays below
	// count without a division. With count 10 and low bits 2^30 the index is 5.
	return static_cast<int>((static_cast<uint64_t>(count) * (state & 0x7FFFFFFF)) >> 31);
}

} // namespace

CRoundedProjectiveMapping::CRoundedProjectiveMapping(const CProjectiveMatrix& matrix)
{
	const double* m = matrix.GetPtr();
	std::copy(m, m + 9, forward);
	// The adjugate over the determinant, as the engine's projective converter inverts its matrix.
	const double a = m[4] * m[8] - m[5] * m[7];
	const double b = m[5] * m[6] - m[3] * m[8];
	const double c = m[3] * m[7] - m[4] * m[6];
	const double determinant = m[0] * a + m[1] * b + m[2] * c;
	const double inverse[9] = {a, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
	                           b, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
	                           c, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
	for (int i = 0; i < 9; i++) {
		backward[i] = inverse[i] / determinant;
	}
}

CFPoint CRoundedProjectiveMapping::apply(const double m[9], double x, double y)
{
	x = roundHalfAway(x);
	y = roundHalfAway(y);
	const double w = m[6] * x + m[7] * y + m[8];
	return CFPoint(roundHalfAway((m[0] * x + m[1] * y + m[2]) / w),
	               roundHalfAway((m[3] * x + m[4] * y + m[5]) / w));
}

CAdaptedRansac::CAdaptedRansac(const CAdaptedRansacParams& params) : params(params)
{
	// With a distance of 0, two coinciding sample points would pass the closeness test, which
	// refuses only what lies strictly below it.
	LOBJ_CHECK(params.MinPointsDistance > 0);
}

void CAdaptedRansac::Apply(const LObj::CArray<CDescribedPoint>& first,
                           const LObj::CArray<CDescribedPoint>& second, const LObj::CArray<CIndexPair>& pairs,
                           const LObj::CSize& firstSize, const LObj::CSize& secondSize)
{
	// The sampled pairs are not counted as inliers, so exactly four pairs would leave nothing to
	// judge a sample by.
	LOBJ_CHECK(pairs.Size() > SampleSize);
	pairFirstPoints.DeleteAll();
	pairSecondPoints.DeleteAll();
	// The points are laid out by pair index once, so that the inlier loop of each sample needs no
	// lookup through the pairs.
	for (const CIndexPair& pair : pairs) {
		pairFirstPoints.Add(first[pair.first].Point);
		pairSecondPoints.Add(second[pair.second].Point);
	}
	// The cells depend only on the image sizes and the distance, so they are set up once here and
	// merely emptied for each sample.
	if (params.UniquenessDistance > 0) {
		firstGrid.Initialize(firstSize, params.UniquenessDistance);
		secondGrid.Initialize(secondSize, params.UniquenessDistance);
	}
	uint64_t state = RandomSeed;
	for (int iteration = 0; iteration < params.IterationCount; iteration++) {
		clearData();
		getRandomPoints(state, first, second, pairs);
		if (!checkClosenessOfPoints() || !getTransformMatrix()) {
			continue;
		}
		getInliersToTransform(pairs);
		if (collected.Size() > bestInliers.Size()) {
			collected.CopyTo(bestInliers);
			bestTransformation = currentTransformation;
		}
	}
	clearData();
}

void CAdaptedRansac::GetResult(CProjectiveMatrix& matrix, LObj::CArray<CIndexPair>& inliers) const
{
	matrix = bestTransformation;
	bestInliers.CopyTo(inliers);
}

void CAdaptedRansac::getRandomPoints(uint64_t& state, const LObj::CArray<CDescribedPoint>& first,
                                     const LObj::CArray<CDescribedPoint>& second,
                                     const LObj::CArray<CIndexPair>& pairs)
{
	while (sampleIndices.Size() < SampleSize) {
		const int index = randomIndex(state, pairs.Size());
		// Repeated indices are drawn again; the loop can end because Apply demands more pairs than
		// a sample holds. Different pairs may still share a point, which the closeness test then
		// refuses.
		if (!sampleIndices.Has(index)) {
			sampleIndices.Add(index);
		}
	}
	for (const int index : sampleIndices) {
		sampleFirstPoints.Add(first[pairs[index].first]);
		sampleSecondPoints.Add(second[pairs[index].second]);
	}
}

bool CAdaptedRansac::checkClosenessOfPoints() const
{
	for (const LObj::CArray<CFeaturePoint>* points : {&sampleFirstPoints, &sampleSecondPoints}) {
		for (int i = 0; i < SampleSize; i++) {
			for (int j = i + 1; j < SampleSize; j++) {
				if (calculateNorm((*points)[i].Point, (*points)[j].Point) < params.MinPointsDistance) {
					return false;
				}
			}
		}
	}
	return true;
}

bool CAdaptedRansac::getTransformMatrix()
{
	// Sets currentTransformation even when the determinant check then refuses it; Apply copies it
	// to the best only after a sample has passed and won.
	COfficialDocumentTools::BuildEquationsSystem(sampleFirstPoints, sampleSecondPoints, system);
	if (!SolveEquationsSystem(system, solution)) {
		return false;
	}
	COfficialDocumentTools::BuildProjectiveTransformationMatrix(solution, currentTransformation);
	return COfficialDocumentTools::CheckDeterminant(currentTransformation);
}

void CAdaptedRansac::getInliersToTransform(const LObj::CArray<CIndexPair>& pairs)
{
	const CRoundedProjectiveMapping mapping(currentTransformation);
	const bool checkUniqueness = params.UniquenessDistance > 0;
	if (checkUniqueness) {
		firstGrid.Clear();
		secondGrid.Clear();
	}
	const int count = pairs.Size();
	const CFPoint* firstPoints = pairFirstPoints.GetPtr();
	const CFPoint* secondPoints = pairSecondPoints.GetPtr();
	const int* sample = sampleIndices.GetPtr();
	for (int k = 0; k < count; k++) {
		// A sample that can no longer beat the best one is given up: ties keep the earlier.
		if (collected.Size() + (count - k) <= bestInliers.Size()) {
			// The unfinished list is shorter than the best one, so Apply discards it. With 10
			// pairs, 3 collected at k = 6 and a best of 7, the 4 pairs left can only reach a tie.
			return;
		}
		// The sampled pairs define the matrix and say nothing about its support. They are neither
		// counted nor filed in the grids, so the inliers from GetResult do not contain them.
		if (k == sample[0] || k == sample[1] || k == sample[2] || k == sample[3]) {
			continue;
		}
		// Both tests must pass and the uniqueness test depends only on the pairs accepted before,
		// so the cheap reprojection test goes first.
		if (!CheckPointAsInlier(mapping, firstPoints[k], secondPoints[k], params.InlierDistance) ||
		    (checkUniqueness && !isUnique(firstPoints[k], secondPoints[k]))) {
			continue;
		}
		collected.Add(pairs.GetPtr()[k]);
		if (checkUniqueness) {
			firstGrid.Add(firstPoints[k]);
			secondGrid.Add(secondPoints[k]);
		}
	}
}

bool CAdaptedRansac::CheckPointAsInlier(const CRoundedProjectiveMapping& mapping, const CFPoint& firstPoint,
                                        const CFPoint& secondPoint, double inlierDistance)
{
	// A point mapped to infinity or to NaN fails the strict comparison, so it cannot become an
	// inlier.
	return isCloserThan(secondPoint, mapping.Forward(firstPoint.x, firstPoint.y), inlierDistance) &&
	       isCloserThan(firstPoint, mapping.Backward(secondPoint.x, secondPoint.y), inlierDistance);
}

bool CAdaptedRansac::isUnique(const CFPoint& firstPoint, const CFPoint& secondPoint) const
{
	return !secondGrid.HasPointCloserThan(secondPoint) && !firstGrid.HasPointCloserThan(firstPoint);
}

void CAdaptedRansac::clearData()
{
	sampleIndices.DeleteAll();
	sampleFirstPoints.DeleteAll();
	sampleSecondPoints.DeleteAll();
	collected.DeleteAll();
}

bool CAdaptedRansac::SolveEquationsSystem(const CEquationsSystem& system, LObj::CArray<double>& solution)
{
	LOBJ_CHECK(!system.IsEmpty());
	const int n = system.Size();
	LOBJ_CHECK(system[0].Size() == n + 1);
	// Elimination works on this copy, so the caller's system stays unchanged.
	std::vector<double> rows(static_cast<size_t>(n) * (n + 1));
	for (int r = 0; r < n; r++) {
		LOBJ_CHECK(system[r].Size() == n + 1);
		std::copy(system[r].begin(), system[r].end(), rows.begin() + static_cast<ptrdiff_t>(r) * (n + 1));
	}
	// Rows are not swapped; this records which row was the pivot of each unknown, for the back
	// substitution.
	std::vector<int> rowOfUnknown(n);
	if (!straightGauss(rows.data(), n, rowOfUnknown.data())) {
		return false;
	}
	reverseGauss(rows.data(), n, rowOfUnknown.data(), solution);
	return true;
}

bool CAdaptedRansac::straightGauss(double* rows, int n, int* rowOfUnknown)
{
	std::vector<bool> used(n, false);
	for (int column = 0; column < n; column++) {
		int pivot = 0;
		// Comparing with exactly 0 relies on elimination having cleared tiny remainders; otherwise
		// rounding noise could be chosen as a pivot.
		while (pivot < n && (used[pivot] || rows[pivot * (n + 1) + column] == 0)) {
			pivot++;
		}
		if (pivot == n) {
			return false;
		}
		used[pivot] = true;
		rowOfUnknown[column] = pivot;
		subtractFromRowsBelow(rows, n, pivot, column);
	}
	return true;
}

void CAdaptedRansac::subtractFromRowsBelow(double* rows, int n, int pivotRow, int column)
{
	const int length = n + 1;
	const double* pivot = rows + pivotRow * length;
	// Rows above the pivot need no work: an unused one has 0 in this column, or the search would
	// have taken it, and a used one is resolved by back substitution.
	for (int r = pivotRow + 1; r < n; r++) {
		double* row = rows + r * length;
		if (row[column] == 0) {
			continue;
		}
		// Taken before the loop overwrites row[column]. A pivot entry of 2 and a row entry of 3
		// give -1.5, and 3 + 2 x -1.5 = 0.
		const double factor = -row[column] / pivot[column];
		for (int k = column; k < length; k++) {
			row[k] += pivot[k] * factor;
			if (std::abs(row[k]) < EliminationZero) {
				row[k] = 0;
			}
		}
	}
}

void CAdaptedRansac::reverseGauss(const double* rows, int n, const int* rowOfUnknown,
                                  LObj::CArray<double>& solution)
{
	solution.SetSize(n);
	// Runs from the last unknown to the first, so the values to the right of the column are
	// already known. For 2x + y = 5 with y = 1, x becomes (5 - 1) / 2 = 2.
	for (int column = n - 1; column >= 0; column--) {
		const double* row = rows + rowOfUnknown[column] * (n + 1);
		double value = row[n];
		for (int k = column + 1; k < n; k++) {
			value -= row[k] * solution[k];
		}
		solution[column] = value / row[column];
	}
}

} // namespace Image
