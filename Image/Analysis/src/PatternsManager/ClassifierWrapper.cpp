/*
 * Binds a trained model to the feature ids it expects, its class count and a description, and
 * stores them all as one archive object. Each accessor, Classify and storing first require the
 * initialized flag, which is set only at the end of a successful construction or load. Loading
 * accepts the current form and an older one that differs in how the model is recorded.
 */
#include "ClassifierWrapper.h"

#include <KelpML/Classic/ModelRegistry.h>

namespace Image {

CClassifierWrapper::CClassifierWrapper(KelpML::IModel* model, const LObj::CArray<int>& featureIds,
                                       int classCount, const LObj::CUnicodeString& description)
    : featureIds(featureIds), classCount(classCount), description(description), model(model)
{
	LOBJ_CHECK(model != nullptr);
	LOBJ_CHECK(classCount >= 1);
	LOBJ_CHECK(model->GetClassCount() >= classCount);
	initialized = true;
}

int CClassifierWrapper::GetNumberOfFeatures() const
{
	checkInitialized();
	return featureIds.Size();
}

void CClassifierWrapper::GetFeaturesIds(LObj::CArray<int>& ids) const
{
	checkInitialized();
	featureIds.CopyTo(ids);
}

int CClassifierWrapper::GetNumberOfClasses() const
{
	checkInitialized();
	return classCount;
}

const LObj::CUnicodeString& CClassifierWrapper::GetDescription() const
{
	checkInitialized();
	return description;
}

const KelpML::IModel& CClassifierWrapper::GetClassifier() const
{
	checkInitialized();
	return *model;
}

int CClassifierWrapper::Classify(const LObj::CArray<double>& features) const
{
	checkInitialized();
	// Values are matched to feature ids by position alone, so the check can catch a wrong count
	// but not a wrong order.
	LOBJ_CHECK(features.Size() == featureIds.Size());
	KelpML::CFloatVector vector(features.Size());
	for (int i = 0; i < features.Size(); i++) {
		// The model works on floats, so the features lose double precision here.
		vector[i] = static_cast<float>(features[i]);
	}
	KelpML::CClassificationResult result;
	model->Classify(vector, result);
	return result.PreferredClass;
}

void CClassifierWrapper::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		checkInitialized();
		// A wrapper read from the legacy form is written in the current one.
		version = currentVersion;
		archive.WriteSmallValue(version);
	} else {
		LOBJ_CHECK(archive.IsLoading());
		// The flag is cleared before any field is overwritten. If reading throws halfway, the
		// mixed state left behind cannot be used through the accessors.
		initialized = false;
		version = archive.ReadSmallValue();
		// A version above the current one is reported as a version error, while one below 1 was
		// never valid and counts as a damaged archive.
		if (version > currentVersion) {
			archive.ThrowBadArchiveVersion();
		}
		if (version < 1) {
			archive.ThrowBadArchive();
		}
	}
	archive.Serialize(description);
	archive.Serialize(classCount);
	archive.Serialize(featureIds);
	// Both forms begin with the same three fields; only the model that follows is recorded
	// differently.
	if (version == 1) {
		readLegacyModel(archive);
	} else {
		KelpML::SerializeModel(archive, model);
	}
	if (archive.IsLoading()) {
		// What the constructor demands holds for what was read too; fewer classes than the model
		// answers would let Classify give a class the wrapper does not have.
		if (model == nullptr || classCount < 1 || model->GetClassCount() != classCount) {
			archive.ThrowBadArchive();
		}
		initialized = true;
	}
}

void CClassifierWrapper::readLegacyModel(LObj::CArchive& archive)
{
	LOBJ_CHECK(archive.IsLoading());
	const LObj::CUnicodeString name = archive.ReadExternalName();
	// The old model is dropped first, so an empty name leaves null, which Serialize then rejects
	// as a bad archive.
	model = nullptr;
	if (name.IsEmpty()) {
		return;
	}
	// The legacy form names the model type first and the model's own data follows. The object must
	// therefore be created from the name before it can read itself, and a name that yields no
	// model is reported together with the archive's file name.
	model = KelpML::CreateModel(LObj::Utf8FromUnicode(name));
	if (model == nullptr) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, archive.GetFileName(), name);
	}
	model->Serialize(archive);
}

} // namespace Image
