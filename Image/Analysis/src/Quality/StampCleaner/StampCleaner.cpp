/*
 * Cleans a colour image by running a network on it and turning the averaged predictions into gray
 * pixels. Clean picks the area, cleanImage asks PlanNetworkRuns how to divide it, and
 * cleanImageWithNet does one network run and hands the output to AveragePredictions. With a
 * non-empty region, the gray result is then pasted into the colour image that Clean returns. All
 * runs share one runner, so setting the input, running and fetching the output must stay together
 * in that order.
 */
#include "StampCleaner.h"

#include "StampCleanerPaste.h"
#include "StampCleanerPatches.h"
#include "StampCleanerPredictions.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cstring>

namespace Image {

LOBJ_REGISTER_CLASS(CStampCleaner, L"Image.Analysis.StampCleaner");

const LObj::CUnicodeString CStampCleaner::NetworkFile = L"StampCleaner.cnnmodel";

namespace {

LObj::CSize sizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// The one resolution of an image whose two resolutions are equal.
int resolutionOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	return info->GetHorizontalResolution();
}

} // namespace

// The runner is built from the network's pointer, so network must stay declared before it: members
// are initialised in declaration order, whatever the order written here.
CStampCleaner::CStampCleaner()
    : network(CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(NetworkFile)),
      runner(network.Ptr()), services(CreateImageServices())
{
	params = dynamic_cast<const CStampCleanerCnnParams*>(network->GetMetaparamsObject());
	LOBJ_CHECK(params != nullptr);
	StampCleaning::CheckPredictionGeometry(*params);
	// Called only for its check: a network with another type of filler fails here, not at the
	// first Clean.
	filler();
}

const CStampCleanerBlobFiller& CStampCleaner::filler()
{
	const auto* typed = dynamic_cast<const CStampCleanerBlobFiller*>(network->GetDefaultBlobFiller());
	LOBJ_CHECK(typed != nullptr);
	return *typed;
}

// The network sees the region's whole bounding rectangle, whatever the region's shape; the shape
// only decides which of the gray pixels are pasted.
LObj::CPtr<IImage> CStampCleaner::Clean(const IImage* image, const IRegion* region)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Color);
	const LObj::CPtr<IImage> copy = services->CreateImage(image, 4);
	if (region == nullptr) {
		return ConvertToColorImage(cleanImage(copy.Ptr()).Ptr(), nullptr);
	}
	if (region->IsEmpty()) {
		return copy;
	}
	const LObj::CRect bounds = region->GetBoundingRect();
	const LObj::CSize size = sizeOf(image);
	// The right and bottom edges are exclusive, so the bounds may end exactly at the image's width
	// and height.
	LOBJ_CHECK(bounds.left >= 0 && bounds.top >= 0 && bounds.right <= size.cx && bounds.bottom <= size.cy);
	const LObj::CPtr<IImage> cleaned = cleanImage(CutImage(copy.Ptr(), bounds, nullptr).Ptr());
	if (region->IsRect()) {
		StampCleaning::PasteGrayIntoRect(cleaned.Ptr(), copy.Ptr(), bounds);
	} else {
		StampCleaning::PasteGrayIntoRegion(cleaned.Ptr(), copy.Ptr(), region);
	}
	return copy;
}

LObj::CPtr<IImage> CStampCleaner::cleanImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Color);
	const LObj::CSize size = sizeOf(image);
	const std::vector<LObj::CRect> runs = StampCleaning::PlanNetworkRuns(size, params->GetShrink());
	// With a shrink of 8, an image 9 pixels wide is only converted to gray, one of 200 x 100 takes
	// a single run, and one of 300 x 100 goes by tiles.
	if (runs.empty()) {
		return ConvertToGrayImage(image, nullptr);
	}
	if (runs.size() == 1 && runs[0] == LObj::CRect(LObj::CPoint(0, 0), size)) {
		return cleanImageWithNet(image);
	}
	return cleanImageByPatches(image, runs);
}

LObj::CPtr<IImage> CStampCleaner::cleanImageByPatches(const IImage* image,
                                                      const std::vector<LObj::CRect>& patches)
{
	const LObj::CSize size = sizeOf(image);
	const LObj::CPtr<IImage> result = services->CreateGrayImage(size.cx, size.cy, resolutionOf(image), 4);
	for (const LObj::CRect& patch : patches) {
		// Each tile is padded on its own, so pixels at its edges are predicted from padding
		// colour, not from the neighbouring tile.
		const LObj::CPtr<IImage> cleaned = cleanImageWithNet(CutImage(image, patch, nullptr).Ptr());
		services->DrawImage(cleaned.Ptr(), result.Ptr(), patch.TopLeft(), 0);
	}
	LOBJ_CHECK(sizeOf(result.Ptr()) == size);
	return result;
}

LObj::CPtr<IImage> CStampCleaner::cleanImageWithNet(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Color);
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	const int resolution = resolutionOf(image);
	const LObj::CSize size = sizeOf(image);
	std::vector<float> values(static_cast<size_t>(output->GetDataSize()));
	output->CopyTo(values.data());
	// Both sizes must come from the filler that padded the input: the padded size has to agree
	// with the output's length, and the rectangle cuts the padding off again.
	const CStampCleanerBlobFiller& input = filler();
	const std::vector<uint8_t> gray = StampCleaning::AveragePredictions(
	    values, *params, input.CalcInputSize(size), input.CalcImageRect(size));
	const LObj::CPtr<IImage> result = services->CreateGrayImage(size.cx, size.cy, resolution, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(result->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		// The averaged pixels are packed without gaps, so row y starts at y * width.
		std::memcpy(writer->GetLineBuffer(y), gray.data() + static_cast<size_t>(y) * size.cx,
		            static_cast<size_t>(size.cx));
		writer->CommitLine(y);
	}
	LOBJ_CHECK(sizeOf(result.Ptr()) == size);
	return result;
}

} // namespace Image
