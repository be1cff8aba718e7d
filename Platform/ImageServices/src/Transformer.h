#pragma once
// What the transformers share: the transformer class made of one function, parameter lookup with
// defaults, new images of a source's shape and the converter steps.

#include "Converters.h"
#include "CvBridge.h"

#include <Image/ImageTransformer.h>
#include <LObj/Registry.h>

#include <array>

namespace Image::EngineServices {

using TTransformFunction = LObj::CPtr<IImage> (*)(const IImage*, const LObj::IObject*,
                                                  ICompoundCoordinatesConverter*);

template <TTransformFunction Function> class CFunctionTransformer : public IImageTransformer
{
public:
	LObj::CPtr<IImage> TransformImage(const IImage* image, const LObj::IObject* params,
	                                  ICompoundCoordinatesConverter* converter) const override
	{
		LOBJ_CHECK(image != nullptr);
		return Function(image, params, converter);
	}
};

#define IMAGE_REGISTER_TRANSFORMER(function, name)                                                           \
	LOBJ_REGISTER_CLASS(::Image::EngineServices::CFunctionTransformer<&function>, name)

// The caller's parameters as the interface, or a fresh object with the defaults for null; an object
// of another class is the internal error.
template <class TInterface, class TDefault>
LObj::CPtr<const TInterface> ParamsOrDefaults(const LObj::IObject* params)
{
	if (params == nullptr) {
		return LObj::CPtr<const TInterface>(new TDefault);
	}
	const auto* typed = dynamic_cast<const TInterface*>(params);
	LOBJ_CHECK(typed != nullptr);
	return LObj::CPtr<const TInterface>(typed);
}

// A transformer that takes no parameters accepts only null.
inline void CheckNoParams(const LObj::IObject* params)
{
	LOBJ_CHECK(params == nullptr);
}

inline LObj::CSize SizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// A new gray or colour image of the size with the source's resolutions; `view` shares its pixels.
LObj::CPtr<IImage> NewImageLike(const IImage* source, TImageFormat format, const LObj::CSize& size,
                                cv::Mat& view);
// The mat as an image of the format with the source's resolutions (black-and-white: pixels below
// 128 black).
LObj::CPtr<IImage> ImageFromMat(const cv::Mat& mat, TImageFormat format, const IImage* source);
// The image in the format's matrix form: gray or black-and-white as CV_8UC1, colour CV_8UC3.
cv::Mat PixelsOf(const IImage* image);

// An unchanged geometry: the identity step.
void AppendIdentity(ICompoundCoordinatesConverter* converter, const LObj::CSize& size);
// A step given by a matrix in pixel-corner coordinates (pixel (x, y) covers [x, x + 1) x [y, y + 1)).
void AppendMatrix(ICompoundCoordinatesConverter* converter, const LObj::CSize& from, const LObj::CSize& to,
                  const std::array<double, 9>& matrix);
// The matrix as OpenCV's warps take it (pixel centres at integer positions), CV_64F 3 x 3.
cv::Mat ToCentreMatrix(const std::array<double, 9>& matrix);

// The image warped by the matrix (pixel-corner coordinates) onto a new image of the size, in the
// source's format (black-and-white by nearest neighbour); appends the matrix step.
LObj::CPtr<IImage> WarpImage(const IImage* image, const std::array<double, 9>& matrix, const LObj::CSize& to,
                             int interpolation, int border, const cv::Scalar& fill,
                             ICompoundCoordinatesConverter* converter);

// The fill value of a colour for an image of the format (gray: 255 - ink level, black-and-white:
// 0 black or 255 white, colour: BGR).
cv::Scalar FillScalar(const CColorValue& color, TImageFormat format);

} // namespace Image::EngineServices
