#pragma once
// A trained classifier with what a caller needs to feed it: the ids of the features it expects, in
// order, the number of classes it may answer and a free description. Stored as one pattern file;
// constant once built or loaded, so one wrapper serves any number of threads.

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CClassifierWrapper : public virtual LObj::IObject
{
public:
	CClassifierWrapper() = default;
	CClassifierWrapper(KelpML::IModel* model, const LObj::CArray<int>& featureIds, int classCount,
	                   const LObj::CUnicodeString& description);

	int GetNumberOfFeatures() const;
	void GetFeaturesIds(LObj::CArray<int>& ids) const;
	int GetNumberOfClasses() const;
	const LObj::CUnicodeString& GetDescription() const;
	const KelpML::IModel& GetClassifier() const;
	// The preferred class of the features, one value per feature id, taken in single precision.
	int Classify(const LObj::CArray<double>& features) const;

	// Version 2; version 1 (a legacy model record) is read only.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int currentVersion = 2;
	int version = currentVersion;
	bool initialized = false;
	LObj::CArray<int> featureIds;
	int classCount = 0;
	LObj::CUnicodeString description;
	LObj::CPtr<KelpML::IModel> model;

	void checkInitialized() const { LOBJ_CHECK(initialized); }
	void readLegacyModel(LObj::CArchive& archive);
};

} // namespace Image
