/*
 * Keeps a typed multidimensional array in memory of a math engine, and creates, copies, fills,
 * splits and merges such arrays. The engine's memory is taken in the constructor and given back in
 * the destructor, so the engine must outlive the blob. Host code reaches the elements through
 * getBuffer and releaseBuffer, which work on a separate host copy of a range, one at a time.
 * Splits and merges share one routine that copies strided slices directly in CPU memory and differ
 * only in its direction.
 */
#include <KelpML/Dnn/Blob.h>

#include "CpuMemory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace KelpML {

namespace {

// Both types take 4 bytes, and the slice copying below relies on it with its literal 4; a type of
// another size would need changes there too.
size_t elementBytes(TBlobType type)
{
	LOBJ_CHECK(type == CT_Float || type == CT_Int);
	return 4;
}

} // namespace

CDnnBlob::CDnnBlob(IMathEngine& engine, const CBlobDesc& desc) : engine(engine), desc(desc)
{
	LOBJ_CHECK(desc.IsSizeValid());
	allocate();
}

CDnnBlob::~CDnnBlob()
{
	engine.HeapFree(data);
}

void CDnnBlob::allocate()
{
	data = engine.HeapAlloc(static_cast<size_t>(desc.BlobSize()) * elementBytes(desc.GetDataType()));
}

LObj::CPtr<CDnnBlob> CDnnBlob::CreateBlob(IMathEngine& engine, TBlobType type, const CBlobDesc& desc)
{
	// The type argument wins over the type inside desc, which is left unchanged for the caller.
	CBlobDesc typed = desc;
	typed.SetDataType(type);
	return LObj::CPtr<CDnnBlob>(new CDnnBlob(engine, typed));
}

LObj::CPtr<CDnnBlob> CDnnBlob::Create2DImageBlob(IMathEngine& engine, TBlobType type, int batchLength,
                                                 int batchWidth, int height, int width, int channels)
{
	CBlobDesc desc(type);
	desc.SetDimSize(BD_BatchLength, batchLength);
	desc.SetDimSize(BD_BatchWidth, batchWidth);
	desc.SetDimSize(BD_Height, height);
	desc.SetDimSize(BD_Width, width);
	desc.SetDimSize(BD_Channels, channels);
	return CreateBlob(engine, type, desc);
}

LObj::CPtr<CDnnBlob> CDnnBlob::CreateDataBlob(IMathEngine& engine, TBlobType type, int batchLength,
                                              int batchWidth, int channels)
{
	return Create2DImageBlob(engine, type, batchLength, batchWidth, 1, 1, channels);
}

LObj::CPtr<CDnnBlob> CDnnBlob::CreateVector(IMathEngine& engine, TBlobType type, int size)
{
	return Create2DImageBlob(engine, type, 1, 1, 1, 1, size);
}

void CDnnBlob::CopyFrom(const CDnnBlob* other)
{
	LOBJ_CHECK(other != nullptr);
	// Type and element count must match, but the dimensions need not: a 2 x 3 blob can be copied
	// into one with 6 channels.
	LOBJ_CHECK(other->GetDataType() == GetDataType() && other->GetDataSize() == GetDataSize());
	if (other == this) {
		return;
	}
	const size_t bytes = static_cast<size_t>(GetDataSize()) * elementBytes(GetDataType());
	if (&other->engine == &engine) {
		if (GetDataType() == CT_Float) {
			engine.VectorCopy(GetData<float>(), other->GetData<float>(), GetDataSize());
		} else {
			engine.VectorCopy(GetData<int>(), other->GetData<int>(), GetDataSize());
		}
		return;
	}
	// The blobs belong to different engines, and an engine works on its own handles, so the bytes
	// go through host memory in two exchanges.
	std::unique_ptr<char[]> buffer(new char[bytes + 1]);
	other->engine.DataExchangeRaw(buffer.get(), other->data, bytes);
	engine.DataExchangeRaw(data, buffer.get(), bytes);
}

LObj::CPtr<CDnnBlob> CDnnBlob::GetCopy() const
{
	LObj::CPtr<CDnnBlob> copy = CreateBlob(engine, GetDataType(), desc);
	copy->CopyFrom(this);
	return copy;
}

void CDnnBlob::Fill(float value)
{
	engine.VectorFill(GetData<float>(), value, GetDataSize());
}

void CDnnBlob::Fill(int value)
{
	engine.VectorFill(GetData<int>(), value, GetDataSize());
}

void CDnnBlob::Clear()
{
	if (GetDataType() == CT_Float) {
		Fill(0.f);
	} else {
		Fill(0);
	}
}

// Gives a host copy of `size` elements from `position`. The range is remembered so that
// releaseBuffer can write the same elements back, which is why a second buffer can't be taken
// before the first is released.
void* CDnnBlob::getBuffer(int position, int size, bool exchange)
{
	LOBJ_CHECK(hostBuffer == nullptr);
	// Comparing with GetDataSize() - position avoids the sum position + size, which could overflow
	// an int.
	LOBJ_CHECK(position >= 0 && size >= 0 && size <= GetDataSize() - position);
	const size_t unit = elementBytes(GetDataType());
	// The extra byte gives even an empty range an array with an element in it.
	hostBuffer.reset(new char[static_cast<size_t>(size) * unit + 1]);
	hostBufferPosition = position;
	hostBufferSize = size;
	// Without the exchange the buffer holds indeterminate bytes, which suits a caller that
	// overwrites the whole range. With it, position 3 and size 2 copy 8 bytes from byte offset 12.
	if (exchange) {
		engine.DataExchangeRaw(
		    hostBuffer.get(),
		    CCpuMemoryAccess::Make(&engine, CCpuMemoryAccess::Data(*this) + position * unit), size * unit);
	}
	return hostBuffer.get();
}

void CDnnBlob::releaseBuffer(void* buffer, bool exchange)
{
	// Only the pointer that getBuffer returned is accepted. Without `exchange` the changes made in
	// the buffer are dropped and the blob keeps its old elements.
	LOBJ_CHECK(buffer != nullptr && buffer == hostBuffer.get());
	if (exchange) {
		const size_t unit = elementBytes(GetDataType());
		engine.DataExchangeRaw(
		    CCpuMemoryAccess::Make(&engine, CCpuMemoryAccess::Data(*this) + hostBufferPosition * unit),
		    hostBuffer.get(), hostBufferSize * unit);
	}
	hostBuffer.reset();
}

void CDnnBlob::ReinterpretDimensions(const CBlobDesc& newDesc)
{
	// Only the description changes; the elements stay where they are, so the total count must be
	// the same. The blob's own type is kept whatever type newDesc has.
	LOBJ_CHECK(newDesc.IsSizeValid() && newDesc.BlobSize() == desc.BlobSize());
	const TBlobType type = desc.GetDataType();
	desc = newDesc;
	desc.SetDataType(type);
}

namespace {

// Sizes of the dimensions before `dim` (outer) and after it (inner).
void outerInner(const CBlobDesc& desc, int dim, size_t& outer, size_t& inner)
{
	// Both products start at 1 for a `dim` at either end. With sizes 2, 3 and 4 in successive
	// dimensions and 1 elsewhere, the middle one gives outer 2 and inner 4.
	outer = 1;
	inner = 1;
	for (int d = 0; d < dim; d++) {
		outer *= desc.DimSize(d);
	}
	for (int d = dim + 1; d < BD_Count; d++) {
		inner *= desc.DimSize(d);
	}
}

// Checks the parts against the whole along `dim`.
void checkParts(const CDnnBlob& whole, int dim, const LObj::CArray<LObj::CPtr<CDnnBlob>>& parts)
{
	// Every part must match the whole in type, engine and all dimensions but `dim`; the slice
	// copying does no bounds checks and depends on this.
	LOBJ_CHECK(dim >= 0 && dim < BD_Count);
	int total = 0;
	for (const LObj::CPtr<CDnnBlob>& part : parts) {
		LOBJ_CHECK(part != nullptr);
		LOBJ_CHECK(part->GetDataType() == whole.GetDataType());
		LOBJ_CHECK(&part->GetMathEngine() == &whole.GetMathEngine());
		for (int d = 0; d < BD_Count; d++) {
			LOBJ_CHECK(d == dim || part->DimSize(d) == whole.DimSize(d));
		}
		total += part->DimSize(dim);
	}
	// The parts must cover the whole exactly: a dimension of 8 accepts parts of 3 and 5, but not
	// of 3 and 4.
	LOBJ_CHECK(total == whole.DimSize(dim));
}

// Copies `count` slices of `words` 4-byte elements from one stride to another.
void copySlices(char* to, size_t toStride, const char* from, size_t fromStride, size_t count, size_t words)
{
	// Strides count elements, not bytes. With a stride of 5 and 2 words, slice 1 starts at byte 20
	// and takes 8 bytes.
	for (size_t o = 0; o < count; o++) {
		std::memcpy(to + o * toStride * 4, from + o * fromStride * 4, words * 4);
	}
}

// The same for a size known when compiling: the copy of a short slice is a few moves, not a call.
template <size_t Words>
void copyShortSlices(char* to, size_t toStride, const char* from, size_t fromStride, size_t count,
                     size_t /*words*/)
{
	for (size_t o = 0; o < count; o++) {
		std::memcpy(to + o * toStride * 4, from + o * fromStride * 4, Words * 4);
	}
}

using TCopySlices = void (*)(char*, size_t, const char*, size_t, size_t, size_t);

// Builds a table in which entry n copies slices of n elements, so the slice length serves directly
// as the index. Entry 0 copies nothing, which suits an empty part.
template <size_t... Words>
constexpr std::array<TCopySlices, sizeof...(Words)> shortCopies(std::index_sequence<Words...>)
{
	return {&copyShortSlices<Words>...};
}

// Slices of up to 16 elements: the channels of a pixel, as splits and merges by channels have them.
constexpr std::array<TCopySlices, 17> shortSliceCopies = shortCopies(std::make_index_sequence<17>{});

// Copies slices along `dim` between the whole and its parts, in the given direction.
void exchangeParts(IMathEngine& engine, CDnnBlob& whole, int dim,
                   const LObj::CArray<LObj::CPtr<CDnnBlob>>& parts, bool toParts)
{
	// In memory the whole is `outer` rows of wholeRow elements, and each part owns a fixed stretch
	// of every row. With outer 2, inner 1 and parts of 2 and 3 along `dim`, wholeRow is 5 and the
	// second part owns elements 2 to 4 and 7 to 9.
	checkParts(whole, dim, parts);
	LOBJ_CHECK(&engine == &whole.GetMathEngine());
	size_t outer = 0;
	size_t inner = 0;
	outerInner(whole.GetDesc(), dim, outer, inner);
	const size_t wholeRow = inner * whole.DimSize(dim);
	char* wholeData = CCpuMemoryAccess::Data(whole);
	// Blocks of slices, every part in turn, so that each block of the whole is written (or read)
	// while it is in the cache.
	constexpr size_t block = 256;
	for (size_t first = 0; first < outer; first += block) {
		// The last block may be short: an outer of 600 is done as 256, 256 and 88 slices.
		const size_t count = std::min(block, outer - first);
		size_t offset = 0;
		for (const LObj::CPtr<CDnnBlob>& part : parts) {
			const size_t partRow = inner * part->DimSize(dim);
			const TCopySlices copy =
			    partRow < shortSliceCopies.size() ? shortSliceCopies[partRow] : &copySlices;
			char* wholeSlices = wholeData + (first * wholeRow + offset) * 4;
			// A part stores its slices back to back, so its own row length is also its stride.
			char* partSlices = CCpuMemoryAccess::Data(*part) + first * partRow * 4;
			if (toParts) {
				copy(partSlices, partRow, wholeSlices, wholeRow, count, partRow);
			} else {
				copy(wholeSlices, wholeRow, partSlices, partRow, count, partRow);
			}
			// The next part begins in each row where this one ends; the order of the array is thus
			// the order along `dim`.
			offset += partRow;
		}
	}
}

} // namespace

void CDnnBlob::SplitByDim(IMathEngine& engine, TBlobDim dim, const LObj::CPtr<const CDnnBlob>& from,
                          const LObj::CArray<LObj::CPtr<CDnnBlob>>& to)
{
	LOBJ_CHECK(from != nullptr);
	for (const LObj::CPtr<CDnnBlob>& part : to) {
		// A single part of full size would pass the size checks even if it were the source itself,
		// and memcpy must not get overlapping ranges.
		LOBJ_CHECK(part.Ptr() != from.Ptr());
	}
	// The source is only read.
	exchangeParts(engine, const_cast<CDnnBlob&>(*from), dim, to, true);
}

void CDnnBlob::MergeByDim(IMathEngine& engine, TBlobDim dim, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
                          const LObj::CPtr<CDnnBlob>& to)
{
	LOBJ_CHECK(to != nullptr);
	for (const LObj::CPtr<CDnnBlob>& part : from) {
		LOBJ_CHECK(part != to);
	}
	exchangeParts(engine, *to, dim, from, false);
}

void CDnnBlob::SplitByChannels(IMathEngine& engine, const LObj::CPtr<const CDnnBlob>& from,
                               const LObj::CArray<LObj::CPtr<CDnnBlob>>& to)
{
	SplitByDim(engine, BD_Channels, from, to);
}

void CDnnBlob::MergeByChannels(IMathEngine& engine, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
                               const LObj::CPtr<CDnnBlob>& to)
{
	MergeByDim(engine, BD_Channels, from, to);
}

void CDnnBlob::SplitByListSize(IMathEngine& engine, const LObj::CPtr<const CDnnBlob>& from,
                               const LObj::CArray<LObj::CPtr<CDnnBlob>>& to)
{
	SplitByDim(engine, BD_ListSize, from, to);
}

void CDnnBlob::MergeByListSize(IMathEngine& engine, const LObj::CArray<LObj::CPtr<CDnnBlob>>& from,
                               const LObj::CPtr<CDnnBlob>& to)
{
	MergeByDim(engine, BD_ListSize, from, to);
}

} // namespace KelpML
