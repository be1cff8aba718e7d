/*
 * Declares the engine whose handles carry plain host addresses. A buffer moves between two tables:
 * HeapAlloc puts it among the live ones, and HeapFree takes it out and may pass it to the pool,
 * from which a later HeapAlloc of the same rounded size can take it again. CleanUp empties the
 * pool without touching live buffers.
 */
#pragma once
// The CPU math engine: memory from the heap through a guarded pool of released buffers, vector
// operations on Eigen.

#include <KelpML/Dnn/MathEngine.h>

#include <map>
#include <mutex>
#include <set>

namespace KelpML {

class CCpuMathEngine : public IMathEngine
{
public:
	CCpuMathEngine();
	~CCpuMathEngine() override;

	CMemoryHandle HeapAlloc(size_t bytes) override;
	void HeapFree(const CMemoryHandle& handle) override;
	void DataExchangeRaw(const CMemoryHandle& to, const void* from, size_t bytes) override;
	void DataExchangeRaw(void* to, const CMemoryHandle& from, size_t bytes) override;

	void VectorCopy(const CTypedMemoryHandle<float>& first, const CTypedMemoryHandle<const float>& second,
	                int count) override;
	void VectorCopy(const CTypedMemoryHandle<int>& first, const CTypedMemoryHandle<const int>& second,
	                int count) override;
	void VectorFill(const CTypedMemoryHandle<float>& result, float value, int count) override;
	void VectorFill(const CTypedMemoryHandle<int>& result, int value, int count) override;
	// Treats the batch as batchSize * matrixHeight rows and adds the one vector to each of them.
	void AddVectorToMatrixRows(int batchSize, const CTypedMemoryHandle<const float>& matrix,
	                           const CTypedMemoryHandle<float>& result, int matrixHeight, int matrixWidth,
	                           const CTypedMemoryHandle<const float>& vector) override;
	// `first` is stored by rows with offsets; the result is overwritten, not added to.
	void MultiplySparseMatrixByMatrix(int firstHeight, int firstWidth, int secondWidth,
	                                  const CSparseMatrixDesc& first,
	                                  const CTypedMemoryHandle<const float>& second,
	                                  const CTypedMemoryHandle<float>& result) override;
	void VectorSigmoid(const CTypedMemoryHandle<const float>& first, const CTypedMemoryHandle<float>& result,
	                   int count) override;
	void MatrixSoftmaxByRows(const CTypedMemoryHandle<const float>& matrix, int height, int width,
	                         const CTypedMemoryHandle<float>& result) override;
	void LinearInterpolation(const CTypedMemoryHandle<const float>& data,
	                         const CTypedMemoryHandle<float>& result, TInterpolationCoords coords,
	                         TInterpolationRound round, int objectCount, int scaledAxis, int objectSize,
	                         float scale) override;

	void SetPoolBlobSizeLimit(int limit) override;
	int GetPoolBlobSizeLimit() const override;
	void CleanUp() override;

private:
	// Guards the three fields below; mutable because the const getter of the limit locks it too.
	mutable std::mutex lock;
	// Zero, the initial value, keeps released buffers in the pool; with a nonzero value HeapFree
	// returns them to the heap.
	int poolLimit = 0;
	// Released buffers by size, and the size of every live allocation.
	std::multimap<size_t, void*> pool;
	// An address is in this map or in the pool, not in both; HeapFree finds the size here, as a
	// handle doesn't carry it.
	std::map<void*, size_t> allocated;

	// Fails on a null handle and on one from another engine; it does not check the length of the
	// buffer.
	void checkOwn(const CMemoryHandle& handle) const;
};

} // namespace KelpML
