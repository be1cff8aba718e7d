/*
 * Checks the two codec buffers, one laid over the caller's memory and one owning heap memory. A
 * shared helper tests the rules for size and capacity on both, further tests cover refused
 * constructor arguments, and the last one packs and unpacks data through the zip codecs with both
 * kinds of buffer.
 */
#include <CodecBufferInMemory.h>
#include <CodecBufferOnHeap.h>

#include <Image/ZipServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

using Image::CCodecBufferInMemory;
using Image::CCodecBufferOnHeap;
using Image::ICodecBuffer;

namespace {

// Needs a fresh buffer with a capacity of at least 1, and leaves its size at 1.
void expectSizeContract(ICodecBuffer& buffer, int capacity)
{
	EXPECT_EQ(buffer.MaxSize(), capacity);
	EXPECT_EQ(buffer.GetSize(), 0);
	void* const data = buffer.Data();
	buffer.SetSize(capacity);
	EXPECT_EQ(buffer.GetSize(), capacity);
	buffer.SetSize(0);
	EXPECT_EQ(buffer.GetSize(), 0);
	buffer.SetSize(1);
	EXPECT_THROW(buffer.SetSize(capacity + 1), LObj::CInternalError);
	EXPECT_THROW(buffer.SetSize(-1), LObj::CInternalError);
	// A refused size leaves the current one.
	EXPECT_EQ(buffer.GetSize(), 1);
	// Size changes, accepted or refused, must not move the memory, so callers may hold on to the
	// pointer.
	EXPECT_EQ(buffer.Data(), data);
}

} // namespace

TEST(CodecBuffersTest, SizeStaysWithinTheCapacity)
{
	std::vector<unsigned char> memory(16, 0x5A);
	{
		// The inner scope drops the buffer before the memory is compared, so its destruction is
		// covered too.
		LObj::CPtr<CCodecBufferInMemory> inMemory(new CCodecBufferInMemory(memory.data(), 16));
		EXPECT_EQ(inMemory->Data(), memory.data());
		expectSizeContract(*inMemory, 16);
	}
	// The caller's memory is neither written nor freed.
	EXPECT_EQ(memory, std::vector<unsigned char>(16, 0x5A));

	LObj::CPtr<CCodecBufferOnHeap> onHeap(new CCodecBufferOnHeap(7));
	expectSizeContract(*onHeap, 7);

	const unsigned char source[] = {1, 2, 3};
	// Copying the bytes does not set the size: it still starts at 0, as the helper checks.
	LObj::CPtr<CCodecBufferOnHeap> copy(new CCodecBufferOnHeap(source, 3));
	EXPECT_NE(copy->Data(), static_cast<const void*>(source));
	EXPECT_EQ(std::memcmp(copy->Data(), source, 3), 0);
	expectSizeContract(*copy, 3);
}

TEST(CodecBuffersTest, RefusesMissingMemoryAndNoCapacity)
{
	unsigned char byte = 0;
	EXPECT_THROW(CCodecBufferInMemory(nullptr, 4), LObj::CInternalError);
	EXPECT_THROW(CCodecBufferInMemory(&byte, 0), LObj::CInternalError);
	EXPECT_THROW(CCodecBufferOnHeap(0), LObj::CInternalError);
	EXPECT_THROW(CCodecBufferOnHeap(-5), LObj::CInternalError);
	EXPECT_THROW(CCodecBufferOnHeap(nullptr, 3), LObj::CInternalError);
	EXPECT_THROW(CCodecBufferOnHeap(&byte, 0), LObj::CInternalError);
}

TEST(CodecBuffersTest, CarryDataThroughTheZipServices)
{
	const auto zip = LObj::CheckedCast<Image::IZipServices>(LObj::DoCreateObject(L"Image.ZipServices"));
	ASSERT_NE(zip, nullptr);
	std::vector<unsigned char> data(5000);
	// The values wrap at 256, so the 5000 bytes repeat the run 0 to 255 and can be packed smaller.
	std::iota(data.begin(), data.end(), 0);

	// The caller's bytes in, owned buffers out, part by part.
	const auto run = [](Image::ISimpleCodec& codec, std::vector<unsigned char>& bytes) {
		LObj::CPtr<CCodecBufferInMemory> input(
		    new CCodecBufferInMemory(bytes.data(), static_cast<int>(bytes.size())));
		// A new buffer has size 0 and would present no input, so the size is raised to the full
		// capacity.
		input->SetSize(input->MaxSize());
		codec.Input(input.Ptr());
		codec.EndOfInput();
		std::vector<unsigned char> result;
		LObj::CPtr<CCodecBufferOnHeap> output(new CCodecBufferOnHeap(256));
		for (bool last = false; !last;) {
			// A non-zero return marks the last part, whose bytes still have to be appended. The
			// one output buffer is refilled on the next turn, so its content is copied out first.
			last = codec.Output(output.Ptr()) != 0;
			const auto* begin = static_cast<const unsigned char*>(output->Data());
			result.insert(result.end(), begin, begin + output->GetSize());
		}
		return result;
	};
	std::vector<unsigned char> packed = run(*zip->CreateEncoder(0), data);
	EXPECT_LT(packed.size(), data.size());

	// Turns an error or warning reported by the decoder into a test failure.
	class CCallback : public Image::IProcessingCallback
	{
	public:
		void OnError(const LObj::CUnicodeString&) override { ADD_FAILURE(); }
		void OnWarning(const LObj::CUnicodeString&) override { ADD_FAILURE(); }
	};
	LObj::CPtr<CCallback> callback(new CCallback);
	EXPECT_EQ(run(*zip->CreateDecoder(callback.Ptr()), packed), data);
}
