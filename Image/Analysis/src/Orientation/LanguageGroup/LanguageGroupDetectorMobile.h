#pragma once
// The mobile language-group detector: the page (cropped and rectified on request) cut into 3 x 3
// segments, the segment network run on each, and its five outputs summed over the segments and
// normalised into the first and second group.

#include <CnnRunner.h>

#include <Image/Cnn/Storage.h>
#include <Image/LanguageGroupDetectorMobile.h>

#include <LObj/Array.h>

#include <array>

namespace Image::LanguageGroup {

constexpr int MobileGroupCount = 5;

class CDetectorResultsMobile : public IDetectionResultMobile
{
public:
	int GetFirstGroup() const override { return FirstGroup; }
	int GetSecondGroup() const override { return SecondGroup; }
	float GetFirstGroupConfidence() const override { return FirstGroupConfidence; }
	float GetSecondGroupConfidence() const override { return SecondGroupConfidence; }
	void Reset()
	{
		FirstGroup = 4;
		SecondGroup = 4;
		FirstGroupConfidence = 0;
		SecondGroupConfidence = 0;
	}

	int FirstGroup = 4;
	int SecondGroup = 4;
	float FirstGroupConfidence = 0;
	float SecondGroupConfidence = 0;
};

class CDetectorMobile : public IDetectorMobile
{
public:
	CDetectorMobile();

	LObj::CPtr<IDetectionResultMobile> DetectLanguageGroup(const IImage* image,
	                                                       const CMobileDetectorParams& params) override;

private:
	friend class CDetectorMobileTestAccess;

	LObj::CPtr<CDetectorResultsMobile> result;
	// One entry per segment of the last call.
	LObj::CArray<std::array<float, MobileGroupCount>> outputs;
	LObj::CPtr<Cnn::IStorage> net;
	Cnn::CImageRunner runner;

	LObj::CPtr<Cnn::IStorage> getCnn(TDetectionMode mode);
	void preprocessImage(const IImage* image, bool crop, LObj::CArray<LObj::CPtr<const IImage>>& segments);
	LObj::CPtr<const IImage> cropImage(const IImage* image) const;
	void cutImage(const IImage* image, LObj::CArray<LObj::CPtr<const IImage>>& segments) const;
	void postProcessResults();
};

} // namespace Image::LanguageGroup
