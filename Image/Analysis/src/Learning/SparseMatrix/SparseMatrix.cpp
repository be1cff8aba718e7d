/*
 * Builds compressed-row matrices from dense floats, multiplies them by vectors, expands them and
 * moves them through archives. Product and expansion are each written once and take a function
 * that turns a stored element into a float: the float matrix passes the value through, the
 * code-book matrices look it up. Loading fills a separate content, checks it and only then moves
 * it into the object, so a bad archive changes nothing. The lookups and products do no range
 * checks of their own and rely on that check.
 */
#include "SparseMatrix.h"

#include "ArrayZipCodingTool.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdint>
#include <limits>

namespace Image {

// The first pass counts the stored elements so that the arrays are allocated once, and the second
// fills them. The rows 0 5 0 and 7 0 8 give values 5 7 8, columns 2 1 3 and row index 1 2 4.
template <class T>
CSparseMatrix<T>::CSparseMatrix(const float* data, int height, int width) requires std::is_same_v<T, float>
{
	LOBJ_CHECK(data != nullptr && height >= 1 && width >= 1);
	const int64_t total = static_cast<int64_t>(height) * width;
	LOBJ_CHECK(total <= std::numeric_limits<int32_t>::max());
	int count = 0;
	for (int64_t i = 0; i < total; i++) {
		count += IsStoredValue(data[i]) ? 1 : 0;
	}
	// There are no empty matrices.
	LOBJ_CHECK(count > 0);
	content.Values.SetBufferSize(count);
	content.Columns.SetBufferSize(count);
	content.RowIndex.SetSize(height + 1);
	for (int r = 0; r < height; r++) {
		content.RowIndex[r] = content.Values.Size() + 1;
		const float* row = data + static_cast<int64_t>(r) * width;
		for (int c = 0; c < width; c++) {
			if (IsStoredValue(row[c])) {
				content.Values.Add(row[c]);
				content.Columns.Add(c + 1);
			}
		}
	}
	// This closing entry lets the end of the last row be read like that of the others, from the
	// next row's start.
	content.RowIndex[height] = count + 1;
	content.Height = height;
	content.Width = width;
	content.IsCreated = true;
}

template <class T>
template <class TValueOf>
void CSparseMatrix<T>::multiply(const float* x, float* y, const TValueOf& valueOf) const
{
	LOBJ_CHECK(content.IsCreated);
	// Columns and positions are 1-based.
	const float* const xByColumn = x - 1;
	// Shifting the pointers back by one lets the 1-based positions and columns be used below
	// without a subtraction for each element.
	const T* const stored = content.Values.GetPtr() - 1;
	const int* const storedColumns = content.Columns.GetPtr() - 1;
	const int* const rowIndex = content.RowIndex.GetPtr();
	for (int r = 0; r < content.Height; r++) {
		float sum = 0;
		for (int i = rowIndex[r]; i < rowIndex[r + 1]; i++) {
			sum += valueOf(stored[i]) * xByColumn[storedColumns[i]];
		}
		// Results are written while later rows still read x, so y must not overlap x.
		y[r] = sum;
	}
}

template <class T>
template <class TValueOf>
void CSparseMatrix<T>::exchange(LObj::CArray<float>& dense, const TValueOf& valueOf) const
{
	dense.DeleteAll();
	// The flag has to decide the size: a matrix never filled has -1 for both sides, and their
	// product would be 1.
	dense.SetSize(content.IsCreated ? content.Width * content.Height : 0);
	for (float& value : dense) {
		value = 0;
	}
	for (int r = 0; r < content.Height && content.IsCreated; r++) {
		for (int i = content.RowIndex[r] - 1; i < content.RowIndex[r + 1] - 1; i++) {
			// At width 3, column 3 of row 1 lands at 1 * 3 + 3 - 1 = 5.
			dense[r * content.Width + content.Columns[i] - 1] = valueOf(content.Values[i]);
		}
	}
}

template <class T>
CSparseMatrixDescWrapper CSparseMatrix<T>::BuildSparseMatrixDescWrapper(KelpML::IMathEngine* engine) const
{
	LOBJ_CHECK(content.IsCreated);
	LObj::CArray<float> dense;
	// The call is virtual, so a code-book matrix is decoded here and the wrapper is built from
	// plain floats in either case.
	ExchangeTo(dense);
	return CSparseMatrixDescWrapper(content.Height, content.Width, dense.IsEmpty() ? nullptr : dense.GetPtr(),
	                                engine);
}

template <class T> void CSparseMatrix<T>::serializeStructure(LObj::CArchive& archive, CContent& fields)
{
	archive.Serialize(fields.Columns);
	archive.Serialize(fields.RowIndex);
	archive.Serialize(fields.Width);
	archive.Serialize(fields.Height);
	archive.Serialize(fields.IsCreated);
}

template <class T>
void CSparseMatrix<T>::checkLoaded(LObj::CArchive& archive, const CContent& loaded, int codeLimit)
{
	const int count = loaded.Values.Size();
	bool isMatrix = loaded.Columns.Size() == count;
	if (!loaded.IsCreated) {
		// The form of a matrix made by the class registry and never filled.
		isMatrix = isMatrix && count == 0 && loaded.RowIndex.IsEmpty();
	} else {
		// The order of the conditions matters: the array sizes are confirmed before the structure
		// check gets raw pointers to them. The 64-bit arithmetic keeps large stored sides from
		// overflowing.
		isMatrix =
		    isMatrix && loaded.Height >= 1 && loaded.Width >= 1 &&
		    static_cast<int64_t>(loaded.Height) * loaded.Width <= std::numeric_limits<int32_t>::max() &&
		    loaded.RowIndex.Size() == static_cast<int64_t>(loaded.Height) + 1 &&
		    IsCompressedRowStructure(loaded.RowIndex.GetPtr(), loaded.Height, loaded.Columns.GetPtr(), count,
		                             loaded.Width, 1);
	}
	// A code book of 16 entries admits codes 0 to 15. A negative limit skips the loop, as for
	// float matrices, whose values are not codes.
	for (int i = 0; isMatrix && codeLimit >= 0 && i < count; i++) {
		isMatrix = static_cast<int>(loaded.Values[i]) < codeLimit;
	}
	if (!isMatrix) {
		archive.ThrowBadArchive();
	}
}

template <class T> void CSparseMatrix<T>::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive << content.Values;
		serializeStructure(archive, content);
		return;
	}
	CContent loaded;
	archive >> loaded.Values;
	serializeStructure(archive, loaded);
	checkLoaded(archive, loaded, -1);
	content = std::move(loaded);
}

void CSparseFloatMatrix::MultiplyByVector(const float* x, float* y) const
{
	multiply(x, y, [](float value) { return value; });
}

void CSparseFloatMatrix::ExchangeTo(LObj::CArray<float>& dense) const
{
	exchange(dense, [](float value) { return value; });
}

template <class T> void CSparseMatrixWithCodeBook<T>::MultiplyByVector(const float* x, float* y) const
{
	const float* const book = codeBook.GetPtr();
	this->multiply(x, y, [book](T code) { return book[code]; });
}

template <class T> void CSparseMatrixWithCodeBook<T>::ExchangeTo(LObj::CArray<float>& dense) const
{
	const float* const book = codeBook.GetPtr();
	this->exchange(dense, [book](T code) { return book[code]; });
}

// The order differs from the base class, which puts the values first; here they come last, as a
// zipped record. Loading must follow the same order, and the check has to wait for the codes
// because it compares their number with the columns.
template <class T> void CSparseMatrixWithCodeBook<T>::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		this->serializeStructure(archive, this->content);
		archive << codeBook;
		CArrayZipCodingTool::StoreData(this->content.Values, archive);
		return;
	}
	LOBJ_CHECK(archive.IsLoading());
	typename CSparseMatrix<T>::CContent loaded;
	this->serializeStructure(archive, loaded);
	LObj::CArray<float> newCodeBook;
	archive >> newCodeBook;
	CArrayZipCodingTool::LoadData(archive, loaded.Values);
	this->checkLoaded(archive, loaded, newCodeBook.Size());
	this->content = std::move(loaded);
	codeBook = std::move(newCodeBook);
}

// The member bodies are in this file, so a new element type has to be instantiated here as well.
template class CSparseMatrix<float>;
template class CSparseMatrix<unsigned char>;
template class CSparseMatrix<unsigned short>;
template class CSparseMatrixWithCodeBook<unsigned char>;
template class CSparseMatrixWithCodeBook<unsigned short>;

// Archives find these classes by their registered names, so changing one would make matrices
// stored under it unreadable.
LOBJ_REGISTER_CLASS(CSparseFloatMatrix, L"Image.Analysis.SparseFloatMatrixClassName");
LOBJ_REGISTER_CLASS(CSparseMatrixWithCodeBook<unsigned char>,
                    L"Image.Analysis.SparseMatrixWithByteCodeBookClassName");
LOBJ_REGISTER_CLASS(CSparseMatrixWithCodeBook<unsigned short>,
                    L"Image.Analysis.SparseMatrixWithShortCodeBookClassName");

} // namespace Image
