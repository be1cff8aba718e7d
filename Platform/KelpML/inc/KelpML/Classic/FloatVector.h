#pragma once
// Feature vectors of the classic learners: dense (CFloatVector), sparse (CSparseFloatVector, indices
// ascending) and the light description of either that the models read (CFloatVectorDesc).

#include <LObj/Archive.h>
#include <LObj/Array.h>

namespace KelpML {

class CSparseFloatVector;

// A vector's elements without owning them: dense when Indexes is null (Size values), else Size
// (index, value) pairs with ascending indices.
struct CFloatVectorDesc
{
	int Size = 0;
	const int* Indexes = nullptr;
	const float* Values = nullptr;

	bool IsDense() const { return Indexes == nullptr; }
	// The value of element `index` (0 for an element a sparse vector does not hold).
	float GetValue(int index) const;
};

class CFloatVector
{
public:
	CFloatVector() = default;
	explicit CFloatVector(int size, float value = 0.f);
	explicit CFloatVector(const CFloatVectorDesc& desc, int size);

	int Size() const { return values.Size(); }
	float operator[](int index) const { return values[index]; }
	float& operator[](int index) { return values[index]; }
	void SetAt(int index, float value) { values[index] = value; }
	const float* GetPtr() const { return values.GetPtr(); }
	float* GetPtr() { return values.GetPtr(); }
	CFloatVectorDesc GetDesc() const { return {Size(), nullptr, values.GetPtr()}; }
	// The non-zero elements.
	CSparseFloatVector SparseVector() const;
	bool operator==(const CFloatVector& other) const { return values == other.values; }

	void Serialize(LObj::CArchive& archive);

private:
	LObj::CArray<float> values;
};

class CSparseFloatVector
{
public:
	int NumberOfElements() const { return indexes.Size(); }
	// Sets (adds or replaces) an element; a negative index is an internal error.
	void SetAt(int index, float value);
	float GetValue(int index) const { return GetDesc().GetValue(index); }
	CFloatVectorDesc GetDesc() const { return {indexes.Size(), indexes.GetPtr(), values.GetPtr()}; }

	void Serialize(LObj::CArchive& archive);

private:
	// Appends the non-zero elements in one pass.
	friend class CFloatVector;

	LObj::CArray<int> indexes;
	LObj::CArray<float> values;
};

// The dot product of dense weights with a vector; elements past the weights' size count as zero.
double DotProduct(const CFloatVector& weights, const CFloatVectorDesc& vector);

} // namespace KelpML
