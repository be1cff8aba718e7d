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
	LOBJ_CHECK(output.GetChannelsCount() == 3 && output.GetDataSize() == int64_t{size.cx} * size.cy * 3);
	std::vector<float> scores(static_cast<size_t>(output.GetDataSize()));
	output.CopyTo(scores.data());
	return scores;
}

LObj::CPtr<IImage> CopyKeptPixelsOntoWhite(const IImage* image, const IImage* mask,
                                           bool (*kept)(uint8_t level))
{
	const LObj::CSize size = SizeOf(image);
	LOBJ_CHECK(SizeOf(mask) == size);
	const LObj::CPtr<IImage> colour = ConvertToColorImage(image, nullptr);
	const auto* pixels = dynamic_cast<const IRGBImageReader*>(colour->GetReader());
	const auto* levels = dynamic_cast<const IGrayImageReader*>(mask->GetReader());
	LOBJ_CHECK(pixels != nullptr && levels != nullptr);
	const LObj::CPtr<IImage> result =
	    ImageCreator()->CreateImage(size.cx, size.cy, 0, CColorValue::White(), IF_Color, 4);
	auto* writer = dynamic_cast<IRGBImageWriter*>(result->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		const CRGBColor* from = pixels->GetLine(y);
		const uint8_t* level = levels->GetLine(y);
		CRGBColor* to = writer->GetLineBuffer(y);
		for (int x = 0; x < size.cx; x++) {
			if (kept(level[x])) {
				to[x] = from[x];
			}
		}
		writer->CommitLine(y);
		pixels->ReleaseLine(y);
		levels->ReleaseLine(y);
	}
	return result;
}

} // namespace Image::FixedForms
