#pragma once
// Selection by a linear classifier: a two-class linear model is trained on the problem, and the
// features with the largest absolute weights are kept, the largest first: at most round(n x
// quantile) of them, and only those whose absolute weight reaches the weight threshold.

#include "FeaturesTransformer.h"

#include <KelpML/Classic/Linear.h>

namespace Image {

// The linear parameters that a new linear-classifier transformer starts with.
extern KelpML::CLinear::CParams defaultParams;

class CLinearClassifierFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	// A trained model that is not a binary linear one is the internal error.
	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// Each the internal error once initialised.
	void SetClassifierParams(const KelpML::CLinear::CParams& params);
	void SetQuantile(float newQuantile);
	void SetWeightThreshold(float newThreshold);

	// The classifier parameters are not stored.
	void Serialize(LObj::CArchive& archive) override;

private:
	float weightThreshold = 0.001f;
	float quantile = 1.f;
	// Feature indices by descending absolute weight.
	LObj::CArray<int> permutation;
	KelpML::CLinear::CParams classifierParams = defaultParams;
};

} // namespace Image
