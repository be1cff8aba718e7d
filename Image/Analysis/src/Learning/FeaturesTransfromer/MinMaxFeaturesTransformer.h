#pragma once
// Min-max scaling: every feature mapped by (x - min) / ((max - min) + 0.001) with the range seen in
// the training problem; the output stores every feature.

#include "FeaturesTransformer.h"

namespace Image {

struct CMinMaxPair
{
	float Min = 0;
	float Max = 0;

	CMinMaxPair() = default;
	CMinMaxPair(float min, float max) : Min(min), Max(max) {}
};

class CMinMaxFeaturesTransformer : public CBaseFeaturesTransformer
{
public:
	using CBaseFeaturesTransformer::Transform;

	// Every feature needs a stored value in the problem (internal error otherwise).
	void Initialize(const KelpML::IProblem* problem) override;
	void Deinitialize() override;
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<CMinMaxPair> pairs;
	// Keeps a constant feature from dividing by zero.
	float epsilon = 0.001f;
};

} // namespace Image
