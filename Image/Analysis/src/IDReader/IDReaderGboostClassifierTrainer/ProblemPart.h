#pragma once
// One part of a problem split for cross-validation by index: the vectors whose index i has
// i mod partsCount == part (the test part) or any other remainder (the training part), in index
// order. Rows, classes and weights are the source's, which must outlive the part.

#include <KelpML/Classic/Problem.h>

#include <LObj/Array.h>

namespace Image::IDReader {

class CProblemPart : public KelpML::IProblem
{
public:
	// partsCount at least 1, part in [0, partsCount).
	CProblemPart(const KelpML::IProblem& source, int partsCount, int part, bool isTestPart);

	// The index in the source of vector `index` of the part.
	int GetSourceIndex(int index) const { return indices[index]; }

	int GetClassCount() const override { return source.GetClassCount(); }
	int GetFeatureCount() const override { return source.GetFeatureCount(); }
	bool IsDiscreteFeature(int index) const override { return source.IsDiscreteFeature(index); }
	int GetVectorCount() const override { return indices.Size(); }
	int GetClass(int index) const override { return source.GetClass(indices[index]); }
	KelpML::CSparseFloatMatrixDesc GetMatrix() const override;
	double GetVectorWeight(int index) const override { return source.GetVectorWeight(indices[index]); }
	int GetDiscretizationValue(int index) const override { return source.GetDiscretizationValue(index); }

private:
	const KelpML::IProblem& source;
	LObj::CArray<int> indices;
	// The source's row bounds of the part's vectors.
	LObj::CArray<int> pointerB;
	LObj::CArray<int> pointerE;
};

} // namespace Image::IDReader
