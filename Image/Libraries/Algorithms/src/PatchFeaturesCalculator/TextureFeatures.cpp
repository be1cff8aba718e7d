// The texture families of the patch features: thirteen Haralick measures of gray-level co-occurrence
// matrices in four directions (pairs two pixels apart), and the structure tensors of square windows
// with their eigenvalues.

#include <PatchFeaturesCalculator.h>

#include <HistogramHelper.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

constexpr int HaralickMeasureCount = 13;
constexpr int PairDistance = 2;

} // namespace

// Thirteen measures with two identifiers each fill 2100 to 2125: the even one is the mean over the
// directions, the odd one the range.
bool CPatchFeaturesCalculator::hasHaralickTextureFeatures(const CRequested& requested)
{
	return std::any_of(requested.begin(), requested.end(), [](int id) { return id >= 2100 && id <= 2125; });
}

// The span covers three groups: tensor entries from 3800, eigenvalues from 3900, and the two
// eigenvalue means at 3950 and 3951.
bool CPatchFeaturesCalculator::hasStructureTensorFeatures(const CRequested& requested)
{
	return std::any_of(requested.begin(), requested.end(), [](int id) { return id >= 3800 && id <= 3951; });
}

// Counts every pair in both orders, which makes each matrix symmetric, then divides by twice the
// number of pairs so that the entries sum to 1. The one-direction measures rely on both
// properties. A gray value divided by the divisor has to stay below the number of levels, or the
// index leaves the matrix.
void CPatchFeaturesCalculator::calcCoOccurrenceMatrices(CCoOccurrenceMatrices& matrices,
                                                        const LObj::CRect& patch) const
{
	const int levels = coOccurrenceGrayLevels;
	const int divisor = coOccurrenceDivisor;
	for (int d = 0; d < 4; d++) {
		// Emptying before adding gives zeroed matrices even when the caller passes used ones.
		matrices[d].DeleteAll();
		matrices[d].Add(0.0, levels * levels);
	}
	double* horizontal = matrices[0].GetPtr();
	double* diagonal = matrices[1].GetPtr();
	double* vertical = matrices[2].GetPtr();
	double* antiDiagonal = matrices[3].GetPtr();
	const auto addPair = [levels](double* matrix, int a, int b) {
		matrix[a * levels + b] += 1;
		matrix[b * levels + a] += 1;
	};
	const IGrayImageReader& reader = grayReader();
	const int d = PairDistance;
	for (int y = patch.top; y < patch.bottom; y++) {
		const uint8_t* line = reader.GetLine(y);
		// Both pixels of a pair must lie in the patch, so its last two rows start only horizontal
		// pairs. The tests on x do the same for the columns.
		const bool hasBelow = y < patch.bottom - d;
		const uint8_t* below = hasBelow ? reader.GetLine(y + d) : nullptr;
		for (int x = patch.left; x < patch.right; x++) {
			const int a = line[x] / divisor;
			if (x < patch.right - d) {
				addPair(horizontal, a, line[x + d] / divisor);
			}
			if (hasBelow) {
				if (x < patch.right - d) {
					addPair(diagonal, a, below[x + d] / divisor);
				}
				addPair(vertical, a, below[x] / divisor);
				if (x >= patch.left + d) {
					addPair(antiDiagonal, a, below[x - d] / divisor);
				}
			}
		}
		// Each GetLine is matched by one ReleaseLine, so a row fetched as the lower one is
		// released here and fetched again on its own turn.
		reader.ReleaseLine(y);
		if (hasBelow) {
			reader.ReleaseLine(y + d);
		}
	}
	const double w = patch.Width();
	const double h = patch.Height();
	// For a 10 by 10 patch this gives 80 horizontal, 64 diagonal, 80 vertical and 64 antidiagonal
	// pairs. Where a direction has no pair its matrix is all zero, and skipping zero entries below
	// also avoids dividing by zero.
	const double pairs[4] = {h * (w - d), (w - d) * (h - d), w * (h - d), (w - d) * (h - d)};
	// A patch pairs few of the 64² levels: the zero entries need no work.
	for (int k = 0; k < 4; k++) {
		for (double& entry : matrices[k]) {
			if (entry != 0) {
				entry /= 2 * pairs[k];
			}
		}
	}
}

// One pass over the matrix gathers the direct sums and three histograms: of the level, of the sum
// and of the difference of a pair. The remaining measures come from the histograms' mean,
// deviation and entropy. As the matrix is symmetric, one marginal serves for both rows and
// columns.
void CPatchFeaturesCalculator::calcHarlickFeaturesOneDirection(const LObj::CArray<double>& matrix,
                                                               LObj::CArray<double>& measures) const
{
	const int levels = coOccurrenceGrayLevels;
	LObj::CArray<double> marginal;
	marginal.Add(0.0, levels);
	LObj::CArray<double> sums;
	// i + j runs from 0 to 2 * levels - 2; with 64 levels that takes 127 bins.
	sums.Add(0.0, 2 * levels - 1);
	LObj::CArray<double> differences;
	differences.Add(0.0, levels);
	double secondMoment = 0;
	double contrast = 0;
	double productMoment = 0;
	double inverseDifference = 0;
	double jointEntropy = 0;
	for (int i = 0; i < levels; i++) {
		for (int j = 0; j < levels; j++) {
			const double p = matrix[i * levels + j];
			// Zero entries add exactly nothing to any sum.
			if (p == 0) {
				continue;
			}
			marginal[i] += p;
			sums[i + j] += p;
			differences[std::abs(i - j)] += p;
			const double d2 = static_cast<double>(i - j) * (i - j);
			secondMoment += p * p;
			contrast += d2 * p;
			productMoment += static_cast<double>(i) * j * p;
			inverseDifference += p / (d2 + 1);
			if (p > 1e-15) {
				jointEntropy -= p * std::log(p);
			}
		}
	}
	const CHistogramParams x = CHistogramHelper::GetHistogramPartParams(marginal, 0, levels - 1);
	const CHistogramParams s = CHistogramHelper::GetHistogramPartParams(sums, 0, sums.Size() - 1);
	const CHistogramParams d = CHistogramHelper::GetHistogramPartParams(differences, 0, levels - 1);
	const double variance = x.StandardDeviation * x.StandardDeviation;
	double informationMeasure1 = 0;
	double informationMeasure2 = 0;
	// If all pairs share one level the marginal entropy is 0, and both information measures stay 0
	// instead of dividing by it.
	if (x.Entropy > 1e-15) {
		// 2 HX is the joint entropy of independent marginals; rounding alone can make t negative.
		const double t = std::max(2 * x.Entropy - jointEntropy, 0.0);
		informationMeasure1 = -t / x.Entropy;
		// With t at least 0 the exponential is at most 1, so the root never gets a negative
		// argument.
		informationMeasure2 = std::sqrt(1 - std::exp(-2 * t));
	}
	measures.DeleteAll();
	// The order is fixed: the place k of a measure here decides its identifiers, 2100 + 2k and
	// 2101 + 2k. A flat patch has no deviation and gets correlation 0.
	measures.Add({secondMoment, contrast,
	              x.StandardDeviation > 0 ? (productMoment - x.Mean * x.Mean) / variance : 0.0, variance,
	              inverseDifference, s.Mean, s.StandardDeviation * s.StandardDeviation, s.Entropy,
	              jointEntropy, d.StandardDeviation * d.StandardDeviation, d.Entropy, informationMeasure1,
	              informationMeasure2});
}

// Reduces the four directional values of one measure to their mean and their spread. Seeding both
// extremes from direction 0 keeps the range at 0 when all four agree.
void CPatchFeaturesCalculator::calcHaralickFeatureAverageAndRange(
    const CRequested& requested, const LObj::CVector<LObj::CArray<double>, 4>& measures, int index,
    CFeatures& features, int meanId, int rangeId) const
{
	double sum = 0;
	double minimum = measures[0][index];
	double maximum = measures[0][index];
	for (int d = 0; d < 4; d++) {
		const double value = measures[d][index];
		sum += value;
		minimum = std::min(minimum, value);
		maximum = std::max(maximum, value);
	}
	addFeatureIfNeeded(requested, features, meanId, sum / 4);
	addFeatureIfNeeded(requested, features, rangeId, maximum - minimum);
}

void CPatchFeaturesCalculator::calcHaralickTextureFeatures(const LObj::CRect& patch,
                                                           const CRequested& requested,
                                                           CFeatures& features) const
{
	if (!hasHaralickTextureFeatures(requested)) {
		return;
	}
	CCoOccurrenceMatrices matrices;
	calcCoOccurrenceMatrices(matrices, patch);
	LObj::CVector<LObj::CArray<double>, 4> measures;
	for (int d = 0; d < 4; d++) {
		calcHarlickFeaturesOneDirection(matrices[d], measures[d]);
		LOBJ_CHECK(measures[d].Size() == HaralickMeasureCount);
	}
	// Contrast, for example, is k = 1: its mean goes to 2102 and its range to 2103.
	for (int k = 0; k < HaralickMeasureCount; k++) {
		calcHaralickFeatureAverageAndRange(requested, measures, k, features, 2100 + 2 * k, 2101 + 2 * k);
	}
}

// Averages the products of the horizontal and vertical Sobel gradients over the window. Both sides
// must exceed 2 pixels or there is no interior to divide by; the caller's check on the window size
// ensures it.
void CPatchFeaturesCalculator::calculateTensorMatrix(const LObj::CRect& window,
                                                     LObj::CMatrix<double, 2, 2>& tensor) const
{
	const IGrayImageReader& reader = grayReader();
	double xx = 0;
	double xy = 0;
	double yy = 0;
	// The outermost pixels are left out because their gradients would read outside the window: an
	// 8 by 8 window averages over 36 pixels.
	for (int y = window.top + 1; y < window.bottom - 1; y++) {
		const uint8_t* above = reader.GetLine(y - 1);
		const uint8_t* line = reader.GetLine(y);
		const uint8_t* below = reader.GetLine(y + 1);
		for (int x = window.left + 1; x < window.right - 1; x++) {
			const int gx = (above[x + 1] + 2 * line[x + 1] + below[x + 1]) -
			               (above[x - 1] + 2 * line[x - 1] + below[x - 1]);
			const int gy =
			    (below[x - 1] + 2 * below[x] + below[x + 1]) - (above[x - 1] + 2 * above[x] + above[x + 1]);
			xx += gx * gx;
			xy += gx * gy;
			yy += gy * gy;
		}
		reader.ReleaseLine(y - 1);
		reader.ReleaseLine(y);
		reader.ReleaseLine(y + 1);
	}
	const double interior = static_cast<double>(window.Width() - 2) * (window.Height() - 2);
	tensor(0, 0) = xx / interior;
	tensor(0, 1) = xy / interior;
	tensor(1, 0) = xy / interior;
	tensor(1, 1) = yy / interior;
}

// Solves the characteristic equation from trace and determinant. The tensor 5, 2, 2, 2 has trace
// 7, determinant 6 and discriminant 25, which gives 1 and 6.
void CPatchFeaturesCalculator::calculateEigenvalues(const LObj::CMatrix<double, 2, 2>& tensor,
                                                    double& smaller, double& larger) const
{
	const double trace = tensor(0, 0) + tensor(1, 1);
	const double determinant = tensor(0, 0) * tensor(1, 1) - tensor(0, 1) * tensor(1, 0);
	// Never negative for a symmetric matrix; rounding alone can make it so, and a not-a-number must
	// not reach a classifier.
	const double discriminant = std::max(trace * trace - 4 * determinant, 0.0);
	smaller = (trace - std::sqrt(discriminant)) / 2;
	larger = (trace + std::sqrt(discriminant)) / 2;
}

// Cuts the patch into square windows and takes one tensor from each. The two identifiers are
// counters owned by the caller and are left just past the last one used, four per window for
// entries and two for eigenvalues.
void CPatchFeaturesCalculator::calcStructureTensorFeatures(const LObj::CRect& patch,
                                                           const CRequested& requested, CFeatures& features,
                                                           int& tensorId, int& eigenvalueId) const
{
	if (!hasStructureTensorFeatures(requested)) {
		return;
	}
	const int m = structureTensorParameters.WindowSize;
	LOBJ_CHECK(m > 3);
	// Only the width must be a multiple of the window. Spare rows at the bottom are ignored:
	// height 20 with windows of 8 gives two rows of windows and leaves 4 pixel rows unread.
	LOBJ_CHECK(patch.Width() % m == 0);
	const int across = patch.Width() / m;
	const int down = patch.Height() / m;
	double smallerSum = 0;
	double largerSum = 0;
	LObj::CMatrix<double, 2, 2> tensor;
	// Windows are taken column by column, and the counters number them in that order, so swapping
	// the loops would give the same identifiers to other windows.
	for (int tx = 0; tx < across; tx++) {
		for (int ty = 0; ty < down; ty++) {
			const int left = patch.left + tx * m;
			const int top = patch.top + ty * m;
			calculateTensorMatrix(LObj::CRect(left, top, left + m, top + m), tensor);
			// The first identifier stands for the whole group: asking for 3800 adds the entries of
			// every window, and 3900 does likewise for the eigenvalues.
			if (requested.Has(3800)) {
				for (const double entry : {tensor(0, 0), tensor(0, 1), tensor(1, 0), tensor(1, 1)}) {
					features.Add(CFeatureForClassifier{tensorId++, entry});
				}
			}
			double smaller = 0;
			double larger = 0;
			calculateEigenvalues(tensor, smaller, larger);
			if (requested.Has(3900)) {
				features.Add(CFeatureForClassifier{eigenvalueId++, smaller});
				features.Add(CFeatureForClassifier{eigenvalueId++, larger});
			}
			smallerSum += smaller;
			largerSum += larger;
		}
	}
	// A patch lower than a window has none: its means are 0 rather than not-a-number.
	const int windows = across * down;
	addFeatureIfNeeded(requested, features, 3950, windows == 0 ? 0.0 : smallerSum / windows);
	addFeatureIfNeeded(requested, features, 3951, windows == 0 ? 0.0 : largerSum / windows);
}

} // namespace Image
