/*
 * Runs several transformers one after another as if they were one. Initialize teaches each link on
 * the problem as the links before it have transformed it, and Transform sends a vector down the
 * chain in the same order. The order is therefore part of what was learned.
 */
#include "SequentalFeaturesTransfromer.h"

namespace Image {

CSequentalFeaturesTransfromer::CSequentalFeaturesTransfromer(
    const LObj::CArray<LObj::CPtr<IFeaturesTransformer>>& transformers)
{
	LOBJ_CHECK(!transformers.IsEmpty());
	for (const LObj::CPtr<IFeaturesTransformer>& transformer : transformers) {
		LOBJ_CHECK(transformer != nullptr);
	}
	// Copies pointers, so the chain shares its transformers with whoever passed them in.
	transformers.CopyTo(chain);
}

void CSequentalFeaturesTransfromer::Initialize(const KelpML::IProblem* problem)
{
	CheckCanInitialize(problem);
	LOBJ_CHECK(!chain.IsEmpty());
	LObj::CPtr<const KelpML::IProblem> current = problem;
	for (const LObj::CPtr<IFeaturesTransformer>& transformer : chain) {
		// A link must be initialised before it can transform, and its output is what the next one
		// learns from: polynomial expansion after min-max scaling multiplies scaled values.
		transformer->Initialize(current.Ptr());
		current = transformer->Transform(current.Ptr());
	}
	SetInitialized(problem->GetFeatureCount(), current->GetFeatureCount());
}

void CSequentalFeaturesTransfromer::Deinitialize()
{
	for (const LObj::CPtr<IFeaturesTransformer>& transformer : chain) {
		// The links are reset too, as each would refuse the next Initialize otherwise.
		transformer->Deinitialize();
	}
	SetUninitialized();
}

KelpML::CSparseFloatVector
CSequentalFeaturesTransfromer::Transform(const KelpML::CSparseFloatVector& vector) const
{
	CheckInitialized();
	KelpML::CSparseFloatVector current = vector;
	for (const LObj::CPtr<IFeaturesTransformer>& transformer : chain) {
		current = transformer->Transform(current);
	}
	return current;
}

void CSequentalFeaturesTransfromer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseFeaturesTransformer::Serialize(archive);
	if (archive.IsStoring()) {
		archive.WriteCount(chain.Size());
		for (const LObj::CPtr<IFeaturesTransformer>& transformer : chain) {
			archive.WriteObject(transformer.Ptr());
		}
		return;
	}
	// An object record takes at least its name's count.
	const int count = archive.ReadCount(4);
	// Read into a local array, so the present chain is replaced only once every check has passed.
	LObj::CArray<LObj::CPtr<IFeaturesTransformer>> loaded;
	for (int i = 0; i < count; i++) {
		loaded.Add(archive.ReadObjectOf<IFeaturesTransformer>());
		FeaturesTransformerTools::CheckArchive(archive, loaded.Last() != nullptr);
	}
	// An empty chain is accepted only from a transformer that was not initialised.
	FeaturesTransformerTools::CheckArchive(archive, !IsInitialized() || !loaded.IsEmpty());
	loaded.MoveTo(chain);
}

} // namespace Image
