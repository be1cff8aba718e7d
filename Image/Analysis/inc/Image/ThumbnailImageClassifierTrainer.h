#pragma once
// The thumbnail classifier's trainer ("Image.ThumbnailImageClassifierTrainer") and its parameters
// ("Image.ThumbnailImageClassifierTrainingParams"): labelled black-and-white pages become a thumbnail
// pattern that keeps, for every class, the averages of its clusters of very similar pages.

#include <Image/Image.h>
#include <Image/ThumbnailImageClassifier.h>
#include <Image/ThumbnailsCreateParams.h>

#include <LObj/Object.h>

namespace Image {

class IThumbnailImageClassifierTrainingParams : public virtual LObj::IObject
{
public:
	// Width and height at least 10, resolution at least 3; anything else is the internal error.
	virtual void SetThumbnailsCreateParams(const CThumbnailsCreateParams& params) = 0;
	virtual CThumbnailsCreateParams GetThumbnailsCreateParams() const = 0;
	// −1 keeps every cluster of a class; n ≥ 1 keeps the n largest. Other values: the internal error.
	virtual int GetMaxNumberOfThumbnailsPerClass() const = 0;
	virtual void SetMaxNumberOfThumbnailsPerClass(int maximum) = 0;
	~IThumbnailImageClassifierTrainingParams() override = default;
};

class IThumbnailImageClassifierTrainer : public virtual LObj::IObject
{
public:
	// Once, before anything else.
	virtual void Initialize(const IThumbnailImageClassifierTrainingParams* params) = 0;
	// A black-and-white page of the class (any id but −1).
	virtual void AddImage(const IImage* image, int classId) = 0;
	// A new pattern from every page added so far; may be called again. The callback may be null.
	virtual LObj::CPtr<IThumbnailImageClassifierPattern>
	Train(const IThumbnailClassifierCallback* callback) const = 0;
	~IThumbnailImageClassifierTrainer() override = default;
};

} // namespace Image
