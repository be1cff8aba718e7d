#pragma once
// The mobile language-group detector ("Image.Analysis.LanguageGroupDetectorMobile") for photographed
// A4 documents: the page, optionally cropped out of the image first, cut into 3 x 3 segments, one
// network run per segment, and the strongest of its five groups (numbered 0 to 4; not the page
// detector's groups) with, when it is not clear enough, a second group.

#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image::LanguageGroup {

enum TDetectionMode
{
	// "LanguageGroupDetectionForA4DocSegmentsModel.cnnmodel"; the only mode accepted.
	DM_A4DocumentSegments = 0,
};

struct CMobileDetectorParams
{
	TDetectionMode Mode = DM_A4DocumentSegments;
	// Crop the document out of the image and rectify it before cutting.
	bool CropDocument = false;
};

// Groups default to 4 and confidences to 0; the second group stays so when the first is clear
// (confidence 0.99 or more) or no other group outweighs group 4.
class IDetectionResultMobile : public virtual LObj::IObject
{
public:
	virtual int GetFirstGroup() const = 0;
	virtual int GetSecondGroup() const = 0;
	virtual float GetFirstGroupConfidence() const = 0;
	virtual float GetSecondGroupConfidence() const = 0;
	~IDetectionResultMobile() override = default;
};

// One detector serves one thread at a time.
class IDetectorMobile : public virtual LObj::IObject
{
public:
	// The returned object is the detector's own and is overwritten by its next call: a caller that
	// keeps a result copies its values.
	virtual LObj::CPtr<IDetectionResultMobile> DetectLanguageGroup(const IImage* image,
	                                                               const CMobileDetectorParams& params) = 0;
	~IDetectorMobile() override = default;
};

} // namespace Image::LanguageGroup
