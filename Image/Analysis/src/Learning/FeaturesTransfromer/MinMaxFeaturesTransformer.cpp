/*
 * Learns the range of every feature from the stored values of a problem and rescales vectors by
 * it. Initialize fills one pair per feature, and Transform walks the pairs and the vector's
 * elements side by side.
 */
#include "MinMaxFeaturesTransformer.h"

#include <algorithm>
#include <cfloat>

namespace Image {

void CMinMaxFeaturesTransformer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	const int featureCount = problem->GetFeatureCount();
	pairs.DeleteAll();
	// The range starts inverted, so the first value seen replaces both ends, and a feature with no
	// stored value keeps Max below Min and fails the check after the loop.
	pairs.Add(CMinMaxPair(FLT_MAX, -FLT_MAX), featureCount);
	const KelpML::CSparseFloatMatrixDesc matrix = problem->GetMatrix();
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		const KelpML::CFloatVectorDesc row = matrix.GetRow(i);
		for (int k = 0; k < row.Size; k++) {
			// A dense row has no index array: the position is the feature. Absent elements of a
			// sparse row do not widen the range to 0.
			CMinMaxPair& pair = pairs[row.IsDense() ? k : row.Indexes[k]];
			pair.Max = std::max(pair.Max, row.Values[k]);
			pair.Min = std::min(pair.Min, row.Values[k]);
		}
	}
	for (const CMinMaxPair& pair : pairs) {
		LOBJ_CHECK(pair.Max >= pair.Min);
	}
	SetInitialized(featureCount, featureCount);
}

void CMinMaxFeaturesTransformer::Deinitialize()
{
	pairs.DeleteAll();
	SetUninitialized();
}

KelpML::CSparseFloatVector
CMinMaxFeaturesTransformer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	// Built in ascending order: the scaled features, then whatever the vector holds past them.
	KelpML::CSparseFloatVector scaled;
	// Moves on only when its index matches, which relies on the stored indexes being in ascending
	// order.
	int stored = 0;
	for (int i = 0; i < pairs.Size(); i++) {
		const bool isStored = stored < desc.Size && desc.Indexes[stored] == i;
		// An absent element counts as 0 here and results are not clamped: with the range 2 to 6, a
		// value of 4 gives 2 / 4.001, about 0.5, and an absent one about -0.5.
		const float value = isStored ? desc.Values[stored++] : 0.f;
		scaled.SetAt(i, (value - pairs[i].Min) / ((pairs[i].Max - pairs[i].Min) + epsilon));
	}
	for (; stored < desc.Size; stored++) {
		scaled.SetAt(desc.Indexes[stored], desc.Values[stored]);
	}
	return scaled;
}

LObj::CArchive& operator<<(LObj::CArchive& archive, const CMinMaxPair& pair)
{
	return archive << pair.Min << pair.Max;
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CMinMaxPair& pair)
{
	return archive >> pair.Min >> pair.Max;
}

void CMinMaxFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseFeaturesTransformer::Serialize(archive);
	archive.Serialize(pairs);
	// Only an initialised transformer has a learned count that the pairs must match.
	if (archive.IsLoading() && IsInitialized()) {
		FeaturesTransformerTools::CheckArchive(archive, pairs.Size() == InputFeaturesCount());
	}
}

} // namespace Image
