/*
 * Runs a segmentation network on an image and turns its sufficiently certain instances into
 * document outlines in image coordinates. The constructor loads the network once, and each search
 * reuses it. For each accepted instance the score map becomes a binary region, its largest
 * connected part is scaled to the image, and a rotated rectangle and a bounding box are derived
 * from it.
 */
#include "LanternDocumentInstanceSegmentator.h"

#include "LanternDocumentInstance.h"

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <LObj/BitSet.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CLanternDocumentInstanceSegmentator,
                    L"Image.Analysis.LanternDocumentInstanceSegmentator");

namespace {

// The largest part, the first of equally large ones.
LObj::CPtr<IRegion> largestPart(const LObj::CArray<LObj::CPtr<IRegion>>& parts)
{
	// The first part is the initial best, so the list must not be empty.
	LOBJ_CHECK(parts.Size() > 0);
	int best = 0;
	for (int i = 1; i < parts.Size(); i++) {
		if (parts[i]->GetArea() > parts[best]->GetArea()) {
			best = i;
		}
	}
	return parts[best];
}

} // namespace

CLanternDocumentInstanceSegmentator::CLanternDocumentInstanceSegmentator()
    : scoreThreshold(0.34f), maskThreshold(0.5f), marginRatio(0.1f)
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> network =
	    patterns->LoadMutableExportedCnn(L"LanternDocumentSegmentation.cnnmodel");
	segmentator = std::make_unique<Cnn::CSoloImageInstanceSegmentator>(network.Ptr());
}

LObj::CArray<LObj::CPtr<ILanternDocumentInstance>>
CLanternDocumentInstanceSegmentator::FindDocumentInstances(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(segmentator != nullptr);
	const LObj::CPtr<Cnn::CInstanceSegmentationResult> result = segmentator->Segment(image);
	const IImageInfo* info = image->GetImageInfo();
	return calculateDocumentInstancesFromSegmentationResult(result.Ptr(),
	                                                        LObj::CSize(info->GetWidth(), info->GetHeight()));
}

CLanternDocumentInstanceSegmentator::CInstances
CLanternDocumentInstanceSegmentator::calculateDocumentInstancesFromSegmentationResult(
    const Cnn::CInstanceSegmentationResult* result, const LObj::CSize& imageSize) const
{
	LOBJ_CHECK(result != nullptr);
	CInstances instances;
	if (result->GetInstancesCount() == 0) {
		return instances;
	}
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	// Maps the result's size to the image's: a 500 x 400 result for a 1000 x 800 image doubles the
	// coordinates.
	converter->Append(
	    CreateConvertersCreator()->CreateResizeConverter(result->GetImageSize(), imageSize).Ptr());
	for (int i = 0; i < result->GetInstancesCount(); i++) {
		const LObj::CPtr<const Cnn::CInstance> instance = result->GetInstance(i);
		// A score equal to the threshold is accepted, whereas a mask value must exceed its own.
		if (instance->GetScore() >= scoreThreshold) {
			instances.Add(
			    createDocumentInstanceFromSingleSegmentationInstance(instance.Ptr(), converter.Ptr()));
		}
	}
	return instances;
}

LObj::CPtr<ILanternDocumentInstance>
CLanternDocumentInstanceSegmentator::createDocumentInstanceFromSingleSegmentationInstance(
    const Cnn::CInstance* instance, const ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(instance != nullptr);
	LOBJ_CHECK(converter != nullptr);
	const CMatrixContainer<float>& mask = instance->GetMask();
	LObj::CArray<LObj::CDynamicBitSet<>> rows;
	rows.SetSize(mask.GetHeight());
	const float* value = mask.GetValues().GetPtr();
	for (int y = 0; y < mask.GetHeight(); y++) {
		// The values lie row after row, so the pointer advances at every pixel, set or not.
		for (int x = 0; x < mask.GetWidth(); x++, value++) {
			if (*value > maskThreshold) {
				rows[y].Set(x);
			}
		}
	}
	const LObj::CPtr<IRegion> binarized = CreateRegion();
	binarized->FromBitRows(rows, LObj::CPoint(0, 0));
	// An accepted instance without any value above maskThreshold fails here instead of being
	// skipped.
	LOBJ_CHECK(!binarized->IsEmpty());

	LObj::CArray<LObj::CPtr<IRegion>> parts;
	// Pixels touching only at a corner belong to the same part.
	binarized->SplitToConnectedParts(RC_EightConnected, parts);
	const LObj::CPtr<IRegion> region = largestPart(parts);
	converter->ConvertRegion(region.Ptr(), false);

	const LObj::CRect box = region->GetBoundingRect();
	// A tenth of the shorter side, cut to whole pixels: a 205 x 125 box gives 12.
	const int margin =
	    static_cast<int>(std::trunc(static_cast<float>(std::min(box.Width(), box.Height())) * marginRatio));
	// A shift, not a growth: the mask keeps its size.
	region->Offset(margin, 0);
	// Measured after the shift, so it already includes the margin. The box was taken before it and
	// needs the margin added to both left and right to agree with the mask.
	const CRotatedRect rotatedRect = region->GetMinAreaRect();
	const LObj::CRect shiftedBox(box.left + margin, box.top, box.right + margin, box.bottom);
	return LObj::CPtr<ILanternDocumentInstance>(
	    new CLanternDocumentInstance(rotatedRect, shiftedBox, region));
}

} // namespace Image
