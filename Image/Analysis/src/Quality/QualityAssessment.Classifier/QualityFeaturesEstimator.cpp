/*
 * Wraps a trained model with the feature choice, grid parameters and verdict thresholds that
 * belong to it. A prediction first picks the model's features out of the full set, then asks the
 * model through the interface the call needs: PredictRaw a regression, Classify a classifier. The
 * feature ids are checked when they enter, by constructor or archive, so that predictions can
 * index with them directly.
 */
#include "QualityFeaturesEstimator.h"

#include <KelpML/Classic/LegacyModel.h>
#include <KelpML/Classic/Model.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CQualityFeaturesEstimator, L"Image.DIQClassifierClassName");

namespace {

bool isFeatureId(int id)
{
	return id >= 0 && id < CQualityFeaturesEstimator::FeatureCount;
}

} // namespace

CQualityFeaturesEstimator::CQualityFeaturesEstimator(LObj::IObject* model,
                                                     const LObj::CArray<float>& thresholds,
                                                     const LObj::CArray<int>& featureIds, int blockSize,
                                                     int unsharpCoeff, int blackThreshold)
    : featureIds(featureIds), blockSize(blockSize), unsharpCoeff(unsharpCoeff),
      blackThreshold(blackThreshold), thresholds(thresholds), model(model)
{
	for (const int id : featureIds) {
		LOBJ_CHECK(isFeatureId(id));
	}
}

float CQualityFeaturesEstimator::PredictRaw(const CFeatures& features) const
{
	const auto* regression = dynamic_cast<const KelpML::IRegressionModel*>(model.Ptr());
	LOBJ_CHECK(regression != nullptr);
	return static_cast<float>(regression->Predict(toFloatVector(features)));
}

float CQualityFeaturesEstimator::Classify(const CFeatures& features) const
{
	const auto* classifier = dynamic_cast<const KelpML::IModel*>(model.Ptr());
	LOBJ_CHECK(classifier != nullptr);
	KelpML::CClassificationResult result;
	const bool classified = classifier->Classify(toFloatVector(features), result);
	LOBJ_CHECK(classified);
	// The answer is the probability of class 0 alone.
	return static_cast<float>(result.Probabilities[0].GetValue());
}

CQualityAssessmentResult::TVerdict CQualityFeaturesEstimator::GetVerdict(float score) const
{
	LOBJ_CHECK(thresholds.Size() == 3);
	LOBJ_CHECK(score >= 0.f && score <= 1.f);
	// A binary search for the first threshold the score exceeds, so the thresholds must be in
	// descending order. With 0.8, 0.5, 0.2 a score of 0.6 passes 0.5, fails 0.8 and gives 1; a
	// score of 0.1 exceeds none and gives 3. A score equal to a threshold does not pass it.
	int low = 0;
	int high = thresholds.Size();
	while (low < high) {
		const int middle = low + (high - low) / 2;
		if (score > thresholds[middle]) {
			high = middle;
		} else {
			low = middle + 1;
		}
	}
	return static_cast<CQualityAssessmentResult::TVerdict>(low);
}

void CQualityFeaturesEstimator::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(archiveVersion);
	if (archive.IsStoring()) {
		archive << thresholds << featureIds;
		KelpML::SerializeModel(archive, model);
		archive << blockSize << unsharpCoeff << blackThreshold;
		return;
	}
	LObj::CArray<float> readThresholds;
	if (version >= 1) {
		archive >> readThresholds;
	} else {
		float threshold = 0;
		archive >> threshold;
		// Version 0 held one threshold. The zeros added keep the order descending: scores above it
		// give 0, lower positive scores 1, and a score of 0 gives 3.
		readThresholds = {threshold, 0.f, 0.f};
	}
	LObj::CArray<int> readIds;
	archive >> readIds;
	for (const int id : readIds) {
		// An id out of range makes the archive bad, where the constructor treats it as an internal
		// error.
		if (!isFeatureId(id)) {
			archive.ThrowBadArchive();
		}
	}
	LObj::CPtr<LObj::IObject> readModel;
	if (version >= 2) {
		KelpML::SerializeModel(archive, readModel);
	} else {
		readModel = KelpML::LoadLegacyModel(archive);
	}
	int readBlockSize = 0;
	int readUnsharpCoeff = 0;
	int readBlackThreshold = 0;
	archive >> readBlockSize >> readUnsharpCoeff >> readBlackThreshold;

	// Members change only from here on, after everything has been read, so a refused archive
	// leaves the estimator as it was.
	thresholds = std::move(readThresholds);
	featureIds = std::move(readIds);
	model = std::move(readModel);
	blockSize = readBlockSize;
	unsharpCoeff = readUnsharpCoeff;
	blackThreshold = readBlackThreshold;
}

KelpML::CFloatVector CQualityFeaturesEstimator::toFloatVector(const CFeatures& features) const
{
	KelpML::CFloatVector selected(featureIds.Size());
	for (int i = 0; i < featureIds.Size(); i++) {
		// Element i is the feature with id featureIds[i]: ids 7 and 2 give features 7 and 2 in
		// that order, the order the model is fed.
		selected.SetAt(i, features[featureIds[i]]);
	}
	return selected;
}

} // namespace Image
