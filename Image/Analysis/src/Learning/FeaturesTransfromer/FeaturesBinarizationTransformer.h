#pragma once
// Binarisation: every stored element becomes 1 above the threshold and 0 otherwise; absent
// elements stay absent.

#include "FeaturesTransformer.h"

namespace Image {

class CFeaturesBinarizationTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override { SetUninitialized(); }
	// Learns nothing, so it needs no Initialize.
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	// The internal error once initialised.
	void SetThreshold(float newThreshold);

	void Serialize(LObj::CArchive& archive) override;

private:
	float threshold = 0.f;
};

} // namespace Image
