#pragma once
// The passport post-classifier ("Image.Analysis.PassportHypothesisClassifier"): judges a spread
// hypothesis by a network's look at both pages cut out together with a margin.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/PassportCropHypothesis.h>

#include <LObj/Object.h>

namespace Image {

class IPassportHypothesisClassificationResult : public virtual LObj::IObject
{
public:
	// The network's meaning of the spread: 0, 1 or 2; 2 also when the pages could not be cut.
	virtual int GetHypothsisType() const = 0;
	// The two pages side by side without the margin; null when they could not be cut.
	virtual LObj::CPtr<IImage> GetPassportImage() const = 0;
	// Maps the passport image back to the input image; null when the pages could not be cut.
	virtual LObj::CPtr<ICompoundCoordinatesConverter> GetConverter() const = 0;
};

class IPassportHypothesisClassifier : public virtual LObj::IObject
{
public:
	// Never null.
	virtual LObj::CPtr<IPassportHypothesisClassificationResult>
	Classify(const IImage* image, const IPassportCropHypothesis* hypothesis) const = 0;
};

} // namespace Image
