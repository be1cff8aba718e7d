#pragma once
// A view of a classification problem without its small classes: every class with fewer vectors than
// a minimum is hidden with its vectors, and the remaining classes are numbered densely in ascending
// source order. The source must not change while the view lives.

#include <KelpML/Classic/Problem.h>

namespace Image {

class CNoSmallClassesProblem : public KelpML::IProblem
{
public:
	// Keeps a reference to the source (not null); the view is empty until Initialize.
	explicit CNoSmallClassesProblem(const KelpML::IProblem* problem);

	// Keeps the classes of at least minClassSize vectors; true when two or more remain (with fewer
	// the view stays empty).
	bool Initialize(int minClassSize);

	int GetClassCount() const override { return classCount; }
	int GetFeatureCount() const override { return problem->GetFeatureCount(); }
	bool IsDiscreteFeature(int index) const override { return problem->IsDiscreteFeature(index); }
	int GetVectorCount() const override { return vectors.Size(); }
	int GetClass(int index) const override { return newClasses[problem->GetClass(vectors[index])]; }
	KelpML::CSparseFloatMatrixDesc GetMatrix() const override { return matrix.GetDesc(); }
	double GetVectorWeight(int index) const override { return problem->GetVectorWeight(vectors[index]); }
	int GetDiscretizationValue(int index) const override { return problem->GetDiscretizationValue(index); }

private:
	LObj::CPtr<const KelpML::IProblem> problem;
	// The source rows of the kept vectors.
	KelpML::CSparseFloatMatrix matrix;
	// By source class: its new index, -1 for a hidden class.
	LObj::CArray<int> newClasses;
	int classCount = 0;
	// Source indices of the kept vectors, ascending.
	LObj::CArray<int> vectors;
};

} // namespace Image
