/*
 * Stores feature vectors densely or as ascending index and value pairs, and reads both forms
 * through one descriptor. An index that a sparse vector leaves out, or that lies past a dense
 * one's end, counts as zero, and lookup, conversion and dot product keep to that. Binary search
 * makes the ascending order a condition of correct reads, so insertion keeps it and loading checks
 * it.
 */
#include <KelpML/Classic/FloatVector.h>

#include "ArchiveNumbers.h"

#include <algorithm>

namespace KelpML {

float CFloatVectorDesc::GetValue(int index) const
{
	LOBJ_CHECK(index >= 0);
	if (IsDense()) {
		return index < Size ? Values[index] : 0.f;
	}
	const int* found = std::lower_bound(Indexes, Indexes + Size, index);
	return found != Indexes + Size && *found == index ? Values[found - Indexes] : 0.f;
}

CFloatVector::CFloatVector(int size, float value)
{
	LOBJ_CHECK(size >= 0);
	values.Add(value, size);
}

CFloatVector::CFloatVector(const CFloatVectorDesc& desc, int size) : CFloatVector(size)
{
	if (desc.IsDense()) {
		// A shorter source leaves the tail at the zeros set by the delegated constructor.
		LOBJ_CHECK(desc.Size <= size);
		std::copy(desc.Values, desc.Values + desc.Size, values.GetPtr());
		return;
	}
	for (int i = 0; i < desc.Size; i++) {
		values[desc.Indexes[i]] = desc.Values[i];
	}
}

CSparseFloatVector CFloatVector::SparseVector() const
{
	CSparseFloatVector sparse;
	for (int i = 0; i < Size(); i++) {
		if (values[i] != 0.f) {
			sparse.indexes.Add(i);
			sparse.values.Add(values[i]);
		}
	}
	return sparse;
}

void CFloatVector::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(values);
	CheckFinite(archive, values);
}

void CSparseFloatVector::SetAt(int index, float value)
{
	LOBJ_CHECK(index >= 0);
	// Searching for index - 1 gives the first element not below index, so 5 goes into {2, 9} at
	// position 1 and an existing 5 is overwritten.
	const int position = indexes.FindInsertionPoint(index - 1);
	if (position < indexes.Size() && indexes[position] == index) {
		values[position] = value;
		return;
	}
	indexes.InsertAt(index, position);
	values.InsertAt(value, position);
}

void CSparseFloatVector::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(indexes);
	archive.Serialize(values);
	CheckFinite(archive, values);
	if (archive.IsLoading()) {
		// Elements must pair up and stand in ascending order, as every reader assumes.
		bool valid = indexes.Size() == values.Size();
		for (int i = 0; valid && i < indexes.Size(); i++) {
			valid = indexes[i] >= 0 && (i == 0 || indexes[i - 1] < indexes[i]);
		}
		if (!valid) {
			archive.ThrowBadArchive();
		}
	}
}

double DotProduct(const CFloatVector& weights, const CFloatVectorDesc& vector)
{
	double sum = 0;
	if (vector.IsDense()) {
		// Coordinates past the shorter side would be multiplied by zero, so they are skipped.
		const int common = std::min(weights.Size(), vector.Size);
		for (int i = 0; i < common; i++) {
			sum += static_cast<double>(weights[i]) * vector.Values[i];
		}
		return sum;
	}
	for (int i = 0; i < vector.Size; i++) {
		if (vector.Indexes[i] < weights.Size()) {
			sum += static_cast<double>(weights[vector.Indexes[i]]) * vector.Values[i];
		}
	}
	return sum;
}

} // namespace KelpML
