#pragma once
// The Lantern ID crop service: a segmentation network paints cards bright on a heat map at the
// network's working size; the post-processing cuts the map's blobs along the card edges its line
// classifier trusts at each threshold and the quadrangles go back to the caller's image.

#include "LanternIDCropPostprocess.h"

#include <Segmentator.h>
#include <SemanticSegmentationPreprocessor.h>

#include <Image/LanternIDCrop.h>

namespace Image {

class CLanternIDCrop : public ILanternIDCrop
{
public:
	// Loads "LanternIDSegmentation.cnnmodel"; a missing network fails here with the patterns
	// manager's error naming it.
	CLanternIDCrop();

	void FindBestCropHypothesis(const IImage* image,
	                            LObj::CArray<CCropQuadrangle>& hypotheses) const override;
	void CreateCropHypotheses(const IImage* image,
	                          LObj::CArray<LObj::CArray<CCropQuadrangle>>& hypotheses) const override;
	// Entry i gets the quadrangles of thresholds 0 to i, in that order.
	void CreateCropHypothesesForThresholds(const IImage* image, LObj::CArray<double>& thresholds,
	                                       LObj::CArray<LObj::CArray<CCropQuadrangle>>& hypotheses) const;

	// 255 x the detection value rounded half away from zero in single precision, clamped to 0 … 255;
	// 0 for NaN.
	static uint8_t HeatLevel(float detection);
	// A heat-map corner on the source image, each coordinate scaled and truncated toward zero.
	static LObj::CPoint MapCorner(const LObj::CPoint& corner, double scaleX, double scaleY);

	// The gray heat map at the prepared image's scale, and the image prepared to a size keeping its
	// physical size (what the line classifier's trainer learns from, too).
	LObj::CPtr<IImage> getCropHeatMap(const IImage* image) const;
	LObj::CPtr<IImage> preprocessImage(const IImage* image, const LObj::CSize& size) const;

private:
	LObj::CPtr<Cnn::CImageSegmentator> segmentator;
	LObj::CPtr<Cnn::CSemanticSegmentationPreprocessor> preprocessor;
};

} // namespace Image
