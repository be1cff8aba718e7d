#pragma once
// Quadratic expansion: the n features, then every product x_i x_j with i <= j in row order,
// n(n+3)/2 features in all.

#include "FeaturesTransformer.h"

namespace Image {

class CPolynomialFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override { SetUninitialized(); }
	// An element at the input count or past it is the internal error.
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// The version as a plain int32, then the base block.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
