#pragma once
// Parameter objects of the image transformers, each created by its registered name with the
// defaults given here. Every transformer also runs with a null parameter object (its defaults).

#include <Image/ImageTypes.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

namespace Image {

class IImage;
class IRegion;
class IPaintRegions;

// "Image.ColorityConversionParams".
class IColorityConversionParams : public virtual LObj::IObject
{
public:
	// Gray conversion method: 0 = luminance 0.299 R + 0.587 G + 0.114 B (the default and only one).
	virtual void SetConversionMethod(int method) = 0;
	virtual int GetConversionMethod() const = 0;
	// Black-and-white conversion: gray levels above the threshold become black (default 127).
	virtual void SetBinarizationThreshold(uint8_t threshold) = 0;
	virtual uint8_t GetBinarizationThreshold() const = 0;
};

enum TStretchMethod
{
	SM_Default = 0, // area averaging when reducing, bilinear when enlarging
	SM_Nearest = 1, // nearest neighbour
};

// "Image.StretchParams": a target size or a scale (the last one set holds; default scale 1).
class IStretchParams : public virtual LObj::IObject
{
public:
	// Resolutions (0, 0) keep the source's resolutions scaled with the size.
	virtual void SetTargetSize(const LObj::CSize& size, int horizontalResolution, int verticalResolution) = 0;
	// Both sides multiplied by the scale, rounded half away from zero (at least 1), and both resolutions.
	virtual void SetScale(double scale) = 0;
	virtual void SetStretchMethod(TStretchMethod method) = 0;
	virtual LObj::CSize GetTargetSize() const = 0;
	virtual double GetScale() const = 0;
	virtual bool HasTargetSize() const = 0;
	virtual int GetHorizontalResolution() const = 0;
	virtual int GetVerticalResolution() const = 0;
	virtual TStretchMethod GetStretchMethod() const = 0;
};

// "Image.RotationParams": positive angles turn clockwise as displayed (y downward). Multiples of
// 90 degrees turn the raster exactly; other angles enlarge the image to hold the whole rotated
// source and fill uncovered pixels with the fill colour (default white).
class IImageRotationParams : public virtual LObj::IObject
{
public:
	virtual void SetAngle(const LObj::rational& degrees) = 0;
	virtual LObj::rational GetAngle() const = 0;
	virtual void SetFillColor(const CColorValue& color) = 0;
	virtual CColorValue GetFillColor() const = 0;
};

// "Image.CutRectParams": the rectangle to keep (clipped to the image; an empty result is the
// internal error). Default: the whole image.
class ICutRectParams : public virtual LObj::IObject
{
public:
	virtual void SetRect(const LObj::CRect& rect) = 0;
	virtual LObj::CRect GetRect() const = 0;
	virtual bool HasRect() const = 0;
};

enum TMirrorType
{
	MT_LeftRight = 0,
	MT_TopBottom = 1,
	MT_Both = 2,
};

// "Image.MirrorParams" (default left-right).
class IMirrorParams : public virtual LObj::IObject
{
public:
	virtual void SetMirrorType(TMirrorType type) = 0;
	virtual TMirrorType GetMirrorType() const = 0;
};

enum TBrightnessEqualizationType
{
	BET_None = 0,
	BET_Reserved = 1,     // the same as level stretch
	BET_LevelStretch = 2, // the darkest level becomes 0, the brightest 255, linearly between
	BET_HistogramEqualization = 3,
};

// "Image.BrightnessEqualizationParams" (default level stretch).
class IBrightnessEqualizationParams : public virtual LObj::IObject
{
public:
	virtual void SetEqualizationType(TBrightnessEqualizationType type) = 0;
	virtual TBrightnessEqualizationType GetEqualizationType() const = 0;
};

// "Image.BrightnessContrastCorrectionParams": values in percent, -100 .. 100, default 0.
// v' = (v - 128) (1 + contrast / 100) + 128 + 255 brightness / 100 + 255 shift(channel) / 100.
class IBrightnessContrastCorrectionParams : public virtual LObj::IObject
{
public:
	virtual void SetBrightness(int percent) = 0;
	virtual void SetContrast(int percent) = 0;
	virtual void SetRedShift(int percent) = 0;
	virtual void SetGreenShift(int percent) = 0;
	virtual void SetBlueShift(int percent) = 0;
	virtual int GetBrightness() const = 0;
	virtual int GetContrast() const = 0;
	virtual int GetRedShift() const = 0;
	virtual int GetGreenShift() const = 0;
	virtual int GetBlueShift() const = 0;
};

enum TMorphoFilterType
{
	MFT_Erode = 0,
	MFT_Dilate = 1,
	MFT_Open = 2,
	MFT_Close = 3,
};

enum TMorphoFilterForm
{
	MFF_Cross = 0,
	MFF_Ellipse = 1,
	MFF_Reserved = 2, // the same as square
	MFF_Square = 3,
};

// "Image.MorphologicalFilteringParams" (default close, square, size 3). Erosion and dilation act on
// the dark ink: dilation grows black, on gray and black-and-white images alike.
class IMorphologicalFilteringParams : public LObj::IObject
{
public:
	virtual void SetFilterType(TMorphoFilterType type) = 0;
	virtual void SetForm(TMorphoFilterForm form) = 0;
	// The side of the structuring element in pixels (at least 1).
	virtual void SetSize(int size) = 0;
	virtual TMorphoFilterType GetFilterType() const = 0;
	virtual TMorphoFilterForm GetForm() const = 0;
	virtual int GetSize() const = 0;
};

// "Image.GrayMorphologyParams" (default operation 0, radius 1, no repetition). Operations as
// TMorphoFilterType on the gray levels themselves (dilation grows bright), square element of side
// 2 radius + 1, applied once and then repeated the given number of extra times.
class IGrayMorphologyParams : public virtual LObj::IObject
{
public:
	virtual int GetOperation() const = 0;
	virtual void SetRadius(int radius) = 0;
	virtual int GetRadius() const = 0;
	virtual void SetOperation(int operation) = 0;
	virtual int GetRepetitions() const = 0;
	virtual void SetRepetitions(int repetitions) = 0;
};

enum TBinarizationMethod
{
	BM_Adaptive = 0, // Sauvola: t = m (1 + k (s / 128 - 1)) over a window
	BM_Otsu = 1,
};

// "Image.BinarizationParams" (default adaptive, window 31, k 0.2). Ink (dark) becomes black.
class IBinarizationParams : public virtual LObj::IObject
{
public:
	virtual void SetMethod(TBinarizationMethod method) = 0;
	virtual TBinarizationMethod GetMethod() const = 0;
	virtual void SetWindowSize(int size) = 0;
	virtual int GetWindowSize() const = 0;
	virtual void SetK(double k) = 0;
	virtual double GetK() const = 0;
};

// "Image.InversionParams": the area to invert (null = the whole image).
class IInversionParams : public virtual LObj::IObject
{
public:
	virtual void SetArea(const IRegion* area) = 0;
	virtual const IRegion* GetArea() const = 0;
};

// "Image.GaussSmoothingParams" (default sigma 1).
class IGaussSmoothingParams : public virtual LObj::IObject
{
public:
	virtual void SetSigma(double sigma) = 0;
	virtual double GetSigma() const = 0;
};

// "Image.GaborFilteringParams": the kernel exp(-(x'^2 + γ^2 y'^2) / 2σ^2) cos(2π x' / λ) with
// x' = x cos θ + y sin θ; the kernel side is 2 ceil(3σ) + 1. Defaults λ 8, θ 0, σ 4, γ 0.5.
class IGaborFilteringParams : public virtual LObj::IObject
{
public:
	virtual void SetWavelength(double lambda) = 0;
	// Radians.
	virtual void SetOrientation(double theta) = 0;
	virtual void SetSigma(double sigma) = 0;
	virtual void SetAspectRatio(double gamma) = 0;
	virtual double GetWavelength() const = 0;
	virtual double GetOrientation() const = 0;
	virtual double GetSigma() const = 0;
	virtual double GetAspectRatio() const = 0;
};

// "Image.UnsharpMaskParams": v' = v + amount (v - gauss(v, sigma)) where |v - gauss| > threshold.
// Defaults sigma 1, amount 1, threshold 0.
class IUnsharpMaskParams : public virtual LObj::IObject
{
public:
	virtual void SetSigma(double sigma) = 0;
	virtual void SetAmount(double amount) = 0;
	virtual void SetThreshold(int threshold) = 0;
	virtual double GetSigma() const = 0;
	virtual double GetAmount() const = 0;
	virtual int GetThreshold() const = 0;
};

// "Image.SigmaFilterParams": each pixel becomes the mean of the window's pixels whose level lies
// within 2 sigma of its own. Defaults radius 2, sigma 10 levels.
class ISigmaFilterParams : public virtual LObj::IObject
{
public:
	virtual int GetRadius() const = 0;
	virtual void SetRadius(int radius) = 0;
	virtual double GetSigma() const = 0;
	virtual void SetSigma(double levels) = 0;
};

// "Image.PerspectiveRemovalParams": the source quadrangle (corners 0 - 3 top-left, top-right,
// bottom-right, bottom-left) made an upright rectangle.
class IPerspectiveRemovalParams : public virtual LObj::IObject
{
public:
	virtual void SetCorner(int index, const CFPoint& point) = 0;
	virtual CFPoint GetCorner(int index) const = 0;
	// True: fill outside the source with the nearest border pixels (replicate); false: white.
	virtual void SetReplicateBorder(bool replicate) = 0;
	virtual bool GetReplicateBorder() const = 0;
	// True: keep the source's resolution; false: resolution scaled with the size change.
	virtual void SetKeepResolution(bool keep) = 0;
	virtual bool GetKeepResolution() const = 0;
	// The interpolation: 0 bilinear, 1 nearest.
	virtual void SetInterpolation(int flag) = 0;
	virtual int GetInterpolation() const = 0;
	// (0, 0) = the mean lengths of the opposite sides.
	virtual void SetOutputSize(const LObj::CSize& size) = 0;
	virtual LObj::CSize GetOutputSize() const = 0;
	// False when the quadrangle is not strictly convex or degenerate: the transformer makes no image.
	virtual bool IsUsable() const = 0;
};

// "Image.ProjectiveTransformationParams": a 3 x 3 matrix (row-major) mapping source points to
// output points, the output size and the fill colour (red, green, blue, default white).
class IProjectiveTransformationParams : public virtual LObj::IObject
{
public:
	virtual void SetMatrix(const double matrix[9]) = 0;
	virtual void GetMatrix(double matrix[9]) const = 0;
	virtual void SetOutputSize(const LObj::CSize& size) = 0;
	virtual LObj::CSize GetOutputSize() const = 0;
	virtual void SetFillColor(int red, int green, int blue) = 0;
	// The engine's colour value in its three words (CColorValue::White() for white).
	virtual void SetFillColor(const CColorValue& color) = 0;
	virtual CRGBColor GetFillColor() const = 0;
};

// "Image.FastMedianTransformerParams" (default size 3; odd sizes, an even one is made odd upwards).
class IFastMedianTransformerParams : public virtual LObj::IObject
{
public:
	virtual void SetSize(int size) = 0;
	virtual int GetSize() const = 0;
};

// "Image.ScaleDownTwiceParams": halves both sides (rounded up); a pixel of a gray or colour result
// is the mean of its 2 x 2 source block, of a black-and-white result black when any of its block is
// (default) or when at least `BlackThreshold` of the four are.
class IScaleDownTwiceParams : public virtual LObj::IObject
{
public:
	virtual void SetBlackThreshold(int count) = 0;
	virtual int GetBlackThreshold() const = 0;
};

// "Image.GarbageRemovalParams": removes the black 8-connected parts of a black-and-white image
// whose bounding box is smaller than the size on both sides; parts touching the region (or all
// parts when it is null) are examined. Size -1 = the page's: resolution / 50 (6 at 300 dpi).
// The flag keeps parts touching the image border.
class IGarbageRemovalParams : public virtual LObj::IObject
{
public:
	virtual void SetRegion(const IRegion* region) = 0;
	virtual void SetMaxGarbageSize(int size) = 0;
	virtual void SetKeepBorderParts(bool keep) = 0;
	virtual const IRegion* GetRegion() const = 0;
	virtual int GetMaxGarbageSize() const = 0;
	virtual bool GetKeepBorderParts() const = 0;
};

// "Image.RLEStrokesExpansionParams": every black run grows by the width on both sides; with the
// flag set the rows grow vertically too (a run is also copied to the width rows above and below).
class IRLEStrokesExpansionParams : public virtual LObj::IObject
{
public:
	virtual void SetExpansionWidth(int width) = 0;
	virtual void SetVerticalExpansion(bool vertical) = 0;
	virtual int GetExpansionWidth() const = 0;
	virtual bool GetVerticalExpansion() const = 0;
};

// "Image.RLEStrokesFiltrationParams": mode 0 removes black runs shorter than the size, mode 1
// fills white gaps between runs shorter than the size.
class IRLEStrokesFiltrationParams : public virtual LObj::IObject
{
public:
	virtual void SetMode(int mode) = 0;
	virtual void SetFilterSize(int size) = 0;
	virtual int GetMode() const = 0;
	virtual int GetFilterSize() const = 0;
};

// "Image.PaintingParams": the regions to paint with their colours.
class IPaintingParams : public virtual LObj::IObject
{
public:
	virtual void SetRegions(const IPaintRegions* regions) = 0;
	virtual const IPaintRegions* GetRegions() const = 0;
};

// "Image.CannyEdgeDetectionParams" (default 50, 150). The result is a black-and-white image with
// the edges black.
class ICannyEdgeDetectionParams : public virtual LObj::IObject
{
public:
	virtual void SetThresholds(double low, double high) = 0;
	virtual double GetLowThreshold() const = 0;
	virtual double GetHighThreshold() const = 0;
};

// "Image.FastBinarizer" as an algorithm of its own: local thresholds of a gray image.
class IBinarizationFast : public virtual LObj::IObject
{
public:
	virtual void Prepare(const IImage* image) = 0;
	// The threshold at the point: levels at or below it are ink.
	virtual uint8_t GetThreshold(const LObj::CPoint& point) const = 0;
};

} // namespace Image
