#pragma once
// The trained model behind the quality verdict ("Image.DIQClassifierClassName"): it scores a
// frame-quality feature vector with a regression model (the page estimator) or a classification model
// (the block estimator), turns a quality score into a verdict by three thresholds, and carries the
// block-grid parameters its features were computed with, so that the context collector feeding it
// always agrees with its training. Immutable once read: the patterns manager shares one instance
// between threads.

#include <Image/QualityAssessment.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>

namespace Image {

class CQualityFeaturesEstimator : public virtual LObj::IObject
{
public:
	// The length of the frame-quality feature vector the ids index.
	static constexpr int FeatureCount = 63;
	using CFeatures = LObj::CVector<float, FeatureCount>;

	// Empty, without a model: what the class registry makes before the estimator reads itself.
	CQualityFeaturesEstimator() = default;
	// Takes a reference on the model; the ids must lie in 0 ... 62.
	CQualityFeaturesEstimator(LObj::IObject* model, const LObj::CArray<float>& thresholds,
	                          const LObj::CArray<int>& featureIds, int blockSize, int unsharpCoeff,
	                          int blackThreshold);

	// The page model's raw output; a model that is no regression model is the internal error.
	float PredictRaw(const CFeatures& features) const;
	// The block model's probability of class 0; a model that is no classifier, or refuses the vector,
	// is the internal error.
	float Classify(const CFeatures& features) const;
	// The verdict of a score in [0, 1]: the number of thresholds at or above it (a score equal to a
	// threshold takes the worse verdict). Three thresholds are needed, and the score in range (not
	// NaN); either failing is the internal error.
	CQualityAssessmentResult::TVerdict GetVerdict(float score) const;

	int GetNumberOfFeatures() const { return featureIds.Size(); }
	void GetFeaturesIds(LObj::CArray<int>& ids) const { featureIds.CopyTo(ids); }
	// The context collector's parameters the features were computed with.
	int GetBlockSize() const { return blockSize; }
	int GetUnsharpCoeff() const { return unsharpCoeff; }
	int GetBlackThreshold() const { return blackThreshold; }

	// Writes version 2; reads versions 0 ... 2 (versions 0 and 1 hold their model in the legacy
	// format). A newer version is ERR_BAD_ARCHIVE_VERSION, a feature id outside 0 ... 62
	// ERR_BAD_ARCHIVE; a failed read leaves the estimator as it was.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int archiveVersion = 2;

	// Indexes into the feature vector, in the order the model takes its inputs (repeats allowed).
	LObj::CArray<int> featureIds;
	int blockSize = 0;
	int unsharpCoeff = 0;
	int blackThreshold = 0;
	// Descending, best verdict first.
	LObj::CArray<float> thresholds;
	LObj::CPtr<LObj::IObject> model;

	// The selected features, in id order.
	KelpML::CFloatVector toFloatVector(const CFeatures& features) const;
};

} // namespace Image
