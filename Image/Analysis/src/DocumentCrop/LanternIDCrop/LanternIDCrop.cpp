/*
 * Finds cards in a picture by letting a segmentation network paint a heat map and cutting the
 * map's blobs into quadrangles. The public calls differ in their thresholds and meet in
 * CreateCropHypothesesForThresholds, which gets the heat map, prepares the picture at the map's
 * size, runs the post-processing and scales the corners back to the source. The network runs once
 * per call however many thresholds are asked for, since a threshold merely chooses which of the
 * already scored lines cut the mask.
 */
#include "LanternIDCrop.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <Image/Cnn/Metaparams.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image {

namespace {

constexpr float HeatScale = 255;

} // namespace

CLanternIDCrop::CLanternIDCrop()
    : segmentator(new Cnn::CImageSegmentator), preprocessor(new Cnn::CSemanticSegmentationPreprocessor)
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> network =
	    patterns->LoadMutableExportedCnn(L"LanternIDSegmentation.cnnmodel");
	// The preprocessor stays a member because getCropHeatMap later reads the network's
	// output-to-input factor from these parameters.
	preprocessor->SetParams(network->GetMetaparamsObject());
	segmentator->Preprocessor = preprocessor;
	segmentator->Storage = network;
}

void CLanternIDCrop::FindBestCropHypothesis(const IImage* image,
                                            LObj::CArray<CCropQuadrangle>& hypotheses) const
{
	LObj::CArray<double> thresholds = {0.5};
	LObj::CArray<LObj::CArray<CCropQuadrangle>> lists;
	CreateCropHypothesesForThresholds(image, thresholds, lists);
	// Appends, so quadrangles the caller already has in the list stay in front.
	hypotheses.Add(lists[0]);
}

void CLanternIDCrop::CreateCropHypotheses(const IImage* image,
                                          LObj::CArray<LObj::CArray<CCropQuadrangle>>& hypotheses) const
{
	// A higher threshold lets fewer lines cut: 0.95 leaves the blobs most whole, 0.2 splits them
	// most. The order shows in the output, as entry 1 holds the quadrangles of 0.5 followed by
	// those of 0.95.
	LObj::CArray<double> thresholds = {0.5, 0.95, 0.2};
	CreateCropHypothesesForThresholds(image, thresholds, hypotheses);
}

void CLanternIDCrop::CreateCropHypothesesForThresholds(
    const IImage* image, LObj::CArray<double>& thresholds,
    LObj::CArray<LObj::CArray<CCropQuadrangle>>& hypotheses) const
{
	const LObj::CPtr<IImage> heat = getCropHeatMap(image);
	LOBJ_CHECK(heat != nullptr);
	const IImageInfo* heatInfo = heat->GetImageInfo();
	// The heat map has to come first, as its size decides that of the prepared picture; Initialize
	// refuses a pair of unequal sizes.
	const LObj::CPtr<IImage> prepared =
	    preprocessImage(image, LObj::CSize(heatInfo->GetWidth(), heatInfo->GetHeight()));
	CLanternIDCropPostprocess postprocess;
	postprocess.Initialize(prepared.Ptr(), heat.Ptr());
	postprocess.Process();

	const IImageInfo* preparedInfo = prepared->GetImageInfo();
	const IImageInfo* sourceInfo = image->GetImageInfo();
	// The cast comes before the division, as an integer quotient would drop the fraction: 2480
	// over 992 pixels must give 2.5, not 2.
	const double scaleX = static_cast<double>(sourceInfo->GetWidth()) / preparedInfo->GetWidth();
	const double scaleY = static_cast<double>(sourceInfo->GetHeight()) / preparedInfo->GetHeight();
	hypotheses.SetSize(thresholds.Size());
	// The working list is never cleared: each threshold's list starts with those of the ones before.
	LObj::CArray<CCropQuadrangle> found;
	for (int i = 0; i < thresholds.Size(); i++) {
		postprocess.GetCropHypothesisForThreshold(thresholds[i], found);
		for (const CCropQuadrangle& quadrangle : found) {
			CCropQuadrangle mapped;
			for (int corner = 0; corner < 4; corner++) {
				mapped[corner] = MapCorner(quadrangle[corner], scaleX, scaleY);
			}
			hypotheses[i].Add(mapped);
		}
	}
}

uint8_t CLanternIDCrop::HeatLevel(float detection)
{
	// A detection of 0.5 gives 127.5 and is stored as 128, just above the post-processing's mask
	// threshold of 127, while 0.498 is stored as 127 and does not pass it.
	const float level = HeatScale * detection;
	// Network outputs may be anything: no heat where no number, and no int cast of a huge one.
	if (!(level < 1e6f)) {
		return std::isnan(level) ? 0 : 255;
	}
	if (level < 0) {
		return 0;
	}
	const int rounded = static_cast<int>(level + 0.5f);
	return static_cast<uint8_t>(rounded < 1 ? 0 : (rounded > 254 ? 255 : rounded));
}

LObj::CPoint CLanternIDCrop::MapCorner(const LObj::CPoint& corner, double scaleX, double scaleY)
{
	// With both factors at 2.5 the corner (101, 40) lands on (252, 100).
	return LObj::CPoint(static_cast<int>(corner.x * scaleX), static_cast<int>(corner.y * scaleY));
}

LObj::CPtr<IImage> CLanternIDCrop::getCropHeatMap(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<Cnn::ISegmentationResult> result = segmentator->Segment(image, false);
	const LObj::CSize size = result->GetLayerSize();
	const LObj::CArray<float>& detection = result->GetDetectionLayer();
	const IImageInfo* info = image->GetImageInfo();
	// The level image below is created with a single resolution for both axes.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const LObj::CPtr<IImage> levels =
	    CreateImageServices()->CreateGrayImage(size.cx, size.cy, info->GetHorizontalResolution(), 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(levels->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		uint8_t* row = writer->GetLineBuffer(y);
		for (int x = 0; x < size.cx; x++) {
			row[x] = HeatLevel(detection[y * size.cx + x]);
		}
		writer->CommitLine(y);
	}
	const auto* metaparams =
	    dynamic_cast<const Cnn::ISegmentationMetaParameters*>(preprocessor->GetParams().Ptr());
	LOBJ_CHECK(metaparams != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(levels.Ptr(), nullptr);
	// Enlarges the network's output grid to its input scale: with a factor of 4, a layer of 128 x
	// 96 becomes a map of 512 x 384.
	return StretchImage(gray.Ptr(), static_cast<double>(metaparams->GetOutputToInputFactor()), SM_Default,
	                    nullptr);
}

// The resolution shrinks with the pixel count: a picture 2000 pixels wide at 300, prepared to 500
// pixels, gets 500 * 300 / 2000 = 75, and both are the same width on paper.
LObj::CPtr<IImage> CLanternIDCrop::preprocessImage(const IImage* image, const LObj::CSize& size) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	// The line features take the gradients of gray levels: a black-and-white scan is made gray first.
	LObj::CPtr<const IImage> levels(image);
	if (image->GetFormat() == IF_BlackAndWhite) {
		levels = ConvertToGrayImage(image, nullptr);
	}
	// The physical size is kept, so that the prepared image and the heat map meet pixel for pixel.
	return StretchImage(levels.Ptr(), size, size.cx * info->GetHorizontalResolution() / width,
	                    size.cy * info->GetVerticalResolution() / height, SM_Default, nullptr);
}

LOBJ_REGISTER_CLASS(CLanternIDCrop, L"Image.Analysis.LanternIDCrop");

} // namespace Image
