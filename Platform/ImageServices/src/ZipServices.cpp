/*
 * Compresses and decompresses zlib streams held wholly in memory. A codec serves one stream in a
 * fixed order: Input as often as needed, EndOfInput once, which does all the coding, then Output
 * until it returns 1. The encoder treats a zlib failure as a failed check, while the decoder
 * reports bad data through its callback and leaves an empty result.
 */
#include <Image/ZipServices.h>
#include <LObj/Registry.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Image::EngineServices {

namespace {

// Collects the input, codes it at the end of input and hands out the result in parts.
class CCodecBase : public ISimpleCodec
{
public:
	void Input(const ICodecBuffer* input) override
	{
		LOBJ_CHECK(input != nullptr && !ended && input->GetSize() >= 0);
		const auto* bytes = static_cast<const unsigned char*>(input->Data());
		source.insert(source.end(), bytes, bytes + input->GetSize());
	}
	void EndOfInput() override
	{
		LOBJ_CHECK(!ended);
		ended = true;
		code();
		// The input is of no use once coded, so its memory is given up before the result is handed
		// out.
		source.clear();
		source.shrink_to_fit();
	}
	int Output(ICodecBuffer* output) override
	{
		LOBJ_CHECK(output != nullptr && ended);
		const size_t count = std::min(result.size() - delivered, static_cast<size_t>(output->MaxSize()));
		// An empty vector may have a null data pointer, which memcpy must not get even for zero
		// bytes.
		if (count > 0) {
			std::memcpy(output->Data(), result.data() + delivered, count);
		}
		output->SetSize(static_cast<int>(count));
		delivered += count;
		// Returns 1 with the last part: 10 bytes through a buffer of 4 come as 4, 4 and 2 with
		// results 0, 0 and 1. An empty result gives size 0 and 1 at once, also after a failed
		// decoding.
		return delivered < result.size() ? 0 : 1;
	}

protected:
	std::vector<unsigned char> source;
	std::vector<unsigned char> result;

	virtual void code() = 0;

private:
	bool ended = false;
	size_t delivered = 0;
};

class CEncoder : public CCodecBase
{
protected:
	void code() override
	{
		// The worst-case size lets a single call suffice; compress2 then replaces `length` with
		// the size really written.
		uLongf length = compressBound(static_cast<uLong>(source.size()));
		result.resize(length);
		const int status = compress2(result.data(), &length, source.data(), static_cast<uLong>(source.size()),
		                             Z_DEFAULT_COMPRESSION);
		LOBJ_CHECK(status == Z_OK);
		result.resize(length);
	}
};

class CDecoder : public CCodecBase
{
public:
	explicit CDecoder(IProcessingCallback* callback) : callback(callback) { LOBJ_CHECK(callback != nullptr); }

protected:
	void code() override
	{
		// Zeroed allocator fields make zlib use its default allocation functions.
		z_stream stream{};
		LOBJ_CHECK(inflateInit(&stream) == Z_OK);
		stream.next_in = source.data();
		stream.avail_in = static_cast<uInt>(source.size());
		// Inflated straight into the result, which grows geometrically: inflate then needs no copy of
		// its own window.
		constexpr size_t maxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());
		int status = Z_OK;
		size_t length = 0;
		// The limit is one byte above the longest allowed result, so that a result of exactly
		// maxLength fits and a longer one shows itself by filling the extra byte. An input of
		// 80,000 bytes starts with 155,536.
		result.resize(std::min(source.size() + source.size() / 8 + (1 << 16), maxLength + 1));
		while (status == Z_OK) {
			if (length == result.size()) {
				if (result.size() > maxLength) {
					status = Z_MEM_ERROR;
					break;
				}
				result.resize(std::min(2 * result.size(), maxLength + 1));
			}
			const size_t room = std::min<size_t>(result.size() - length, std::numeric_limits<uInt>::max());
			stream.next_out = result.data() + length;
			stream.avail_out = static_cast<uInt>(room);
			status = inflate(&stream, Z_NO_FLUSH);
			// What inflate used of the room offered is the number of bytes written in this step.
			length += room - stream.avail_out;
			if (status == Z_BUF_ERROR) {
				break; // no progress with room left: the input ended inside the stream
			}
		}
		// The stream can end exactly on the extra byte, with a status of success but a result that
		// is too long.
		if (length > maxLength) {
			status = Z_MEM_ERROR;
		}
		result.resize(length);
		const uInt unread = stream.avail_in;
		inflateEnd(&stream);
		// Anything but a complete stream discards the partial output, so Output never hands out a
		// damaged beginning.
		if (status != Z_STREAM_END) {
			result.clear();
			callback->OnError(status == Z_MEM_ERROR ? L"The decoded data is too long."
			                                        : L"The compressed data is damaged or truncated.");
			return;
		}
		// Trailing bytes only raise a warning; the decoded result stays.
		if (unread != 0) {
			callback->OnWarning(L"Bytes follow the end of the compressed data.");
		}
	}

private:
	LObj::CPtr<IProcessingCallback> callback;
};

class CZipServices : public IZipServices
{
public:
	// Each call makes a new codec, because a codec takes no more input after its EndOfInput.
	LObj::CPtr<ISimpleCodec> CreateEncoder(int reserved) const override
	{
		LOBJ_CHECK(reserved == 0);
		return LObj::CPtr<ISimpleCodec>(new CEncoder);
	}
	LObj::CPtr<ISimpleCodec> CreateDecoder(IProcessingCallback* callback) const override
	{
		return LObj::CPtr<ISimpleCodec>(new CDecoder(callback));
	}
};

} // namespace

LOBJ_REGISTER_CLASS(CZipServices, L"Image.ZipServices");

} // namespace Image::EngineServices
