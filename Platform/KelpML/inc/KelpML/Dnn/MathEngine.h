#pragma once
// The math engine: owner of blob memory and of the vector operations that callers run on it.
// This library has one engine, the CPU engine (GetDefaultCpuMathEngine); its heavy operations run on
// Eigen, single-threaded. The engine may be shared by networks on several threads: its memory pool
// is guarded, every operation works only on the memory it is given.

#include <KelpML/Dnn/MemoryHandle.h>

#include <cstddef>

namespace KelpML {

// A float matrix in compressed sparse rows held in engine memory: Rows has height + 1 offsets
// (0-based), Columns and Values one entry per stored element.
struct CSparseMatrixDesc
{
	int ElementCount = 0;
	CTypedMemoryHandle<const int> Rows;
	CTypedMemoryHandle<const int> Columns;
	CTypedMemoryHandle<const float> Values;
};

// Where the samples of a resampled axis sit relative to the source samples.
enum TInterpolationCoords
{
	// Result sample i reads source position i / scale.
	IC_Asymmetric = 0,
	// Pixel centres are aligned: result sample i reads source position (i + 0.5) / scale - 0.5,
	// clamped to the first and last source sample.
	IC_HalfPixel = 1,
};

// How a source position becomes a value.
enum TInterpolationRound
{
	// Linear interpolation between the two neighbouring source samples.
	IR_None = 0,
	// The source sample at the position rounded down (nearest-neighbour upsampling).
	IR_Floor = 1,
};

class IMathEngine
{
public:
	virtual ~IMathEngine() = default;

	// Memory. A size of 0 gives a valid, empty allocation.
	virtual CMemoryHandle HeapAlloc(size_t bytes) = 0;
	virtual void HeapFree(const CMemoryHandle& handle) = 0;
	template <class T> CTypedMemoryHandle<T> HeapAllocTyped(size_t count)
	{
		return CTypedMemoryHandle<T>(HeapAlloc(count * sizeof(T)));
	}

	// Copies between host memory and engine memory.
	virtual void DataExchangeRaw(const CMemoryHandle& to, const void* from, size_t bytes) = 0;
	virtual void DataExchangeRaw(void* to, const CMemoryHandle& from, size_t bytes) = 0;
	template <class T> void DataExchangeTyped(const CTypedMemoryHandle<T>& to, const T* from, size_t count)
	{
		DataExchangeRaw(to, from, count * sizeof(T));
	}
	template <class T> void DataExchangeTyped(T* to, const CTypedMemoryHandle<const T>& from, size_t count)
	{
		DataExchangeRaw(to, from, count * sizeof(T));
	}
	template <class T> void DataExchangeTyped(T* to, const CTypedMemoryHandle<T>& from, size_t count)
	{
		DataExchangeRaw(to, from, count * sizeof(T));
	}

	// first[i] = second[i], i < count.
	virtual void VectorCopy(const CTypedMemoryHandle<float>& first,
	                        const CTypedMemoryHandle<const float>& second, int count) = 0;
	virtual void VectorCopy(const CTypedMemoryHandle<int>& first, const CTypedMemoryHandle<const int>& second,
	                        int count) = 0;
	virtual void VectorFill(const CTypedMemoryHandle<float>& result, float value, int count) = 0;
	virtual void VectorFill(const CTypedMemoryHandle<int>& result, int value, int count) = 0;

	// result = matrix with the vector (matrixWidth floats) added to each of its rows, for batchSize
	// matrices of matrixHeight x matrixWidth that follow each other; in place allowed.
	virtual void AddVectorToMatrixRows(int batchSize, const CTypedMemoryHandle<const float>& matrix,
	                                   const CTypedMemoryHandle<float>& result, int matrixHeight,
	                                   int matrixWidth, const CTypedMemoryHandle<const float>& vector) = 0;

	// result (firstHeight x secondWidth, row-major) = sparse first (firstHeight x firstWidth) x dense
	// second (firstWidth x secondWidth, row-major).
	virtual void MultiplySparseMatrixByMatrix(int firstHeight, int firstWidth, int secondWidth,
	                                          const CSparseMatrixDesc& first,
	                                          const CTypedMemoryHandle<const float>& second,
	                                          const CTypedMemoryHandle<float>& result) = 0;

	// The element-wise function of a vector: the logistic sigmoid 1 / (1 + exp(-x)); in place allowed.
	virtual void VectorSigmoid(const CTypedMemoryHandle<const float>& first,
	                           const CTypedMemoryHandle<float>& result, int count) = 0;
	// The row-wise function of a matrix: the softmax of every row (its values become positive shares
	// that sum to 1); in place allowed.
	virtual void MatrixSoftmaxByRows(const CTypedMemoryHandle<const float>& matrix, int height, int width,
	                                 const CTypedMemoryHandle<float>& result) = 0;

	// Resamples one axis: the source is objectCount x scaledAxis x objectSize (objectSize values per
	// axis sample, fastest); the result is objectCount x round-down(scaledAxis x scale) x objectSize.
	virtual void LinearInterpolation(const CTypedMemoryHandle<const float>& data,
	                                 const CTypedMemoryHandle<float>& result, TInterpolationCoords coords,
	                                 TInterpolationRound round, int objectCount, int scaledAxis,
	                                 int objectSize, float scale) = 0;

	// The pool of released blob buffers. Limit 0 keeps released buffers for reuse; any other limit
	// frees them at once. CleanUp frees every pooled buffer.
	virtual void SetPoolBlobSizeLimit(int limit) = 0;
	virtual int GetPoolBlobSizeLimit() const = 0;
	virtual void CleanUp() = 0;
};

// The process-wide CPU engine.
IMathEngine& GetDefaultCpuMathEngine();

// Sets the engine's pool limit for its lifetime and restores the previous one at the end; a non-zero
// limit also empties the pool at the end, so that the buffers of a run are released after it.
class CPoolBlobSizeLimitSwitcher
{
public:
	CPoolBlobSizeLimitSwitcher(IMathEngine& engine, int limit);
	~CPoolBlobSizeLimitSwitcher();
	CPoolBlobSizeLimitSwitcher(const CPoolBlobSizeLimitSwitcher&) = delete;
	CPoolBlobSizeLimitSwitcher& operator=(const CPoolBlobSizeLimitSwitcher&) = delete;

private:
	IMathEngine& engine;
	int previousLimit;
	int limit;
};

} // namespace KelpML
