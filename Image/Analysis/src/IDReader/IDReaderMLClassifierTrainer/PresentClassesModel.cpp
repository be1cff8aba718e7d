/*
 * Wraps a model so that classes without training vectors cannot win. WithoutAbsentClasses finds
 * the classes that occur in the problem and wraps the model only if some are missing; Classify
 * then spreads the inner model's probabilities over the present ones. The flags and the inner
 * model must agree in class count, which is checked on construction and again after loading.
 */
#include "PresentClassesModel.h"

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>

#include <algorithm>

namespace Image::IDReader {

KELPML_REGISTER_MODEL(CPresentClassesModel, "Image.Analysis.IDReader.PresentClassesModel");

namespace {

bool isValid(const KelpML::IModel* model, const LObj::CArray<bool>& present)
{
	return model != nullptr && model->GetClassCount() == present.Size() &&
	       std::find(present.begin(), present.end(), true) != present.end();
}

} // namespace

CPresentClassesModel::CPresentClassesModel(LObj::CPtr<KelpML::IModel> innerModel,
                                           LObj::CArray<bool> presentClasses)
    : model(std::move(innerModel)), present(std::move(presentClasses))
{
	LOBJ_CHECK(isValid(model.Ptr(), present));
}

// Inner probabilities of 0.5, 0.3 and 0.2 with class 0 absent leave a total of 0.5 and become 0,
// 0.6 and 0.4, so class 1 is preferred.
bool CPresentClassesModel::Classify(const KelpML::CFloatVectorDesc& data,
                                    KelpML::CClassificationResult& result) const
{
	if (!model->Classify(data, result)) {
		return false;
	}
	LOBJ_CHECK(result.Probabilities.Size() == present.Size());
	double total = 0;
	int presentCount = 0;
	for (int c = 0; c < present.Size(); c++) {
		if (present[c]) {
			total += result.Probabilities[c].GetValue();
			presentCount++;
		}
	}
	result.PreferredClass = -1;
	for (int c = 0; c < present.Size(); c++) {
		double probability = 0;
		if (present[c]) {
			// When the present classes have no probability at all, they share it equally, which
			// also avoids a division by zero.
			probability = total > 0 ? result.Probabilities[c].GetValue() / total : 1.0 / presentCount;
			// The preferred class's entry has already been rescaled, so both sides are on the same
			// scale; the strict comparison keeps the earlier class on a tie.
			if (result.PreferredClass < 0 ||
			    probability > result.Probabilities[result.PreferredClass].GetValue()) {
				result.PreferredClass = c;
			}
		}
		result.Probabilities[c] = KelpML::CClassificationProbability(probability);
	}
	return true;
}

void CPresentClassesModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(present);
	KelpML::SerializeModel(archive, model);
	// Loading fills a default-constructed object, which has not been through the other
	// constructor's check.
	if (archive.IsLoading() && !isValid(model.Ptr(), present)) {
		archive.ThrowBadArchive();
	}
}

LObj::CPtr<KelpML::IModel> WithoutAbsentClasses(const LObj::CPtr<KelpML::IModel>& model,
                                                const KelpML::IProblem& problem)
{
	LObj::CArray<bool> present;
	present.Add(false, problem.GetClassCount());
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		present[problem.GetClass(i)] = true;
	}
	if (std::find(present.begin(), present.end(), false) == present.end()) {
		return model;
	}
	return new CPresentClassesModel(model, std::move(present));
}

} // namespace Image::IDReader
