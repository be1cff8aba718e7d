/*
 * Converts a dense float matrix to compressed sparse rows in the math engine's memory, multiplies
 * it by a vector there, and stores or loads it. The constructor and a load both end in the same
 * three blobs, which the product hands to the engine as a descriptor. A loaded matrix is checked
 * on the host before it replaces the current one, because the product passes offsets and columns
 * on without looking at them.
 */
#include "SparseMatrixDescWrapper.h"

#include <LObj/Archive.h>

#include <vector>

namespace Image {

namespace {

LObj::CPtr<KelpML::CDnnBlob> vectorBlob(KelpML::IMathEngine& engine, KelpML::TBlobType type, int count)
{
	return KelpML::CDnnBlob::CreateDataBlob(engine, type, 1, 1, count);
}

// Brings a blob out of engine memory so that its elements can be read by index. T must match the
// blob's data type, which Serialize tests first.
template <class T> std::vector<T> hostCopy(const KelpML::CDnnBlob& blob)
{
	std::vector<T> copy(blob.GetDataSize());
	blob.CopyTo(copy.data());
	return copy;
}

} // namespace

bool IsCompressedRowStructure(const int* rowOffsets, int rowCount, const int* columns, int elementCount,
                              int width, int base)
{
	// With both ends pinned here and no fall found below, each offset lies within base ..
	// elementCount + base. Offsets 0, 2, 2, 3 with base 0 pass for 3 rows and 3 elements; the
	// second row is empty.
	if (rowOffsets[0] != base || rowOffsets[rowCount] != elementCount + base) {
		return false;
	}
	for (int r = 0; r < rowCount; r++) {
		if (rowOffsets[r + 1] < rowOffsets[r]) {
			return false;
		}
	}
	for (int i = 0; i < elementCount; i++) {
		if (columns[i] < base || columns[i] >= width + base) {
			return false;
		}
	}
	return true;
}

CSparseMatrixDescWrapper::CSparseMatrixDescWrapper(int height, int width, const float* data,
                                                   KelpML::IMathEngine* engine)
    : engine(engine), height(height), width(width)
{
	LOBJ_CHECK(engine != nullptr && height >= 0 && width >= 0);
	std::vector<int> rowOffsets;
	rowOffsets.reserve(static_cast<size_t>(height) + 1);
	std::vector<int> columnIndices;
	std::vector<float> storedValues;
	for (int r = 0; r < height; r++) {
		// Taken before the row is scanned, so a row without stored values repeats the offset. A 2
		// x 3 matrix with rows 0 5 0 and 0 0 7 gives offsets 0, 1, 2 and columns 1, 2.
		rowOffsets.push_back(static_cast<int>(storedValues.size()));
		const float* row = data == nullptr ? nullptr : data + static_cast<size_t>(r) * width;
		for (int c = 0; row != nullptr && c < width; c++) {
			if (IsStoredValue(row[c])) {
				storedValues.push_back(row[c]);
				columnIndices.push_back(c);
			}
		}
	}
	rowOffsets.push_back(static_cast<int>(storedValues.size()));
	const int count = static_cast<int>(storedValues.size());
	rows = vectorBlob(*engine, KelpML::CT_Int, height + 1);
	rows->CopyFrom(rowOffsets.data());
	columns = vectorBlob(*engine, KelpML::CT_Int, count);
	values = vectorBlob(*engine, KelpML::CT_Float, count);
	// Without stored values the vectors are empty and data() may be null, so the copies are
	// skipped.
	if (count > 0) {
		columns->CopyFrom(columnIndices.data());
		values->CopyFrom(storedValues.data());
	}
}

void CSparseMatrixDescWrapper::MultiplyByVector(const KelpML::CTypedMemoryHandle<const float>& vector,
                                                const KelpML::CTypedMemoryHandle<float>& result) const
{
	LOBJ_CHECK(engine != nullptr && rows != nullptr && columns != nullptr && values != nullptr);
	KelpML::CSparseMatrixDesc desc;
	desc.ElementCount = values->GetDataSize();
	desc.Rows = static_cast<const KelpML::CDnnBlob&>(*rows).GetData<int>();
	desc.Columns = static_cast<const KelpML::CDnnBlob&>(*columns).GetData<int>();
	desc.Values = static_cast<const KelpML::CDnnBlob&>(*values).GetData<float>();
	// The vector goes in as a matrix of one column, hence the 1.
	engine->MultiplySparseMatrixByMatrix(height, width, 1, desc, vector, result);
}

void CSparseMatrixDescWrapper::Serialize(LObj::CArchive& archive)
{
	LOBJ_CHECK(engine != nullptr);
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		LOBJ_CHECK(!IsEmpty());
		LObj::CPtr<KelpML::CDnnBlob> stored[] = {rows, columns, values};
		for (LObj::CPtr<KelpML::CDnnBlob>& blob : stored) {
			KelpML::SerializeBlob(*engine, archive, blob);
		}
		archive << static_cast<int32_t>(height) << static_cast<int32_t>(width);
		return;
	}
	// Read into locals so that a failure part way leaves the members unchanged.
	LObj::CPtr<KelpML::CDnnBlob> newRows;
	LObj::CPtr<KelpML::CDnnBlob> newColumns;
	LObj::CPtr<KelpML::CDnnBlob> newValues;
	KelpML::SerializeBlob(*engine, archive, newRows);
	KelpML::SerializeBlob(*engine, archive, newColumns);
	KelpML::SerializeBlob(*engine, archive, newValues);
	int32_t newHeight = 0;
	int32_t newWidth = 0;
	archive >> newHeight >> newWidth;
	const auto hasType = [](const LObj::CPtr<KelpML::CDnnBlob>& blob, KelpML::TBlobType type) {
		return blob != nullptr && blob->GetDataType() == type;
	};
	// The order of the tests matters: the type tests rule out null blobs and allow the int copies,
	// and the offset count must be right before the structure check reads newHeight + 1 of them.
	// The sum is in 64 bits because a height of INT_MAX would overflow int.
	if (!hasType(newRows, KelpML::CT_Int) || !hasType(newColumns, KelpML::CT_Int) ||
	    !hasType(newValues, KelpML::CT_Float) || newHeight < 1 || newWidth < 1 ||
	    newRows->GetDataSize() != static_cast<int64_t>(newHeight) + 1 ||
	    newColumns->GetDataSize() != newValues->GetDataSize() ||
	    !IsCompressedRowStructure(hostCopy<int>(*newRows).data(), newHeight,
	                              hostCopy<int>(*newColumns).data(), newColumns->GetDataSize(), newWidth,
	                              0)) {
		archive.ThrowBadArchive();
	}
	rows = newRows;
	columns = newColumns;
	values = newValues;
	height = newHeight;
	width = newWidth;
}

} // namespace Image
