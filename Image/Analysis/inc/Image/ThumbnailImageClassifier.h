#pragma once
// The thumbnail classifier ("Image.ThumbnailImageClassifier"): which trained classes a whole
// black-and-white page resembles, compared through page thumbnails against the thumbnails that a
// trained pattern ("Image.ThumbnailImageClassifierPattern") keeps for every class.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Object.h>

namespace LObj {
class CArchive;
}

namespace Image {

// Progress of a long run, implemented by the caller.
class IThumbnailClassifierCallback : public virtual LObj::IObject
{
public:
	// 0..100; called only when the value changes.
	virtual void OnProgress(int percent) const = 0;
};

// A trained pattern, created empty by name and loaded from an archive.
class IThumbnailImageClassifierPattern : public virtual LObj::IObject
{
public:
	void Serialize(LObj::CArchive& archive) override = 0;
};

// "Image.ThumbnailImageClassificationParams": alignment mode 1 and no rotations by default.
class IThumbnailImageClassificationParams : public virtual LObj::IObject
{
public:
	enum TThumbnailsAlignmentMode : int
	{
		TAM_NoAlignment = 0, // thumbnails compared as they lie
		TAM_Coarse = 1,      // large thumbnails aligned through their micro thumbnails
		TAM_Full = 2,        // thumbnails aligned themselves
	};

	virtual void SetAlignmentMode(TThumbnailsAlignmentMode mode) = 0;
	virtual TThumbnailsAlignmentMode GetAlignmentMode() const = 0;
	// Also compare the page turned by 90, 180 and 270 degrees.
	virtual void SetEnable90DegreesRotations(bool enable) = 0;
	virtual bool GetEnable90DegreesRotations() const = 0;
};

class IThumbnailImageClassifier : public virtual LObj::IObject
{
public:
	struct CResult
	{
		// 1..100: the best match's confidence in percent, rounded.
		int Confidence = 0;
		int ClassId = -1;

		CResult(int confidence, int classId) : Confidence(confidence), ClassId(classId)
		{
			LOBJ_CHECK(confidence >= 0 && confidence <= 100 && classId != -1);
		}
	};

	// Once, with a pattern of this classifier's family.
	virtual void Initialize(const IThumbnailImageClassifierPattern* pattern) = 0;
	// Replaces the results by every class that matches at 1 % or more, the most confident first.
	virtual void Classify(const IImage* image, const IThumbnailImageClassificationParams* params,
	                      LObj::CArray<CResult>& results, const IThumbnailClassifierCallback* callback) = 0;
};

} // namespace Image
