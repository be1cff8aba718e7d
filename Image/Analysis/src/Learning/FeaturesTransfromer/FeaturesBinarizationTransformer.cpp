/*
 * Turns each stored feature value into 1 or 0 by comparing it with a threshold, keeping feature
 * numbering and count unchanged.
 */
#include "FeaturesBinarizationTransformer.h"

namespace Image {

void CFeaturesBinarizationTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	SetInitialized(problem->GetFeatureCount(), problem->GetFeatureCount());
}

KelpML::CSparseFloatVector
CFeaturesBinarizationTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	KelpML::CSparseFloatVector binary;
	for (int k = 0; k < desc.Size; k++) {
		// The comparison is strict: with threshold 0.5, 0.7 gives 1 and 0.5 gives 0. Features
		// without an entry get none.
		binary.SetAt(desc.Indexes[k], desc.Values[k] > threshold ? 1.f : 0.f);
	}
	return binary;
}

void CFeaturesBinarizationTransformer::SetThreshold(float newThreshold)
{
	LOBJ_CHECK(!IsInitialized());
	threshold = newThreshold;
}

void CFeaturesBinarizationTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseFeaturesTransformer::Serialize(archive);
	archive.Serialize(threshold);
}

} // namespace Image
