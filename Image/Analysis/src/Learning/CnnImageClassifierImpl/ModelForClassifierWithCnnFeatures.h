#pragma once
// The trained model of the CNN-feature image classifier ("Image.ImageClassifierWithCnnFeaturesModel"):
// the features extractor, a classic classifier over its features and the user's label of each of the
// classifier's classes.
//
// Archive form: small version 1; the extractor as an object record; the classifier's model record;
// the labels as an int32 count of int32 pairs (class index, label). Version 0 held the classifier in
// the classic library's legacy format, which is read by its legacy loader.

#include <CnnFeaturesExtractor.h>

#include <Image/ImageClassifierWithCnnFeatures.h>

#include <KelpML/Classic/Model.h>

#include <LObj/Map.h>

namespace Image {

class CModelForClassifierWithCnnFeatures : public IImageClassifierModelWithCnnFeatures
{
public:
	// Empty: to be loaded.
	CModelForClassifierWithCnnFeatures() = default;
	CModelForClassifierWithCnnFeatures(const KelpML::IModel* classificationModel,
	                                   const CCnnFeaturesExtractor* featuresExtractor,
	                                   const LObj::CMap<int, int>& labels);

	const CCnnFeaturesExtractor* GetFeaturesExtractor() const { return featuresExtractor.Ptr(); }
	const KelpML::IModel* GetClassificationModel() const { return classificationModel.Ptr(); }
	// The label of a class index of the classifier.
	int GetUserLabel(int classIndex) const;

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<CCnnFeaturesExtractor> featuresExtractor;
	LObj::CPtr<KelpML::IModel> classificationModel;
	LObj::CMap<int, int> labels;
};

} // namespace Image
