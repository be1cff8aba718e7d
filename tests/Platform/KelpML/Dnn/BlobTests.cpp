/*
 * Blobs are created, copied, reshaped, split and merged on the default CPU engine, and their
 * contents are read back to the host for comparison. Most tests fill a blob with iota, so an
 * element's value is its original position and any misplaced element shows at once. Shapes come
 * from MakeDesc, whose order is batch length, batch width, list size, height, width, depth,
 * channels. Misuse has to raise CInternalError.
 */
#include "DnnTestTools.h"

#include <numeric>

using namespace KelpMLTests;
using KelpML::CDnnBlob;
using LObj::CPtr;

namespace {

// The values are 0, 1, 2 and so on. Floats hold whole numbers exactly up to 2^24, far above the
// 7200 elements used at most, so exact comparison works.
std::vector<float> iota(int count)
{
	std::vector<float> values(count);
	std::iota(values.begin(), values.end(), 0.f);
	return values;
}

TEST(BlobTest, CreationGivesDimensionsAndCounts)
{
	const CPtr<CDnnBlob> image = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 2, 3, 4, 5, 6);
	EXPECT_EQ(image->GetBatchLength(), 2);
	EXPECT_EQ(image->GetBatchWidth(), 3);
	EXPECT_EQ(image->GetListSize(), 1);
	EXPECT_EQ(image->GetHeight(), 4);
	EXPECT_EQ(image->GetWidth(), 5);
	EXPECT_EQ(image->GetDepth(), 1);
	EXPECT_EQ(image->GetChannelsCount(), 6);
	// Objects are counted over batch length, batch width and list size: 2 * 3 * 1 = 6. Each holds
	// height * width * depth * channels = 4 * 5 * 1 * 6 = 120 values.
	EXPECT_EQ(image->GetObjectCount(), 6);
	EXPECT_EQ(image->GetObjectSize(), 120);
	EXPECT_EQ(image->GetDataSize(), 720);
	EXPECT_EQ(image->GetDataType(), KelpML::CT_Float);

	// A list size of 0 makes the whole blob empty; creating it and clearing it must both work.
	KelpML::CBlobDesc desc = MakeDesc({1, 1, 0, 3, 3, 1, 1});
	const CPtr<CDnnBlob> empty = CDnnBlob::CreateBlob(Engine(), KelpML::CT_Int, desc);
	EXPECT_EQ(empty->GetDataSize(), 0);
	EXPECT_EQ(empty->GetDataType(), KelpML::CT_Int);
	empty->Clear();
}

TEST(BlobTest, HostCopiesFillAndTypeChecks)
{
	const CPtr<CDnnBlob> blob = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 3, 2, 2, 1);
	blob->CopyFrom(iota(12).data());
	const CPtr<CDnnBlob> copy = blob->GetCopy();
	// Filled after the copy was taken, so the copy keeps its old values only if it has storage of
	// its own.
	blob->Fill(7.f);
	EXPECT_EQ(ValuesOf(*copy), iota(12));
	EXPECT_EQ(ValuesOf(*blob), std::vector<float>(12, 7.f));

	// An object of the copy through its handle, and a host buffer written back.
	float object[4];
	// Objects have 2 * 2 = 4 values, so object 2 starts at element 8.
	Engine().DataExchangeTyped(object, copy->GetObjectData<float>(2), 4);
	EXPECT_EQ(std::vector<float>(object, object + 4), (std::vector<float>{8, 9, 10, 11}));
	// The buffer starts at element 4 of the blob, so buffer[0] is element 4. Releasing it with
	// true writes the change back.
	float* buffer = copy->GetBuffer<float>(4, 4, true);
	EXPECT_EQ(buffer[0], 4.f);
	buffer[0] = -1.f;
	copy->ReleaseBuffer(buffer, true);
	EXPECT_EQ(ValuesOf(*copy)[4], -1.f);

	EXPECT_THROW(copy->GetData<int>(), LObj::CInternalError);
	// There are three objects, so index 3 is the first one out of range.
	EXPECT_THROW(copy->GetObjectData<float>(3), LObj::CInternalError);
	// It has 12 elements like the copy, which leaves the type as the only mismatch.
	const CPtr<CDnnBlob> ints = CDnnBlob::CreateVector(Engine(), KelpML::CT_Int, 12);
	EXPECT_THROW(ints->CopyFrom(copy.Ptr()), LObj::CInternalError);
	EXPECT_THROW(ints->Fill(1.f), LObj::CInternalError);
}

TEST(BlobTest, ReinterpretDimensionsKeepsElements)
{
	const CPtr<CDnnBlob> blob = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 6, 2, 1, 1, 1);
	blob->CopyFrom(iota(12).data());
	blob->ReinterpretDimensions(MakeDesc({1, 1, 3, 2, 2, 1, 1}));
	EXPECT_EQ(blob->GetListSize(), 3);
	EXPECT_EQ(blob->GetHeight(), 2);
	EXPECT_EQ(blob->GetObjectCount(), 3);
	EXPECT_EQ(ValuesOf(*blob), iota(12));
	// This shape holds 5 * 2 = 10 elements, not the blob's 12; a reshape may not change the total.
	EXPECT_THROW(blob->ReinterpretDimensions(MakeDesc({1, 1, 1, 5, 2, 1, 1})), LObj::CInternalError);
}

TEST(BlobTest, SplitAndMergeByChannelsAndListSize)
{
	// Two pixels of five channels split into 1 + 3 + 1 channels.
	const CPtr<CDnnBlob> whole = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, 2, 5);
	whole->CopyFrom(iota(10).data());
	LObj::CArray<CPtr<CDnnBlob>> parts;
	for (int channels : {1, 3, 1}) {
		parts.Add(CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, 2, channels));
	}
	CDnnBlob::SplitByChannels(Engine(), whole, parts);
	// Channels are stored together per pixel: pixel 0 is 0..4 and pixel 1 is 5..9, so each part
	// collects a short run from every pixel.
	EXPECT_EQ(ValuesOf(*parts[0]), (std::vector<float>{0, 5}));
	EXPECT_EQ(ValuesOf(*parts[1]), (std::vector<float>{1, 2, 3, 6, 7, 8}));
	EXPECT_EQ(ValuesOf(*parts[2]), (std::vector<float>{4, 9}));
	const CPtr<CDnnBlob> merged = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, 2, 5);
	CDnnBlob::MergeByChannels(Engine(), parts, merged);
	EXPECT_EQ(ValuesOf(*merged), iota(10));

	// A list of three maps of 2 x 2 values per batch element, two batch elements.
	const CPtr<CDnnBlob> list =
	    CDnnBlob::CreateBlob(Engine(), KelpML::CT_Float, MakeDesc({1, 2, 3, 2, 2, 1, 1}));
	list->CopyFrom(iota(24).data());
	LObj::CArray<CPtr<CDnnBlob>> maps;
	for (int i = 0; i < 3; i++) {
		maps.Add(CDnnBlob::CreateBlob(Engine(), KelpML::CT_Float, MakeDesc({1, 2, 1, 2, 2, 1, 1})));
	}
	CDnnBlob::SplitByListSize(Engine(), list, maps);
	// Batch element 0 holds 0..11 and element 1 holds 12..23, with four values per map. Map 1 is
	// therefore 4..7 followed by 16..19.
	EXPECT_EQ(ValuesOf(*maps[1]), (std::vector<float>{4, 5, 6, 7, 16, 17, 18, 19}));
	const CPtr<CDnnBlob> rebuilt = CDnnBlob::CreateBlob(Engine(), KelpML::CT_Float, list->GetDesc());
	CDnnBlob::MergeByListSize(Engine(), maps, rebuilt);
	EXPECT_EQ(ValuesOf(*rebuilt), iota(24));

	// More pixels than one block of copies, with a part of more channels than a short slice.
	const int pixels = 300;
	const CPtr<CDnnBlob> wide = CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, pixels, 24);
	wide->CopyFrom(iota(pixels * 24).data());
	LObj::CArray<CPtr<CDnnBlob>> slices;
	for (int channels : {3, 20, 1}) {
		slices.Add(CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, pixels, channels));
	}
	CDnnBlob::SplitByChannels(Engine(), wide, slices);
	std::vector<float> middle;
	for (int p = 0; p < pixels; p++) {
		// The middle part covers channels 3 to 22, after the first part's three; for pixel 1 that
		// is values 27 to 46.
		for (int c = 3; c < 23; c++) {
			middle.push_back(static_cast<float>(p * 24 + c));
		}
	}
	EXPECT_EQ(ValuesOf(*slices[1]), middle);
	const CPtr<CDnnBlob> rejoined =
	    CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 1, pixels, 24);
	CDnnBlob::MergeByChannels(Engine(), slices, rejoined);
	EXPECT_EQ(ValuesOf(*rejoined), iota(pixels * 24));

	// Parts that do not add up, or differ in another dimension, are refused.
	parts.DeleteLast();
	// The remaining parts have 1 + 3 = 4 channels against 5 in the whole.
	EXPECT_THROW(CDnnBlob::SplitByChannels(Engine(), whole, parts), LObj::CInternalError);
	// The channels add up to 5 again, but this part is 2 high and 1 wide while the others are 1
	// high and 2 wide.
	parts.Add(CDnnBlob::Create2DImageBlob(Engine(), KelpML::CT_Float, 1, 1, 2, 1, 1));
	EXPECT_THROW(CDnnBlob::MergeByChannels(Engine(), parts, merged), LObj::CInternalError);
}

} // namespace
