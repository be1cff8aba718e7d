#pragma once
// Document crop services: page hypotheses, the crop that finds them, the fast crop, projective
// rectification onto a rectangle, perspective removal, two-page spreads and polygon decomposition.
// Corners are numbered 0 - 3: top-left, top-right, bottom-right, bottom-left.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/ImageTransformer.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// One document quadrangle ("Image.CropHypothesis"; new: all corners (0, 0), confidence 0, not found).
// Its archive form (version 0): the four corners, the confidence, the four corner flags, the found
// flag and the attribute; a failed read leaves the object as it was.
class ICropHypothesis : public virtual LObj::IObject
{
public:
	virtual void SetCorner(int index, const LObj::CPoint& point) = 0;
	virtual LObj::CPoint GetCorner(int index) const = 0;
	// 0 .. 1.
	virtual void SetConfidence(double confidence) = 0;
	virtual double GetConfidence() const = 0;
	// A corner the finder placed itself (true) rather than inferred.
	virtual void SetCornerFlag(int index, bool flag) = 0;
	virtual bool GetCornerFlag(int index) const = 0;
	// True when a page was found (false for the whole-image fallback): callers that ask whether the
	// crop was rejected read !IsFound().
	virtual void SetFound(bool found) = 0;
	virtual bool IsFound() const = 0;
	// A free attribute of the finder (the official-document finder sets 1.0); default 0.
	virtual void SetAttribute(double value) = 0;
	virtual double GetAttribute() const = 0;
	virtual LObj::CPtr<ICropHypothesis> Duplicate() const = 0;
};

// "Image.CropParams": settings by position (any other position is the internal error):
//   0  1 = search the page, 0 = take the whole image (default 1);
//   9  margin added around the found page, in percent of its size (default 0);
//   13 expected aspect ratio of the page, long side / short side; 0 = any (default 0);
//   14 radius of the box blur before thresholding, in pixels; 0 = none (default 2);
//   18 tolerance of the polygon approximation, in percent of the outline length (default 2); below
//      1 no outline reduces to four corners, so such a value means the default.
// By role: the identity-document readers set 13 to the ID-1 card's 1.5858 and 18 to 3; the crop on a
// page mask sets 13 to the passport page's 1.42, 14 to 0 (a mask needs no blur) and 18 to 0.
class ICropParams : public virtual LObj::IObject
{
public:
	virtual void SetSetting(int position, double value) = 0;
	virtual double GetSetting(int position) const = 0;
};

// "Image.Crop": the page among the outlines of the Otsu-thresholded image (both polarities) and of
// its edges, reduced to four corners, and the quadrangles of its straight lines, the sides fitted to
// the colour steps along them; the whole image when there is none (or the search is off). The
// confidence is the page's share of the image, lowered by the distance from the expected aspect
// ratio.
class ICrop : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<ICropHypothesis> FindHypothesis(const IImage* image,
	                                                   const ICropParams* params) const = 0;
	// The hypothesis's quadrangle made upright (sides the mean lengths of the opposite sides).
	virtual LObj::CPtr<IImage> Crop(const IImage* image, const ICropHypothesis* hypothesis,
	                                ICompoundCoordinatesConverter* converter) const = 0;
};

// "Image.FastCropParams" (defaults: the page must cover at least a fifth of the image).
class IFastCropParams : public virtual LObj::IObject
{
public:
	virtual void SetMinAreaShare(double share) = 0;
	virtual double GetMinAreaShare() const = 0;
};

class IFastCropResult : public virtual LObj::IObject
{
public:
	virtual LObj::CPoint GetPoint(int index) const = 0;
	// The page's aspect ratio (width / height of its mean sides); 0 when no page was found and the
	// points are the image corners.
	virtual double GetValue() const = 0;
};

// "Image.FastCrop": the crop on a copy reduced to at most 512 pixels a side.
class IFastCrop : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<IFastCropResult> Crop(const IImage* image, const IFastCropParams* params) const = 0;
};

// "Image.ProjectiveTransformationParamsFactory": algorithms ("Image.ProjectiveTransformation") that
// map a quadrangle's corners onto the corners of an upright rectangle.
class IProjectiveTransformationParamsFactory : public virtual LObj::IObject
{
public:
	// The rectangle's size; (0, 0) (the default) = from the corners.
	virtual void SetTargetSize(const LObj::CSize& size) = 0;
	// Width / height of a rectangle sized from the corners: its width is the mean of the top and
	// bottom sides, its height follows the ratio; 0 (the default) = the mean of the other sides.
	virtual void SetAspectRatio(double ratio) = 0;
	// clampCorners: corners outside the image are moved onto its border first.
	virtual LObj::CPtr<IAlgorithm>
	CreateAlgorithm(const LObj::CSize& imageSize, const LObj::CPoint corners[4], bool clampCorners) const = 0;
};

// "Image.RemovePerspectiveDistortion": a page quadrangle made upright with a fixed aspect ratio.
class IRemovePerspectiveDistortion : public virtual LObj::IObject
{
public:
	virtual void SetTopLeft(const CFPoint& point) = 0;
	virtual void SetTopRight(const CFPoint& point) = 0;
	virtual void SetBottomRight(const CFPoint& point) = 0;
	virtual void SetBottomLeft(const CFPoint& point) = 0;
	// Height / width of the result (default 1.42: a portrait A4 page).
	virtual void SetAspectRatio(double ratio) = 0;
	// A fixed size of the result; (0, 0) (the default) = from the corners.
	virtual void SetOutputSize(const LObj::CSize& size) = 0;
	// The result's size: the one set, else the width the mean of the top and bottom sides and the
	// height from the ratio.
	virtual LObj::CSize GetOutputSize() const = 0;
	// The mapping of the step for an image of the size.
	virtual LObj::CPtr<ICoordinatesConverter> CreateConverter(const LObj::CSize& inputSize) const = 0;
	virtual LObj::CPtr<IImage> Apply(const IImage* image, ICompoundCoordinatesConverter* converter) const = 0;
};

// "Image.TwoPagesCropParams": a spread of two pages, each given by its quadrangle.
class ITwoPagesCropParams : public virtual LObj::IObject
{
public:
	// The margin around the two pages as a fraction f of the result's mean side, 0 <= f < 0.5
	// (default 0): the result of w x h pixels has m = round((w + h) f / 2) pixels of the fill colour
	// on every side.
	virtual void SetOffset(double offset) = 0;
	virtual double GetOffset() const = 0;
	virtual void SetFillColor(const CColorValue& color) = 0;
	virtual CColorValue GetFillColor() const = 0;
	// Only 2 is accepted (the default).
	virtual void SetPageCount(int count) = 0;
	virtual int GetPageCount() const = 0;
	virtual void SetPageQuadrangle(int page, const LObj::CPoint corners[4]) = 0;
	virtual void GetPageQuadrangle(int page, LObj::CPoint corners[4]) const = 0;
	// Height / width of each page (default the square root of 2).
	virtual void SetAspectRatio(double ratio) = 0;
	virtual double GetAspectRatio() const = 0;
};

// "Image.TwoPagesCropTransform": both pages made upright at one page size (the height the larger
// mean height of the two, the width from the ratio) and laid side by side, first on the left, inside
// the margin; the converter it appends maps the whole result, margin included.
class ITwoPagesCropTransform : public virtual LObj::IObject
{
public:
	// True when both quadrangles are convex and lie within the image.
	virtual bool IsApplicable(const LObj::CSize& imageSize, const ITwoPagesCropParams* params) const = 0;
	virtual LObj::CPtr<IImage> Transform(const IImage* image, const ITwoPagesCropParams* params,
	                                     ICompoundCoordinatesConverter* converter) const = 0;
};

// "Image.PolygonDecomposerClass": quadrangles covering an outline.
class IPolygonDecomposer : public virtual LObj::IObject
{
public:
	// The outline (or, when it is empty, the region's outer boundary) approximated by a polygon
	// (tolerance 2% of its length): four corners give that quadrangle, else the minimum-area
	// rectangle; corners are clamped to the image rect. Returns the number of quadrangles added.
	virtual int Decompose(const LObj::CArray<LObj::CPoint>& outline, const IRegion* region,
	                      const LObj::CRect& imageRect,
	                      LObj::CArray<LObj::CArray<LObj::CPoint>>& quadrangles) const = 0;
};

} // namespace Image
