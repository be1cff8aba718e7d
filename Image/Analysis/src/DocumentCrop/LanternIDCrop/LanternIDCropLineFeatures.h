#pragma once
// The features of a candidate cutting line through a blob of the ID-crop heat map: 11 numbers from
// the image's gradients and the heat sampled along the line inside the blob's bounding box. The
// trained line classifier ("LanternIDCropLinesClassifier.imodel") was made with exactly these, so
// their order and formulas are its contract.

#include <MatrixContainer.h>

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Vector.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <KelpML/Classic/FloatVector.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>

namespace Image {

// The directed gradients (horizontal, vertical) and the non-oriented one of an image, one byte per
// pixel. The directed bytes are read as byte - 128 (the model's reading; the calculator's level
// without gradient is 127, read as -1).
class CGradients
{
public:
	void SetGradientsForImage(const IImage* image);
	Cobalt::Geometry::CFVector GetGradientVector(const LObj::CPoint& p) const;
	unsigned char GetNonOrientedGradient(const LObj::CPoint& p) const { return nonOriented(p.x, p.y); }

protected:
	CMatrixContainer<unsigned char> first;
	CMatrixContainer<unsigned char> second;
	CMatrixContainer<unsigned char> nonOriented;
};

class CLanternIDCropLineFeatures : public CGradients
{
public:
	static constexpr int FeatureCount = 11;

	// The heat map must be gray and of the image's size.
	CLanternIDCropLineFeatures(const IImage* image, const IImage* heatMap);

	// Along the chord of the line through the region's bounding box (a staircase walk between the
	// rounded chord ends, both included), with n the line's unit normal and d = (B, -A):
	// s0 = |n.g| / 128, s1 = |d.g| / 128, s2 = non-oriented / 255, heat / 255. Features: the means of
	// s0, s1, heat and s2; the maxima of s0, s1 and s2; the cosine of the line's acute angle with the
	// horizontal; the spreads of s0 and s1 around their means and of s2 around the mean heat.
	KelpML::CFloatVector GetLineFeatures(const Cobalt::Geometry::CFLine& line, const IRegion* region);

private:
	CMatrixContainer<unsigned char> heat;
	double meanS0 = 0;
	double meanS1 = 0;
	double meanHeat = 0;
	double meanS2 = 0;
	double maxS0 = 0;
	double maxS1 = 0;
	double maxS2 = 0;
	int count = 0;
	LObj::CArray<LObj::CVector<double, 3>> samples;

	void initCounts();
	void calcGradFeatures(const Cobalt::Geometry::CFLine& line, const IRegion* region);
	void generateFeatures(const Cobalt::Geometry::CFLine& line, const IRegion* region,
	                      LObj::CArray<double>& features);
};

} // namespace Image
