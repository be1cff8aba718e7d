/*
 * Packs an array of numbers into one compressed byte record of an archive and unpacks it again.
 * Both directions share one loop that hands a codec its whole input and gathers the output in a
 * memory file. The typed templates check direction and sizes, while the byte functions beneath
 * them know nothing of the element type. Elements travel in their in-memory form, so writer and
 * reader must agree on element size and byte order.
 */
#include "ArrayZipCodingTool.h"

#include <CodecBufferInMemory.h>
#include <CodecBufferOnHeap.h>
#include <Image/ZipServices.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace Image {

namespace {

// Output is collected in parts of at most this size: the part size changes no byte of the result.
constexpr int maxOutputChunk = 1 << 20;

// The decoder's reports abort the load: a warning (bytes after the stream) too, since a record is
// one stream and nothing else.
class CDecoderProcessingCallback : public IProcessingCallback
{
public:
	void OnError(const LObj::CUnicodeString&) override { LOBJ_CHECK(false); }
	void OnWarning(const LObj::CUnicodeString&) override { LOBJ_CHECK(false); }
};

LObj::CPtr<IZipServices> createZipServices()
{
	const LObj::CPtr<IZipServices> services = LObj::CheckedCast<IZipServices>(
	    LObj::DoCreateObject(L"Image.ZipServices", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(services != nullptr);
	return services;
}

int outputChunk(int64_t inputSize)
{
	// An input of 1000 bytes gets a 4000-byte part, an empty one gets 1 byte, and from 262144
	// bytes on the cap applies. The 64-bit parameter keeps the multiplication from overflowing.
	return static_cast<int>(std::clamp<int64_t>(4 * inputSize, 1, maxOutputChunk));
}

} // namespace

void CArrayZipCodingTool::applyCodec(ISimpleCodec* codec, const ICodecBuffer* input, ICodecBuffer* output,
                                     LObj::CMemoryFile& file)
{
	// Emptying the file first keeps bytes of an earlier use out of the result.
	file.Seek(0, LObj::CBaseFile::SP_Begin);
	file.SetLength(0);
	codec->Input(input);
	codec->EndOfInput();
	for (;;) {
		const bool isLast = codec->Output(output) != 0;
		// The last call can deliver bytes too, so the part is written before the loop may end.
		// Setting the size to 0 empties the buffer for the next part.
		if (output->GetSize() > 0) {
			file.Write(output->Data(), output->GetSize());
			output->SetSize(0);
		}
		if (isLast) {
			return;
		}
	}
}

void CArrayZipCodingTool::storeBytes(const void* data, int size, LObj::CArchive& archive)
{
	const LObj::CPtr<IZipServices> services = createZipServices();
	const LObj::CPtr<ISimpleCodec> encoder = services->CreateEncoder(0);
	// The cast only satisfies the constructor: applyCodec takes the input as a const buffer.
	const LObj::CPtr<CCodecBufferInMemory> input(new CCodecBufferInMemory(const_cast<void*>(data), size));
	input->SetSize(size);
	const LObj::CPtr<CCodecBufferOnHeap> output(new CCodecBufferOnHeap(outputChunk(size)));
	LObj::CMemoryFile coded;
	applyCodec(encoder.Ptr(), input.Ptr(), output.Ptr(), coded);
	// An archive array has a 32-bit byte count, so a longer result cannot be written.
	LOBJ_CHECK(coded.GetLength() <= std::numeric_limits<int32_t>::max());
	archive << coded.GetBuffer();
}

void CArrayZipCodingTool::loadBytes(LObj::CArchive& archive, LObj::CMemoryFile& decoded)
{
	const LObj::CPtr<IZipServices> services = createZipServices();
	LObj::CArray<unsigned char> coded;
	archive >> coded;
	const LObj::CPtr<CDecoderProcessingCallback> callback(new CDecoderProcessingCallback);
	const LObj::CPtr<ISimpleCodec> decoder = services->CreateDecoder(callback.Ptr());
	const LObj::CPtr<CCodecBufferInMemory> input(new CCodecBufferInMemory(coded.GetPtr(), coded.Size()));
	input->SetSize(coded.Size());
	const LObj::CPtr<CCodecBufferOnHeap> output(new CCodecBufferOnHeap(outputChunk(coded.Size())));
	// Room for the usual expansion, so that the file grows without copies; untouched room costs
	// nothing.
	decoded.GetBuffer().SetBufferSize(static_cast<int>(
	    std::min<int64_t>(4 * static_cast<int64_t>(coded.Size()), std::numeric_limits<int32_t>::max())));
	applyCodec(decoder.Ptr(), input.Ptr(), output.Ptr(), decoded);
	LOBJ_CHECK(decoded.GetLength() <= std::numeric_limits<int32_t>::max());
}

template <class T> void CArrayZipCodingTool::StoreData(const LObj::CArray<T>& data, LObj::CArchive& archive)
{
	LOBJ_CHECK(archive.IsStoring());
	// The product is taken in 64 bits: 600 million floats make 2.4 billion bytes and are refused
	// here, before the cast to int could cut the number.
	LOBJ_CHECK(static_cast<int64_t>(data.Size()) * sizeof(T) <= std::numeric_limits<int32_t>::max());
	storeBytes(data.GetPtr(), static_cast<int>(data.Size() * sizeof(T)), archive);
}

template <class T> void CArrayZipCodingTool::LoadData(LObj::CArchive& archive, LObj::CArray<T>& data)
{
	LOBJ_CHECK(archive.IsLoading());
	// Clearing before anything is read is what leaves the array empty when a later step throws.
	data.DeleteAll();
	LObj::CMemoryFile decoded;
	loadBytes(archive, decoded);
	const LObj::CArray<unsigned char>& bytes = decoded.GetBuffer();
	// Ten decoded bytes cannot be floats, while twelve give three of them.
	if (bytes.Size() % sizeof(T) != 0) {
		archive.ThrowBadArchive();
	}
	data.SetSize(static_cast<int>(bytes.Size() / sizeof(T)));
	std::memcpy(data.GetPtr(), bytes.GetPtr(), bytes.Size());
}

// The template bodies are in this file, so a further element type needs its own pair of lines here
// to link.
template void CArrayZipCodingTool::StoreData(const LObj::CArray<unsigned char>&, LObj::CArchive&);
template void CArrayZipCodingTool::StoreData(const LObj::CArray<unsigned short>&, LObj::CArchive&);
template void CArrayZipCodingTool::StoreData(const LObj::CArray<float>&, LObj::CArchive&);
template void CArrayZipCodingTool::LoadData(LObj::CArchive&, LObj::CArray<unsigned char>&);
template void CArrayZipCodingTool::LoadData(LObj::CArchive&, LObj::CArray<unsigned short>&);
template void CArrayZipCodingTool::LoadData(LObj::CArchive&, LObj::CArray<float>&);

} // namespace Image
