/*
 * Helpers that carry a source image's resolutions over to new images, move pixels between images
 * and OpenCV matrices, and record geometry steps in a coordinates converter. Matrices arrive in
 * pixel-corner coordinates and are shifted to pixel centres for OpenCV.
 */
#include "Transformer.h"

#include <opencv2/imgproc.hpp>

namespace Image::EngineServices {

LObj::CPtr<IImage> NewImageLike(const IImage* source, TImageFormat format, const LObj::CSize& size,
                                cv::Mat& view)
{
	const IImageInfo* info = source->GetImageInfo();
	LObj::CPtr<CImageBase> image = CreateImageWithView(
	    format, size.cx, size.cy, info->GetHorizontalResolution(), info->GetVerticalResolution(), view);
	return LObj::CPtr<IImage>(image.Ptr());
}

LObj::CPtr<IImage> ImageFromMat(const cv::Mat& mat, TImageFormat format, const IImage* source)
{
	const IImageInfo* info = source->GetImageInfo();
	if (format == IF_BlackAndWhite) {
		cv::Mat black;
		// The comparison sets the mask to 255 where a pixel is to be black: 127 becomes black, 128
		// white.
		cv::compare(mat, 128, black, cv::CMP_LT);
		return MaskToBWImage(black, info->GetHorizontalResolution(), info->GetVerticalResolution());
	}
	// MatToImage is not told the format, so a mat whose type disagrees with it is stopped here.
	LOBJ_CHECK((format == IF_Gray && mat.type() == CV_8UC1) || (format == IF_Color && mat.type() == CV_8UC3));
	return MatToImage(mat, info->GetHorizontalResolution(), info->GetVerticalResolution());
}

cv::Mat PixelsOf(const IImage* image)
{
	return ImageToMat(image);
}

void AppendIdentity(ICompoundCoordinatesConverter* converter, const LObj::CSize& size)
{
	AppendStep(converter, CreateShift(size, size, LObj::CPoint()));
}

void AppendMatrix(ICompoundCoordinatesConverter* converter, const LObj::CSize& from, const LObj::CSize& to,
                  const std::array<double, 9>& matrix)
{
	// With a null converter no step is built.
	if (converter != nullptr) {
		converter->Append(
		    LObj::CPtr<ICoordinatesConverter>(new CMatrixConverter(from, to, matrix.data())).Ptr());
	}
}

cv::Mat ToCentreMatrix(const std::array<double, 9>& matrix)
{
	// This header shares the caller's array without copying; the cast only satisfies the
	// constructor, and the array is just read.
	const cv::Mat h(3, 3, CV_64F, const_cast<double*>(matrix.data()));
	const cv::Mat toCorners = (cv::Mat_<double>(3, 3) << 1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
	const cv::Mat toCentres = (cv::Mat_<double>(3, 3) << 1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
	// Applied right to left: centre to corner, the matrix, back to centre. For a doubling, pixel 0
	// goes to 0.5, then 1, then 0.5.
	return toCentres * h * toCorners;
}

cv::Scalar FillScalar(const CColorValue& color, TImageFormat format)
{
	switch (format) {
	case IF_BlackAndWhite:
		return cv::Scalar(color.IsBlack() ? 0 : 255);
	case IF_Gray:
		return cv::Scalar(color.Gray());
	case IF_Color: {
		const CRGBColor rgb = color.Rgb();
		return cv::Scalar(rgb.Blue, rgb.Green, rgb.Red);
	}
	}
	return {};
}

} // namespace Image::EngineServices
