/*
 * Thins a point array so that the survivors are spread over the image. FilterFeaturePoints picks
 * the grid, sorts the points into its cells and then draws them cell by cell, replacing the
 * caller's array with the selection. The cells refer to points by index, so the array must stay
 * unchanged until the selection is made.
 */
#include "BriskPointsGrid.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

int BriskGridSize(int count)
{
	return count >= -99 && count <= 99 ? 5 : 10;
}

void FilterFeaturePoints(LObj::CArray<CFeaturePoint>& points, int count, const LObj::CSize& imageSize)
{
	if (count >= points.Size() || count == 0) {
		return;
	}
	const int gridSize = BriskGridSize(count);
	LObj::CArray<CFeatureBox> boxes;
	PutFeaturePointsToBoxes(imageSize, gridSize, points, boxes);
	LObj::CArray<CFeaturePoint> selection;
	SelectBestPointsFromBoxes(boxes, points, count, selection);
	points = std::move(selection);
}

void PutFeaturePointsToBoxes(const LObj::CSize& imageSize, int gridSize,
                             const LObj::CArray<CFeaturePoint>& points, LObj::CArray<CFeatureBox>& boxes)
{
	LOBJ_CHECK(gridSize >= 1 && imageSize.cx >= 0 && imageSize.cy >= 0);
	// The lower limit of 1 keeps the divisions below valid for an image of size 0.
	const int columns = std::clamp(imageSize.cx, 1, gridSize);
	const int rows = std::clamp(imageSize.cy, 1, gridSize);
	const int width = std::max(imageSize.cx / columns, 1);
	const int height = std::max(imageSize.cy / rows, 1);
	boxes.DeleteAll();
	for (int row = 0; row < rows; row++) {
		for (int column = 0; column < columns; column++) {
			CFeatureBox& box = boxes.Append();
			box.Rect = LObj::CRect(column * width, row * height, (column + 1) * width, (row + 1) * height);
			box.GridPosition = LObj::CPoint(column, row);
		}
	}
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint position(static_cast<int>(std::lround(points[i].Point.x)),
		                            static_cast<int>(std::lround(points[i].Point.y)));
		// The far edge is allowed because rounding can reach it: x = 99.6 in an image 100 wide
		// becomes 100.
		LOBJ_CHECK(position.x >= 0 && position.x <= imageSize.cx && position.y >= 0 &&
		           position.y <= imageSize.cy);
		// With a width of 103 and 10 columns a cell is 10 wide, so x = 102 gives 10 and is brought
		// back to column 9.
		const int column = std::min(position.x / width, columns - 1);
		const int row = std::min(position.y / height, rows - 1);
		boxes[column + row * columns].Points.Add({i, points[i].Score, position});
	}
}

void SelectBestPointsFromBoxes(LObj::CArray<CFeatureBox>& boxes, const LObj::CArray<CFeaturePoint>& points,
                               int count, LObj::CArray<CFeaturePoint>& selection)
{
	int total = 0;
	for (CFeatureBox& box : boxes) {
		std::sort(box.Points.begin(), box.Points.end(),
		          [](const CScoredPointRef& a, const CScoredPointRef& b) { return a.Score > b.Score; });
		total += box.Points.Size();
	}
	if (total <= count) {
		for (const CFeatureBox& box : boxes) {
			for (const CScoredPointRef& ref : box.Points) {
				selection.Add(points[ref.PointIndex]);
			}
		}
		return;
	}
	// More points exist than are wanted, so with fresh boxes the loop ends. The count is tested
	// between rounds only, to treat all cells alike: cells of 3, 3 and 1 points with a count of 4
	// give 3, then 2, so 5 in all.
	while (selection.Size() < count) {
		for (CFeatureBox& box : boxes) {
			if (box.NextPointIndex < box.Points.Size()) {
				selection.Add(points[box.Points[box.NextPointIndex++].PointIndex]);
			}
		}
	}
}

} // namespace Image
