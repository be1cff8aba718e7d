#pragma once
// The post-processing of the ID-crop heat map: the map binarised is a mask whose blobs are cards, but
// touching cards (or a card touching a bright object) make one blob. Straight cutting lines are
// proposed through every sizeable blob (parallel to the long edges of its outline, through the rows
// and columns where its width or height jumps and through its centre), the trained line classifier
// scores them once, and for each threshold the mask is cut along the lines scoring above it; every
// large, bright and not too elongated piece left becomes quadrangles of the polygon decomposer.

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Polygon.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <KelpML/Classic/FloatVector.h>
#include <KelpML/Classic/Model.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>

namespace Image {

// A card outline in heat-map coordinates, in the decomposer's corner order.
using CCropQuadrangle = LObj::CVector<LObj::CPoint, 4>;

// The rows of the mask where the blob's width (its black pixels in the row, inside its box) changes
// by more than a tenth of the mean of two consecutive non-empty rows: 2 |c - p| / (c + p) > 0.1. The
// rows where the blob starts, ends or is interrupted are never split rows. The output must be empty.
void getSplitCoordsFromMask(const IImage* mask, LObj::CArray<int>& splitRows, const IRegion* blob);

class CLanternIDCropPostprocess
{
public:
	struct CCuttingLineHypothesis
	{
		Cobalt::Geometry::CFLine Line;
		// Set on the lines through the centre of the blob's box, clear on those through split rows
		// and columns.
		bool IsCentral = false;
	};

	// Working copies of the prepared image and the heat map (of one size); the mask is the heat map
	// above 127; the line classifier comes from the patterns manager.
	void Initialize(const IImage* image, const IImage* heatMap);
	// The candidate lines of every blob of at least a fiftieth of the image, their regions and their
	// probabilities of being a card edge.
	void Process();
	// Appends the quadrangles of the mask cut along every line whose probability is greater than the
	// threshold.
	void GetCropHypothesisForThreshold(double threshold, LObj::CArray<CCropQuadrangle>& hypotheses) const;

	// The candidate lines of every sizeable blob: their features and their regions (the line's
	// pixels in the blob), in candidate order (what the line classifier's trainer learns from, too).
	void getLinesAndFeatures(LObj::CArray<KelpML::CFloatVector>& features,
	                         LObj::CArray<LObj::CPtr<const IRegion>>& regions);

	int GetLinesCount() const { return lineRegions.Size(); }
	double GetLineProbability(int index) const { return probabilities[index]; }

	// The lines parallel to the edge: through each split column (a steep edge, dx <= dy) or each split
	// row (a flat one) where they meet the box, then three central ones through the box's centre and
	// 3 pixels to either side, across the edge's direction.
	static void generateLinesForDirection(const Cobalt::Geometry::CSegment& edge, const LObj::CRect& box,
	                                      const LObj::CArray<int>& splitColumns,
	                                      const LObj::CArray<int>& splitRows,
	                                      LObj::CArray<CCuttingLineHypothesis>& lines);
	// The lines of every outline edge at least half the box's shorter side long.
	static void generateLines(const Cobalt::Geometry::CPolygon& outline, const IRegion* blob,
	                          const LObj::CArray<int>& splitColumns, const LObj::CArray<int>& splitRows,
	                          LObj::CArray<CCuttingLineHypothesis>& lines);
	// The mean heat of every second pixel of the piece in raster order over its even rows (0 for an
	// empty piece), in integer division.
	static int calcMeanHeat(const IRegion* piece, const IImage* heatMap);

private:
	LObj::CPtr<IImage> image;
	LObj::CPtr<IImage> mask;
	LObj::CPtr<IImage> heatMap;
	LObj::CPtr<const KelpML::IModel> lineClassifier;
	LObj::CArray<LObj::CPtr<const IRegion>> lineRegions;
	LObj::CArray<double> probabilities;
	// The mask transposed, made for the first blob: its rows are the mask's columns.
	LObj::CPtr<IImage> transposedMask;

	void setImage(const IImage* source);
	void setMask(const IImage* heat);
	int minArea() const;
	void getLineHypotheses(const IRegion* blob, LObj::CArray<CCuttingLineHypothesis>& lines);
	double calcProbability(const KelpML::CFloatVector& features) const;
	void createCropHypothesisFromRegion(const IRegion* region,
	                                    LObj::CArray<CCropQuadrangle>& hypotheses) const;
};

} // namespace Image
