/*
 * Turns images of arbitrary size into fixed-size network inputs along two routes. The main route
 * scales an image to fit a box, then turns and pads it as its parameters ask. The crop route
 * scales until the window fits, optionally turns, and cuts the window out. Each pre-processor
 * needs SetParams before Preprocess and keeps a reference to the parameter object it was given.
 * The free functions at the end assemble both routes with the default parameters.
 */
#include "TypeClassifierPreprocessor.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Image::ImageType {

LOBJ_REGISTER_CLASS(CMainBranchImagePreprocessor, L"Image.Analysis.TypeClassifier.ResizePreprocessor");
LOBJ_REGISTER_CLASS(CBeforeCropPreprocessor, L"Image.Analysis.TypeClassifier.BeforeCropPreprocessor");
LOBJ_REGISTER_CLASS(CCropImagePreprocessor, L"Image.Analysis.TypeClassifier.CropPreprocessor");

namespace {

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

// A quarter turn clockwise, the uncovered corners (there are none) in black.
LObj::CPtr<IImage> turned(const IImage* image)
{
	return RotateImage(image, LObj::rational(90, 1), CColorValue(0xFF000000, 0, 0), nullptr);
}

// The parameter object as its class; anything else leaves the pre-processor without parameters.
template <class TParams> LObj::CPtr<const TParams> paramsOf(const LObj::IObject* params)
{
	const TParams* typed = dynamic_cast<const TParams*>(params);
	LOBJ_CHECK(typed != nullptr);
	return typed;
}

} // namespace

CMainBranchImagePreprocessor::CMainBranchImagePreprocessor() : imageServices(CreateImageServices()) {}

void CMainBranchImagePreprocessor::SetParams(const LObj::IObject* newParams)
{
	params = nullptr;
	params = paramsOf<CResizeParams>(newParams);
}

// Shorter sides are compared with shorter and longer with longer, so the result fits the box after
// a turn if not before. For the 216 x 384 box, 2000 x 1000 gives min(216 / 1000, 384 / 2000) =
// 0.192, hence 384 x 192, which Preprocess then turns to 192 x 384.
LObj::CSize CMainBranchImagePreprocessor::calculateNewSize(const LObj::CSize& size) const
{
	if (!params->KeepAspectRatio) {
		return {params->Width, params->Height};
	}
	const int longer = std::max(size.cx, size.cy);
	const int shorter = std::min(size.cx, size.cy);
	LOBJ_CHECK(longer > 0 && shorter > 0);
	const double scale = std::min(static_cast<double>(std::min(params->Width, params->Height)) / shorter,
	                              static_cast<double>(std::max(params->Width, params->Height)) / longer);
	return {static_cast<int>(std::lround(size.cx * scale)), static_cast<int>(std::lround(size.cy * scale))};
}

LObj::CPtr<const IImage> CMainBranchImagePreprocessor::Preprocess(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(params != nullptr);
	const LObj::CSize size = sizeOf(image);
	// An image of the exact box size is returned untouched, so a black-and-white one stays
	// black-and-white on this path.
	if (size.cx == params->Width && size.cy == params->Height) {
		return image;
	}
	const LObj::CSize newSize = calculateNewSize(size);
	const IImageInfo* info = image->GetImageInfo();
	// The resolution shrinks with the pixels, which keeps the physical size: 300 at 1000 pixels
	// wide becomes 300 * 192 / 1000 = 57 at 192. The product is taken in 64 bits so that it cannot
	// overflow an int.
	const int horizontalResolution =
	    static_cast<int>(int64_t{info->GetHorizontalResolution()} * newSize.cx / size.cx);
	const int verticalResolution =
	    static_cast<int>(int64_t{info->GetVerticalResolution()} * newSize.cy / size.cy);

	LObj::CPtr<const IImage> source = image;
	// padToBox accepts gray and colour images only, so black-and-white has to be converted before
	// it gets there.
	if (image->GetFormat() == IF_BlackAndWhite) {
		source = ConvertToGrayImage(image, nullptr);
	}
	LObj::CPtr<const IImage> result =
	    StretchImage(source.Ptr(), newSize, horizontalResolution, verticalResolution, SM_Default, nullptr);
	// Turning comes after scaling, since calculateNewSize ignores orientation, and before padding,
	// which needs the final sides. A square image or a square box causes no turn.
	if (params->AlignOrientation && ((size.cy < size.cx && params->Width < params->Height) ||
	                                 (size.cx < size.cy && params->Height < params->Width))) {
		result = turned(result.Ptr());
	}
	const LObj::CSize resultSize = sizeOf(result.Ptr());
	if (params->PadToSize && (resultSize.cx != params->Width || resultSize.cy != params->Height)) {
		// The canvas takes one resolution, the rounded mean of the two. The mean is the same
		// whether or not the turn swapped the axes.
		result = padToBox(result.Ptr(), (horizontalResolution + verticalResolution + 1) / 2);
	}
	return result;
}

LObj::CPtr<const IImage> CMainBranchImagePreprocessor::padToBox(const IImage* image, int resolution) const
{
	LObj::CPtr<IImage> uniform;
	switch (image->GetFormat()) {
	case IF_Gray:
		uniform = imageServices->CreateFilledGrayImage(params->Width, params->Height, resolution, 255);
		break;
	case IF_Color:
		uniform = imageServices->CreateCanvas(IF_Color, params->Width, params->Height, resolution,
		                                      CColorValue::Black());
		break;
	default:
		LOBJ_CHECK(!"a gray or colour image");
	}
	const LObj::CPtr<IImage> canvas = imageServices->CreateImage(uniform.Ptr(), 4);
	const LObj::CSize size = sizeOf(image);
	// Half the spare space goes before the image: a width of 192 in 216 starts at 12. Without
	// AlignOrientation a side can exceed the box; the offset is then held at 0 instead of going
	// negative.
	const LObj::CPoint at(std::max(0, static_cast<int>(std::lround((params->Width - size.cx) / 2.0))),
	                      std::max(0, static_cast<int>(std::lround((params->Height - size.cy) / 2.0))));
	imageServices->DrawImage(image, canvas.Ptr(), at, 0);
	return canvas;
}

void CBeforeCropPreprocessor::SetParams(const LObj::IObject* newParams)
{
	params = nullptr;
	params = paramsOf<CCropParams>(newParams);
}

LObj::CPtr<const IImage> CBeforeCropPreprocessor::Preprocess(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(params != nullptr);
	const LObj::CSize size = sizeOf(image);
	const int longer = std::max(size.cx, size.cy);
	const int shorter = std::min(size.cx, size.cy);
	LOBJ_CHECK(longer >= 1 && shorter >= 1);
	// The larger of the two ratios meets both demands, and it may also shrink. For a 224 window
	// and 1024, 1000 x 2000 gives max(0.224, 0.512), hence 512 x 1024. Using the window's larger
	// side keeps the fit valid after a turn. An unset MinLongSide of -1 gives a negative ratio and
	// so has no effect.
	const double scale = std::max(static_cast<double>(std::max(params->Width, params->Height)) / shorter,
	                              static_cast<double>(params->MinLongSide) / longer);
	LObj::CPtr<const IImage> result = StretchImage(image, scale, SM_Default, nullptr);
	if (params->Rotate) {
		result = turned(result.Ptr());
	}
	return result;
}

void CCropImagePreprocessor::SetParams(const LObj::IObject* newParams)
{
	params = nullptr;
	params = paramsOf<CCropParams>(newParams);
}

// The differences are the room left beside the window: 512 x 1024 with a 224 window leaves 288 and
// 800, so the centre position starts at 144, 400. The image must be at least as large as the
// window, or the offsets turn negative.
LObj::CPoint CCropImagePreprocessor::calculateCropOffset(const LObj::CSize& size) const
{
	const int dx = size.cx - params->Width;
	const int dy = size.cy - params->Height;
	switch (params->Position) {
	case CCropParams::P_TopLeft:
		return {0, 0};
	case CCropParams::P_TopRight:
		return {dx, 0};
	case CCropParams::P_BottomRight:
		return {dx, dy};
	case CCropParams::P_BottomLeft:
		return {0, dy};
	case CCropParams::P_Centre:
		return {dx / 2, dy / 2};
	default:
		LOBJ_CHECK(!"a valid crop position");
		return {0, 0};
	}
}

LObj::CPtr<const IImage> CCropImagePreprocessor::Preprocess(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(params != nullptr);
	const LObj::CPoint at = calculateCropOffset(sizeOf(image));
	return CutImage(image, LObj::CRect(at.x, at.y, at.x + params->Width, at.y + params->Height), nullptr);
}

// Makes a new object on each call, so a caller may change its copy. The content classifier's
// smallest accepted side and the mobile classifier's input check are derived from these numbers
// and move with them.
LObj::CPtr<CResizeParams> CreateDefaultResizeParams()
{
	LObj::CPtr<CResizeParams> params = new CResizeParams;
	params->Width = 216;
	params->Height = 384;
	params->KeepAspectRatio = true;
	params->PadToSize = true;
	params->AlignOrientation = true;
	return params;
}

// Position keeps its invalid initial value, so a caller must set it before cropping.
LObj::CPtr<CCropParams> CreateDefaultCropParams()
{
	LObj::CPtr<CCropParams> params = new CCropParams;
	params->Width = 224;
	params->Height = 224;
	params->MinLongSide = 1024;
	return params;
}

LObj::CPtr<const IImage> PreprocessImageForMainBranch(const IImage* image)
{
	CMainBranchImagePreprocessor preprocessor;
	preprocessor.SetParams(CreateDefaultResizeParams().Ptr());
	return preprocessor.Preprocess(image);
}

LObj::CPtr<const IImage> PreprocessImageForCropBranchMobile(const IImage* image, bool rotate)
{
	// One parameter object serves both steps: the enlarger reads Rotate and MinLongSide, the
	// cropper reads Position, and both read the window.
	const LObj::CPtr<CCropParams> params = CreateDefaultCropParams();
	params->Position = CCropParams::P_Centre;
	params->Rotate = rotate;
	CBeforeCropPreprocessor enlarger;
	enlarger.SetParams(params.Ptr());
	CCropImagePreprocessor cropper;
	cropper.SetParams(params.Ptr());
	return cropper.Preprocess(enlarger.Preprocess(image).Ptr());
}

} // namespace Image::ImageType
