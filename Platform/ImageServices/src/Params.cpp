/*
 * Registers the parameter classes under string names and tests the values handed to their setters.
 * A setter here runs LOBJ_CHECK before it assigns, so the ranges written in these conditions are
 * the ones a reader of the parameters may count on. Setters can be called in any order, except
 * that in CStretchParams the later of SetTargetSize and SetScale decides what HasTargetSize
 * reports. CPerspectiveRemovalParams::IsUsable judges the four corners together, so it belongs
 * after the last SetCorner.
 */
#include "Params.h"

#include <LObj/Registry.h>

#include <cmath>

namespace Image::EngineServices {

// The text is the registered name and is independent of the class name: renaming a class leaves
// its entry as it was, while editing the text changes the name for whoever looks the class up.
LOBJ_REGISTER_CLASS(CColorityConversionParams, L"Image.ColorityConversionParams");
LOBJ_REGISTER_CLASS(CStretchParams, L"Image.StretchParams");
LOBJ_REGISTER_CLASS(CRotationParams, L"Image.RotationParams");
LOBJ_REGISTER_CLASS(CCutRectParams, L"Image.CutRectParams");
LOBJ_REGISTER_CLASS(CMirrorParams, L"Image.MirrorParams");
LOBJ_REGISTER_CLASS(CBrightnessEqualizationParams, L"Image.BrightnessEqualizationParams");
LOBJ_REGISTER_CLASS(CBrightnessContrastCorrectionParams, L"Image.BrightnessContrastCorrectionParams");
LOBJ_REGISTER_CLASS(CMorphologicalFilteringParams, L"Image.MorphologicalFilteringParams");
LOBJ_REGISTER_CLASS(CGrayMorphologyParams, L"Image.GrayMorphologyParams");
LOBJ_REGISTER_CLASS(CBinarizationParams, L"Image.BinarizationParams");
LOBJ_REGISTER_CLASS(CInversionParams, L"Image.InversionParams");
LOBJ_REGISTER_CLASS(CGaussSmoothingParams, L"Image.GaussSmoothingParams");
LOBJ_REGISTER_CLASS(CGaborFilteringParams, L"Image.GaborFilteringParams");
LOBJ_REGISTER_CLASS(CUnsharpMaskParams, L"Image.UnsharpMaskParams");
LOBJ_REGISTER_CLASS(CSigmaFilterParams, L"Image.SigmaFilterParams");
LOBJ_REGISTER_CLASS(CPerspectiveRemovalParams, L"Image.PerspectiveRemovalParams");
LOBJ_REGISTER_CLASS(CProjectiveTransformationParams, L"Image.ProjectiveTransformationParams");
LOBJ_REGISTER_CLASS(CFastMedianTransformerParams, L"Image.FastMedianTransformerParams");
LOBJ_REGISTER_CLASS(CScaleDownTwiceParams, L"Image.ScaleDownTwiceParams");
LOBJ_REGISTER_CLASS(CGarbageRemovalParams, L"Image.GarbageRemovalParams");
LOBJ_REGISTER_CLASS(CRLEStrokesExpansionParams, L"Image.RLEStrokesExpansionParams");
LOBJ_REGISTER_CLASS(CRLEStrokesFiltrationParams, L"Image.RLEStrokesFiltrationParams");
LOBJ_REGISTER_CLASS(CPaintingParams, L"Image.PaintingParams");
LOBJ_REGISTER_CLASS(CCannyEdgeDetectionParams, L"Image.CannyEdgeDetectionParams");

namespace {

// Infinity is greater than zero, so it takes isfinite to refuse it; NaN fails both tests. There is
// no upper limit.
void checkPositive(double value)
{
	LOBJ_CHECK(std::isfinite(value) && value > 0);
}

} // namespace

// Zero is the one method accepted and also the initial value, so GetConversionMethod can return
// nothing else.
void CColorityConversionParams::SetConversionMethod(int newMethod)
{
	LOBJ_CHECK(newMethod == 0);
	method = newMethod;
}

// Both dimensions must be at least 1, but a resolution of 0 is allowed. An earlier scale stays in
// its field; the flag records that the size was given last.
void CStretchParams::SetTargetSize(const LObj::CSize& size, int horizontal, int vertical)
{
	LOBJ_CHECK(size.cx > 0 && size.cy > 0 && horizontal >= 0 && vertical >= 0);
	targetSize = size;
	hasTargetSize = true;
	horizontalResolution = horizontal;
	verticalResolution = vertical;
}

void CStretchParams::SetScale(double newScale)
{
	checkPositive(newScale);
	scale = newScale;
	// The target size and the resolutions keep their old values, so GetTargetSize describes the
	// current request only while HasTargetSize is true.
	hasTargetSize = false;
}

void CStretchParams::SetStretchMethod(TStretchMethod newMethod)
{
	LOBJ_CHECK(newMethod == SM_Default || newMethod == SM_Nearest);
	method = newMethod;
}

void CMirrorParams::SetMirrorType(TMirrorType newType)
{
	// The range test relies on the order of the enumerators: a new mirror type placed outside
	// these two bounds would be refused.
	LOBJ_CHECK(newType >= MT_LeftRight && newType <= MT_Both);
	type = newType;
}

void CBrightnessEqualizationParams::SetEqualizationType(TBrightnessEqualizationType newType)
{
	LOBJ_CHECK(newType >= BET_None && newType <= BET_HistogramEqualization);
	type = newType;
}

// Common store behind the five setters in the header, which pass the fixed indices 0 to 4. The
// index is used as given, so another setting needs a larger array first.
void CBrightnessContrastCorrectionParams::set(int index, int percent)
{
	LOBJ_CHECK(percent >= -100 && percent <= 100);
	values[index] = percent;
}

void CMorphologicalFilteringParams::SetFilterType(TMorphoFilterType newType)
{
	LOBJ_CHECK(newType >= MFT_Erode && newType <= MFT_Close);
	type = newType;
}

void CMorphologicalFilteringParams::SetForm(TMorphoFilterForm newForm)
{
	LOBJ_CHECK(newForm >= MFF_Cross && newForm <= MFF_Square);
	form = newForm;
}

// Even sizes are kept as they are, unlike in CFastMedianTransformerParams::SetSize.
void CMorphologicalFilteringParams::SetSize(int newSize)
{
	LOBJ_CHECK(newSize >= 1 && newSize <= 1001);
	size = newSize;
}

void CGrayMorphologyParams::SetRadius(int newRadius)
{
	LOBJ_CHECK(newRadius >= 0 && newRadius <= 500);
	radius = newRadius;
}

// Takes an int but tests it against the TMorphoFilterType enumerators, so the codes are the same
// as in CMorphologicalFilteringParams.
void CGrayMorphologyParams::SetOperation(int newOperation)
{
	LOBJ_CHECK(newOperation >= MFT_Erode && newOperation <= MFT_Close);
	operation = newOperation;
}

void CGrayMorphologyParams::SetRepetitions(int newRepetitions)
{
	LOBJ_CHECK(newRepetitions >= 0 && newRepetitions <= 100);
	repetitions = newRepetitions;
}

void CBinarizationParams::SetMethod(TBinarizationMethod newMethod)
{
	LOBJ_CHECK(newMethod == BM_Adaptive || newMethod == BM_Otsu);
	method = newMethod;
}

void CBinarizationParams::SetWindowSize(int size)
{
	// An odd side gives the window a centre pixel: 3 and 31 pass, 1 and 30 do not.
	LOBJ_CHECK(size >= 3 && size % 2 == 1);
	windowSize = size;
}

void CGaussSmoothingParams::SetSigma(double newSigma)
{
	checkPositive(newSigma);
	sigma = newSigma;
}

void CGaborFilteringParams::SetWavelength(double lambda)
{
	checkPositive(lambda);
	wavelength = lambda;
}

void CGaborFilteringParams::SetSigma(double newSigma)
{
	// This sigma also has a ceiling, which checkPositive does not test: 100 passes, 100.5 does
	// not.
	LOBJ_CHECK(std::isfinite(newSigma) && newSigma > 0 && newSigma <= 100);
	sigma = newSigma;
}

void CGaborFilteringParams::SetAspectRatio(double gamma)
{
	checkPositive(gamma);
	aspectRatio = gamma;
}

void CUnsharpMaskParams::SetSigma(double newSigma)
{
	checkPositive(newSigma);
	sigma = newSigma;
}

void CSigmaFilterParams::SetRadius(int newRadius)
{
	LOBJ_CHECK(newRadius >= 1 && newRadius <= 50);
	radius = newRadius;
}

void CSigmaFilterParams::SetSigma(double levels)
{
	checkPositive(levels);
	sigma = levels;
}

void CPerspectiveRemovalParams::SetCorner(int index, const CFPoint& point)
{
	// IsUsable depends on finite coordinates: a NaN cross product would slip past its near-zero
	// test and be counted as a turn of -1.
	LOBJ_CHECK(index >= 0 && index < 4 && std::isfinite(point.x) && std::isfinite(point.y));
	corners[index] = point;
}

CFPoint CPerspectiveRemovalParams::GetCorner(int index) const
{
	LOBJ_CHECK(index >= 0 && index < 4);
	return corners[index];
}

void CPerspectiveRemovalParams::SetInterpolation(int flag)
{
	LOBJ_CHECK(flag == 0 || flag == 1);
	interpolation = flag;
}

void CPerspectiveRemovalParams::SetOutputSize(const LObj::CSize& size)
{
	LOBJ_CHECK(size.cx >= 0 && size.cy >= 0);
	outputSize = size;
}

// Takes the cross product of each two successive sides, the indices wrapping past the last corner.
// Corners (0,0), (10,0), (10,5), (0,5) give 50 four times and are usable; in reverse order they
// give -50 four times and are usable too. For (0,0), (10,5), (10,0), (0,5), whose sides cross, the
// products run -50, -50, 50, and the third ends the loop with false.
bool CPerspectiveRemovalParams::IsUsable() const
{
	// Strictly convex: every turn has the same sign, none is straight.
	int sign = 0;
	for (int i = 0; i < 4; i++) {
		const CFPoint& a = corners[i];
		const CFPoint& b = corners[(i + 1) % 4];
		const CFPoint& c = corners[(i + 2) % 4];
		const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
		// A corner in line with its neighbours, or equal to one of them, gives a product near 0,
		// so four equal corners are refused on the first pass.
		if (std::abs(cross) < 1e-9) {
			return false;
		}
		const int turn = cross > 0 ? 1 : -1;
		// The sign is 0 until the first turn is known; that turn sets the direction the others
		// must follow.
		if (sign != 0 && turn != sign) {
			return false;
		}
		sign = turn;
	}
	return true;
}

void CProjectiveTransformationParams::SetMatrix(const double newMatrix[9])
{
	LOBJ_CHECK(newMatrix != nullptr);
	for (int i = 0; i < 9; i++) {
		LOBJ_CHECK(std::isfinite(newMatrix[i]));
		matrix[i] = newMatrix[i];
	}
}

// The whole matrix is copied, so the caller's array needs room for nine doubles.
void CProjectiveTransformationParams::GetMatrix(double result[9]) const
{
	std::copy(matrix.begin(), matrix.end(), result);
}

void CProjectiveTransformationParams::SetOutputSize(const LObj::CSize& size)
{
	LOBJ_CHECK(size.cx > 0 && size.cy > 0);
	outputSize = size;
}

void CProjectiveTransformationParams::SetFillColor(int red, int green, int blue)
{
	// The test has to precede the casts: uint8_t keeps a value modulo 256, so 256 would silently
	// become 0.
	LOBJ_CHECK(red >= 0 && red <= 255 && green >= 0 && green <= 255 && blue >= 0 && blue <= 255);
	fill = CRGBColor(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
}

void CFastMedianTransformerParams::SetSize(int newSize)
{
	LOBJ_CHECK(newSize >= 1 && newSize <= 255);
	// An even size is raised to the next odd one: 4 is stored as 5 and 254 as 255, which stays
	// within the checked limit. GetSize can therefore return one more than was set.
	size = newSize % 2 == 0 ? newSize + 1 : newSize;
}

void CScaleDownTwiceParams::SetBlackThreshold(int count)
{
	LOBJ_CHECK(count >= 1 && count <= 4);
	blackThreshold = count;
}

void CGarbageRemovalParams::SetMaxGarbageSize(int size)
{
	// -1 is the only value below 1 let through, and it is also the initial one; 0 is refused.
	LOBJ_CHECK(size == -1 || size >= 1);
	maxGarbageSize = size;
}

void CRLEStrokesExpansionParams::SetExpansionWidth(int width)
{
	LOBJ_CHECK(width >= 0 && width <= 10000);
	expansionWidth = width;
}

void CRLEStrokesFiltrationParams::SetMode(int newMode)
{
	LOBJ_CHECK(newMode == 0 || newMode == 1);
	mode = newMode;
}

void CRLEStrokesFiltrationParams::SetFilterSize(int size)
{
	LOBJ_CHECK(size >= 0);
	filterSize = size;
}

// Taking both limits in one call lets the new pair be tested together. With a setter for each,
// going from 50 and 150 to 200 and 300 would pass or fail depending on which came first. Equal
// limits are accepted.
void CCannyEdgeDetectionParams::SetThresholds(double newLow, double newHigh)
{
	LOBJ_CHECK(std::isfinite(newLow) && std::isfinite(newHigh) && newLow >= 0 && newHigh >= newLow);
	low = newLow;
	high = newHigh;
}

} // namespace Image::EngineServices
