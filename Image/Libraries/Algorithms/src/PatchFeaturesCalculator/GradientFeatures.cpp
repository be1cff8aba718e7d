// The gradient families of the patch features: orientation histograms and magnitude sums of
// sub-cells (half cells), the simple gradient statistics, R-HOG block descriptors and their
// orientation maxima and half-descriptor covariance.
//
// Each pixel's gradient is computed once per sub-cell grid and voted, with bilinear weights in
// space and in orientation, into the sub-cells around it; a cell of a block is the sum of its four
// sub-cells, so a block descriptor needs no pixel access.

#include <PatchFeaturesCalculator.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Image {

namespace {

// Descriptor values take the ids from here to HogLastId, so a patch can carry at most 800 of them;
// the per-block families start right after, at 3000.
constexpr int HogFirstId = 2200;
constexpr int HogLastId = 2999;

// atan2(gy, gx) of every pair of 8-bit pixel differences, computed once per process: the arc
// tangent is most of the cost of a pixel's vote.
constexpr int MaxDifference = 255;
// Differences run from -255 to 255, which gives 511 values per axis.
constexpr int DifferenceCount = 2 * MaxDifference + 1;

// Returns a pointer to the entry for gy = gx = 0 in the middle of the table, so that gy *
// DifferenceCount + gx works with negative differences. For gy = -1 and gx = 2 the offset is -509.
// Both differences must stay within -255 to 255. The table is a function-local static, so the
// first call fills it and later calls reuse it.
const double* angleTable()
{
	static const std::vector<double> table = [] {
		std::vector<double> angles(DifferenceCount * DifferenceCount);
		for (int gy = -MaxDifference; gy <= MaxDifference; gy++) {
			for (int gx = -MaxDifference; gx <= MaxDifference; gx++) {
				// The results lie in (-pi, pi]: an integer zero gy never becomes a negative zero,
				// so -pi does not occur. A flat pixel, with both differences zero, gets 0.
				angles[(gy + MaxDifference) * DifferenceCount + gx + MaxDifference] = std::atan2(gy, gx);
			}
		}
		return angles;
	}();
	return table.data() + MaxDifference * DifferenceCount + MaxDifference;
}

// The two neighbouring grid indices of a position with their weights; indices outside the grid are
// clamped, so the weight that falls outside goes to the border sub-cell.
struct CSplit
{
	int Low = 0;
	int High = 0;
	double LowWeight = 0;
	double HighWeight = 0;
};

// Splits a position, counted in pixels from the start of the grid, between the two sub-cells whose
// centres surround it. With a size of 4, position 3 gives high = 1 and weight = 0.25, so sub-cell
// 0 gets 0.75 and sub-cell 1 gets 0.25. Position 0 gives high = 0 and weight = 0.5, and clamping
// sends both halves to sub-cell 0. The position must not be negative and count must be at least 1.
CSplit splitPosition(int position, int subCellSize, int count)
{
	const int half = subCellSize / 2;
	const int high = (position + half) / subCellSize;
	const double weight = static_cast<double>(position - half - subCellSize * (high - 1)) / subCellSize;
	return CSplit{std::clamp(high - 1, 0, count - 1), std::clamp(high, 0, count - 1), 1 - weight, weight};
}

} // namespace

// The bins of one sub-cell are adjacent, sub-cells follow along a row, and rows follow each other.
// Callers pass bin 0 to get the start of a histogram and then step through it with a pointer.
int CPatchFeaturesCalculator::getSubCellIndexInArray(int x, int y, int bin) const
{
	return (x + y * subCellColumns) * rhogParameters.NumberOfBins + bin;
}

// Rebuilds the three sub-cell arrays from subCellArea, subCellColumns and subCellRows, which the
// caller must have set to matching values first. Histogram votes are spread over neighbouring
// sub-cells, while the two magnitude sums take each pixel whole in the sub-cell that contains it.
void CPatchFeaturesCalculator::calcHOGsInSubCells()
{
	const int bins = rhogParameters.NumberOfBins;
	const int cellCount = subCellColumns * subCellRows;
	// The arrays are emptied before the zeros are added, because the votes below accumulate and
	// sums from an earlier patch must not remain.
	subCellHistograms.DeleteAll();
	subCellHistograms.Add(0.0, cellCount * bins);
	subCellMagnitudeSums.DeleteAll();
	subCellMagnitudeSums.Add(0.0, cellCount);
	subCellSquaredMagnitudeSums.DeleteAll();
	subCellSquaredMagnitudeSums.Add(0.0, cellCount);

	const IGrayImageReader& reader = grayReader();
	const double range = orientationRange();
	const int s = subCellSize;
	// The spatial split of every column of the area, computed once.
	std::vector<CSplit> columnSplits;
	// The containing sub-cell of each column, without any split, for the magnitude sums.
	std::vector<int> columnSubCells;
	for (int p = 0; p < subCellArea.Width(); p++) {
		columnSplits.push_back(splitPosition(p, s, subCellColumns));
		columnSubCells.push_back(p / s);
	}
	const double* angles = angleTable();
	double* histograms = subCellHistograms.GetPtr();
	double* magnitudeSums = subCellMagnitudeSums.GetPtr();
	double* squaredMagnitudeSums = subCellSquaredMagnitudeSums.GetPtr();
	for (int y = subCellArea.top; y < subCellArea.bottom; y++) {
		// At the edge of the image the missing neighbour is replaced by the pixel itself, so the
		// difference becomes one-sided. The test uses the image and not subCellArea: pixels on the
		// edge of the area still see their real neighbours outside it.
		const int above = y == 0 ? y : y - 1;
		const int below = y == imageHeight - 1 ? y : y + 1;
		const uint8_t* line = reader.GetLine(y);
		const uint8_t* lineAbove = reader.GetLine(above);
		const uint8_t* lineBelow = reader.GetLine(below);
		const CSplit row = splitPosition(y - subCellArea.top, s, subCellRows);
		double* rowLow = histograms + getSubCellIndexInArray(0, row.Low, 0);
		double* rowHigh = histograms + getSubCellIndexInArray(0, row.High, 0);
		const int magnitudeRow = (y - subCellArea.top) / s * subCellColumns;
		for (int x = subCellArea.left; x < subCellArea.right; x++) {
			const int left = x == 0 ? x : x - 1;
			const int right = x == imageWidth - 1 ? x : x + 1;
			const int gy = lineBelow[x] - lineAbove[x];
			const int gx = line[right] - line[left];
			const double magnitude = std::sqrt(static_cast<double>(gx * gx + gy * gy));
			// Negative angles are moved up by one range. With a range of pi this merges opposite
			// directions, -pi/2 becoming pi/2; with 2 * pi it keeps them apart, -pi/2 becoming 3 *
			// pi/2. An angle of exactly pi is left alone, and with a range of pi the circular bins
			// below treat it like 0.
			double angle = angles[gy * DifferenceCount + gx];
			if (angle < 0) {
				angle += range;
			}
			const int p = x - subCellArea.left;
			const int magnitudeIndex = columnSubCells[p] + magnitudeRow;
			magnitudeSums[magnitudeIndex] += magnitude;
			squaredMagnitudeSums[magnitudeIndex] += magnitude * magnitude;

			const CSplit& column = columnSplits[p];
			// The half shifts the scale so that a bin centre falls on a whole number and gives its
			// full vote to that bin. With nine bins over 180 degrees, 25 degrees gives u = 1.75,
			// so b = 1 and t = 0.75: bin 0, centred at 10 degrees, gets a quarter and bin 1,
			// centred at 30, gets the rest.
			const double u = angle * bins / range + 0.5;
			const double floorU = std::floor(u);
			const double t = u - floorU;
			const int b = static_cast<int>(floorU);
			// 0 <= b <= bins: the two bins around u, circularly.
			const int binLow = b == 0 ? bins - 1 : b - 1;
			const int binHigh = b == bins ? 0 : b;
			const int columns[2] = {column.Low * bins, column.High * bins};
			const double columnWeights[2] = {column.LowWeight, column.HighWeight};
			double* const rows[2] = {rowLow, rowHigh};
			const double rowWeights[2] = {row.LowWeight, row.HighWeight};
			// The eight votes of a pixel add up to its magnitude. At the border of the grid the
			// low and high sub-cells can be the same one, which simply receives both shares.
			for (int i = 0; i < 2; i++) {
				for (int j = 0; j < 2; j++) {
					const double weight = magnitude * columnWeights[i] * rowWeights[j];
					double* cell = rows[j] + columns[i];
					cell[binLow] += weight * (1 - t);
					cell[binHigh] += weight * t;
				}
			}
		}
		reader.ReleaseLine(y);
		if (above != y) {
			reader.ReleaseLine(above);
		}
		if (below != y) {
			reader.ReleaseLine(below);
		}
	}
}

// The range covers the descriptor values, the three families of maxima and the covariance, since
// all of them are derived from the block descriptors.
bool CPatchFeaturesCalculator::hasHOGFeatures(const CRequested& requested)
{
	return std::any_of(requested.begin(), requested.end(), [](int id) { return id >= 2200 && id < 3400; });
}

// Decides, before any patch is computed, whether the sub-cell grid has to be built. It must accept
// the same ids as the overload above; otherwise calcRHogDescriptor would run on histograms that
// were not built for its patch.
bool CPatchFeaturesCalculator::hasHOGFeatures(const LObj::CArray<int>& featureIds)
{
	return std::any_of(featureIds.begin(), featureIds.end(), [](int id) { return id >= 2200 && id < 3400; });
}

bool CPatchFeaturesCalculator::hasSimpleGradientFeatures(const CRequested& requested)
{
	return requested.Has(2030) || requested.Has(2031);
}

// Must match the overload above for the same reason: calcSimpleGradientFeatures reads the
// magnitude sums of the sub-cell grid.
bool CPatchFeaturesCalculator::hasSimpleGradientFeatures(const LObj::CArray<int>& featureIds)
{
	return featureIds.Has(2030) || featureIds.Has(2031);
}

// Gets the mean gradient magnitude (2030) and the mean squared magnitude (2031) by adding up the
// sub-cells inside the patch, without reading pixels. This needs a patch made of whole sub-cells.
void CPatchFeaturesCalculator::calcSimpleGradientFeatures(const LObj::CRect& patch,
                                                          const CRequested& requested,
                                                          CFeatures& features) const
{
	if (!hasSimpleGradientFeatures(requested)) {
		return;
	}
	const int s = subCellSize;
	LOBJ_CHECK(!subCellArea.IsRectEmpty() && subCellColumns >= 1 && subCellRows >= 1);
	LOBJ_CHECK(patch.Width() % s == 0 && patch.Height() % s == 0);
	double total = 0;
	double squaredTotal = 0;
	// Patch coordinates become sub-cell indices relative to the area. With a size of 4, an area
	// starting at 4 and a patch from 8 to 24, the indices run from 1 to 4.
	for (int y = (patch.top - subCellArea.top) / s; y < (patch.bottom - subCellArea.top) / s; y++) {
		for (int x = (patch.left - subCellArea.left) / s; x < (patch.right - subCellArea.left) / s; x++) {
			total += subCellMagnitudeSums[x + y * subCellColumns];
			squaredTotal += subCellSquaredMagnitudeSums[x + y * subCellColumns];
		}
	}
	const double area = std::abs(static_cast<double>(patch.Width()) * patch.Height());
	addFeatureIfNeeded(requested, features, 2030, total / area);
	addFeatureIfNeeded(requested, features, 2031, squaredTotal / area);
}

// Builds the normalised descriptor of the block whose top left corner is given in image
// coordinates. Cells are stored row by row, each with its bins together, so bin k of cell (ci, cj)
// is at (ci + cj * blockSize) * bins + k. Any earlier content of the descriptor is dropped.
void CPatchFeaturesCalculator::calculateHogInBlock(int left, int top, LObj::CArray<double>& descriptor) const
{
	const int bins = rhogParameters.NumberOfBins;
	const int blockSize = rhogParameters.BlockSize;
	const int cellSize = rhogParameters.CellSize;
	const int s = subCellSize;
	descriptor.DeleteAll();
	descriptor.Add(0.0, blockSize * blockSize * bins);
	for (int cj = 0; cj < blockSize; cj++) {
		for (int ci = 0; ci < blockSize; ci++) {
			// A cell is two sub-cells wide and high, so this is the index of its upper left
			// sub-cell and the loop below adds the other three.
			const int sx = (left + ci * cellSize - subCellArea.left) / s;
			const int sy = (top + cj * cellSize - subCellArea.top) / s;
			double* cell = descriptor.GetPtr() + (ci + cj * blockSize) * bins;
			for (const auto& [dx, dy] :
			     {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
				LOBJ_CHECK(sx + dx < subCellColumns && sy + dy < subCellRows);
				const double* subCell =
				    subCellHistograms.GetPtr() + getSubCellIndexInArray(sx + dx, sy + dy, 0);
				for (int k = 0; k < bins; k++) {
					cell[k] += subCell[k];
				}
			}
		}
	}
	double sumOfSquares = 0;
	for (const double value : descriptor) {
		sumOfSquares += value * value;
	}
	// The constant under the root keeps the divisor at 0.1 or more, so a flat block yields zeros
	// and not a division by zero.
	const double norm = std::sqrt(sumOfSquares + 0.01);
	for (double& value : descriptor) {
		value /= norm;
	}
}

// Finds the two strongest entries of a block descriptor and reports their positions and the ratio
// of their values.
void CPatchFeaturesCalculator::calcMaximaFeatures(int block, const LObj::CArray<double>& descriptor,
                                                  const CRequested& requested, CFeatures& features) const
{
	// Peaks index the whole descriptor (every cell), so an orientation past the first cell exceeds
	// the orientation range: the stored classifiers were trained on exactly these values.
	const int size = descriptor.Size();
	// The strict comparison keeps the lowest index when several entries are equal.
	int first = 0;
	for (int j = 1; j < size; j++) {
		if (descriptor[j] > descriptor[first]) {
			first = j;
		}
	}
	// The direct neighbours of the first peak are excluded, because a vote is shared between
	// adjacent bins and they would often be part of the same peak. The distance is taken on
	// descriptor indices and does not wrap around.
	int second = -1;
	for (int j = 0; j < size; j++) {
		if (std::abs(j - first) > 1 && (second < 0 || descriptor[j] > descriptor[second])) {
			second = j;
		}
	}
	// A descriptor of four or more entries always has a second peak; with three, none is left when
	// the first peak is in the middle.
	LOBJ_CHECK(second >= 0);
	const double range = orientationRange();
	const int bins = rhogParameters.NumberOfBins;
	addFeatureIfNeeded(requested, features, 3000 + block, (first * range + 0.5) / bins);
	addFeatureIfNeeded(requested, features, 3100 + block, (second * range + 0.5) / bins);
	// Entries are never negative, so a zero maximum means that the whole descriptor is zero, and
	// the ratio is then defined as 0.
	addFeatureIfNeeded(requested, features, 3200 + block,
	                   descriptor[first] == 0 ? 0.0 : descriptor[second] / descriptor[first]);
}

// Walks over the half-overlapping blocks of the patch and derives all per-block features from one
// descriptor each. The sub-cell histograms must already cover the patch.
void CPatchFeaturesCalculator::calcRHogDescriptor(const LObj::CRect& patch, const CRequested& requested,
                                                  CFeatures& features) const
{
	if (!hasHOGFeatures(requested)) {
		return;
	}
	const int bins = rhogParameters.NumberOfBins;
	const int width = patch.Width();
	const int height = patch.Height();
	LOBJ_CHECK(subCellHistograms.Size() == subCellColumns * subCellRows * bins);
	LOBJ_CHECK(width % rhogParameters.CellSize == 0 && height % rhogParameters.CellSize == 0);
	LOBJ_CHECK(width >= 2 * blockStride && height >= 2 * blockStride);
	LOBJ_CHECK(width % blockStride == 0 && height % blockStride == 0);
	// These count strides, and a block spans two of them, so n strides hold n - 1 blocks.
	const int blocksAcross = width / blockStride;
	const int blocksDown = height / blockStride;
	LOBJ_CHECK(blocksAcross >= 2 && blocksDown >= 2);

	LObj::CArray<double> descriptor;
	for (int i = 0; i <= blocksAcross - 2; i++) {
		for (int j = 0; j <= blocksDown - 2; j++) {
			// Blocks are numbered down each column before moving right, and this number fixes the
			// ids. With 8 strides down, i = 1 and j = 2 give block 9; with 36 values per block its
			// first id is 2200 + 9 * 36 = 2524.
			const int block = i * (blocksDown - 1) + j;
			calculateHogInBlock(patch.left + i * blockStride, patch.top + j * blockStride, descriptor);
			const int size = descriptor.Size();
			for (int k = 0; k < size; k++) {
				const int id = HogFirstId + block * size + k;
				// The limit is tested for each value, requested or not, so a patch with too many
				// blocks fails even if only maxima were asked for.
				LOBJ_CHECK(id <= HogLastId);
				addFeatureIfNeeded(requested, features, id, descriptor[k]);
			}
			if (requested.Has(3000 + block) || requested.Has(3100 + block) || requested.Has(3200 + block)) {
				calcMaximaFeatures(block, descriptor, requested, features);
			}

			double mean = 0;
			for (const double value : descriptor) {
				mean += value;
			}
			mean /= size;
			// Pairs each entry of the first half with the one half a descriptor later. With two by
			// two cells this compares the upper cells with the cells below them. For an odd size
			// the last entry counts in the mean only.
			const int half = size / 2;
			double covariance = 0;
			for (int k = 0; k < half; k++) {
				covariance += (descriptor[k + half] - mean) * (descriptor[k] - mean);
			}
			addFeatureIfNeeded(requested, features, 3300 + block, 1.0 / half * covariance);
		}
	}
}

} // namespace Image
