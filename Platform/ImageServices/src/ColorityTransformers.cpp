// Conversions between the three pixel formats.

#include "Params.h"
#include "Transformer.h"

#include <opencv2/imgproc.hpp>

namespace Image::EngineServices {

namespace {

// Gray by luminance (0.299 R + 0.587 G + 0.114 B); black-and-white gives 0 and 255.
LObj::CPtr<IImage> toGray(const IImage* image, const LObj::IObject* params,
                          ICompoundCoordinatesConverter* converter)
{
	ParamsOrDefaults<IColorityConversionParams, CColorityConversionParams>(params);
	cv::Mat view;
	LObj::CPtr<IImage> result = NewImageLike(image, IF_Gray, SizeOf(image), view);
	const cv::Mat source = PixelsOf(image);
	if (source.channels() == 3) {
		cv::cvtColor(source, view, cv::COLOR_BGR2GRAY);
	} else {
		source.copyTo(view);
	}
	AppendIdentity(converter, SizeOf(image));
	return result;
}

// Gray levels above the threshold become black (colour is taken by its luminance first).
LObj::CPtr<IImage> toBlackAndWhite(const IImage* image, const LObj::IObject* params,
                                   ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IColorityConversionParams, CColorityConversionParams>(params);
	const cv::Mat gray = ImageToGrayMat(image);
	const IImageInfo* info = image->GetImageInfo();
	AppendIdentity(converter, SizeOf(image));
	return MaskToBWImage(gray, info->GetHorizontalResolution(), info->GetVerticalResolution(),
	                     settings->GetBinarizationThreshold());
}

// Colour: gray gives R = G = B, black-and-white black and white.
LObj::CPtr<IImage> toColor(const IImage* image, const LObj::IObject* params,
                           ICompoundCoordinatesConverter* converter)
{
	CheckNoParams(params);
	cv::Mat view;
	LObj::CPtr<IImage> result = NewImageLike(image, IF_Color, SizeOf(image), view);
	const cv::Mat source = PixelsOf(image);
	if (source.channels() == 1) {
		cv::cvtColor(source, view, cv::COLOR_GRAY2BGR);
	} else {
		source.copyTo(view);
	}
	AppendIdentity(converter, SizeOf(image));
	return result;
}

} // namespace

IMAGE_REGISTER_TRANSFORMER(toGray, L"Image.ColorityConversionToGrayTransformer");
IMAGE_REGISTER_TRANSFORMER(toBlackAndWhite, L"Image.ColorityConversionToRLETransformer");
IMAGE_REGISTER_TRANSFORMER(toColor, L"Image.ColorityConversionToRGBTransformer");

} // namespace Image::EngineServices
