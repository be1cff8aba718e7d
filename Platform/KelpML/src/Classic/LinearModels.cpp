/*
 * Applies linear classifiers and a linear regression model to vectors and moves them through an
 * archive. A binary model turns a signed distance into the probabilities of two classes with a
 * sigmoid. The one-versus-all model asks one binary model per class and scales their class 1
 * probabilities to a sum of 1. Storing and loading share one Serialize per class, so the order of
 * its calls is the archive format.
 */
#include <KelpML/Classic/LinearModels.h>

#include "ArchiveNumbers.h"
#include <KelpML/Classic/ModelRegistry.h>

#include <cmath>

namespace KelpML {

KELPML_REGISTER_MODEL(CLinearBinaryModel, "KelpML.LinearBinaryModel");
KELPML_REGISTER_MODEL(COneVersusAllModel, "KelpML.OneVersusAllModel");
KELPML_REGISTER_MODEL(CLinearRegressionModel, "KelpML.LinearRegressionModel");

CClassificationProbability::CClassificationProbability(double probability)
{
	// Rounding may push a computed probability slightly out of [0, 1]: 1.0000005 is accepted and
	// stored as 1, while 1.01 or NaN fails the check.
	constexpr double slack = 1e-6;
	LOBJ_CHECK(probability >= -slack && probability <= 1 + slack);
	value = std::clamp(probability, 0.0, 1.0);
}

double CSigmoid::Of(double distance) const
{
	// A fitted A must be negative for the probability to grow with the distance; A = -1 and B = 0
	// give the same curve as the unset case.
	return IsSet() ? 1 / (1 + std::exp(A * distance + B)) : 1 / (1 + std::exp(-distance));
}

CLinearBinaryModel::CLinearBinaryModel(CFloatVector weights, double freeTerm, const CSigmoid& sigmoid)
    : weights(std::move(weights)), freeTerm(freeTerm), sigmoid(sigmoid)
{
}

bool CLinearBinaryModel::Classify(const CFloatVectorDesc& data, CClassificationResult& result) const
{
	const double distance = Distance(data);
	const double positive = sigmoid.Of(distance);
	// A distance of exactly 0 goes to class 0.
	result.PreferredClass = distance > 0 ? 1 : 0;
	result.Probabilities.DeleteAll();
	result.Probabilities.Add(CClassificationProbability(1 - positive));
	result.Probabilities.Add(CClassificationProbability(positive));
	return true;
}

void CLinearBinaryModel::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	weights.Serialize(archive);
	SerializeFinite(archive, freeTerm);
	if (version >= 1) {
		SerializeFinite(archive, sigmoid.A);
		SerializeFinite(archive, sigmoid.B);
	} else {
		// Version 0 records hold no sigmoid, so one left in the object from before must be reset.
		sigmoid = CSigmoid();
	}
}

COneVersusAllModel::COneVersusAllModel(LObj::CArray<LObj::CPtr<IModel>> binaryModels)
    : models(std::move(binaryModels))
{
	LOBJ_CHECK(models.Size() >= 2);
	for (const LObj::CPtr<IModel>& model : models) {
		LOBJ_CHECK(model != nullptr && model->GetClassCount() == 2);
	}
}

bool COneVersusAllModel::Classify(const CFloatVectorDesc& data, CClassificationResult& result) const
{
	LObj::CArray<double> scores;
	double total = 0;
	CClassificationResult binary;
	for (const LObj::CPtr<IModel>& model : models) {
		if (!model->Classify(data, binary)) {
			return false;
		}
		scores.Add(binary.Probabilities[1].GetValue());
		total += scores.Last();
	}
	result.PreferredClass = 0;
	result.Probabilities.DeleteAll();
	for (int i = 0; i < scores.Size(); i++) {
		// Scores 0.9, 0.6 and 0.5 sum to 2 and become 0.45, 0.3 and 0.25. When all are 0 there is
		// nothing to divide by, and each class gets an equal share.
		result.Probabilities.Add(
		    CClassificationProbability(total > 0 ? scores[i] / total : 1.0 / scores.Size()));
		// The strict comparison gives a tie to the lowest class index.
		if (scores[i] > scores[result.PreferredClass]) {
			result.PreferredClass = i;
		}
	}
	return true;
}

void COneVersusAllModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(models.Size());
	} else {
		// Each model record takes at least its name's length word.
		const int count = archive.ReadCount(sizeof(int32_t));
		if (count < 2) {
			archive.ThrowBadArchive();
		}
		models.DeleteAll();
		models.SetSize(count);
	}
	for (LObj::CPtr<IModel>& model : models) {
		SerializeModel(archive, model);
		// Classify reads Probabilities[1] of each model, so a null or a model of another class
		// count must not get past loading.
		if (archive.IsLoading() && (model == nullptr || model->GetClassCount() != 2)) {
			archive.ThrowBadArchive();
		}
	}
}

CLinearRegressionModel::CLinearRegressionModel(CFloatVector weights, double freeTerm)
    : weights(std::move(weights)), freeTerm(freeTerm)
{
}

void CLinearRegressionModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	weights.Serialize(archive);
	SerializeFinite(archive, freeTerm);
}

} // namespace KelpML
