#pragma once
// A chain of transformers applied in order: each member learns from the problem that the members
// before it produced. Members are shared, not copied: initialising the chain initialises them.

#include "FeaturesTransformer.h"

namespace Image {

class CSequentalFeaturesTransfromer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	// An empty chain, for loading.
	CSequentalFeaturesTransfromer() = default;
	// An empty array is the internal error.
	explicit CSequentalFeaturesTransfromer(
	    const LObj::CArray<LObj::CPtr<IFeaturesTransformer>>& transformers);

	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// The members as objects under their registered names.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<LObj::CPtr<IFeaturesTransformer>> chain;
};

} // namespace Image
