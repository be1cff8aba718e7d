/*
 * Packs and unpacks byte arrays through the zip services and checks the output together with the
 * errors and warnings counted by a callback. CBuffer and CRecordingCallback supply the interfaces
 * the codecs need, and run drives one codec through its whole sequence: input, end of input, then
 * output calls until one returns nonzero. The callback is shared by the decoders of the test, so
 * its counts add up from case to case.
 */
#include <Image/ZipServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace Image;

class CBuffer : public ICodecBuffer
{
public:
	explicit CBuffer(int capacity) : bytes(capacity) {}
	int MaxSize() const override { return static_cast<int>(bytes.size()); }
	int GetSize() const override { return size; }
	void SetSize(int newSize) override
	{
		LOBJ_CHECK(newSize >= 0 && newSize <= MaxSize());
		size = newSize;
	}
	void* Data() const override { return const_cast<unsigned char*>(bytes.data()); }

private:
	std::vector<unsigned char> bytes;
	int size = 0;
};

class CRecordingCallback : public IProcessingCallback
{
public:
	int Errors = 0;
	int Warnings = 0;
	void OnError(const LObj::CUnicodeString&) override { Errors++; }
	void OnWarning(const LObj::CUnicodeString&) override { Warnings++; }
};

// Runs the codec over the bytes, collecting its output in parts of `chunk` bytes.
std::vector<unsigned char> run(ISimpleCodec& codec, const std::vector<unsigned char>& input, int chunk)
{
	LObj::CPtr<CBuffer> in(new CBuffer(std::max<int>(1, static_cast<int>(input.size()))));
	std::copy(input.begin(), input.end(), static_cast<unsigned char*>(in->Data()));
	in->SetSize(static_cast<int>(input.size()));
	codec.Input(in.Ptr());
	codec.EndOfInput();
	LObj::CPtr<CBuffer> out(new CBuffer(chunk));
	std::vector<unsigned char> result;
	int done = 0;
	do {
		done = codec.Output(out.Ptr());
		const auto* bytes = static_cast<const unsigned char*>(out->Data());
		// The bytes are taken before done is tested, as the last call can deliver data too.
		result.insert(result.end(), bytes, bytes + out->GetSize());
		out->SetSize(0);
	} while (done == 0);
	return result;
}

TEST(ZipServices, RoundTripAndDamagedStreams)
{
	const auto services = LObj::CheckedCast<IZipServices>(LObj::DoCreateObject(L"Image.ZipServices"));
	ASSERT_NE(services, nullptr);
	std::vector<unsigned char> data(100000);
	for (size_t i = 0; i < data.size(); i++) {
		// The values lie between 0 and 31 and repeat every 251 bytes, which makes the data easy to
		// compress.
		data[i] = static_cast<unsigned char>((i * i) % 251 / 8);
	}
	// The pointer returned by CreateEncoder lives until the end of the full expression, so the
	// codec outlasts the call of run.
	const std::vector<unsigned char> packed = run(*services->CreateEncoder(0), data, 777);
	EXPECT_LT(packed.size(), data.size() / 4);
	ASSERT_GE(packed.size(), 2u);
	EXPECT_EQ(packed[0] & 0x0F, 8) << "a zlib header: deflate";
	LObj::CPtr<CRecordingCallback> callback(new CRecordingCallback);
	EXPECT_EQ(run(*services->CreateDecoder(callback.Ptr()), packed, 1000), data);
	EXPECT_EQ(callback->Errors + callback->Warnings, 0);

	const std::vector<unsigned char> truncated(packed.begin(), packed.begin() + packed.size() / 2);
	// A cut stream must yield no bytes at all, not the part that could be decoded.
	EXPECT_TRUE(run(*services->CreateDecoder(callback.Ptr()), truncated, 1000).empty());
	EXPECT_EQ(callback->Errors, 1);
	std::vector<unsigned char> damaged = packed;
	damaged[packed.size() / 2] ^= 0x55;
	damaged[packed.size() / 2 + 1] ^= 0xAA;
	run(*services->CreateDecoder(callback.Ptr()), damaged, 1000);
	EXPECT_EQ(callback->Errors, 2);
	std::vector<unsigned char> trailing = packed;
	trailing.push_back(0);
	EXPECT_EQ(run(*services->CreateDecoder(callback.Ptr()), trailing, 1000), data);
	EXPECT_EQ(callback->Warnings, 1);

	// Empty input still encodes to a valid stream: decoding it adds no error, unlike the truncated
	// one.
	const std::vector<unsigned char> nothing = run(*services->CreateEncoder(0), {}, 16);
	EXPECT_TRUE(run(*services->CreateDecoder(callback.Ptr()), nothing, 16).empty());
	EXPECT_EQ(callback->Errors, 2);
	EXPECT_THROW(services->CreateDecoder(nullptr), LObj::CInternalError);
}

} // namespace
