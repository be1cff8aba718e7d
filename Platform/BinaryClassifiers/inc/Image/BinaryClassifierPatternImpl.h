#pragma once
// The binary classifier pattern of the stand-in platform: an id, a description, a training base name
// and a two-class model that reads the features of its ids in their order. Registered as
// "Image.BinaryClassifierPattern"; archive version 1.

#include <Image/BinaryClassifierPattern.h>

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>

namespace Image {

class CBinaryClassifierPattern : public IBinaryClassifierPattern
{
public:
	CBinaryClassifierPattern() = default;
	// The model answers two classes, class 1 being the positive one.
	CBinaryClassifierPattern(int32_t id, const LObj::CUnicodeString& description,
	                         const LObj::CUnicodeString& trainingBaseName,
	                         const LObj::CArray<int>& featureIds, KelpML::IModel* model);

	LObj::CPtr<const IBinaryClassifier> GetClassifier() const override;
	int32_t GetPatternId() const override { return id; }
	LObj::CUnicodeString GetDescription() const override { return description; }
	LObj::CUnicodeString GetTrainingBaseName() const override { return trainingBaseName; }

	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int currentVersion = 1;
	int32_t id = 0;
	LObj::CUnicodeString description;
	LObj::CUnicodeString trainingBaseName;
	LObj::CArray<int> featureIds;
	LObj::CPtr<KelpML::IModel> model;
};

} // namespace Image
