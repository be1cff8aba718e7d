#pragma once
// A second way of thinning BRISK points per cell: each cell gets a score threshold from its share of
// the points (sparse cells hand their unused share to denser ones), the thresholds may be smoothed
// over the grid and interpolated between cell centres, and a point stays when its score reaches the
// threshold. The extractor's detection does not use it; it thins by rounds over the cells.

#include "BriskPointsGrid.h"

namespace Image {

// Over the cells of PutFeaturePointsToBoxes holding `total` points.
void EstimateScoreThresholds(LObj::CArray<CFeatureBox>& boxes, int total);

// Each threshold becomes the mean of its 3 × 3 neighbourhood; at the grid's border the missing row or
// column is the border one again. Nothing changes on a grid of one row or one column.
void SmoothScoreThresholds(int columns, int rows, LObj::CArray<CFeatureBox>& boxes);
void SmoothScoreThresholdsLine(const double* previous, const double* line, const double* next, double* output,
                               int columns);

// Appends the points of every cell that accepts all, and the others' points whose score reaches the
// cell's threshold.
void FilterFeaturePointsInBoxes(const LObj::CArray<CFeatureBox>& boxes,
                                const LObj::CArray<CFeaturePoint>& points,
                                LObj::CArray<CFeaturePoint>& result);

// As FilterFeaturePointsInBoxes on a g × g grid, with each point's threshold interpolated bilinearly
// between the centres of the four cells around it where it has four (grid coordinates u and v).
void FilterFeaturePointsInBoxesWithInterpolation(const LObj::CArray<CFeatureBox>& boxes, int gridSize,
                                                 const LObj::CArray<CFeaturePoint>& points,
                                                 LObj::CArray<CFeaturePoint>& result);
bool PointScoreCanBeInterpolated(double u, double v, int gridSize);
double InterpolateScoreThreshold(const LObj::CArray<CFeatureBox>& boxes, int gridSize, double u, double v);

} // namespace Image
