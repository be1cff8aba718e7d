#pragma once
// The passport crop by page segmentation (modes 1 to 3): a network paints page 0, page 1 and a part
// of page 1 on its output grid; each page's centre of mass gives a window of its mask, on which the
// document crop finds a quadrangle of passport-page proportions. And the resize pre-processor
// "Image.Analysis.PassportCropResizePreprocessor".

#include "PassportCropHypothesis.h"

#include <ImagePreprocessor.h>
#include <Segmentator.h>

#include <Cobalt.Geometry.Line.h>
#include <Image/Cnn/Metaparams.h>
#include <Image/ImageServices.h>
#include <Image/ImageTransformationServices.h>
#include <Image/PassportCrop.h>

namespace Image {

enum TPassportSegmentationClasses
{
	// Classification layer 0 x detection.
	PSC_Page0 = 0,
	// (Classification layers 1 + 2) x detection.
	PSC_Page1 = 1,
	// Classification layer 2 x detection.
	PSC_PartOfPage1 = 2,
};

class CPassportCropSegmentatorImpl : public IPassportCrop
{
public:
	CPassportCropSegmentatorImpl();

	// Modes 1 to 3. A page class without weight, or two pages with one centre, give the fallback
	// spread (both confidences 0).
	LObj::CPtr<IPassportCropHypothesis> Crop(const IImage* image, TPassportCropMode mode) override;

	// The arrangement of the page centres: 0 page 0 above page 1, 2 below, 1 left of it, 3 right of
	// it, 5 undetermined (|dx| = |dy|).
	static TPassportOrientation calculateOrientation(const LObj::CPoint& p0, const LObj::CPoint& p1);
	// The centre of mass of the class over the cells on the line's side (every cell without a line);
	// false when the counted weights sum to zero.
	static bool calcCenterOfMassFromSegmentationMap(const Cnn::ISegmentationResult* result,
	                                                TPassportSegmentationClasses cls, LObj::CPoint& centre,
	                                                const Cobalt::Geometry::CLine* line,
	                                                Cobalt::Geometry::Line::TPointSide side);
	// The class as a dark shape on white (255 - weight x 255), white off the line's side.
	LObj::CPtr<IImage> makeImageFromSegmentationMap(const Cnn::ISegmentationResult* result,
	                                                TPassportSegmentationClasses cls, int resolution,
	                                                const Cobalt::Geometry::CLine* line,
	                                                Cobalt::Geometry::Line::TPointSide side) const;
	// The median of |p0 p2|, |p1 p2| / 0.94 and |p0 p1| / 2.
	static double calcHalfPageHeight(const LObj::CPoint& p0, const LObj::CPoint& p1, const LObj::CPoint& p2);
	// The window of 2.5 half-page heights across the page and 1.42 times that along it around the
	// centre, white outside the mask, at least 300 pixels on its short side.
	LObj::CPtr<IImage> centerPage(const IImage* mask, const LObj::CPoint& centre, double halfHeight,
	                              bool vertical, ICompoundCoordinatesConverter* converter) const;
	LObj::CPtr<IImage> cutImageAndFill(const IImage* image, const LObj::CRect& rect,
	                                   ICompoundCoordinatesConverter* converter) const;
	static LObj::CPtr<IImage> preprocessForCrop(const IImage* image,
	                                            ICompoundCoordinatesConverter* converter);
	static LObj::CPtr<CPassportCropHypothesis> cropPages(const IImage* page0, const IImage* page1);
	// Window coordinates back to the input image's: through the windows' chains, the upright turn
	// undone, the grid stretched onto the image, the corners renumbered by the arrangement.
	static void normalizeHypothesis(CPassportCropHypothesis* hypothesis, TPassportOrientation rotation,
	                                TPassportOrientation arrangement, const LObj::CSize& imageSize,
	                                const LObj::CSize& mapSize,
	                                const ICompoundCoordinatesConverter* converter0,
	                                const ICompoundCoordinatesConverter* converter1);
	// Mode 3 (scan) for an image that is not colour, or whose colour image kind is not colour; else 2.
	TPassportCropMode autoDetectSegmentatorMode(const IImage* image) const;

private:
	LObj::CPtr<Cnn::CImageSegmentator> segmentator;
	LObj::CPtr<IImageTransformationServices> transformationServices;
	LObj::CPtr<IImageServices> imageServices;

	static TPassportOrientation calculateOrientationWithClassifier(const IImage* image);
	static LObj::CPtr<Cnn::IStorage> getSegmentatorCnn(TPassportCropMode mode);
};

// Resizes an image for a segmentation network: the long side the maximal side M, the short side in
// proportion and rounded to the nearest multiple of the step T (one step when that would be 0).
class CPassportCropResizePreprocessor : public Cnn::IImagePreprocessor
{
public:
	// Segmentation metaparameters; null or another class is the internal error.
	void SetParams(const LObj::IObject* params) override;
	LObj::CPtr<const LObj::IObject> GetParams() const override { return params.Ptr(); }
	// The image itself (and an identity resize step) when its size stays.
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const override;
	LObj::CSize calculateNewSize(const LObj::CSize& size) const;

private:
	LObj::CPtr<const Cnn::ISegmentationMetaParameters> params;
};

} // namespace Image
