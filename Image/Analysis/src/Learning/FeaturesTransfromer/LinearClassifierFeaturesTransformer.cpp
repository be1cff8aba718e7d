/*
 * Ranks features by the absolute weights of a linear model trained on the problem, and keeps the
 * head of that ranking. Initialize stores the whole ranking in the permutation and the length of
 * the kept head as the output count; Transform then reads only that head. The setters work only
 * before Initialize, so the settings cannot drift from the selection learned with them.
 */
#include "LinearClassifierFeaturesTransformer.h"

#include <Cobalt.ArrayExt.h>

#include <algorithm>
#include <cmath>

namespace Image {

void CLinearClassifierFeaturesTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	const LObj::CPtr<KelpML::IModel> model = KelpML::CLinear(classifierParams).Train(*problem);
	const auto* linear = dynamic_cast<const KelpML::ILinearBinaryModel*>(model.Ptr());
	LOBJ_CHECK(linear != nullptr);
	// The free term is kept apart from the weights.
	const KelpML::CFloatVector& weights = linear->GetWeights();
	const int featureCount = problem->GetFeatureCount();
	LOBJ_CHECK(weights.Size() == featureCount);

	LObj::CArray<float> absoluteWeights;
	absoluteWeights.SetBufferSize(featureCount);
	int strongCount = 0;
	for (int f = 0; f < featureCount; f++) {
		absoluteWeights.Add(std::fabs(weights[f]));
		// Counts the features that reach the threshold. After the descending sort they are the
		// first strongCount entries, so both limits cut the same ranking and the smaller one
		// decides.
		strongCount += absoluteWeights.Last() >= weightThreshold ? 1 : 0;
	}
	Cobalt::GetSortingPermutation(absoluteWeights, LObj::Descending<float>(), permutation);
	const float share = static_cast<float>(featureCount) * quantile;
	// Rounds to the nearest integer, halves away from zero: 10 features at quantile 0.25 give 2.5,
	// so 3; if only 2 weights reach the threshold, 2 are kept.
	const int quantileCount = static_cast<int>(share > 0 ? share + 0.5 : share - 0.5);
	SetInitialized(featureCount, std::min(quantileCount, strongCount));
}

void CLinearClassifierFeaturesTransformer::Deinitialize()
{
	permutation.DeleteAll();
	SetUninitialized();
}

KelpML::CSparseFloatVector
CLinearClassifierFeaturesTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	return FeaturesTransformerTools::SelectFeatures(vector, permutation, OutputFeaturesCount());
}

void CLinearClassifierFeaturesTransformer::SetClassifierParams(const KelpML::CLinear::CParams& params)
{
	LOBJ_CHECK(!IsInitialized());
	classifierParams = params;
}

void CLinearClassifierFeaturesTransformer::SetQuantile(float newQuantile)
{
	LOBJ_CHECK(!IsInitialized());
	quantile = newQuantile;
}

void CLinearClassifierFeaturesTransformer::SetWeightThreshold(float newThreshold)
{
	LOBJ_CHECK(!IsInitialized());
	weightThreshold = newThreshold;
}

void CLinearClassifierFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseFeaturesTransformer::Serialize(archive);
	archive.Serialize(weightThreshold);
	archive.Serialize(quantile);
	archive.Serialize(permutation);
	if (archive.IsLoading()) {
		// Needs the counts from the base block, which is why that block is read before the
		// permutation.
		FeaturesTransformerTools::CheckLoadedSelection(archive, permutation, InputFeaturesCount(),
		                                               OutputFeaturesCount());
	}
}

} // namespace Image
