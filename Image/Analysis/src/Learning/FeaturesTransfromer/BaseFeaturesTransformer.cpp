/*
 * Holds what the feature transformers share: the initialised flag, the input and output feature
 * counts, and the transform of a whole problem built on the derived class's vector transform. A
 * derived Initialize calls CheckCanInitialize, does its own work and ends with SetInitialized;
 * SetUninitialized undoes this. The helpers at the end convert matrix rows, pick features by a
 * permutation and check a loaded permutation.
 */
#include "FeaturesTransformer.h"

namespace Image {

LObj::CPtr<const KelpML::IProblem> CBaseFeaturesTransformer::Transform(const KelpML::IProblem* problem) const
{
	LOBJ_CHECK(isInitialized && problem != nullptr && problem->GetFeatureCount() == inputFeaturesCount &&
	           outputFeaturesCount != -1);
	LObj::CPtr<KelpML::CMemoryProblem> result(
	    new KelpML::CMemoryProblem(outputFeaturesCount, problem->GetClassCount(), 0, 0));
	const KelpML::CSparseFloatMatrixDesc matrix = problem->GetMatrix();
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		// Through the virtual slot: the concrete transformer's vector transform.
		const KelpML::CSparseFloatVector transformed =
		    Transform(FeaturesTransformerTools::SparseVectorOf(matrix.GetRow(i)));
		// Vector order and classes are kept, while each vector enters with weight 1.
		result->Add(transformed, 1.0, problem->GetClass(i));
	}
	return result;
}

KelpML::CSparseFloatVector CBaseFeaturesTransformer::Transform(const KelpML::CSparseFloatVector&) const
{
	// Reached only if a derived class does not override the vector transform.
	LOBJ_CHECK(false);
	return {};
}

int CBaseFeaturesTransformer::GetOutputFeaturesCount(const KelpML::IProblem* problem) const
{
	// Tested before the problem is looked at, so an uninitialised transformer answers -1 even for
	// a null problem.
	if (!isInitialized) {
		return -1;
	}
	LOBJ_CHECK(problem != nullptr && problem->GetFeatureCount() == inputFeaturesCount);
	return outputFeaturesCount;
}

void CBaseFeaturesTransformer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(isInitialized);
	archive.Serialize(inputFeaturesCount);
	archive.Serialize(outputFeaturesCount);
	if (archive.IsLoading()) {
		// -1 is accepted because an uninitialised transformer is stored with both counts at -1.
		FeaturesTransformerTools::CheckArchive(archive,
		                                       inputFeaturesCount >= -1 && outputFeaturesCount >= -1);
	}
}

void CBaseFeaturesTransformer::SetUninitialized()
{
	isInitialized = false;
	inputFeaturesCount = -1;
	outputFeaturesCount = -1;
}

void CBaseFeaturesTransformer::CheckCanInitialize(const KelpML::IProblem* problem) const
{
	// Initialising twice is refused; the transformer has to be deinitialised in between.
	LOBJ_CHECK(problem != nullptr && !isInitialized);
}

void CBaseFeaturesTransformer::SetInitialized(int inputCount, int outputCount)
{
	inputFeaturesCount = inputCount;
	outputFeaturesCount = outputCount;
	isInitialized = true;
}

namespace FeaturesTransformerTools {

KelpML::CSparseFloatVector SparseVectorOf(const KelpML::CFloatVectorDesc& row)
{
	KelpML::CSparseFloatVector vector;
	for (int k = 0; k < row.Size; k++) {
		// In a dense row the position itself is the feature index.
		vector.SetAt(row.IsDense() ? k : row.Indexes[k], row.Values[k]);
	}
	return vector;
}

KelpML::CSparseFloatVector SelectFeatures(const KelpML::CSparseFloatVector& vector,
                                          const LObj::CArray<int>& permutation, int count)
{
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	KelpML::CSparseFloatVector selected;
	for (int i = 0; i < count; i++) {
		// Output feature i is input feature permutation[i]. With permutation {4, 0, 2}, count 2
		// and a vector holding 5 at feature 0, output 0 reads feature 4 and gets no entry, and
		// output 1 becomes 5.
		const float value = desc.GetValue(permutation[i]);
		if (value != 0.f) {
			selected.SetAt(i, value);
		}
	}
	return selected;
}

void CheckLoadedSelection(LObj::CArchive& archive, const LObj::CArray<int>& permutation, int inputCount,
                          int outputCount)
{
	// Keeps SelectFeatures within the permutation. An uninitialised transformer passes with count
	// -1 and an empty permutation.
	CheckArchive(archive, outputCount <= permutation.Size());
	for (int feature : permutation) {
		CheckArchive(archive, feature >= 0 && feature < inputCount);
	}
}

} // namespace FeaturesTransformerTools

} // namespace Image
