#pragma once
// The passport crop ("Image.Analysis.PassportCrop"): the two facing pages of an opened passport on a
// photograph or scan, as a two-page hypothesis in the input image's coordinates.

#include <Image/Image.h>
#include <Image/PassportCropHypothesis.h>

#include <LObj/Object.h>

namespace Image {

enum TPassportCropMode
{
	// The six-keypoint network.
	PCM_Default = 0,
	// Page segmentation, the network chosen from the image (scan or photo).
	PCM_SegmentationAuto = 1,
	PCM_SegmentationPhoto = 2,
	PCM_SegmentationScan = 3,
	PCM_Keypoints = 4,
};

class IPassportCrop : public virtual LObj::IObject
{
public:
	// Never null; when no spread is found, both pages have confidence 0.
	virtual LObj::CPtr<IPassportCropHypothesis> Crop(const IImage* image, TPassportCropMode mode) = 0;
};

} // namespace Image
