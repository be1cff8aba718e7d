/*
 * Thins scored points cell by cell. EstimateScoreThresholds turns a point budget into one
 * threshold per cell, SmoothScoreThresholds may then even these out over the grid, and one of the
 * two filters copies the surviving points to the result. The cells carry the state between the
 * steps: ScoreThreshold and AreAllPointsAccepted are written by the estimate and read by the
 * filters, so the estimate has to run first. Smoothing rewrites only the thresholds, never the
 * flags.
 */
#include "BriskScoreThresholds.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace Image {

// Cells are served from the fewest points to the most, so what a sparse cell leaves over is known
// before the denser ones get their quota. With total 12 and cells of 2, 5 and 20 points the quota
// starts at 4; the first keeps 2, the quota becomes 10 / 2 = 5, the second keeps 5, and the last
// keeps its best 5 of 20.
void EstimateScoreThresholds(LObj::CArray<CFeatureBox>& boxes, int total)
{
	const int cellCount = boxes.Size();
	if (cellCount == 0) {
		return;
	}
	std::vector<int> order(cellCount);
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(),
	          [&](int a, int b) { return boxes[a].Points.Size() < boxes[b].Points.Size(); });
	int quota = total / cellCount;
	int taken = 0;
	for (int k = 0; k < cellCount; k++) {
		CFeatureBox& box = boxes[order[k]];
		LObj::CArray<CScoredPointRef> list = box.Points;
		if (list.Size() > quota) {
			std::sort(list.begin(), list.end(),
			          [](const CScoredPointRef& a, const CScoredPointRef& b) { return a.Score > b.Score; });
		}
		const int kept = std::min(list.Size(), quota);
		// An empty cell or a quota of 0 leaves the threshold and the flag as they came in.
		if (kept <= 0) {
			continue;
		}
		box.ScoreThreshold = list[kept - 1].Score;
		// With the flag set the filters keep the whole cell, whatever smoothing makes of its
		// threshold.
		box.AreAllPointsAccepted = quota >= list.Size();
		taken += kept;
		// The last cell has no successor, and the division would be by zero.
		if (k + 1 < cellCount) {
			quota = (total - taken) / (cellCount - k - 1);
		}
	}
}

// The output must not be one of the input rows: column c still reads column c - 1 after output[c -
// 1] is written.
void SmoothScoreThresholdsLine(const double* previous, const double* line, const double* next, double* output,
                               int columns)
{
	for (int c = 0; c < columns; c++) {
		const int left = std::max(c - 1, 0);
		const int right = std::min(c + 1, columns - 1);
		double sum = 0;
		for (const double* row : {previous, line, next}) {
			sum += row[left] + row[c] + row[right];
		}
		output[c] = sum / 9;
	}
}

void SmoothScoreThresholds(int columns, int rows, LObj::CArray<CFeatureBox>& boxes)
{
	LOBJ_CHECK(columns >= 1 && rows >= 1 && columns * rows == boxes.Size());
	if (columns == 1 || rows == 1) {
		return;
	}
	// Smoothing reads this copy, because row r needs the old values of row r - 1, which the boxes
	// no longer hold by then.
	std::vector<double> thresholds(boxes.Size());
	for (int i = 0; i < boxes.Size(); i++) {
		thresholds[i] = boxes[i].ScoreThreshold;
	}
	std::vector<double> smoothed(columns);
	for (int r = 0; r < rows; r++) {
		const double* row = &thresholds[r * columns];
		const double* previous = r > 0 ? row - columns : row;
		const double* next = r + 1 < rows ? row + columns : row;
		SmoothScoreThresholdsLine(previous, row, next, smoothed.data(), columns);
		for (int c = 0; c < columns; c++) {
			boxes[r * columns + c].ScoreThreshold = smoothed[c];
		}
	}
}

void FilterFeaturePointsInBoxes(const LObj::CArray<CFeatureBox>& boxes,
                                const LObj::CArray<CFeaturePoint>& points,
                                LObj::CArray<CFeaturePoint>& result)
{
	for (const CFeatureBox& box : boxes) {
		for (const CScoredPointRef& ref : box.Points) {
			if (box.AreAllPointsAccepted || ref.Score >= box.ScoreThreshold) {
				result.Add(points[ref.PointIndex]);
			}
		}
	}
}

// In grid units the centre of cell i lies at i + 0.5. For a grid of 4 the range is 0.5 up to but
// excluding 3.5: at 3.5 the right-hand neighbour would be column 4, outside the grid.
bool PointScoreCanBeInterpolated(double u, double v, int gridSize)
{
	return u >= 0.5 && u < gridSize - 0.5 && v >= 0.5 && v < gridSize - 0.5;
}

double InterpolateScoreThreshold(const LObj::CArray<CFeatureBox>& boxes, int gridSize, double u, double v)
{
	LOBJ_CHECK(PointScoreCanBeInterpolated(u, v, gridSize) && boxes.Size() == gridSize * gridSize);
	// For u = 1.75 the column is 1 and fx is 0.25, so column 1 weighs 0.75 and column 2 weighs
	// 0.25.
	const int column = static_cast<int>(std::floor(u - 0.5));
	const int row = static_cast<int>(std::floor(v - 0.5));
	const double fx = u - 0.5 - column;
	const double fy = v - 0.5 - row;
	const auto threshold = [&](int c, int r) { return boxes[c + r * gridSize].ScoreThreshold; };
	return (1 - fy) * ((1 - fx) * threshold(column, row) + fx * threshold(column + 1, row)) +
	       fy * ((1 - fx) * threshold(column, row + 1) + fx * threshold(column + 1, row + 1));
}

void FilterFeaturePointsInBoxesWithInterpolation(const LObj::CArray<CFeatureBox>& boxes, int gridSize,
                                                 const LObj::CArray<CFeaturePoint>& points,
                                                 LObj::CArray<CFeaturePoint>& result)
{
	for (const CFeatureBox& box : boxes) {
		for (const CScoredPointRef& ref : box.Points) {
			if (box.AreAllPointsAccepted) {
				result.Add(points[ref.PointIndex]);
				continue;
			}
			const LObj::CRect& rect = box.Rect;
			const LObj::CPoint& at = ref.Position;
			// The half-open test also rules out an empty rectangle, so the divisions below never
			// have a zero divisor.
			LOBJ_CHECK(at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom);
			// The cast comes before the division to keep the fraction. In a cell of grid column 2
			// spanning 100 to 200, x = 150 gives u = 2.5, the cell's centre.
			const double u =
			    static_cast<double>(at.x - rect.left) / (rect.right - rect.left) + box.GridPosition.x;
			const double v =
			    static_cast<double>(at.y - rect.top) / (rect.bottom - rect.top) + box.GridPosition.y;
			LOBJ_CHECK(u <= gridSize && v <= gridSize);
			const double threshold = PointScoreCanBeInterpolated(u, v, gridSize)
			                             ? InterpolateScoreThreshold(boxes, gridSize, u, v)
			                             : box.ScoreThreshold;
			if (ref.Score >= threshold) {
				result.Add(points[ref.PointIndex]);
			}
		}
	}
}

} // namespace Image
