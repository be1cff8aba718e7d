#pragma once
// A trained model restricted to the classes that its training problem held vectors of: a class the
// problem had no vector of ("KelpML" models still give it a probability, and may prefer it where all
// trained classes score low) gets probability 0 and is never preferred; the others share the whole
// probability in the inner model's proportions. Stored as "Image.Analysis.IDReader.PresentClassesModel".

#include <KelpML/Classic/Model.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Array.h>

namespace Image::IDReader {

class CPresentClassesModel : public KelpML::IModel
{
public:
	CPresentClassesModel() = default;
	// One flag per class of the model; at least one class present.
	CPresentClassesModel(LObj::CPtr<KelpML::IModel> model, LObj::CArray<bool> present);

	int GetClassCount() const override { return present.Size(); }
	// The inner model's result with the absent classes taken out; the first present class of the
	// highest probability is preferred.
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override;
	const KelpML::IModel* GetInnerModel() const { return model.Ptr(); }

	// Version, the flags, the inner model's record. Flags that do not match the inner model's class
	// count or leave no class present are a bad archive.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<KelpML::IModel> model;
	LObj::CArray<bool> present;
};

// The model as it stands when the problem has vectors of every class, else restricted to the classes
// it has vectors of.
LObj::CPtr<KelpML::IModel> WithoutAbsentClasses(const LObj::CPtr<KelpML::IModel>& model,
                                                const KelpML::IProblem& problem);

} // namespace Image::IDReader
