#pragma once
// Views of a classification problem that the trainers build for one training: they refer to the
// source problem, which must outlive them, and share its elements.

#include <KelpML/Classic/Problem.h>

namespace KelpML {

// The source's vectors of the given indices, in their order.
class CSubProblem : public IProblem
{
public:
	CSubProblem(const IProblem& source, LObj::CArray<int> indices);

	int GetClassCount() const override { return source.GetClassCount(); }
	int GetFeatureCount() const override { return source.GetFeatureCount(); }
	bool IsDiscreteFeature(int index) const override { return source.IsDiscreteFeature(index); }
	int GetVectorCount() const override { return indices.Size(); }
	int GetClass(int index) const override { return source.GetClass(indices[index]); }
	CSparseFloatMatrixDesc GetMatrix() const override;
	double GetVectorWeight(int index) const override { return source.GetVectorWeight(indices[index]); }
	int GetDiscretizationValue(int index) const override { return source.GetDiscretizationValue(index); }

private:
	const IProblem& source;
	LObj::CArray<int> indices;
	LObj::CArray<int> pointerB;
	LObj::CArray<int> pointerE;
};

// Two classes: 1 for the source's `positiveClass`, 0 for every other one.
class CBinaryClassProblem : public IProblem
{
public:
	CBinaryClassProblem(const IProblem& source, int positiveClass)
	    : source(source), positiveClass(positiveClass)
	{
	}

	int GetClassCount() const override { return 2; }
	int GetFeatureCount() const override { return source.GetFeatureCount(); }
	bool IsDiscreteFeature(int index) const override { return source.IsDiscreteFeature(index); }
	int GetVectorCount() const override { return source.GetVectorCount(); }
	int GetClass(int index) const override { return source.GetClass(index) == positiveClass ? 1 : 0; }
	CSparseFloatMatrixDesc GetMatrix() const override { return source.GetMatrix(); }
	double GetVectorWeight(int index) const override { return source.GetVectorWeight(index); }
	int GetDiscretizationValue(int index) const override { return source.GetDiscretizationValue(index); }

private:
	const IProblem& source;
	int positiveClass;
};

} // namespace KelpML
