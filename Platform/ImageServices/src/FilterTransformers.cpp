// Transformers that change pixel values in place: smoothing and other filters, morphology,
// brightness, inversion, binarisation and edges. None moves a pixel: each appends the identity.

#include "GaborFilter.h"
#include "Params.h"
#include "Region.h"
#include "Transformer.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/fast_hough_transform.hpp>

#include <algorithm>
#include <cmath>

namespace Image::EngineServices {

namespace {

// The result of a pixel-wise filter: the same format for gray and colour, gray for
// black-and-white input.
LObj::CPtr<IImage> filtered(const IImage* image, const cv::Mat& pixels,
                            ICompoundCoordinatesConverter* converter)
{
	AppendIdentity(converter, SizeOf(image));
	return ImageFromMat(pixels, pixels.channels() == 3 ? IF_Color : IF_Gray, image);
}

LObj::CPtr<IImage> gaussSmoothing(const IImage* image, const LObj::IObject* params,
                                  ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IGaussSmoothingParams, CGaussSmoothingParams>(params);
	cv::Mat smoothed;
	cv::GaussianBlur(PixelsOf(image), smoothed, cv::Size(), settings->GetSigma(), settings->GetSigma(),
	                 cv::BORDER_REPLICATE);
	return filtered(image, smoothed, converter);
}

LObj::CPtr<IImage> fastMedian(const IImage* image, const LObj::IObject* params,
                              ICompoundCoordinatesConverter* converter)
{
	const auto settings =
	    ParamsOrDefaults<IFastMedianTransformerParams, CFastMedianTransformerParams>(params);
	cv::Mat result;
	cv::medianBlur(PixelsOf(image), result, settings->GetSize());
	AppendIdentity(converter, SizeOf(image));
	return ImageFromMat(result, image->GetFormat(), image);
}

int morphologyOperation(int type)
{
	static const int operations[] = {cv::MORPH_ERODE, cv::MORPH_DILATE, cv::MORPH_OPEN, cv::MORPH_CLOSE};
	return operations[type];
}

// On the ink: black-and-white black pixels, gray 255 - level; dilation grows the ink.
LObj::CPtr<IImage> morphologicalFilter(const IImage* image, const LObj::IObject* params,
                                       ICompoundCoordinatesConverter* converter)
{
	const IMorphologicalFilteringParams* settings = nullptr;
	CMorphologicalFilteringParams defaults;
	if (params == nullptr) {
		settings = &defaults;
	} else {
		settings = dynamic_cast<const IMorphologicalFilteringParams*>(params);
		LOBJ_CHECK(settings != nullptr);
	}
	const int shapes[] = {cv::MORPH_CROSS, cv::MORPH_ELLIPSE, cv::MORPH_RECT, cv::MORPH_RECT};
	const cv::Mat element = cv::getStructuringElement(shapes[settings->GetForm()],
	                                                  cv::Size(settings->GetSize(), settings->GetSize()));
	cv::Mat ink = 255 - PixelsOf(image);
	cv::morphologyEx(ink, ink, morphologyOperation(settings->GetFilterType()), element);
	AppendIdentity(converter, SizeOf(image));
	return ImageFromMat(255 - ink, image->GetFormat(), image);
}

// On the gray levels themselves (dilation grows bright).
LObj::CPtr<IImage> grayMorphology(const IImage* image, const LObj::IObject* params,
                                  ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IGrayMorphologyParams, CGrayMorphologyParams>(params);
	const int side = 2 * settings->GetRadius() + 1;
	cv::Mat result;
	cv::morphologyEx(PixelsOf(image), result, morphologyOperation(settings->GetOperation()),
	                 cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)), cv::Point(-1, -1),
	                 1 + settings->GetRepetitions());
	AppendIdentity(converter, SizeOf(image));
	return ImageFromMat(result, image->GetFormat(), image);
}

LObj::CPtr<IImage> brightnessEqualization(const IImage* image, const LObj::IObject* params,
                                          ICompoundCoordinatesConverter* converter)
{
	const auto settings =
	    ParamsOrDefaults<IBrightnessEqualizationParams, CBrightnessEqualizationParams>(params);
	cv::Mat pixels = PixelsOf(image).clone();
	switch (settings->GetEqualizationType()) {
	case BET_None:
		break;
	case BET_Reserved:
	case BET_LevelStretch: {
		double low = 0;
		double high = 0;
		cv::minMaxLoc(pixels.reshape(1), &low, &high);
		if (high > low) {
			pixels.convertTo(pixels, CV_8U, 255 / (high - low), -low * 255 / (high - low));
		}
		break;
	}
	case BET_HistogramEqualization:
		if (pixels.channels() == 1) {
			cv::equalizeHist(pixels, pixels);
		} else {
			cv::Mat luma;
			cv::cvtColor(pixels, luma, cv::COLOR_BGR2YCrCb);
			cv::Mat channels[3];
			cv::split(luma, channels);
			cv::equalizeHist(channels[0], channels[0]);
			cv::merge(channels, 3, luma);
			cv::cvtColor(luma, pixels, cv::COLOR_YCrCb2BGR);
		}
		break;
	}
	return filtered(image, pixels, converter);
}

// v' = (v - 128)(1 + contrast / 100) + 128 + 2.55 (brightness + channel shift).
LObj::CPtr<IImage> brightnessContrast(const IImage* image, const LObj::IObject* params,
                                      ICompoundCoordinatesConverter* converter)
{
	const auto settings =
	    ParamsOrDefaults<IBrightnessContrastCorrectionParams, CBrightnessContrastCorrectionParams>(params);
	const double gain = 1 + settings->GetContrast() / 100.0;
	auto table = [&](int shift) {
		cv::Mat lut(1, 256, CV_8U);
		for (int v = 0; v < 256; v++) {
			lut.at<uint8_t>(v) = cv::saturate_cast<uint8_t>((v - 128) * gain + 128 +
			                                                2.55 * (settings->GetBrightness() + shift));
		}
		return lut;
	};
	const cv::Mat pixels = PixelsOf(image);
	cv::Mat result;
	if (pixels.channels() == 1) {
		cv::LUT(pixels, table(0), result);
	} else {
		cv::Mat lut;
		cv::merge(std::vector<cv::Mat>{table(settings->GetBlueShift()), table(settings->GetGreenShift()),
		                               table(settings->GetRedShift())},
		          lut);
		cv::LUT(pixels, lut, result);
	}
	return filtered(image, result, converter);
}

// 255 - v inside the area (the whole image when it is null); black and white swap.
LObj::CPtr<IImage> inversion(const IImage* image, const LObj::IObject* params,
                             ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IInversionParams, CInversionParams>(params);
	const cv::Mat pixels = PixelsOf(image);
	cv::Mat result = 255 - pixels;
	if (const IRegion* area = settings->GetArea()) {
		cv::Mat mask = cv::Mat::zeros(pixels.size(), CV_8UC1);
		for (int y = 0; y < pixels.rows; y++) {
			for (const CRleStroke* run = area->GetLine(y); !run->IsSentinel(); run++) {
				const int start = std::clamp<int>(run->Start, 0, pixels.cols);
				const int end = std::clamp<int>(run->End, 0, pixels.cols);
				mask.row(y).colRange(start, end).setTo(255);
			}
		}
		cv::Mat kept = pixels.clone();
		result.copyTo(kept, mask);
		result = kept;
	}
	AppendIdentity(converter, SizeOf(image));
	return ImageFromMat(result, image->GetFormat(), image);
}

// The Gabor response magnitude of the gray image divided by the kernel's absolute sum, saturated: a
// fixed scale (255 for the strongest response an 8-bit image can give), so that responses of one
// filter compare across images and the filters of a bank compare with each other.
LObj::CPtr<IImage> gabor(const IImage* image, const LObj::IObject* params,
                         ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IGaborFilteringParams, CGaborFilteringParams>(params);
	const CGaborKernelSettings kernel{settings->GetSigma(), settings->GetWavelength(),
	                                  settings->GetOrientation(), settings->GetAspectRatio()};
	return filtered(image, GaborMagnitude(ImageToGrayMat(image), kernel), converter);
}

// The Sobel gradient magnitude of the gray image divided by 4 (255 for a full step edge), saturated.
LObj::CPtr<IImage> gradientMagnitude(const IImage* image, const LObj::IObject* params,
                                     ICompoundCoordinatesConverter* converter)
{
	CheckNoParams(params);
	const cv::Mat gray = ImageToGrayMat(image);
	cv::Mat dx;
	cv::Mat dy;
	cv::Sobel(gray, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
	cv::Sobel(gray, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
	cv::Mat magnitude;
	cv::magnitude(dx, dy, magnitude);
	cv::Mat result;
	magnitude.convertTo(result, CV_8U, 0.25);
	return filtered(image, result, converter);
}

LObj::CPtr<IImage> unsharpMask(const IImage* image, const LObj::IObject* params,
                               ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IUnsharpMaskParams, CUnsharpMaskParams>(params);
	cv::Mat pixels;
	PixelsOf(image).convertTo(pixels, CV_32F);
	cv::Mat blurred;
	cv::GaussianBlur(pixels, blurred, cv::Size(), settings->GetSigma(), settings->GetSigma(),
	                 cv::BORDER_REPLICATE);
	const cv::Mat difference = pixels - blurred;
	cv::Mat sharpened = pixels + settings->GetAmount() * difference;
	cv::Mat small = cv::abs(difference) <= settings->GetThreshold();
	pixels.copyTo(sharpened, small);
	cv::Mat result;
	sharpened.convertTo(result, CV_8U);
	return filtered(image, result, converter);
}

// Each pixel becomes the mean of the window's pixels within 2 sigma of its level (per channel).
LObj::CPtr<IImage> sigmaFilter(const IImage* image, const LObj::IObject* params,
                               ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<ISigmaFilterParams, CSigmaFilterParams>(params);
	const cv::Mat pixels = PixelsOf(image);
	const int radius = settings->GetRadius();
	const double range = 2 * settings->GetSigma();
	cv::Mat padded;
	cv::copyMakeBorder(pixels, padded, radius, radius, radius, radius, cv::BORDER_REPLICATE);
	cv::Mat result(pixels.size(), pixels.type());
	const int channels = pixels.channels();
	for (int y = 0; y < pixels.rows; y++) {
		uint8_t* out = result.ptr(y);
		for (int x = 0; x < pixels.cols; x++) {
			for (int c = 0; c < channels; c++) {
				const int centre = padded.ptr(y + radius)[(x + radius) * channels + c];
				int sum = 0;
				int count = 0;
				for (int j = 0; j <= 2 * radius; j++) {
					const uint8_t* row = padded.ptr(y + j);
					for (int i = 0; i <= 2 * radius; i++) {
						const int v = row[(x + i) * channels + c];
						if (std::abs(v - centre) <= range) {
							sum += v;
							count++;
						}
					}
				}
				out[x * channels + c] = static_cast<uint8_t>((sum + count / 2) / count);
			}
		}
	}
	return filtered(image, result, converter);
}

// The fast Hough transform of a gray image w wide and h high, on OpenCV's dyadic lines: pixel
// (x, r) of the w x (2h - 1) result is the mean level along the line from (x, 0) down to
// (x + r - (h - 1), h - 1), taken over h pixels (those outside the image count as 0). Rows thus
// run from the steepest shift to the left to the steepest to the right, lines up to 45 degrees from
// vertical. The result is Hough space, whose points are no image points: nothing is appended to
// the converter.
LObj::CPtr<IImage> fastHough(const IImage* image, const LObj::IObject* params, ICompoundCoordinatesConverter*)
{
	CheckNoParams(params);
	const cv::Mat gray = ImageToGrayMat(image);
	cv::Mat hough;
	cv::ximgproc::FastHoughTransform(gray, hough, CV_8U, cv::ximgproc::ARO_315_45, cv::ximgproc::FHT_AVE,
	                                 cv::ximgproc::HDO_RAW);
	// OpenCV's rows count the shift from the right and its columns go on past the image.
	cv::Mat lines;
	cv::flip(hough.colRange(0, gray.cols), lines, 0);
	return ImageFromMat(lines, IF_Gray, image);
}

// Local thresholds of a gray image: the mean of a 31 x 31 window minus 10; levels at or below it
// are ink.
cv::Mat fastThresholds(const cv::Mat& gray)
{
	cv::Mat mean;
	cv::blur(gray, mean, cv::Size(31, 31), cv::Point(-1, -1), cv::BORDER_REPLICATE);
	cv::Mat thresholds;
	cv::subtract(mean, cv::Scalar(10), thresholds);
	return thresholds;
}

LObj::CPtr<IImage> binarizeInk(const IImage* image, const cv::Mat& ink,
                               ICompoundCoordinatesConverter* converter)
{
	AppendIdentity(converter, SizeOf(image));
	const IImageInfo* info = image->GetImageInfo();
	return MaskToBWImage(ink, info->GetHorizontalResolution(), info->GetVerticalResolution());
}

LObj::CPtr<IImage> fastBinarize(const IImage* image, const LObj::IObject* params,
                                ICompoundCoordinatesConverter* converter)
{
	CheckNoParams(params);
	const cv::Mat gray = ImageToGrayMat(image);
	return binarizeInk(image, gray <= fastThresholds(gray), converter);
}

double otsuThreshold(const cv::Mat& gray)
{
	cv::Mat ignored;
	return cv::threshold(gray, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

// Sauvola: ink where the level is at most m (1 + k (s / 128 - 1)) over the window. A flat window (s
// under 12 levels) tells nothing by itself: Sauvola would turn the inside of every dark area larger
// than the window white, blurred text included. Such a window is ink when its mean lies at or below
// the page's Otsu threshold and 8 levels below the brightest window mean, so that paper noise and
// blank pages stay white.
cv::Mat sauvolaInk(const cv::Mat& gray, const IBinarizationParams& settings)
{
	constexpr double flatDeviation = 12;
	constexpr double paperMargin = 8;
	cv::Mat levels;
	gray.convertTo(levels, CV_32F);
	const cv::Size window(settings.GetWindowSize(), settings.GetWindowSize());
	cv::Mat mean;
	cv::Mat meanOfSquares;
	cv::blur(levels, mean, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
	cv::blur(levels.mul(levels), meanOfSquares, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
	cv::Mat deviation;
	cv::sqrt(cv::max(meanOfSquares - mean.mul(mean), 0), deviation);
	cv::Mat ink = levels <= mean.mul(1 + settings.GetK() * (deviation / 128 - 1));
	double paper = 0;
	cv::minMaxLoc(mean, nullptr, &paper);
	const double flatInkLevel = std::min(otsuThreshold(gray), paper - paperMargin);
	const cv::Mat flat = deviation < flatDeviation;
	ink.setTo(0, flat);
	ink.setTo(255, flat & (mean <= flatInkLevel));
	return ink;
}

// Sauvola with flat windows decided against the page, or one Otsu threshold.
LObj::CPtr<IImage> mainBinarize(const IImage* image, const LObj::IObject* params,
                                ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IBinarizationParams, CBinarizationParams>(params);
	const cv::Mat gray = ImageToGrayMat(image);
	const cv::Mat ink =
	    settings->GetMethod() == BM_Otsu ? cv::Mat(gray <= otsuThreshold(gray)) : sauvolaInk(gray, *settings);
	return binarizeInk(image, ink, converter);
}

// Edges black on white.
LObj::CPtr<IImage> canny(const IImage* image, const LObj::IObject* params,
                         ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<ICannyEdgeDetectionParams, CCannyEdgeDetectionParams>(params);
	cv::Mat edges;
	cv::Canny(ImageToGrayMat(image), edges, settings->GetLowThreshold(), settings->GetHighThreshold());
	AppendIdentity(converter, SizeOf(image));
	const IImageInfo* info = image->GetImageInfo();
	return MaskToBWImage(edges, info->GetHorizontalResolution(), info->GetVerticalResolution());
}

// The fast binariser is also an algorithm of its own, answering thresholds at points.
class CFastBinarizer : public CFunctionTransformer<&fastBinarize>, public IBinarizationFast
{
public:
	void Prepare(const IImage* image) override
	{
		LOBJ_CHECK(image != nullptr);
		thresholds = fastThresholds(ImageToGrayMat(image));
	}
	uint8_t GetThreshold(const LObj::CPoint& point) const override
	{
		LOBJ_CHECK(!thresholds.empty() && point.x >= 0 && point.y >= 0 && point.x < thresholds.cols &&
		           point.y < thresholds.rows);
		return thresholds.at<uint8_t>(point.y, point.x);
	}

private:
	cv::Mat thresholds;
};

} // namespace

IMAGE_REGISTER_TRANSFORMER(gaussSmoothing, L"Image.GaussSmoothingTransformer");
IMAGE_REGISTER_TRANSFORMER(fastMedian, L"Image.FastMedianTransformer");
IMAGE_REGISTER_TRANSFORMER(morphologicalFilter, L"Image.MorphologicalFilter");
IMAGE_REGISTER_TRANSFORMER(grayMorphology, L"Image.GrayMorphologyTransformer");
IMAGE_REGISTER_TRANSFORMER(brightnessEqualization, L"Image.BrightnessEqualizationTransformer");
IMAGE_REGISTER_TRANSFORMER(brightnessContrast, L"Image.BrightnessContrastCorrectionTransformer");
IMAGE_REGISTER_TRANSFORMER(inversion, L"Image.InversionTransformer");
IMAGE_REGISTER_TRANSFORMER(gabor, L"Image.GaborFilteringTransformer");
IMAGE_REGISTER_TRANSFORMER(gradientMagnitude, L"Image.GradientMagnitudeCalculator");
IMAGE_REGISTER_TRANSFORMER(unsharpMask, L"Image.UnsharpMaskFilter");
IMAGE_REGISTER_TRANSFORMER(sigmaFilter, L"Image.SigmaFilter");
IMAGE_REGISTER_TRANSFORMER(fastHough, L"Image.FastHoughTransformerTransformer");
IMAGE_REGISTER_TRANSFORMER(mainBinarize, L"Image.MainBinarizer");
IMAGE_REGISTER_TRANSFORMER(canny, L"Image.CannyEdgeDetector");
LOBJ_REGISTER_CLASS(CFastBinarizer, L"Image.FastBinarizer");

} // namespace Image::EngineServices
