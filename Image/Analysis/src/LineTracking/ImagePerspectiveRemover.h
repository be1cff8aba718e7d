#pragma once
// Straightens a photographed page whose text lines converge. The image's Hough space of lines
// (see HoughSpaceTools.h) gives the strongest flat lines across the page; the line through them in
// Hough space gives their vanishing point, or their common direction when they are parallel, and
// the image-service perspective removal maps a quadrangle with sides along that geometry onto an
// upright rectangle.

#include <NonMaximumSuppression.h>

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/TransformerParams.h>
#include <Image/VPFinder.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CImagePerspectiveRemoverParams
{
public:
	// Creates both filter parameter objects by name; the sigma filter's sigma is 4 levels.
	CImagePerspectiveRemoverParams();

	// Unsharp masking of the gradient image.
	LObj::CPtr<IUnsharpMaskParams> UnsharpMaskParams;
	// Sigma filtering of the Hough image.
	LObj::CPtr<ISigmaFilterParams> SigmaFilterParams;
	// Gaussian smoothing of the background estimate in Hough space.
	double BackgroundSmoothing = 5.0;
	// The weight threshold of the n-th selected maximum: the strongest weight x factor x ln(n + 1).
	double SelectionFactor = 0.2;
	// Radii of the non-maximum suppression in Hough space.
	int SuppressionRadiusX = 5;
	int SuppressionRadiusY = 10;
};

class CImagePerspectiveRemover
{
public:
	CImagePerspectiveRemover() = default;

	// The corrected image in `result` (a copy when no vanishing point is usable, kind VPT_None);
	// VPT_Point also writes the vanishing point, VPT_Direction the lines' angle in radians to
	// `angle` when given. The converter, when not null, receives the removal's step. The parameters
	// are kept (their filter parameter objects shared).
	TVanishPointType RemovePerspectiveFromImage(const IImage* image,
	                                            const CImagePerspectiveRemoverParams& params,
	                                            LObj::CPtr<IImage>& result, LObj::CPoint& vanishPoint,
	                                            ICompoundCoordinatesConverter* converter,
	                                            double* angle = nullptr);

private:
	CImagePerspectiveRemoverParams params;

	// Tests reach the private steps through it.
	friend struct CImagePerspectiveRemoverProbe;

	// The Hough image: the image's gradients turned into Hough space, with the background removed.
	LObj::CPtr<IImage> preprocessImage(const IImage* image) const;
	// The strongest maxima whose lines are flat, cross the whole width and meet no line chosen
	// before inside the image, strongest first.
	void selectBestPoints(LObj::CArray<CPointWithWeight>& maxima, const LObj::CSize& houghSize,
	                      const LObj::CSize& imageSize, LObj::CArray<CPointWithWeight>& best) const;
	static void estimateRemovePerspectiveParams(TVanishPointType kind, const LObj::CRect& rect, double angle,
	                                            const LObj::CPoint& vanishPoint,
	                                            IPerspectiveRemovalParams* p);
	// min(4 |first - second|, 255) pixel by pixel, as a new gray image like the first.
	static LObj::CPtr<IImage> absDifference(const IImage* first, const IImage* second);
};

} // namespace Image
