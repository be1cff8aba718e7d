#pragma once
// Thinning of BRISK points over a grid of g × g cells: each cell gives its best points in turn, so
// the kept points spread over the whole image.

#include <Image/FeaturePoint.h>
#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

// A point of the array being thinned, as a cell holds it.
struct CScoredPointRef
{
	int PointIndex = 0;
	double Score = 0;
	LObj::CPoint Position; // the point rounded half away from zero
};

struct CFeatureBox
{
	LObj::CRect Rect;
	LObj::CPoint GridPosition; // column, row
	LObj::CArray<CScoredPointRef> Points;
	double ScoreThreshold = 0;
	bool AreAllPointsAccepted = false;
	int NextPointIndex = 0;
};

// 5 × 5 cells for counts of -99 … 99, 10 × 10 otherwise.
int BriskGridSize(int count);

// Keeps about `count` points (between count and count + g² − 1), the best of each cell in rounds;
// nothing changes when count is 0 or at least the number of points.
void FilterFeaturePoints(LObj::CArray<CFeaturePoint>& points, int count, const LObj::CSize& imageSize);

// Cells in row-major order over g·⌊width/g⌋ × g·⌊height/g⌋ pixels. A point in the strip of fewer than
// g pixels at the right or bottom border goes to the last column or row; an image narrower or lower
// than g pixels has one column or row per pixel. A point outside the image is the internal error.
void PutFeaturePointsToBoxes(const LObj::CSize& imageSize, int gridSize,
                             const LObj::CArray<CFeaturePoint>& points, LObj::CArray<CFeatureBox>& boxes);

// Sorts each cell by score, highest first, and appends the cells' points to `selection` in rounds
// until it holds `count` or more (all of them when there are no more than `count`).
void SelectBestPointsFromBoxes(LObj::CArray<CFeatureBox>& boxes, const LObj::CArray<CFeaturePoint>& points,
                               int count, LObj::CArray<CFeaturePoint>& selection);

} // namespace Image
