/*
 * Keeps the settings of image operations between the caller who sets them and the code that reads
 * them back through the interfaces. Each class implements one interface and holds its values in
 * private fields that start with usable or neutral contents. Setters that take a value as it comes
 * are written inline, while range checks sit in Params.cpp. Initial values do not pass through
 * those checks, so a changed initializer must itself lie in the range its setter demands. The
 * fields have no locking, so setting and reading one object from several threads needs outside
 * synchronization.
 */
#pragma once
// The parameter objects of the transformers, with their defaults (documented on the interfaces).

#include <Image/Region.h>
#include <Image/TransformerParams.h>

#include <array>

namespace Image::EngineServices {

// The threshold needs no check, since its type already limits it to 0 to 255; the method is
// checked in the setter.
class CColorityConversionParams : public IColorityConversionParams
{
public:
	void SetConversionMethod(int newMethod) override;
	int GetConversionMethod() const override { return method; }
	void SetBinarizationThreshold(uint8_t newThreshold) override { threshold = newThreshold; }
	uint8_t GetBinarizationThreshold() const override { return threshold; }

private:
	int method = 0;
	uint8_t threshold = 127;
};

// Holds two ways of stating the result size, a target size or a factor, and a flag for which of
// them was set last. Ask HasTargetSize first and then read the matching getter, because the other
// value may be a leftover of an earlier call. A new object has no target size and a scale of 1.
class CStretchParams : public IStretchParams
{
public:
	void SetTargetSize(const LObj::CSize& size, int horizontalResolution, int verticalResolution) override;
	void SetScale(double newScale) override;
	void SetStretchMethod(TStretchMethod newMethod) override;
	LObj::CSize GetTargetSize() const override { return targetSize; }
	double GetScale() const override { return scale; }
	bool HasTargetSize() const override { return hasTargetSize; }
	int GetHorizontalResolution() const override { return horizontalResolution; }
	int GetVerticalResolution() const override { return verticalResolution; }
	TStretchMethod GetStretchMethod() const override { return method; }

private:
	LObj::CSize targetSize;
	bool hasTargetSize = false;
	double scale = 1;
	int horizontalResolution = 0;
	int verticalResolution = 0;
	TStretchMethod method = SM_Default;
};

class CRotationParams : public IImageRotationParams
{
public:
	// The angle is kept as a rational from setter to getter, so a fraction such as 1/3 of a degree
	// does not have to be rounded to a double here.
	void SetAngle(const LObj::rational& degrees) override { angle = degrees; }
	LObj::rational GetAngle() const override { return angle; }
	void SetFillColor(const CColorValue& color) override { fill = color; }
	CColorValue GetFillColor() const override { return fill; }

private:
	LObj::rational angle;
	CColorValue fill = CColorValue::White();
};

class CCutRectParams : public ICutRectParams
{
public:
	void SetRect(const LObj::CRect& newRect) override
	{
		rect = newRect;
		// The flag separates a rectangle that was set from the initial one, whatever its
		// coordinates, so an empty rectangle counts as set too. Nothing in the class clears it
		// again.
		hasRect = true;
	}
	LObj::CRect GetRect() const override { return rect; }
	bool HasRect() const override { return hasRect; }

private:
	LObj::CRect rect;
	bool hasRect = false;
};

class CMirrorParams : public IMirrorParams
{
public:
	void SetMirrorType(TMirrorType newType) override;
	TMirrorType GetMirrorType() const override { return type; }

private:
	TMirrorType type = MT_LeftRight;
};

class CBrightnessEqualizationParams : public IBrightnessEqualizationParams
{
public:
	void SetEqualizationType(TBrightnessEqualizationType newType) override;
	TBrightnessEqualizationType GetEqualizationType() const override { return type; }

private:
	TBrightnessEqualizationType type = BET_LevelStretch;
};

// The five settings share one check, a range of -100 to 100, by going through set. The setter and
// the getter of a setting must name the same index, or one setting would be read back as another.
class CBrightnessContrastCorrectionParams : public IBrightnessContrastCorrectionParams
{
public:
	void SetBrightness(int percent) override { set(0, percent); }
	void SetContrast(int percent) override { set(1, percent); }
	void SetRedShift(int percent) override { set(2, percent); }
	void SetGreenShift(int percent) override { set(3, percent); }
	void SetBlueShift(int percent) override { set(4, percent); }
	int GetBrightness() const override { return values[0]; }
	int GetContrast() const override { return values[1]; }
	int GetRedShift() const override { return values[2]; }
	int GetGreenShift() const override { return values[3]; }
	int GetBlueShift() const override { return values[4]; }

private:
	// In the order brightness, contrast, red, green, blue; the braces start all of them at 0.
	std::array<int, 5> values{};
	void set(int index, int percent);
};

class CMorphologicalFilteringParams : public IMorphologicalFilteringParams
{
public:
	void SetFilterType(TMorphoFilterType newType) override;
	void SetForm(TMorphoFilterForm newForm) override;
	void SetSize(int newSize) override;
	TMorphoFilterType GetFilterType() const override { return type; }
	TMorphoFilterForm GetForm() const override { return form; }
	int GetSize() const override { return size; }

private:
	TMorphoFilterType type = MFT_Close;
	TMorphoFilterForm form = MFF_Square;
	int size = 3;
};

// Unlike CMorphologicalFilteringParams, this class takes a radius, which may be 0, instead of a
// size, and has a repetition count but no form.
class CGrayMorphologyParams : public IGrayMorphologyParams
{
public:
	int GetOperation() const override { return operation; }
	void SetRadius(int newRadius) override;
	int GetRadius() const override { return radius; }
	void SetOperation(int newOperation) override;
	int GetRepetitions() const override { return repetitions; }
	void SetRepetitions(int newRepetitions) override;

private:
	// A plain int as in the interface, although SetOperation compares it with the
	// TMorphoFilterType enumerators.
	int operation = 0;
	int radius = 1;
	int repetitions = 0;
};

class CBinarizationParams : public IBinarizationParams
{
public:
	void SetMethod(TBinarizationMethod newMethod) override;
	TBinarizationMethod GetMethod() const override { return method; }
	void SetWindowSize(int size) override;
	int GetWindowSize() const override { return windowSize; }
	void SetK(double newK) override { k = newK; }
	double GetK() const override { return k; }

private:
	TBinarizationMethod method = BM_Adaptive;
	// Must stay odd and at least 3, as SetWindowSize demands of later values.
	int windowSize = 31;
	double k = 0.2;
};

class CInversionParams : public IInversionParams
{
public:
	// A null pointer simply leaves the object without an area, so whoever calls GetArea has to be
	// ready for null.
	void SetArea(const IRegion* newArea) override { area = newArea; }
	const IRegion* GetArea() const override { return area.Ptr(); }

private:
	LObj::CPtr<const IRegion> area;
};

class CGaussSmoothingParams : public IGaussSmoothingParams
{
public:
	void SetSigma(double newSigma) override;
	double GetSigma() const override { return sigma; }

private:
	double sigma = 1;
};

// The values are independent: a new wavelength does not adjust sigma, so a caller who wants to
// keep the initial ratio of 4 to 8 has to set both. The orientation is stored as given, while the
// other three must be finite and positive.
class CGaborFilteringParams : public IGaborFilteringParams
{
public:
	void SetWavelength(double lambda) override;
	void SetOrientation(double theta) override { orientation = theta; }
	void SetSigma(double newSigma) override;
	void SetAspectRatio(double gamma) override;
	double GetWavelength() const override { return wavelength; }
	double GetOrientation() const override { return orientation; }
	double GetSigma() const override { return sigma; }
	double GetAspectRatio() const override { return aspectRatio; }

private:
	double wavelength = 8;
	double orientation = 0;
	double sigma = 4;
	double aspectRatio = 0.5;
};

// Only sigma is limited, to finite positive values; the amount and the threshold are returned just
// as they were given.
class CUnsharpMaskParams : public IUnsharpMaskParams
{
public:
	void SetSigma(double newSigma) override;
	void SetAmount(double newAmount) override { amount = newAmount; }
	void SetThreshold(int newThreshold) override { threshold = newThreshold; }
	double GetSigma() const override { return sigma; }
	double GetAmount() const override { return amount; }
	int GetThreshold() const override { return threshold; }

private:
	double sigma = 1;
	double amount = 1;
	int threshold = 0;
};

// The radius is limited to 1 to 50, while sigma may be any finite positive number; neither setter
// looks at the other value.
class CSigmaFilterParams : public ISigmaFilterParams
{
public:
	int GetRadius() const override { return radius; }
	void SetRadius(int newRadius) override;
	double GetSigma() const override { return sigma; }
	void SetSigma(double levels) override;

private:
	int radius = 2;
	double sigma = 10;
};

// Corners are set one at a time, so between calls the quadrangle may mix old and new points.
// SetCorner therefore checks each point by itself, and the shape is judged only when IsUsable is
// called, which belongs after the last corner is set.
class CPerspectiveRemovalParams : public IPerspectiveRemovalParams
{
public:
	void SetCorner(int index, const CFPoint& point) override;
	CFPoint GetCorner(int index) const override;
	void SetReplicateBorder(bool replicate) override { replicateBorder = replicate; }
	bool GetReplicateBorder() const override { return replicateBorder; }
	void SetKeepResolution(bool keep) override { keepResolution = keep; }
	bool GetKeepResolution() const override { return keepResolution; }
	void SetInterpolation(int flag) override;
	int GetInterpolation() const override { return interpolation; }
	void SetOutputSize(const LObj::CSize& size) override;
	LObj::CSize GetOutputSize() const override { return outputSize; }
	bool IsUsable() const override;

private:
	// The points start out equal, so IsUsable returns false for a new object.
	std::array<CFPoint, 4> corners{};
	bool replicateBorder = false;
	bool keepResolution = true;
	int interpolation = 0;
	LObj::CSize outputSize;
};

// The fill colour can be given as three integers or as a CColorValue; both end in the same field,
// and the later call wins.
class CProjectiveTransformationParams : public IProjectiveTransformationParams
{
public:
	void SetMatrix(const double newMatrix[9]) override;
	void GetMatrix(double result[9]) const override;
	void SetOutputSize(const LObj::CSize& size) override;
	LObj::CSize GetOutputSize() const override { return outputSize; }
	void SetFillColor(int red, int green, int blue) override;
	// The colour is reduced to its RGB form here, so GetFillColor returns one type whichever
	// overload was used. No range check is needed, as no integers are narrowed.
	void SetFillColor(const CColorValue& color) override { fill = color.Rgb(); }
	CRGBColor GetFillColor() const override { return fill; }

private:
	// The identity: it takes (x, y, 1) to itself, so a new object describes a transformation that
	// moves nothing.
	std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
	LObj::CSize outputSize;
	CRGBColor fill{255, 255, 255};
};

class CFastMedianTransformerParams : public IFastMedianTransformerParams
{
public:
	void SetSize(int newSize) override;
	int GetSize() const override { return size; }

private:
	// Odd, as SetSize would leave it; an even initializer would bypass the rounding done there.
	int size = 3;
};

class CScaleDownTwiceParams : public IScaleDownTwiceParams
{
public:
	void SetBlackThreshold(int count) override;
	int GetBlackThreshold() const override { return blackThreshold; }

private:
	// The lowest count SetBlackThreshold accepts; its upper end is 4.
	int blackThreshold = 1;
};

// The region is optional: GetRegion returns null when none is held, and the size and border
// settings do not depend on it.
class CGarbageRemovalParams : public IGarbageRemovalParams
{
public:
	void SetRegion(const IRegion* newRegion) override { region = newRegion; }
	void SetMaxGarbageSize(int size) override;
	void SetKeepBorderParts(bool keep) override { keepBorderParts = keep; }
	const IRegion* GetRegion() const override { return region.Ptr(); }
	int GetMaxGarbageSize() const override { return maxGarbageSize; }
	bool GetKeepBorderParts() const override { return keepBorderParts; }

private:
	LObj::CPtr<const IRegion> region;
	// The one value below 1 that SetMaxGarbageSize accepts; a reader has to handle it apart from
	// real sizes.
	int maxGarbageSize = -1;
	bool keepBorderParts = false;
};

// There is one width and one direction flag, so a single object cannot carry different widths for
// the two directions. A width of 0 is valid.
class CRLEStrokesExpansionParams : public IRLEStrokesExpansionParams
{
public:
	void SetExpansionWidth(int width) override;
	void SetVerticalExpansion(bool vertical) override { verticalExpansion = vertical; }
	int GetExpansionWidth() const override { return expansionWidth; }
	bool GetVerticalExpansion() const override { return verticalExpansion; }

private:
	int expansionWidth = 1;
	bool verticalExpansion = false;
};

// The mode is 0 or 1 and the filter size may be 0; changing the mode leaves the size as it is.
class CRLEStrokesFiltrationParams : public IRLEStrokesFiltrationParams
{
public:
	void SetMode(int newMode) override;
	void SetFilterSize(int size) override;
	int GetMode() const override { return mode; }
	int GetFilterSize() const override { return filterSize; }

private:
	int mode = 0;
	int filterSize = 2;
};

// Carries just the pointer to the regions, null included, and hands the same bare pointer back
// without giving the caller a CPtr of its own.
class CPaintingParams : public IPaintingParams
{
public:
	void SetRegions(const IPaintRegions* newRegions) override { regions = newRegions; }
	const IPaintRegions* GetRegions() const override { return regions.Ptr(); }

private:
	LObj::CPtr<const IPaintRegions> regions;
};

class CCannyEdgeDetectionParams : public ICannyEdgeDetectionParams
{
public:
	void SetThresholds(double low, double high) override;
	double GetLowThreshold() const override { return low; }
	double GetHighThreshold() const override { return high; }

private:
	// The initial pair meets the rule of SetThresholds that the low limit is not above the high
	// one; change the two together.
	double low = 50;
	double high = 150;
};

} // namespace Image::EngineServices
