#pragma once
// A float matrix in compressed sparse rows held in the memory of a math engine, as three blobs:
// row offsets (height + 1 ints, 0-based), column indices (0-based ints) and values. Immutable once
// built or loaded; copies share the blobs.

#include <KelpML/Dnn/Blob.h>

#include <cmath>

namespace LObj {
class CArchive;
}

namespace Image {

class CSparseMatrixDescWrapper
{
public:
	// An empty matrix bound to the engine: no blobs, height and width -1.
	explicit CSparseMatrixDescWrapper(KelpML::IMathEngine* engine = nullptr) : engine(engine) {}
	// From height x width dense row-major values (null: no value), keeping the elements of magnitude
	// at least 1e-6 (in double precision).
	CSparseMatrixDescWrapper(int height, int width, const float* data, KelpML::IMathEngine* engine);

	KelpML::IMathEngine* GetMathEngine() const { return engine; }
	int GetHeight() const { return height; }
	int GetWidth() const { return width; }
	bool IsEmpty() const { return values == nullptr; }
	int GetElementCount() const { return values == nullptr ? 0 : values->GetDataSize(); }
	LObj::CPtr<const KelpML::CDnnBlob> GetRows() const { return rows; }
	LObj::CPtr<const KelpML::CDnnBlob> GetColumns() const { return columns; }
	LObj::CPtr<const KelpML::CDnnBlob> GetValues() const { return values; }

	// result (height floats) = matrix x vector (width floats), both in the engine's memory; a matrix
	// without stored elements gives zeros. An empty matrix is the internal error.
	void MultiplyByVector(const KelpML::CTypedMemoryHandle<const float>& vector,
	                      const KelpML::CTypedMemoryHandle<float>& result) const;

	// Version 0, the three blobs in the network library's blob form, int32 height, int32 width.
	// Storing an empty matrix is the internal error; a loaded one that is no matrix ERR_BAD_ARCHIVE,
	// and the matrix is then left as it was.
	void Serialize(LObj::CArchive& archive);

private:
	KelpML::IMathEngine* engine;
	LObj::CPtr<KelpML::CDnnBlob> rows;
	LObj::CPtr<KelpML::CDnnBlob> columns;
	LObj::CPtr<KelpML::CDnnBlob> values;
	int height = -1;
	int width = -1;
};

// Whether row offsets and columns (rowCount + 1 offsets and elementCount columns, counted from
// `base`) form a matrix of `width` columns: offsets run from base up to elementCount + base without
// falling, columns lie in base .. width - 1 + base.
bool IsCompressedRowStructure(const int* rowOffsets, int rowCount, const int* columns, int elementCount,
                              int width, int base);

// Whether a dense value is stored in a sparse matrix: a magnitude of at least 1e-6 in double
// precision (so the float nearest to 1e-6, which lies below it, is not; a NaN is).
inline bool IsStoredValue(float value)
{
	return !(std::fabs(static_cast<double>(value)) < 1e-6);
}

} // namespace Image
