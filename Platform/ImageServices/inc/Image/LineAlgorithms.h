#pragma once
// Image algorithms of the line trackers: the Otsu threshold, blending of two gray maps and the line
// finder with its curves.

#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// "Image.OtsuThresholdFinder".
class IOtsuThresholdFinder : public virtual LObj::IObject
{
public:
	// Otsu's threshold of a gray image, 0 .. 255 (levels at or below it form the dark class).
	virtual int GetThreshold(const IImage* image) const = 0;
};

// "Image.ImageBlendingParamsClass" (default share 0.5).
class IImageBlendingParams : public virtual LObj::IObject
{
public:
	virtual double GetShare() const = 0;
	// The weight of the first image, 0 .. 1; the second gets one minus it.
	virtual void SetShare(double share) = 0;
};

// "Image.Blending".
class IImageBlending : public virtual LObj::IObject
{
public:
	// A gray image of the maps' size: per pixel share · a + (1 - share) · b, rounded.
	virtual LObj::CPtr<IImage> Blend(const IImage* a, const IImage* b,
	                                 const IImageBlendingParams* params) const = 0;
};

// A found line as its points (a straight segment: its two end points).
class IImageCurve : public virtual LObj::IObject
{
public:
	virtual int GetPointCount() const = 0;
	virtual const LObj::CPoint* GetPoints() const = 0;
};

// "Image.LineFinderNewParams": eighteen parameters. Detection is OpenCV's line segment detector on
// the gray image; a thin line (see SetLineWidth) found as its two opposite edges comes back as its
// centre line; then segments are joined, filtered and sorted by length (longest first).
//
// Callers that set parameters by position (the vanishing-point finder's identity-document preset)
// count the operations from 0 in this order:
//   0 GetMode, 1 SetMode, 2 GetBorderBand, 3 SetBorderBand, 4 GetMaxGap, 5 SetMaxGap,
//   6 GetLineWidth, 7 SetLineWidth, 8 GetBackgroundComplement, 9 SetBackgroundComplement,
//   10 GetAngleTolerance, 11 SetAngleTolerance, 12 GetDensity, 13 SetDensity, 14 GetQuantization,
//   15 SetQuantization, 16 GetRefinement, 17 SetRefinement, 18 GetMinLength, 19 SetMinLength,
//   20 GetScale, 21 SetScale, 22 GetLogEpsilon, 23 SetLogEpsilon, 24 GetMaxLines, 25 SetMaxLines,
//   26 GetGradientAngleTolerance, 27 SetGradientAngleTolerance, 28 GetMinContrast,
//   29 SetMinContrast, 30 SetSigmaScale, 31 GetSigmaScale, 32 GetJoinShift, 33 SetJoinShift,
//   34 SetSortByLength, 35 GetSortByLength.
class ILineFinderNewParams : public virtual LObj::IObject
{
public:
	// Directions kept: 0 every direction (default), 1 horizontal only, 2 horizontal and vertical
	// (within the angle tolerance).
	virtual int GetMode() const = 0;
	virtual void SetMode(int mode) = 0;
	// Segments lying entirely within this many pixels of the image border are dropped (default 0).
	virtual int GetBorderBand() const = 0;
	virtual void SetBorderBand(int pixels) = 0;
	// Collinear segments whose facing ends are closer than this are joined (pixels, default 3).
	virtual double GetMaxGap() const = 0;
	virtual void SetMaxGap(double pixels) = 0;
	// Lines up to this wide (pixels, 0 .. 64, default 1), which the detector finds as two opposite
	// edges up to one more pixel apart, come back as their centre line; a dark one runs on through
	// the ink of lines it meets (the edges stop where that ink begins). 0: edges only. Ruled forms
	// use 5.
	virtual int GetLineWidth() const = 0;
	virtual void SetLineWidth(int pixels) = 0;
	// Levels above 255 - value are taken as paper white before detection (default 0: none).
	virtual int GetBackgroundComplement() const = 0;
	virtual void SetBackgroundComplement(int value) = 0;
	// Angle tolerance of the direction modes and of joining, in degrees (default 5).
	virtual double GetAngleTolerance() const = 0;
	virtual void SetAngleTolerance(double degrees) = 0;
	// The detector's minimal density of aligned points in a rectangle (default 0.7).
	virtual double GetDensity() const = 0;
	virtual void SetDensity(double density) = 0;
	// The detector's bound on the gradient quantisation error (default 2).
	virtual double GetQuantization() const = 0;
	virtual void SetQuantization(double quantization) = 0;
	// The detector's refinement: 0 none, 1 standard (default), 2 advanced.
	virtual int GetRefinement() const = 0;
	virtual void SetRefinement(int refinement) = 0;
	// Segments shorter than this are dropped (pixels, default 10).
	virtual int GetMinLength() const = 0;
	virtual void SetMinLength(int pixels) = 0;
	// The detector's scale of the image (default 0.8).
	virtual double GetScale() const = 0;
	virtual void SetScale(double scale) = 0;
	// The detector's detection threshold, -log10 of the false alarms allowed (default 0).
	virtual int GetLogEpsilon() const = 0;
	virtual void SetLogEpsilon(int value) = 0;
	// At most this many lines are kept, the longest (default 0: all).
	virtual int GetMaxLines() const = 0;
	virtual void SetMaxLines(int count) = 0;
	// The detector's tolerance of gradient angles within one line's region, in degrees, 1 .. 90; 0
	// (the default) for the detector's own 22.5.
	virtual int GetGradientAngleTolerance() const = 0;
	virtual void SetGradientAngleTolerance(int degrees) = 0;
	// Lines across which the gray levels spread by less than this on average (an edge's step, a thin
	// line's darkness against its sides, one pixel to either side) are dropped (default 0: none).
	virtual double GetMinContrast() const = 0;
	virtual void SetMinContrast(const double& levels) = 0;
	// The detector's Gaussian smoothing: sigma = this / scale (default 0.6).
	virtual void SetSigmaScale(const double& sigmaScale) = 0;
	virtual double GetSigmaScale() const = 0;
	// Collinear segments join only when the other's ends lie within this many pixels across the
	// line (default -1: the max gap).
	virtual double GetJoinShift() const = 0;
	virtual void SetJoinShift(double pixels) = 0;
	// 1: lines longest first (default); 0: in the order the detector found them.
	virtual void SetSortByLength(int sort) = 0;
	virtual int GetSortByLength() const = 0;
};

// "Image.LineFinderNew".
class ILineFinderNew : public virtual LObj::IObject
{
public:
	// The parameters are copied; without any, the defaults hold.
	virtual void SetParams(const ILineFinderNewParams* params) = 0;
	// Finds the lines of the image (any format; colour by luminance) in the given mode (0, 1, 2;
	// it overrides the parameters' mode and is left as it is). With a region, only segments whose
	// midpoint lies in it are kept. Returns their number.
	virtual int FindLines(const IImage* image, int& mode, const IRegion* region) = 0;
	// The lines of the last search.
	virtual void GetLines(LObj::CArray<LObj::CPtr<const IImageCurve>>& curves) const = 0;
};

} // namespace Image
