#pragma once
// A blob: a tensor of seven dimensions (see CBlobDesc) of floats or 32-bit integers, held in the
// memory of a math engine. Objects are indexed over the first three dimensions; an object's
// elements are height x width x depth x channels, channels fastest.

#include <KelpML/Dnn/BlobDesc.h>
#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

#include <memory>
#include <type_traits>

namespace LObj {
class CArchive;
}

namespace KelpML {

class CDnnBlob : public LObj::IObject
{
public:
	// A blob of the description's dimensions and the given type (the description's type is not used).
	static LObj::CPtr<CDnnBlob> CreateBlob(IMathEngine& engine, TBlobType type, const CBlobDesc& desc);
	// batchLength x batchWidth objects of height x width x channels.
	static LObj::CPtr<CDnnBlob> Create2DImageBlob(IMathEngine& engine, TBlobType type, int batchLength,
	                                              int batchWidth, int height, int width, int channels);
	// batchLength x batchWidth objects of `channels` elements.
	static LObj::CPtr<CDnnBlob> CreateDataBlob(IMathEngine& engine, TBlobType type, int batchLength,
	                                           int batchWidth, int channels);
	// One object of `size` elements.
	static LObj::CPtr<CDnnBlob> CreateVector(IMathEngine& engine, TBlobType type, int size);

	~CDnnBlob() override;
	CDnnBlob(const CDnnBlob&) = delete;
	CDnnBlob& operator=(const CDnnBlob&) = delete;

	IMathEngine& GetMathEngine() const { return engine; }
	const CBlobDesc& GetDesc() const { return desc; }
	TBlobType GetDataType() const { return desc.GetDataType(); }

	int GetBatchLength() const { return desc.BatchLength(); }
	int GetBatchWidth() const { return desc.BatchWidth(); }
	int GetListSize() const { return desc.ListSize(); }
	int GetHeight() const { return desc.Height(); }
	int GetWidth() const { return desc.Width(); }
	int GetDepth() const { return desc.Depth(); }
	int GetChannelsCount() const { return desc.Channels(); }
	int DimSize(int dim) const { return desc.DimSize(dim); }
	int GetDataSize() const { return desc.BlobSize(); }
	int GetObjectCount() const { return desc.ObjectCount(); }
	int GetObjectSize() const { return desc.ObjectSize(); }
	int GetGeometricalSize() const { return desc.GeometricalSize(); }
	bool HasEqualDimensions(const CDnnBlob* other) const { return desc.HasEqualDimensions(other->desc); }

	// The elements; T must be the blob's type (float or int), else the internal error.
	template <class T> CTypedMemoryHandle<T> GetData()
	{
		checkType<T>();
		return CTypedMemoryHandle<T>(data);
	}
	template <class T> CTypedMemoryHandle<const T> GetData() const
	{
		checkType<T>();
		return CTypedMemoryHandle<const T>(data);
	}
	// The elements of object `index`, which must be below the object count.
	template <class T> CTypedMemoryHandle<T> GetObjectData(int index)
	{
		checkObjectIndex(index);
		return GetData<T>() + static_cast<ptrdiff_t>(index) * GetObjectSize();
	}
	template <class T> CTypedMemoryHandle<const T> GetObjectData(int index) const
	{
		checkObjectIndex(index);
		return GetData<T>() + static_cast<ptrdiff_t>(index) * GetObjectSize();
	}

	// Host copies of all elements (T the blob's type).
	template <class T> void CopyFrom(const T* source)
	{
		engine.DataExchangeTyped(GetData<T>(), source, GetDataSize());
	}
	template <class T> void CopyTo(T* destination) const { CopyTo(destination, GetDataSize()); }
	// The first `count` elements, count at most the data size.
	template <class T> void CopyTo(T* destination, int count) const
	{
		LOBJ_CHECK(count >= 0 && count <= GetDataSize());
		engine.DataExchangeTyped(destination, GetData<T>(), count);
	}
	// The elements of a blob of the same type and size.
	void CopyFrom(const CDnnBlob* other);
	LObj::CPtr<CDnnBlob> GetCopy() const;

	void Fill(float value);
	void Fill(int value);
	// Sets every element to zero (of either type).
	void Clear();

	// Host buffer over elements [position, position + size): with `exchange` it holds the blob's
	// values; releasing it with `exchange` writes it back. Release every buffer before the blob.
	template <class T> T* GetBuffer(int position, int size, bool exchange)
	{
		checkType<T>();
		return static_cast<T*>(getBuffer(position, size, exchange));
	}
	template <class T> void ReleaseBuffer(T* buffer, bool exchange) { releaseBuffer(buffer, exchange); }

	// New dimensions over the same elements: the element count must stay (the type is kept).
	void ReinterpretDimensions(const CBlobDesc& newDesc);

	// Splitting copies consecutive slices of one dimension into the blobs of `to`, whose sizes along
	// that dimension must add up to the source's and which must match it in every other dimension
	// and in type; merging is the reverse.
	static void SplitByChannels(IMathEngine& engine, const LObj::CPtr<const CDnnBlob>& from,
	                            const LObj::CArray<LObj::CPtr<CDnnBlob>>& to);
	static void MergeByChannels(IMathEngine& engine, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
	                            const LObj::CPtr<CDnnBlob>& to);
	static void SplitByListSize(IMathEngine& engine, const LObj::CPtr<const CDnnBlob>& from,
	                            const LObj::CArray<LObj::CPtr<CDnnBlob>>& to);
	static void MergeByListSize(IMathEngine& engine, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
	                            const LObj::CPtr<CDnnBlob>& to);
	static void SplitByDim(IMathEngine& engine, TBlobDim dim, const LObj::CPtr<const CDnnBlob>& from,
	                       const LObj::CArray<LObj::CPtr<CDnnBlob>>& to);
	static void MergeByDim(IMathEngine& engine, TBlobDim dim, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
	                       const LObj::CPtr<CDnnBlob>& to);

	// Archive form: version, type, the seven dimensions, the elements. Loading replaces the blob's
	// shape, type and data; a bad type, a negative dimension or more elements than the archive holds
	// is LObj::ERR_BAD_ARCHIVE, a short archive the end-of-file exception.
	void Serialize(LObj::CArchive& archive) override;

private:
	IMathEngine& engine;
	CBlobDesc desc;
	CMemoryHandle data;
	// The one host buffer handed out by GetBuffer, with the elements it covers.
	std::unique_ptr<char[]> hostBuffer;
	int hostBufferPosition = 0;
	int hostBufferSize = 0;

	CDnnBlob(IMathEngine& engine, const CBlobDesc& desc);
	void allocate();
	void* getBuffer(int position, int size, bool exchange);
	void releaseBuffer(void* buffer, bool exchange);

	template <class T> void checkType() const
	{
		static_assert(std::is_same_v<T, float> || std::is_same_v<T, int>, "blobs hold float or int");
		LOBJ_CHECK(desc.GetDataType() == (std::is_same_v<T, float> ? CT_Float : CT_Int));
	}
	void checkObjectIndex(int index) const { LOBJ_CHECK(index >= 0 && index < GetObjectCount()); }

	friend struct CCpuMemoryAccess;
};

// Writes or reads a blob reference: a presence flag, then the blob's archive form. Loading makes a
// new blob on the engine (never writing into the one held, which other networks may share), and
// null for an absent blob.
void SerializeBlob(IMathEngine& engine, LObj::CArchive& archive, LObj::CPtr<CDnnBlob>& blob);

// While a scope lives, SerializeBlob on its thread stores a blob as its number in the scope and
// loads the blob of that number back instead of its elements: a network stored and loaded again
// within one scope holds the very parameter blobs of the original, without copying their bytes.
// The networks then share the parameters, which runs only read. Scopes nest; the innermost counts.
class CSharedBlobsScope
{
public:
	CSharedBlobsScope();
	~CSharedBlobsScope();
	CSharedBlobsScope(const CSharedBlobsScope&) = delete;
	CSharedBlobsScope& operator=(const CSharedBlobsScope&) = delete;

private:
	CSharedBlobsScope* const outer;
	LObj::CArray<LObj::CPtr<CDnnBlob>> blobs;

	friend void SerializeBlob(IMathEngine& engine, LObj::CArchive& archive, LObj::CPtr<CDnnBlob>& blob);
};

} // namespace KelpML
