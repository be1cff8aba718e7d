#pragma once
// Chi-square selection: the features with the highest chi-square scores against the classes, the
// best first; the quantile is the share of the features kept.

#include "FeaturesTransformer.h"

namespace Image {

class CChiSquareFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	// Keeps trunc(n x quantile) features; none kept is the internal error.
	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// The internal error once initialised.
	void SetQunatile(float newQuantile);

	void Serialize(LObj::CArchive& archive) override;

private:
	float quantile = 1.f;
	// Feature indices by descending score.
	LObj::CArray<int> permutation;
};

} // namespace Image
