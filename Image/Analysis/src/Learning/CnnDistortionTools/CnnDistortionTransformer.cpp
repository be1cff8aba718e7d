/*
 * Makes one randomly distorted gray copy of an image by passing it through a chain of optional and
 * random steps. TransformImage keeps the parameters and the size of the incoming image in mutable
 * members, which the private steps read, so these steps work only within such a call. Each step
 * takes the result of the one before. Every random choice comes from the one shared generator, so
 * adding, removing or reordering a draw changes all the outputs that follow.
 */
#include "CnnDistortionTransformer.h"

#include <BWImageHelper.h>
#include <ImageServicesFacades.h>
#include <RLEImage.h>
#include <RLELine.h>

#include <Image/ImageServices.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

// CDistoredImagesFeaturesProblem creates the transformer by this name.
LOBJ_REGISTER_CLASS(CCnnDistortionTransfromer, L"Image.Analysis.CnnDistortionImageTransformerClass");

LObj::CPtr<IImage>
CCnnDistortionTransfromer::TransformImage(const IImage* image, const LObj::IObject* newParams,
                                          ICompoundCoordinatesConverter* /*converter*/) const
{
	LOBJ_CHECK(image != nullptr && newParams != nullptr);
	const auto* typed = dynamic_cast<const CCnnDistortionTransfromerParams*>(newParams);
	LOBJ_CHECK(typed != nullptr);
	params = typed;
	// Taken before anything is cut: addPagePosition receives the trimmed content and needs the
	// full size for its canvas.
	sourceSize = LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());

	LObj::CPtr<const IImage> result = image;
	if (drawCoin()) {
		result = addPagePosition(RemoveWhiteMargins(result.Ptr()).Ptr());
	}
	if (drawCoin()) {
		result = cropRandomly(result.Ptr());
	}
	result = rotateRandomly(result.Ptr());
	// Gray conversion comes last, so the canvas and the rotation work in the format of the source.
	return changeBrightnessAndContrast(ConvertToGrayImage(result.Ptr(), nullptr).Ptr());
}

// The parameters and the source size are not stored, because each TransformImage call sets them
// anew.
void CCnnDistortionTransfromer::Serialize(LObj::CArchive& archive)
{
	random.Serialize(archive);
}

bool CCnnDistortionTransfromer::drawCoin() const
{
	return random.Uniform(0, 1) < decisionProbability;
}

CColorValue CCnnDistortionTransfromer::getRandomBWColor() const
{
	return drawCoin() ? CColorValue::White() : CColorValue::Black();
}

// The right and lower edges of the content's rectangle are exclusive.
LObj::CPtr<const IImage> CCnnDistortionTransfromer::RemoveWhiteMargins(const IImage* image) const
{
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	// Content is searched on the small copy and its edges are divided by this scale to return to
	// image pixels. For 1024 x 2048 the scale is 1/16 and the copy is 64 x 128.
	const double scale = 64.0 / std::min(width, height);
	const LObj::CPtr<IImage> small = StretchImage(image, scale, SM_Nearest, nullptr);
	const LObj::CPtr<IImage> closed =
	    ApplyMorphologicalFilter(small.Ptr(), MFT_Close, MFF_Square, 4, nullptr);
	const CRLEImage binarised = CBWImageHelper::FromImageToRLE(BinarizeFast(closed.Ptr(), nullptr).Ptr());
	const int rows = binarised.Height();
	int top = 0;
	int bottom = 0;
	int minStart = 0;
	int maxEnd = 0;
	RLELine::CalculateWhiteFields(binarised.Lines(), top, bottom, minStart, maxEnd, rows);
	// White rows at the top fill the whole height, so there is no content to cut to.
	if (top == rows) {
		return image;
	}
	// Edges are rounded outwards and limited to the image, so that rounding does not trim content.
	// At scale 1/16 a start of 5 becomes 80 and an end of 40 becomes 640; with 128 rows, 8 of them
	// white at the bottom, the lower edge is 120 * 16 = 1920.
	const int left = std::max(0, static_cast<int>(std::floor(minStart / scale)));
	const int upper = std::max(0, static_cast<int>(std::floor(top / scale)));
	const int right = std::min(static_cast<int>(std::ceil(maxEnd / scale)), width);
	const int lower = std::min(static_cast<int>(std::ceil((rows - bottom) / scale)), height);
	LOBJ_CHECK(left < width && upper < height && right >= 0 && lower >= 0);
	if (right <= left || lower <= upper) {
		return image;
	}
	return CutImage(image, LObj::CRect(left, upper, right, lower), nullptr);
}

LObj::CPtr<const IImage> CCnnDistortionTransfromer::addPagePosition(const IImage* content) const
{
	const LObj::CPtr<IImageServices> services =
	    FacadesDetail::CreateByName<IImageServices>(L"Image.ImageServices");
	const IImageInfo* info = content->GetImageInfo();
	// The canvas takes a single resolution, so both axes must agree.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const LObj::CPtr<IImage> canvas =
	    services->CreateCanvas(content->GetFormat(), sourceSize.cx, sourceSize.cy,
	                           info->GetHorizontalResolution(), getRandomBWColor());
	// Trimmed content is never larger than the source, so the range is not negative: content 600
	// wide on a canvas of 1000 gets x from 0 to 400.
	const int x = random.UniformInt(0, sourceSize.cx - info->GetWidth());
	const int y = random.UniformInt(0, sourceSize.cy - info->GetHeight());
	services->DrawImage(content, canvas.Ptr(), LObj::CPoint(x, y), 0);
	return canvas;
}

// Both sides shrink by the square root of the drawn share, which keeps the aspect ratio. For 1000
// x 500 and share 0.64 the crop is sqrt(500000 * 0.64 * 2) = 800 by sqrt(500000 * 0.64 / 2) = 400.
// As the share is at most 1, the crop fits and the ranges for x and y start at 0.
LObj::CPtr<const IImage> CCnnDistortionTransfromer::cropRandomly(const IImage* image) const
{
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const double share = random.Uniform(params->GetMinCropRate(), 1);
	const int area = width * height;
	const double aspect = static_cast<double>(width) / height;
	const int cropWidth = static_cast<int>(std::lround(std::sqrt(area * share * aspect)));
	const int x = random.UniformInt(0, width - cropWidth);
	const int cropHeight = static_cast<int>(std::lround(std::sqrt(area * share / aspect)));
	const int y = random.UniformInt(0, height - cropHeight);
	return CutImage(image, LObj::CRect(x, y, x + cropWidth, y + cropHeight), nullptr);
}

// Both ends of the draw leave the image unturned: with a grid of 4 the steps are 0 to 4, so no
// turn has 2 chances in 5 and each of 90, 180 and 270 degrees has 1 in 5.
LObj::CPtr<const IImage> CCnnDistortionTransfromer::rotateRandomly(const IImage* image) const
{
	const int steps = params->GetAngleGridSize();
	if (steps == 0) {
		return image;
	}
	// Step `steps` is a full turn, as step 0: the image as it is.
	const int step = random.UniformInt(0, steps);
	const LObj::rational angle = LObj::rational::FromDouble(step * 360.0 / steps);
	// Drawn before the early return, so an unturned image uses up as many random numbers as a
	// turned one.
	const CColorValue fill = getRandomBWColor();
	if (step % steps == 0) {
		return image;
	}
	return RotateImage(image, angle, fill, nullptr);
}

LObj::CPtr<IImage> CCnnDistortionTransfromer::changeBrightnessAndContrast(const IImage* image) const
{
	const LObj::CPtr<IBrightnessContrastCorrectionParams> correction =
	    FacadesDetail::CreateByName<IBrightnessContrastCorrectionParams>(
	        L"Image.BrightnessContrastCorrectionParams");
	// The cast drops the fraction towards zero, so the range stays symmetric: 0.2 gives -20 to 20.
	// The five settings below are drawn independently from it.
	const int low = static_cast<int>(-100 * params->GetDistortionQuantile());
	const int high = static_cast<int>(100 * params->GetDistortionQuantile());
	correction->SetBrightness(random.UniformInt(low, high));
	correction->SetContrast(random.UniformInt(low, high));
	correction->SetRedShift(random.UniformInt(low, high));
	correction->SetGreenShift(random.UniformInt(low, high));
	correction->SetBlueShift(random.UniformInt(low, high));
	return CorrectBrightnessContrast(image, correction.Ptr(), nullptr);
}

} // namespace Image
