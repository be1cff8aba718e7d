/*
 * Implements the math engine on host memory: allocation with reuse of released buffers, copies
 * between handles and host pointers, and the numeric operations that layers call. HeapAlloc rounds
 * sizes up so that buffers fall into classes, and HeapFree either keeps a buffer for its class or
 * returns it to the heap, as the pool limit says. One mutex guards the pool, the table of live
 * buffers and the limit; the numeric operations do not take it. Operations check that handles
 * belong to this engine before they use the addresses.
 */
#include "CpuMathEngine.h"

#include "CpuMemory.h"
#include "Interpolation.h"

#include <LObj/Errors.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace KelpML {

using CFloatArrayMap = Eigen::Map<Eigen::ArrayXf>;
using CConstFloatArrayMap = Eigen::Map<const Eigen::ArrayXf>;
using CFloatRowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

CCpuMathEngine::CCpuMathEngine()
{
	// The library starts no threads.
	Eigen::setNbThreads(1);
}

// Frees the pooled buffers and then those still in use, so no handle of this engine may be used
// afterwards.
CCpuMathEngine::~CCpuMathEngine()
{
	CleanUp();
	for (const auto& [address, size] : allocated) {
		std::free(address);
	}
}

namespace {

// Buffers of at least this size are laid on huge pages: a network's layer outputs are fresh memory on
// every run that frees its buffers, and faulting them in by 4 KB pages costs as much as a layer.
constexpr size_t hugePageSize = size_t{2} << 20;
constexpr size_t hugePageMinimum = 2 * hugePageSize;

// aligned_alloc wants a size that is a multiple of the alignment; HeapAlloc has already rounded it
// to 64 bytes or to whole huge pages.
void* allocate(size_t size)
{
	if (size < hugePageMinimum) {
		return std::aligned_alloc(64, size);
	}
	void* address = std::aligned_alloc(hugePageSize, size);
	if (address != nullptr) {
		// Only a hint: without huge pages the buffer works as well.
		madvise(address, size, MADV_HUGEPAGE);
	}
	return address;
}

} // namespace

CMemoryHandle CCpuMathEngine::HeapAlloc(size_t bytes)
{
	// Every allocation has at least one element's room, so that empty blobs have an address too;
	// 64-byte alignment suits the vector units, and large buffers take whole huge pages.
	size_t size = (std::max<size_t>(bytes, 1) + 63) / 64 * 64;
	// The rounding gives 64 bytes for 0, 128 for 100, and 6 MB for 5 MB. The rounded size is also
	// the pool's key.
	if (size >= hugePageMinimum) {
		size = (size + hugePageSize - 1) / hugePageSize * hugePageSize;
	}
	std::lock_guard<std::mutex> guard(lock);
	void* address = nullptr;
	// Only a buffer of exactly the same rounded size is reused, and it still holds the bytes of
	// its last user. Callers must not expect zeros.
	const auto pooled = pool.find(size);
	if (pooled != pool.end()) {
		address = pooled->second;
		pool.erase(pooled);
	} else {
		address = allocate(size);
		if (address == nullptr) {
			LObj::ThrowMemoryException();
		}
	}
	allocated.emplace(address, size);
	return CCpuMemoryAccess::Make(this, address);
}

void CCpuMathEngine::HeapFree(const CMemoryHandle& handle)
{
	if (handle.IsNull()) {
		return;
	}
	std::lock_guard<std::mutex> guard(lock);
	checkOwn(handle);
	void* address = CCpuMemoryAccess::Raw(handle);
	const auto found = allocated.find(address);
	// The table is keyed by the start address, so a second release of a buffer, or a handle into
	// its middle, fails here before the heap or the pool is touched.
	LOBJ_CHECK(found != allocated.end());
	const size_t size = found->second;
	allocated.erase(found);
	// With limit 0 the buffer waits for the next request of its size; with a nonzero limit it goes
	// back to the heap at once.
	if (poolLimit == 0) {
		pool.emplace(size, address);
	} else {
		std::free(address);
	}
}

void CCpuMathEngine::DataExchangeRaw(const CMemoryHandle& to, const void* from, size_t bytes)
{
	checkOwn(to);
	// With zero bytes the host pointer may be null, as that of an empty vector can be, and memcpy
	// does not allow null even then.
	if (bytes != 0) {
		std::memcpy(CCpuMemoryAccess::Raw(to), from, bytes);
	}
}

void CCpuMathEngine::DataExchangeRaw(void* to, const CMemoryHandle& from, size_t bytes)
{
	checkOwn(from);
	if (bytes != 0) {
		std::memcpy(to, CCpuMemoryAccess::Raw(from), bytes);
	}
}

void CCpuMathEngine::VectorCopy(const CTypedMemoryHandle<float>& first,
                                const CTypedMemoryHandle<const float>& second, int count)
{
	LOBJ_CHECK(count >= 0);
	checkOwn(first);
	checkOwn(second);
	// memmove lets the two ranges overlap.
	std::memmove(CpuPtr(first), CpuPtr(second), sizeof(float) * count);
}

void CCpuMathEngine::VectorCopy(const CTypedMemoryHandle<int>& first,
                                const CTypedMemoryHandle<const int>& second, int count)
{
	LOBJ_CHECK(count >= 0);
	checkOwn(first);
	checkOwn(second);
	std::memmove(CpuPtr(first), CpuPtr(second), sizeof(int) * count);
}

void CCpuMathEngine::VectorFill(const CTypedMemoryHandle<float>& result, float value, int count)
{
	LOBJ_CHECK(count >= 0);
	checkOwn(result);
	std::fill_n(CpuPtr(result), count, value);
}

void CCpuMathEngine::VectorFill(const CTypedMemoryHandle<int>& result, int value, int count)
{
	LOBJ_CHECK(count >= 0);
	checkOwn(result);
	std::fill_n(CpuPtr(result), count, value);
}

void CCpuMathEngine::AddVectorToMatrixRows(int batchSize, const CTypedMemoryHandle<const float>& matrix,
                                           const CTypedMemoryHandle<float>& result, int matrixHeight,
                                           int matrixWidth, const CTypedMemoryHandle<const float>& vector)
{
	LOBJ_CHECK(batchSize >= 0 && matrixHeight >= 0 && matrixWidth >= 0);
	checkOwn(matrix);
	checkOwn(result);
	checkOwn(vector);
	// The matrices of the batch lie one after another and are treated as one tall matrix: 2
	// matrices of 3 rows become 6 rows, and the same vector is added to each.
	const int rows = batchSize * matrixHeight;
	Eigen::Map<const CFloatRowMatrix> source(CpuPtr(matrix), rows, matrixWidth);
	Eigen::Map<CFloatRowMatrix> target(CpuPtr(result), rows, matrixWidth);
	Eigen::Map<const Eigen::RowVectorXf> row(CpuPtr(vector), matrixWidth);
	target = source.rowwise() + row;
}

void CCpuMathEngine::MultiplySparseMatrixByMatrix(int firstHeight, int firstWidth, int secondWidth,
                                                  const CSparseMatrixDesc& first,
                                                  const CTypedMemoryHandle<const float>& second,
                                                  const CTypedMemoryHandle<float>& result)
{
	LOBJ_CHECK(firstHeight >= 0 && firstWidth >= 0 && secondWidth >= 0 && first.ElementCount >= 0);
	checkOwn(first.Rows);
	checkOwn(second);
	checkOwn(result);
	const int* rows = CpuPtr(first.Rows);
	const float* dense = CpuPtr(second);
	float* out = CpuPtr(result);
	// The result is cleared first because the general loop below adds to it, and because a matrix
	// without elements must give zeros. It must therefore not overlap the dense matrix.
	std::fill_n(out, static_cast<size_t>(firstHeight) * secondWidth, 0.f);
	// Columns and Values are checked only after this return, so an empty matrix may leave those
	// handles null.
	if (first.ElementCount == 0) {
		return;
	}
	checkOwn(first.Columns);
	checkOwn(first.Values);
	const int* columns = CpuPtr(first.Columns);
	const float* values = CpuPtr(first.Values);
	if (secondWidth == 1) {
		// A matrix x vector product: each row's sum in a register.
		for (int r = 0; r < firstHeight; r++) {
			// Rows holds firstHeight + 1 offsets, and row r owns the elements from rows[r] up to,
			// not including, rows[r + 1]. Offsets 0, 2, 2 describe two elements in row 0 and an
			// empty row 1.
			LOBJ_CHECK(rows[r] >= 0 && rows[r] <= rows[r + 1] && rows[r + 1] <= first.ElementCount);
			float sum = 0;
			for (int e = rows[r]; e < rows[r + 1]; e++) {
				LOBJ_CHECK(columns[e] >= 0 && columns[e] < firstWidth);
				sum += values[e] * dense[columns[e]];
			}
			out[r] = sum;
		}
		return;
	}
	for (int r = 0; r < firstHeight; r++) {
		LOBJ_CHECK(rows[r] >= 0 && rows[r] <= rows[r + 1] && rows[r + 1] <= first.ElementCount);
		float* outRow = out + static_cast<size_t>(r) * secondWidth;
		// Each sparse element adds a multiple of one dense row to the output row: value 2 in
		// column 1 adds twice dense row 1. Both rows are walked in memory order.
		for (int e = rows[r]; e < rows[r + 1]; e++) {
			const int column = columns[e];
			LOBJ_CHECK(column >= 0 && column < firstWidth);
			const float* denseRow = dense + static_cast<size_t>(column) * secondWidth;
			for (int c = 0; c < secondWidth; c++) {
				outRow[c] += values[e] * denseRow[c];
			}
		}
	}
}

void CCpuMathEngine::VectorSigmoid(const CTypedMemoryHandle<const float>& first,
                                   const CTypedMemoryHandle<float>& result, int count)
{
	LOBJ_CHECK(count >= 0);
	checkOwn(first);
	checkOwn(result);
	CConstFloatArrayMap source(CpuPtr(first), count);
	// Each element depends only on its own input, so the result may be the source buffer itself.
	CFloatArrayMap(CpuPtr(result), count) = 1.f / (1.f + (-source).exp());
}

void CCpuMathEngine::MatrixSoftmaxByRows(const CTypedMemoryHandle<const float>& matrix, int height, int width,
                                         const CTypedMemoryHandle<float>& result)
{
	LOBJ_CHECK(height >= 0 && width >= 0);
	checkOwn(matrix);
	checkOwn(result);
	const float* source = CpuPtr(matrix);
	float* target = CpuPtr(result);
	for (int r = 0; r < height; r++) {
		CConstFloatArrayMap row(source + static_cast<size_t>(r) * width, width);
		CFloatArrayMap out(target + static_cast<size_t>(r) * width, width);
		// An empty row has no maximum to subtract.
		if (width == 0) {
			continue;
		}
		// Shifted by the maximum so that exp cannot overflow.
		out = (row - row.maxCoeff()).exp();
		// The largest element has become exp(0) = 1, so for finite input the sum is at least 1 and
		// the division is well defined. A row of 1000 and 1000 gives 1 and 1, then 0.5 and 0.5.
		out /= out.sum();
	}
}

void CCpuMathEngine::LinearInterpolation(const CTypedMemoryHandle<const float>& data,
                                         const CTypedMemoryHandle<float>& result, TInterpolationCoords coords,
                                         TInterpolationRound round, int objectCount, int scaledAxis,
                                         int objectSize, float scale)
{
	LOBJ_CHECK(objectCount >= 0 && scaledAxis >= 0 && objectSize >= 0 && scale > 0);
	checkOwn(data);
	checkOwn(result);
	ResampleAxis(CpuPtr(data), CpuPtr(result), coords, round, objectCount, scaledAxis, objectSize, scale);
}

void CCpuMathEngine::SetPoolBlobSizeLimit(int limit)
{
	LOBJ_CHECK(limit >= 0);
	std::lock_guard<std::mutex> guard(lock);
	// Buffers already in the pool stay there; CleanUp is what frees them.
	poolLimit = limit;
}

int CCpuMathEngine::GetPoolBlobSizeLimit() const
{
	std::lock_guard<std::mutex> guard(lock);
	return poolLimit;
}

void CCpuMathEngine::CleanUp()
{
	std::lock_guard<std::mutex> guard(lock);
	// Only released buffers are freed; live ones are in the other table and keep their addresses.
	for (const auto& [size, address] : pool) {
		std::free(address);
	}
	pool.clear();
}

void CCpuMathEngine::checkOwn(const CMemoryHandle& handle) const
{
	LOBJ_CHECK(!handle.IsNull() && handle.GetMathEngine() == this);
}

IMathEngine& GetDefaultCpuMathEngine()
{
	// Never destroyed: blobs held by static objects of any library may outlive every other static.
	static CCpuMathEngine* const engine = new CCpuMathEngine;
	return *engine;
}

// The old limit is read before the new one is set, so nested switchers restore each other's limits
// when destroyed in reverse order.
CPoolBlobSizeLimitSwitcher::CPoolBlobSizeLimitSwitcher(IMathEngine& engine, int limit)
    : engine(engine), previousLimit(engine.GetPoolBlobSizeLimit()), limit(limit)
{
	engine.SetPoolBlobSizeLimit(limit);
}

CPoolBlobSizeLimitSwitcher::~CPoolBlobSizeLimitSwitcher()
{
	engine.SetPoolBlobSizeLimit(previousLimit);
	// After a nonzero limit the whole pool is emptied, including buffers that were kept before the
	// switch. After a zero limit they stay for reuse.
	if (limit != 0) {
		engine.CleanUp();
	}
}

} // namespace KelpML
