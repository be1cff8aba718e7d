/*
 * Wraps a two-class model as an archivable pattern that hands out classifiers of feature lists.
 * The pattern holds the model with its feature ids; GetClassifier passes both to a
 * CBinaryClassifier, whose Classify builds the model's input vector and returns the probability of
 * class 1. The rules of two classes and a non-empty id list are checked on construction from a
 * model and again on loading, so a default-constructed pattern must be loaded before it can be
 * stored or asked for a classifier.
 */
#include <Image/BinaryClassifierPatternImpl.h>

#include <KelpML/Classic/FloatVector.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CBinaryClassifierPattern, L"Image.BinaryClassifierPattern");

namespace {

// Reads the model's features by id from the list, in the order the model was trained on.
class CBinaryClassifier : public IBinaryClassifier
{
public:
	CBinaryClassifier(const LObj::CArray<int>& featureIds, const KelpML::IModel* model)
	    : featureIds(featureIds), model(model)
	{
	}

	double Classify(const LObj::CArray<CFeatureForClassifier>& features) const override
	{
		KelpML::CFloatVector vector(featureIds.Size());
		for (int i = 0; i < featureIds.Size(); i++) {
			const CFeatureForClassifier* feature = nullptr;
			// The first entry with the id wins and entries with other ids are skipped. With ids
			// {7, 3} and features 3 = 0.5, 7 = 2.0 the vector becomes {2.0, 0.5}.
			for (const CFeatureForClassifier& candidate : features) {
				if (candidate.FeatureID == featureIds[i]) {
					feature = &candidate;
					break;
				}
			}
			LOBJ_CHECK(feature != nullptr);
			vector[i] = static_cast<float>(feature->Value);
		}
		KelpML::CClassificationResult result;
		LOBJ_CHECK(model->Classify(vector, result));
		return result.Probabilities[1].GetValue();
	}

private:
	// Held by value, so the classifier does not depend on the pattern's own list staying alive.
	const LObj::CArray<int> featureIds;
	const LObj::CPtr<const KelpML::IModel> model;
};

} // namespace

CBinaryClassifierPattern::CBinaryClassifierPattern(int32_t id, const LObj::CUnicodeString& description,
                                                   const LObj::CUnicodeString& trainingBaseName,
                                                   const LObj::CArray<int>& featureIds, KelpML::IModel* model)
    : id(id), description(description), trainingBaseName(trainingBaseName), featureIds(featureIds),
      model(model)
{
	LOBJ_CHECK(model != nullptr && model->GetClassCount() == 2);
	LOBJ_CHECK(!featureIds.IsEmpty());
}

LObj::CPtr<const IBinaryClassifier> CBinaryClassifierPattern::GetClassifier() const
{
	LOBJ_CHECK(model != nullptr);
	return new CBinaryClassifier(featureIds, model.Ptr());
}

void CBinaryClassifierPattern::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		LOBJ_CHECK(model != nullptr);
		archive.WriteSmallValue(currentVersion);
	} else {
		const int version = archive.ReadSmallValue();
		if (version > currentVersion) {
			archive.ThrowBadArchiveVersion();
		}
		// With current version 1, a stored 2 is reported as too new, while 0 or less is corrupt
		// data.
		if (version < 1) {
			archive.ThrowBadArchive();
		}
	}
	archive.Serialize(id);
	archive.Serialize(description);
	archive.Serialize(trainingBaseName);
	archive.Serialize(featureIds);
	KelpML::SerializeModel(archive, model);
	if (archive.IsLoading() && (model == nullptr || model->GetClassCount() != 2 || featureIds.IsEmpty())) {
		archive.ThrowBadArchive();
	}
}

} // namespace Image
