/*
 * Bundles what the classifier needs at run time: the extractor, the trained classifier and the map
 * from class indices back to the user's labels. The trainer builds it from parts, while a
 * default-constructed one gets its contents from Serialize.
 */
#include "ModelForClassifierWithCnnFeatures.h"

#include <KelpML/Classic/LegacyModel.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CModelForClassifierWithCnnFeatures, L"Image.ImageClassifierWithCnnFeaturesModel");

// The casts are needed because Serialize is not const over the parts it writes; the getters hand
// them out as const again.
CModelForClassifierWithCnnFeatures::CModelForClassifierWithCnnFeatures(
    const KelpML::IModel* classificationModel, const CCnnFeaturesExtractor* featuresExtractor,
    const LObj::CMap<int, int>& labels)
    : featuresExtractor(const_cast<CCnnFeaturesExtractor*>(featuresExtractor)),
      classificationModel(const_cast<KelpML::IModel*>(classificationModel)), labels(labels)
{
	LOBJ_CHECK(classificationModel != nullptr && featuresExtractor != nullptr);
}

int CModelForClassifierWithCnnFeatures::GetUserLabel(int classIndex) const
{
	// Works as a range check because the trainer numbers classes from 0 without gaps.
	LOBJ_CHECK(classIndex < labels.Size());
	return labels.Get(classIndex);
}

void CModelForClassifierWithCnnFeatures::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive.WriteObject(featuresExtractor.Ptr());
		KelpML::SerializeModel(archive, classificationModel);
		archive << labels;
		return;
	}
	// The parts go into locals in the order they were written, and the members change only once
	// both objects are known to be present.
	LObj::CPtr<CCnnFeaturesExtractor> extractor = archive.ReadObjectOf<CCnnFeaturesExtractor>();
	LObj::CPtr<KelpML::IModel> model;
	if (version == 0) {
		model = LObj::CastOrFail<KelpML::IModel>(KelpML::LoadLegacyModel(archive));
	} else {
		KelpML::SerializeModel(archive, model);
	}
	LObj::CMap<int, int> loadedLabels;
	archive >> loadedLabels;
	if (extractor == nullptr || model == nullptr) {
		archive.ThrowBadArchive();
	}
	featuresExtractor = extractor;
	classificationModel = model;
	labels = std::move(loadedLabels);
}

} // namespace Image
