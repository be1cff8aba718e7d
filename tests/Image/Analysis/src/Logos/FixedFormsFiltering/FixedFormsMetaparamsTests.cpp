/*
 * Checks how a source image's size is turned into the size handed to a network, and how the
 * metaparameter objects that supply the numbers for that rule are created, stored and loaded. The
 * two default geometries come from freshly built objects and are shared by the size tests, so a
 * changed default shows up there as well as in the test of the registered classes. The archive
 * tests store an object to bytes, compare or damage those bytes and load them back, which pins the
 * layout byte by byte.
 */
#include <FixedForms.VariationsMetaparams.h>
#include <FixedFormsMetaparams.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <RegisteredObjects.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Image::CFixedFormsMetaparams;
using Image::CFixedFormsVariationsMetaparams;
using Image::FixedForms::CNetworkGeometry;
using Image::FixedForms::NetworkInputSize;

// Static storage lets the lambda without captures in RefusedInputs use these defaults.
const CNetworkGeometry fieldDefaults = CFixedFormsMetaparams().Geometry();
const CNetworkGeometry variationsDefaults = CFixedFormsVariationsMetaparams().Geometry();

TEST(FixedFormsSizeRule, SizesHandedToTheNetworks)
{
	struct CCase
	{
		const char* What;
		LObj::CSize Source;
		int RequestedHeight;
		// Written out in the cases as alignment, larger side limit, smaller side limit, minimal
		// height. A minimal height of 0 leaves the requested height as it is.
		CNetworkGeometry Geometry;
		LObj::CSize Expected;
	};
	// The width follows the height: 300 x 40 at height 64 gives 300 x 64 / 40 = 480. Before the
	// area check the width alone is rounded to the alignment, so heights of 40 and 65 pass
	// unrounded. For 5000 x 64 the width becomes 5008, and 5008 x 64 = 320512 exceeds the budget
	// 2496 x 128 = 319488; the scale 2496 / 5008 then gives 2496 x 32, with both sides rounded
	// again.
	const std::vector<CCase> cases = {
	    {"a field", {300, 40}, 64, fieldDefaults, {480, 64}},
	    {"a square", {100, 100}, 64, fieldDefaults, {64, 64}},
	    {"a narrow image gets one alignment", {1, 1000}, 64, fieldDefaults, {16, 64}},
	    {"an area equal to the budget passes", {4992, 64}, 64, fieldDefaults, {4992, 64}},
	    {"5008 x 64 is reduced", {5000, 64}, 64, fieldDefaults, {2496, 32}},
	    {"a reduced side keeps one alignment", {6000, 50}, 64, fieldDefaults, {2496, 16}},
	    {"the variations field", {300, 40}, 64, variationsDefaults, {480, 64}},
	    {"a long variation", {1000, 64}, 64, variationsDefaults, {992, 64}},
	    // 4992 x 65 against a budget of exactly that area, and of one pixel less (19087 x 17):
	    // scale 17 / 65, so 1305.6 -> 1306 -> 1312 and 17 -> 16.
	    {"an area equal to another budget", {4992, 65}, 65, {16, 4992, 65, 0}, {4992, 65}},
	    {"one pixel of area more", {4992, 65}, 65, {16, 19087, 17, 0}, {1312, 16}},
	    {"halfway rounds up", {24, 64}, 64, fieldDefaults, {32, 64}},
	    {"below halfway rounds down", {23, 64}, 64, fieldDefaults, {16, 64}},
	    {"the minimal height wins", {300, 40}, 48, fieldDefaults, {480, 64}},
	    {"a requested height above it", {300, 40}, 80, fieldDefaults, {608, 80}},
	    {"no minimal height", {300, 40}, 40, {16, 2496, 128, 0}, {304, 40}},
	    {"the limits in either order", {5000, 64}, 64, {16, 128, 2496, 64}, {2496, 32}},
	    // Height bound: 40 x 4000 -> 1 x 64 -> 16 x 64, area 1024 > 100 x 10; scale 10 / 16.
	    {"the smaller limit decides", {40, 4000}, 64, {16, 100, 10, 0}, {16, 48}},
	};
	for (const CCase& test : cases) {
		EXPECT_EQ(NetworkInputSize(test.Source, test.RequestedHeight, test.Geometry), test.Expected)
		    << test.What;
	}
}

TEST(FixedFormsSizeRule, RefusedInputs)
{
	// The source height is the divisor when the width is scaled, so a zero height has to end in
	// the library's division error.
	TestSupport::ExpectCheckError(
	    [] {
		    NetworkInputSize({300, 0}, 64, fieldDefaults);
	    },
	    LObj::ERR_DIVIDE_ZERO);
	// The last two geometries have a valid alignment of 16 and a zero limit, yet the same
	// condition text is expected for them: the limits are refused together with the alignment.
	for (const CNetworkGeometry& geometry :
	     {CNetworkGeometry{0, 2496, 128, 64}, CNetworkGeometry{-16, 2496, 128, 64},
	      CNetworkGeometry{16, 0, 128, 64}, CNetworkGeometry{16, 2496, 0, 64}}) {
		TestSupport::ExpectInternalError(
		    [&] {
			    NetworkInputSize({300, 40}, 64, geometry);
		    },
		    "alignment >= 1");
	}
}

TEST(FixedFormsSizeRule, RoundedQuotientsHalvesAwayFromZero)
{
	using Image::FixedForms::RoundedQuotient;
	using Image::FixedForms::RoundToMultiple;
	EXPECT_EQ(RoundedQuotient(24, 16), 2);
	EXPECT_EQ(RoundedQuotient(23, 16), 1);
	EXPECT_EQ(RoundedQuotient(0, 16), 0);
	// -8 / 16 is exactly half and goes to -1, while -7 / 16 goes to 0. Plain integer division
	// truncates and would give 0 for both.
	EXPECT_EQ(RoundedQuotient(-8, 16), -1);
	EXPECT_EQ(RoundedQuotient(-7, 16), 0);
	EXPECT_EQ(RoundedQuotient(8, 1), 8);
	EXPECT_EQ(RoundToMultiple(45, 16), 48);
	// 40 / 16 = 2.5 goes up to 3, hence 48; 39 / 16 is just below the half and stays at 2 x 16.
	EXPECT_EQ(RoundToMultiple(40, 16), 48);
	EXPECT_EQ(RoundToMultiple(39, 16), 32);
	TestSupport::ExpectInternalError([] { RoundedQuotient(8, 0); }, "divisor >= 1");
}

TEST(FixedFormsMetaparams, DefaultsByRegisteredName)
{
	const auto field =
	    TestSupport::CreateRegistered<CFixedFormsMetaparams>(L"Image.Analysis.FixedForms.Metaparams");
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(field->SizeAlignment, 16);
	EXPECT_EQ(field->LargerSideLimit, 2496);
	EXPECT_EQ(field->SmallerSideLimit, 128);
	EXPECT_EQ(field->MinimalHeight, 64);
	const auto variations = TestSupport::CreateRegistered<CFixedFormsVariationsMetaparams>(
	    L"Image.Analysis.FixedForms.VariationsMetaparams");
	ASSERT_NE(variations, nullptr);
	// The alignment of 32 is why the size rule gives 992 for a width of 1000: 31.25 goes down to
	// 31 x 32, where an alignment of 16 would give 1008.
	EXPECT_EQ(variations->SizeAlignment, 32);
	EXPECT_EQ(variations->LargerSideLimit, 2048);
	EXPECT_EQ(variations->SmallerSideLimit, 256);
	EXPECT_EQ(variations->ImageCount, 4);
}

TEST(FixedFormsMetaparams, ArchivesHoldTheVersionAndTheRawValues)
{
	CFixedFormsMetaparams field;
	field.SizeAlignment = 8;
	// Four different bytes reveal the byte order, and the -2 below reveals how the sign is kept.
	field.LargerSideLimit = 0x01020304;
	field.SmallerSideLimit = -2;
	field.MinimalHeight = 99;
	const std::vector<unsigned char> fieldBytes = TestSupport::StoreToBytes(field, L"field.bin");
	// One version byte, then three four-byte integers with the lowest byte first: 13 bytes in all,
	// with no place for the 99.
	EXPECT_EQ(fieldBytes, (std::vector<unsigned char>{0, 8, 0, 0, 0, 4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff}));
	CFixedFormsMetaparams loaded;
	// 12 is neither the default nor the stored object's 99, so finding 64 afterwards shows that
	// loading resets this field.
	loaded.MinimalHeight = 12;
	TestSupport::LoadFromBytes(loaded, fieldBytes, L"field.bin");
	EXPECT_EQ(loaded.SizeAlignment, 8);
	EXPECT_EQ(loaded.LargerSideLimit, 0x01020304);
	EXPECT_EQ(loaded.SmallerSideLimit, -2);
	EXPECT_EQ(loaded.MinimalHeight, 64) << "the minimal height is not archived";

	CFixedFormsVariationsMetaparams variations;
	variations.ImageCount = 5;
	const std::vector<unsigned char> variationBytes =
	    TestSupport::StoreToBytes(variations, L"variations.bin");
	// 2048 is 0x0800 and is stored as 0, 8, 0, 0; 256 is stored as 0, 1, 0, 0. The image count
	// closes the 17 bytes.
	EXPECT_EQ(variationBytes,
	          (std::vector<unsigned char>{0, 32, 0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 5, 0, 0, 0}));
	CFixedFormsVariationsMetaparams loadedVariations;
	loadedVariations.SizeAlignment = 1;
	TestSupport::LoadFromBytes(loadedVariations, variationBytes, L"variations.bin");
	EXPECT_EQ(loadedVariations.SizeAlignment, 32);
	EXPECT_EQ(loadedVariations.LargerSideLimit, 2048);
	EXPECT_EQ(loadedVariations.SmallerSideLimit, 256);
	EXPECT_EQ(loadedVariations.ImageCount, 5);
}

TEST(FixedFormsMetaparams, NewerOrTruncatedArchivesChangeNothing)
{
	CFixedFormsMetaparams field;
	// 7 here and 9 below differ from the defaults 16 and 4, so a failed load that fell back to the
	// defaults would be noticed at the end.
	field.SizeAlignment = 7;
	CFixedFormsVariationsMetaparams variations;
	variations.ImageCount = 9;
	struct CCase
	{
		LObj::IObject* Object;
		std::vector<unsigned char> Bytes;
	};
	for (const CCase& test : {CCase{&field, TestSupport::StoreToBytes(field, L"f")},
	                          CCase{&variations, TestSupport::StoreToBytes(variations, L"v")}}) {
		std::vector<unsigned char> newer = test.Bytes;
		// Byte 0 is the version and the rest stays valid, so the version alone has to cause the
		// refusal.
		newer[0] = 1;
		TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*test.Object, newer, L"newer.bin"); },
		                              LObj::ERR_BAD_ARCHIVE_VERSION, LObj::CUnicodeString(L"newer.bin"));
		// Without its last byte the archive still yields the version and the leading values; the
		// data runs out inside the final integer, late in the load.
		const std::vector<unsigned char> cut(test.Bytes.begin(), test.Bytes.end() - 1);
		try {
			TestSupport::LoadFromBytes(*test.Object, cut, L"cut.bin");
			ADD_FAILURE() << "a truncated archive is read";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
			EXPECT_EQ(error.FileName(), LObj::CUnicodeString(L"cut.bin"));
		}
	}
	EXPECT_EQ(field.SizeAlignment, 7);
	EXPECT_EQ(field.LargerSideLimit, 2496);
	EXPECT_EQ(variations.ImageCount, 9);
	EXPECT_EQ(variations.SizeAlignment, 32);
}

} // namespace
