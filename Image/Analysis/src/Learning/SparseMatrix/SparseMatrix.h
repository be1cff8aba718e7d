#pragma once
// Sparse weight matrices of the module's network layers, in compressed sparse rows with 1-based
// indices: the elements of row r (0-based) are at 1-based positions rowIndex[r] .. rowIndex[r + 1] - 1
// of the values and columns, columns ascending. CSparseFloatMatrix holds floats and is built from
// dense data; CSparseMatrixWithCodeBook holds 8- or 16-bit codes into a float code book and is only
// read from archives. All three are creatable by registered name (as polymorphic archive members).

#include "SparseMatrixDescWrapper.h"

#include <LObj/Array.h>
#include <LObj/Object.h>

#include <type_traits>

namespace Image {

template <class T> class CSparseMatrix : public virtual LObj::IObject
{
public:
	int GetHeight() const { return content.Height; }
	int GetWidth() const { return content.Width; }
	bool IsCreated() const { return content.IsCreated; }
	const LObj::CArray<T>& GetValues() const { return content.Values; }
	const LObj::CArray<int>& GetColumns() const { return content.Columns; }
	const LObj::CArray<int>& GetRowIndex() const { return content.RowIndex; }

	// y (height floats) = matrix x x (width floats); a row without elements gives 0.
	virtual void MultiplyByVector(const float* x, float* y) const = 0;
	// The dense row-major matrix: width x height floats.
	virtual void ExchangeTo(LObj::CArray<float>& dense) const = 0;
	// The matrix in the memory of the engine, for the layers to multiply with.
	CSparseMatrixDescWrapper BuildSparseMatrixDescWrapper(KelpML::IMathEngine* engine) const;

	// Values, columns, row index, width, height, the created flag (no version). A loaded matrix
	// whose arrays do not form a matrix is ERR_BAD_ARCHIVE; the matrix is then left as it was.
	void Serialize(LObj::CArchive& archive) override;

protected:
	struct CContent
	{
		LObj::CArray<T> Values;
		LObj::CArray<int> Columns;
		LObj::CArray<int> RowIndex;
		int Height = -1;
		int Width = -1;
		bool IsCreated = false;
	};
	CContent content;

	// An empty matrix, to be read from an archive.
	CSparseMatrix() = default;
	// From height x width dense row-major values: the elements of magnitude at least 1e-6 (in double
	// precision; NaNs too) are stored. Null data, a side below 1 or no stored element is the internal
	// error.
	CSparseMatrix(const float* data, int height, int width) requires std::is_same_v<T, float>;

	// The products and the expansion with each stored element's float value.
	template <class TValueOf> void multiply(const float* x, float* y, const TValueOf& valueOf) const;
	template <class TValueOf> void exchange(LObj::CArray<float>& dense, const TValueOf& valueOf) const;
	// Reads or writes columns, row index, width, height and the flag, in this order.
	static void serializeStructure(LObj::CArchive& archive, CContent& fields);
	// ERR_BAD_ARCHIVE unless the content read is a matrix and, when codeLimit is not negative, every
	// value is a code below it.
	static void checkLoaded(LObj::CArchive& archive, const CContent& loaded, int codeLimit);
};

class CSparseFloatMatrix : public CSparseMatrix<float>
{
public:
	CSparseFloatMatrix() = default;
	CSparseFloatMatrix(const float* data, int height, int width) : CSparseMatrix(data, height, width) {}

	void MultiplyByVector(const float* x, float* y) const override;
	void ExchangeTo(LObj::CArray<float>& dense) const override;
};

// T is unsigned char or unsigned short.
template <class T> class CSparseMatrixWithCodeBook : public CSparseMatrix<T>
{
public:
	CSparseMatrixWithCodeBook() = default;

	const LObj::CArray<float>& GetCodeBook() const { return codeBook; }

	void MultiplyByVector(const float* x, float* y) const override;
	void ExchangeTo(LObj::CArray<float>& dense) const override;
	// Columns, row index, width, height, the created flag, the code book, then the codes as one
	// zipped-array record. Codes not below the code-book length are ERR_BAD_ARCHIVE.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<float> codeBook;
};

} // namespace Image
