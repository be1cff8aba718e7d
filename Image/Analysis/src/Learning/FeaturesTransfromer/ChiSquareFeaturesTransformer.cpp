/*
 * Ranks the features of a problem by chi-square score and reduces vectors to the best of them.
 * Initialize fixes the ranking and the number kept, and the vector transform then only looks
 * features up.
 */
#include "ChiSquareFeaturesTransformer.h"

#include <Cobalt.ArrayExt.h>

#include <KelpML/Classic/FeatureStatistics.h>

namespace Image {

void CChiSquareFeaturesTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	LObj::CArray<double> scores;
	KelpML::CalcFeaturesChiSquare(*problem, scores);
	Cobalt::GetSortingPermutation(scores, LObj::Descending<double>(), permutation);
	// The product is truncated: 10 features with quantile 0.25 keep 2.
	const int outputCount = static_cast<int>(static_cast<float>(scores.Size()) * quantile);
	LOBJ_CHECK(outputCount >= 1);
	SetInitialized(problem->GetFeatureCount(), outputCount);
}

void CChiSquareFeaturesTransformer::Deinitialize()
{
	permutation.DeleteAll();
	SetUninitialized();
}

KelpML::CSparseFloatVector
CChiSquareFeaturesTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	return FeaturesTransformerTools::SelectFeatures(vector, permutation, OutputFeaturesCount());
}

void CChiSquareFeaturesTransformer::SetQunatile(float newQuantile)
{
	// The kept count was derived from the quantile, so changing it requires Deinitialize first.
	LOBJ_CHECK(!IsInitialized());
	quantile = newQuantile;
}

void CChiSquareFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	// The base part comes first: its counts are needed to check the loaded permutation.
	CBaseFeaturesTransformer::Serialize(archive);
	archive.Serialize(quantile);
	archive.Serialize(permutation);
	if (archive.IsLoading()) {
		FeaturesTransformerTools::CheckLoadedSelection(archive, permutation, InputFeaturesCount(),
		                                               OutputFeaturesCount());
	}
}

} // namespace Image
