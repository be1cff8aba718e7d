#pragma once
// Feature transformers: they learn from a classification problem (Initialize) how to turn its sparse
// vectors into other vectors, then transform single vectors or whole problems. The base class keeps
// the counts and the initialised flag that every transformer records and checks.

#include <KelpML/Classic/Problem.h>

#include <LObj/Archive.h>

namespace Image {

class IFeaturesTransformer : public virtual LObj::IObject
{
public:
	// Learns the parameters; a null problem or an initialised transformer is the internal error.
	virtual void Initialize(const KelpML::IProblem* problem) = 0;
	virtual bool IsInitialized() const = 0;
	// Forgets what was learned; the parameters set by the caller stay.
	virtual void Deinitialize() = 0;
	// A problem of the transformed vectors, every weight 1.0, the classes kept.
	virtual LObj::CPtr<const KelpML::IProblem> Transform(const KelpML::IProblem* problem) const = 0;
	virtual KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const = 0;
	// -1 before Initialize; else the output feature count for a problem of the learned input count.
	virtual int GetOutputFeaturesCount(const KelpML::IProblem* problem) const = 0;
};

class CBaseFeaturesTransformer : public IFeaturesTransformer
{
public:
	bool IsInitialized() const override { return isInitialized; }
	LObj::CPtr<const KelpML::IProblem> Transform(const KelpML::IProblem* problem) const override;
	// Every transformer replaces it: the base's is the internal error.
	KelpML::CSparseFloatVector Transform(const KelpML::CSparseFloatVector& vector) const override;
	int GetOutputFeaturesCount(const KelpML::IProblem* problem) const override;

	// The base block: version, initialised flag, input and output feature counts.
	void Serialize(LObj::CArchive& archive) override;

protected:
	int InputFeaturesCount() const { return inputFeaturesCount; }
	int OutputFeaturesCount() const { return outputFeaturesCount; }

	void SetUninitialized();
	// The common checks at the start of Initialize: a problem, not initialised yet.
	void CheckCanInitialize(const KelpML::IProblem* problem) const;
	void SetInitialized(int inputCount, int outputCount);
	void CheckInitialized() const { LOBJ_CHECK(isInitialized); }

private:
	bool isInitialized = false;
	int inputFeaturesCount = -1;
	int outputFeaturesCount = -1;
};

// Helpers of the transformers.
namespace FeaturesTransformerTools {

// The row's elements as a sparse vector (every element of a dense row).
KelpML::CSparseFloatVector SparseVectorOf(const KelpML::CFloatVectorDesc& row);
// Output feature i is the vector's value at feature permutation[i], for i below `count`.
KelpML::CSparseFloatVector SelectFeatures(const KelpML::CSparseFloatVector& vector,
                                          const LObj::CArray<int>& permutation, int count);
// A stored selection must fit the recorded counts: otherwise ERR_BAD_ARCHIVE.
void CheckLoadedSelection(LObj::CArchive& archive, const LObj::CArray<int>& permutation, int inputCount,
                          int outputCount);
// The archive check of a stored condition.
inline void CheckArchive(LObj::CArchive& archive, bool condition)
{
	if (!condition) {
		archive.ThrowBadArchive();
	}
}

} // namespace FeaturesTransformerTools

} // namespace Image
