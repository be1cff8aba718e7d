#pragma once
// Training sets of the classic learners: weighted vectors with a class (IProblem) or a value
// (IRegressionProblem), their rows held as a sparse matrix in compressed-row form.

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace KelpML {

// Rows of a sparse matrix without owning them: row i holds the elements PointerB[i] up to PointerE[i]
// (exclusive) of Columns and Values, columns ascending. Views of a matrix share its elements and
// keep row pointers of their own.
struct CSparseFloatMatrixDesc
{
	int Height = 0;
	int Width = 0;
	const int* Columns = nullptr;
	const float* Values = nullptr;
	const int* PointerB = nullptr;
	const int* PointerE = nullptr;

	// Row `index` as a sparse description.
	CFloatVectorDesc GetRow(int index) const;
};

// A matrix grown row by row; the width is the largest column stored plus one, or more when asked.
class CSparseFloatMatrix
{
public:
	CSparseFloatMatrix() = default;
	explicit CSparseFloatMatrix(int width, int rowsBufferSize = 0, int elementsBufferSize = 0);

	int GetHeight() const { return pointerB.Size(); }
	int GetWidth() const { return width; }
	// Appends a row: a dense one without its zeros, a sparse one as it stands (indices must ascend).
	void AddRow(const CFloatVectorDesc& row);
	CFloatVectorDesc GetRow(int index) const { return GetDesc().GetRow(index); }
	// Valid until the next AddRow.
	CSparseFloatMatrixDesc GetDesc() const;

private:
	int width = 0;
	LObj::CArray<int> columns;
	LObj::CArray<float> values;
	LObj::CArray<int> pointerB;
	LObj::CArray<int> pointerE;
};

// A classification problem: vectors numbered from 0, each with a class in [0, class count) and a
// non-negative weight.
class IProblem : public virtual LObj::IObject
{
public:
	virtual int GetClassCount() const = 0;
	virtual int GetFeatureCount() const = 0;
	virtual bool IsDiscreteFeature(int index) const = 0;
	virtual int GetVectorCount() const = 0;
	virtual int GetClass(int index) const = 0;
	virtual CSparseFloatMatrixDesc GetMatrix() const = 0;
	virtual double GetVectorWeight(int index) const = 0;
	// The number of values a discrete feature takes; 100 unless a problem says otherwise.
	virtual int GetDiscretizationValue(int index) const;
};

// A regression problem: weighted vectors, each with the value to predict.
class IRegressionProblem : public virtual LObj::IObject
{
public:
	virtual int GetFeatureCount() const = 0;
	virtual int GetVectorCount() const = 0;
	virtual CSparseFloatMatrixDesc GetMatrix() const = 0;
	virtual double GetVectorWeight(int index) const = 0;
	virtual double GetValue(int index) const = 0;
};

// A classification problem held in memory; no feature is discrete.
class CMemoryProblem : public IProblem
{
public:
	// The buffer sizes are hints (rows, stored elements); 0 for none.
	CMemoryProblem(int featureCount, int classCount, int rowsBufferSize = 0, int elementsBufferSize = 0);

	// A class outside [0, class count), a negative weight or an element at the feature count or past
	// it is the internal error.
	void Add(const CFloatVectorDesc& vector, double weight, int classIndex);
	void Add(const CFloatVector& vector, double weight, int classIndex)
	{
		Add(vector.GetDesc(), weight, classIndex);
	}
	void Add(const CSparseFloatVector& vector, double weight, int classIndex)
	{
		Add(vector.GetDesc(), weight, classIndex);
	}

	int GetClassCount() const override { return classCount; }
	int GetFeatureCount() const override { return featureCount; }
	bool IsDiscreteFeature(int) const override { return false; }
	int GetVectorCount() const override { return matrix.GetHeight(); }
	int GetClass(int index) const override { return classes[index]; }
	CSparseFloatMatrixDesc GetMatrix() const override { return matrix.GetDesc(); }
	double GetVectorWeight(int index) const override { return weights[index]; }

private:
	int featureCount;
	int classCount;
	CSparseFloatMatrix matrix;
	LObj::CArray<int> classes;
	LObj::CArray<double> weights;
};

class CMemoryRegressionProblem : public IRegressionProblem
{
public:
	explicit CMemoryRegressionProblem(int featureCount);

	// A negative weight or an element at the feature count or past it is the internal error.
	void Add(const CFloatVectorDesc& vector, double weight, double value);
	void Add(const CFloatVector& vector, double weight, double value)
	{
		Add(vector.GetDesc(), weight, value);
	}
	void Add(const CSparseFloatVector& vector, double weight, double value)
	{
		Add(vector.GetDesc(), weight, value);
	}

	int GetFeatureCount() const override { return featureCount; }
	int GetVectorCount() const override { return matrix.GetHeight(); }
	CSparseFloatMatrixDesc GetMatrix() const override { return matrix.GetDesc(); }
	double GetVectorWeight(int index) const override { return weights[index]; }
	double GetValue(int index) const override { return values[index]; }

private:
	int featureCount;
	CSparseFloatMatrix matrix;
	LObj::CArray<double> weights;
	LObj::CArray<double> values;
};

} // namespace KelpML
