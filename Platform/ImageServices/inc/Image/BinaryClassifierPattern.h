#pragma once
// The engine's binary classifier patterns: a trained two-class classifier over region features, kept
// as an object record of the archives ("Image.BinaryClassifierPattern") and read through the
// patterns manager. The pattern hands out the classifier, which scores a list of features.

#include <Image/FeatureForClassifier.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <cstdint>

namespace Image {

class IBinaryClassifier : public virtual LObj::IObject
{
public:
	// The score of the features, higher for the positive class (text): the probability of that class.
	// The list must hold every feature the classifier was trained on; others are ignored.
	virtual double Classify(const LObj::CArray<CFeatureForClassifier>& features) const = 0;
};

class IBinaryClassifierPattern : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<const IBinaryClassifier> GetClassifier() const = 0;
	virtual int32_t GetPatternId() const = 0;
	virtual LObj::CUnicodeString GetDescription() const = 0;
	// The name of the set of samples the classifier was trained on.
	virtual LObj::CUnicodeString GetTrainingBaseName() const = 0;
};

} // namespace Image
