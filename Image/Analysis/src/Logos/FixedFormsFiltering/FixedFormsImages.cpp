/*
 * Wraps the image and network services for the fixed-form filters: loading a network, bringing an
 * image into the form and size a network takes, stretching a result back and reading out class
 * scores. The two stretches form a pair, the first computing new resolutions from the sides and
 * the second copying them from the original image. A failed load or an output of unexpected shape
 * ends in the internal error here, so callers can use the results without a test.
 */
#include "FixedFormsImages.h"

#include <ImageAnalysisPatternsManager.h>

#include <cstdint>

namespace Image::FixedForms {

LObj::CPtr<Cnn::IStorage> LoadNetwork(const wchar_t* fileName)
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	LObj::CPtr<Cnn::IStorage> network = patterns->LoadMutableExportedCnn(fileName);
	LOBJ_CHECK(network != nullptr);
	return network;
}

LObj::CPtr<const IImage> NetworkInputImage(const IImage* image)
{
	if (image->GetFormat() == IF_BlackAndWhite) {
		return ConvertToGrayImage(image, nullptr);
	}
	return LObj::CPtr<const IImage>(image);
}

LObj::CPtr<IImage> StretchScalingResolutions(const IImage* image, const LObj::CSize& size)
{
	const IImageInfo* info = image->GetImageInfo();
	// A resolution of 300 on a side stretched from 600 to 384 becomes 300 * 384 / 600 = 192, so
	// the physical size is kept. The product is taken in 64 bits before the division.
	const auto horizontal =
	    static_cast<int>(int64_t{info->GetHorizontalResolution()} * size.cx / info->GetWidth());
	const auto vertical =
	    static_cast<int>(int64_t{info->GetVerticalResolution()} * size.cy / info->GetHeight());
	return StretchImage(NetworkInputImage(image).Ptr(), size, horizontal, vertical, SM_Default, nullptr);
}

LObj::CPtr<IImage> StretchBack(const IImage* image, const IImage* original)
{
	const IImageInfo* info = original->GetImageInfo();
	return StretchImage(image, SizeOf(original), info->GetHorizontalResolution(),
	                    info->GetVerticalResolution(), SM_Default, nullptr);
}

std::vector<float> ThreeClassScores(const KelpML::CDnnBlob& output, const LObj::CSize& size)
{
	// The channel count is checked as well as the total, since a one-channel output with three
	// times the pixels would have the same number of values.
	LOBJ_CHECK(output.GetChannelsCount() == 3 && output.GetDataSize() == int64_t{size.cx} * size.cy * 3);
	std::vector<float> scores(static_cast<size_t>(output.GetDataSize()));
	output.CopyTo(scores.data());
	return scores;
}

LObj::CPtr<const IImage> ColourPixels(const IImage* image)
{
	// CopyKeptPixelsOntoWhite casts the reader of this image to an RGB one, so any other format is
	// converted first.
	if (image->GetFormat() == IF_Color) {
		return LObj::CPtr<const IImage>(image);
	}
	return ConvertToColorImage(image, nullptr);
}

} // namespace Image::FixedForms
