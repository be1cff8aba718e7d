/*
 * Finds the text of a page by scaling it to a size the network accepts, running the network in
 * tiles and handing the output to the post-processor. The converter travels along this path:
 * resizing records its step in it, and the post-processor uses it to bring the words back to page
 * coordinates. The scale is fixed when the detector is made. CalculateSourceImageScale works
 * without a detector and derives a scale from the page and text sizes.
 */
#include "FASTTextDetector.h"

#include "FASTPostprocessing.h"
#include "NetworkTiles.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <algorithm>

namespace Image {

namespace {

// The scaled page fits 3840 x 2160 in either orientation.
constexpr int64_t maxLongerSide = 3840;
constexpr int64_t maxShorterSide = 2160;
// Smaller pages are doubled.
constexpr int64_t minArea = 400 * 400;

// The reference leads into an object held by the network, so the caller has to keep the network
// for as long as it uses the result.
const CFASTTextMataparms& metaparamsOf(const Cnn::IStorage* network)
{
	LOBJ_CHECK(network != nullptr);
	const auto* metaparams = dynamic_cast<const CFASTTextMataparms*>(network->GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	return *metaparams;
}

LObj::CPtr<Cnn::IStorage> loadNetwork()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	return patterns->LoadMutableExportedCnn(CFASTTextDetector::FASTPatternFilename);
}

} // namespace

const wchar_t* const CFASTTextDetector::FASTPatternFilename = L"Image.FASTTextDetector.cnnmodel";

LObj::rational CFASTTextDetector::CalculateSourceImageScale(const LObj::CSize& sourceSize, int textSize)
{
	const LObj::CPtr<Cnn::IStorage> network = loadNetwork();
	const CFASTTextMataparms& metaparams = metaparamsOf(network.Ptr());
	LObj::rational scale = 1;
	if (textSize >= 0) {
		// The target is rounded because a rational takes whole numbers: a target of 11.0 and a
		// text size of 22 give 1/2.
		scale = LObj::rational(static_cast<int64_t>(std::round(metaparams.TargetTextHeight)), textSize);
	}
	const LObj::CSize scaled = sourceSize * scale;
	const int64_t longer = std::max(scaled.cx, scaled.cy);
	const int64_t shorter = std::min(scaled.cx, scaled.cy);
	if (longer * shorter > maxLongerSide * maxShorterSide || longer > maxLongerSide ||
	    shorter > maxShorterSide) {
		// The stricter limit wins, so both sides fit: 7680 x 3000 gives 1/2 and 18/25, and the
		// factor 1/2 leads to 3840 x 1500.
		scale *= std::min(LObj::rational(maxLongerSide, longer), LObj::rational(maxShorterSide, shorter));
	} else if (longer * shorter < minArea) {
		scale *= 2;
	}
	return scale;
}

LObj::CSize CFASTTextDetector::calculateImageSizeForDetection(LObj::CSize sourceSize,
                                                              const CFASTTextMataparms* metaparams) const
{
	LOBJ_CHECK(sourceScale.numerator() > 0);
	const int multiple = metaparams->SizeMultiple;
	// With a multiple of 32, a side of 50 becomes 66 and is cut to 64, while a side of 10 becomes
	// 26, is cut to 0 and is then raised to 32.
	const auto align = [multiple](int side) {
		side = side > 0 ? side + multiple / 2 : side - multiple / 2;
		side = std::max(side - side % multiple, multiple);
		LOBJ_CHECK(side > 0);
		return side;
	};
	const LObj::CSize scaled = sourceSize * sourceScale;
	return LObj::CSize(align(scaled.cx), align(scaled.cy));
}

LObj::CPtr<const IImage> CFASTTextDetector::resizeImage(const IImage* image, const LObj::CSize& size,
                                                        ICompoundCoordinatesConverter* converter) const
{
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	if (width == size.cx && height == size.cy) {
		converter->Append(CreateConvertersCreator()->CreateResizeConverter(size, size).Ptr());
		return LObj::CPtr<const IImage>(image);
	}
	// Rounds to the nearest whole number, in 64 bits against overflow: a resolution of 300 on a
	// width going from 1000 to 640 becomes 192. The sides are aligned separately, so the two
	// resolutions may come out slightly different.
	const auto proportional = [](int resolution, int newSide, int oldSide) {
		const int64_t product = int64_t{resolution} * newSide;
		return static_cast<int>(product > 0 ? (product + oldSide / 2) / oldSide
		                                    : (product - oldSide / 2) / oldSide);
	};
	return StretchImage(image, size, proportional(info->GetHorizontalResolution(), size.cx, width),
	                    proportional(info->GetVerticalResolution(), size.cy, height), SM_Default, converter);
}

LObj::CPtr<IDetectedObjects> CFASTTextDetector::DetectText(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = loadNetwork();
	LOBJ_CHECK(network != nullptr);
	const CFASTTextMataparms& metaparams = metaparamsOf(network.Ptr());
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	// Network fillers take gray and colour images; a scan may be black and white.
	LObj::CPtr<const IImage> page(image);
	if (image->GetFormat() == IF_BlackAndWhite) {
		page = ConvertToGrayImage(image, nullptr);
	}
	const IImageInfo* info = page->GetImageInfo();
	const LObj::CSize size =
	    calculateImageSizeForDetection(LObj::CSize(info->GetWidth(), info->GetHeight()), &metaparams);
	const LObj::CPtr<const IImage> input = resizeImage(page.Ptr(), size, converter.Ptr());
	// A page of 3840 x 2160 would take gigabytes at once; the network's output pixels see 77 input
	// pixels around them, so tiles with a margin of 128 give the same maps.
	CNetworkTiling tiling;
	tiling.Multiple = metaparams.SizeMultiple;
	const LObj::CPtr<const KelpML::CDnnBlob> output = RunNetworkByTiles(network.Ptr(), input.Ptr(), tiling);
	// The converter must already hold the resize step, because the constructor checks the output's
	// size against the converter's transformed size.
	CFASTPostproseccor postprocessor(&metaparams, output, converter.Ptr());
	return postprocessor.Process();
}

} // namespace Image
