/*
 * Expands a vector with the pairwise products of its elements, squares included. Only the feature
 * count is learned: it fixes the output size and the place of each product, so Transform must get
 * vectors within that count.
 */
#include "PolynomialFeaturesTransformer.h"

#include "IdentityFeaturesTransformer.h"

namespace Image {

namespace {

int expandedCount(int featureCount)
{
	// The n features plus n(n+1)/2 products: 3 features give 3 + 6 = 9. One of n and n + 3 is
	// even, so the division is exact.
	return featureCount * (featureCount + 3) / 2;
}

} // namespace

void CPolynomialFeaturesTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	const int featureCount = problem->GetFeatureCount();
	SetInitialized(featureCount, expandedCount(featureCount));
}

KelpML::CSparseFloatVector
CPolynomialFeaturesTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	const int featureCount = InputFeaturesCount();
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	// Indexes ascend, so checking the last one covers them all before they are used as positions.
	LOBJ_CHECK(desc.Size == 0 || desc.Indexes[desc.Size - 1] < featureCount);
	KelpML::CFloatVector expanded(OutputFeaturesCount());
	for (int k = 0; k < desc.Size; k++) {
		expanded[desc.Indexes[k]] = desc.Values[k];
	}
	// Only pairs of stored elements give products that are not zero.
	for (int a = 0; a < desc.Size; a++) {
		const int i = desc.Indexes[a];
		// The products of x_i start after those of x_0 … x_{i-1}.
		const int rowStart = featureCount + i * featureCount - i * (i - 1) / 2;
		// Starting at a keeps i <= j, so each pair is written once.
		for (int b = a; b < desc.Size; b++) {
			const int j = desc.Indexes[b];
			// With 3 features, x_1 x_2 has rowStart 3 + 3 - 0 = 6 and lands at 6 + 2 - 1 = 7, just
			// before the square of x_2 at 8.
			expanded[rowStart + j - i] = desc.Values[a] * desc.Values[b];
		}
	}
	return expanded.SparseVector();
}

void CPolynomialFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	SerializePlainVersion(archive);
	CBaseFeaturesTransformer::Serialize(archive);
	if (archive.IsLoading() && IsInitialized()) {
		// Transform sizes its buffer by the output count but places products by the input count,
		// so the two must agree.
		FeaturesTransformerTools::CheckArchive(archive, InputFeaturesCount() >= 0 &&
		                                                    OutputFeaturesCount() ==
		                                                        expandedCount(InputFeaturesCount()));
	}
}

} // namespace Image
