/*
 * Checks how a document pattern is written to an archive and read back. Helpers build points,
 * store a pattern to bytes and compare descriptions field by field. The tests cover the round
 * trip, the exact bytes of a record, the replacement of old contents by a load and the refusal of
 * damaged bytes. The offsets used to damage an archive follow from the layout checked here, so a
 * change of format touches both places.
 */
#include <OfficialDocumentPattern.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Image;

namespace {

LObj::CPtr<const IPointDescriptor> floatDescriptor(std::vector<float> values)
{
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return LObj::CPtr<const IPointDescriptor>(descriptor.Ptr());
}

// Derives the other fields from the id so that swapped fields show up: id 3 gives Size 6.5, Angle
// 0.75, Octave 0 and Score 0.03.
CDescribedPoint describedPoint(double x, double y, int id, std::vector<float> values)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	point.Size = 3.5 + id;
	point.Angle = 0.25 * id;
	point.Octave = id % 3;
	point.Score = 0.01 * id;
	point.Id = id;
	point.Descriptor = floatDescriptor(std::move(values));
	return point;
}

LObj::CPtr<COfficialDocumentPatternImpl> threePointPattern()
{
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern(
	    new COfficialDocumentPatternImpl(ODPT_Sift, 1000, 700));
	// The points include fractions, a zero and a coordinate outside the 1000 × 700 page (-3),
	// which must be kept as it is. All three descriptors have four floats, since loading refuses
	// mixed lengths.
	pattern->SetDocumentDescription({describedPoint(10.25, 20.5, 1, {1, 2, 3, 4}),
	                                 describedPoint(999.5, 0, 2, {0, 0, 0, 1}),
	                                 describedPoint(-3, 700, 3, {0.5f, 0.25f, 0.125f, 8})});
	return pattern;
}

std::vector<unsigned char> stored(COfficialDocumentPatternImpl& pattern)
{
	return TestSupport::StoreToBytes(pattern, L"etalon.bin");
}

std::string asString(const std::vector<unsigned char>& bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

std::string hexOf(const std::vector<unsigned char>& bytes)
{
	return TestSupport::ToHex(asString(bytes));
}

// Returns void because the ASSERT macros need it; a fatal failure leaves only this helper, and the
// calling test goes on. Values are compared exactly, so a rounding on the way through the archive
// would fail.
void expectSamePoints(const LObj::CArray<CDescribedPoint>& actual,
                      const LObj::CArray<CDescribedPoint>& expected)
{
	ASSERT_EQ(actual.Size(), expected.Size());
	for (int i = 0; i < actual.Size(); i++) {
		const CDescribedPoint& a = actual[i];
		const CDescribedPoint& e = expected[i];
		EXPECT_EQ(a.Point, e.Point) << i;
		EXPECT_EQ(a.Size, e.Size) << i;
		EXPECT_EQ(a.Angle, e.Angle) << i;
		EXPECT_EQ(a.Octave, e.Octave) << i;
		EXPECT_EQ(a.Score, e.Score) << i;
		EXPECT_EQ(a.Id, e.Id) << i;
		ASSERT_NE(a.Descriptor, nullptr);
		EXPECT_FALSE(a.Descriptor->IsBinaryDescriptor());
		EXPECT_EQ(a.Descriptor->GetDescriptorData(), e.Descriptor->GetDescriptorData()) << i;
	}
}

// Only CCheckError is caught, so an exception of an unrelated type leaves the helper and fails the
// test.
void expectBadArchive(COfficialDocumentPatternImpl& pattern, const std::vector<unsigned char>& bytes)
{
	try {
		TestSupport::LoadFromBytes(pattern, bytes, L"etalon.bin");
		ADD_FAILURE() << "a bad etalon was loaded";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
	}
}

} // namespace

TEST(OfficialDocumentPatternTests, StoredAndLoadedIntoAFreshObjectKeepsEverythingInOrder)
{
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern = threePointPattern();
	COfficialDocumentPatternImpl loaded;
	TestSupport::LoadFromBytes(loaded, stored(*pattern), L"etalon.bin");
	EXPECT_EQ(loaded.GetEtalonSize(), LObj::CSize(1000, 700));
	EXPECT_EQ(loaded.GetEtalonType(), ODPT_Sift);
	expectSamePoints(loaded.GetDocumentDescription(), pattern->GetDocumentDescription());
}

TEST(OfficialDocumentPatternTests, RecordLayoutOfAPointAndOfAnEmptyPattern)
{
	// Width, height, the type as a small value, the count 0, and nothing more.
	COfficialDocumentPatternImpl empty(static_cast<TOfficialDocumentPatternType>(300), 1000, 700);
	EXPECT_EQ(hexOf(stored(empty)), "e8030000"
	                                "bc020000"
	                                "ff2c010000"
	                                "00000000");

	// One point: the raw fields without a version of their own, then the descriptor's record.
	COfficialDocumentPatternImpl one(ODPT_Sift, 2, 1);
	one.SetDocumentDescription({describedPoint(1, 2, 4, {1})});
	const std::vector<unsigned char> bytes = stored(one);
	const std::string hex = hexOf(bytes);
	// Two hex digits stand for a byte, so these 26 digits are the 13 bytes of the head, with the
	// type in a single byte.
	EXPECT_EQ(hex.substr(0, 8 * 2 + 2 + 8), "02000000"
	                                        "01000000"
	                                        "00"
	                                        "01000000");
	// X, Y, Size, Angle (doubles), Octave, Score, Id, then version 0, kind 0, one float 1.0.
	EXPECT_EQ(bytes.size(), 13 + 4 * 8 + 4 + 8 + 4 + 1 + 1 + 4 + 4);
	// The last 20 digits are the 10 bytes of the descriptor's record, which therefore starts at
	// byte 71 - 10 = 61. The float 1.0 is 0x3f800000, low byte first.
	EXPECT_EQ(hex.substr(hex.size() - 20), "0000"
	                                       "01000000"
	                                       "0000803f");
}

TEST(OfficialDocumentPatternTests, TypeSizeAndRectAreKeptAsGiven)
{
	COfficialDocumentPatternImpl odd(static_cast<TOfficialDocumentPatternType>(7), 1000, 700);
	EXPECT_EQ(odd.GetEtalonRect(), LObj::CRect(0, 0, 1000, 700));
	COfficialDocumentPatternImpl loaded;
	TestSupport::LoadFromBytes(loaded, stored(odd), L"etalon.bin");
	EXPECT_EQ(static_cast<int>(loaded.GetEtalonType()), 7);
	EXPECT_TRUE(loaded.GetDocumentDescription().IsEmpty());

	const LObj::CPtr<LObj::IObject> object = LObj::DoCreateObject(L"Image.OfficialDocumentPattern");
	const auto* created = dynamic_cast<const IOfficialDocumentPattern*>(object.Ptr());
	ASSERT_NE(created, nullptr);
	EXPECT_EQ(created->GetEtalonType(), ODPT_Sift);
	EXPECT_EQ(created->GetEtalonRect(), LObj::CRect(0, 0, 0, 0));
	EXPECT_TRUE(created->GetDocumentDescription().IsEmpty());
}

TEST(OfficialDocumentPatternTests, LoadingReplacesTheDescription)
{
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern = threePointPattern();
	COfficialDocumentPatternImpl small(ODPT_Sift, 5, 6);
	small.SetDocumentDescription({describedPoint(1, 1, 9, {9, 9, 9, 9})});

	COfficialDocumentPatternImpl loaded;
	TestSupport::LoadFromBytes(loaded, stored(*pattern), L"etalon.bin");
	// If loading appended, this second load of the same bytes would give six points instead of
	// three. The smaller pattern loaded next shows that no old points stay behind.
	TestSupport::LoadFromBytes(loaded, stored(*pattern), L"etalon.bin");
	expectSamePoints(loaded.GetDocumentDescription(), pattern->GetDocumentDescription());
	TestSupport::LoadFromBytes(loaded, stored(small), L"etalon.bin");
	EXPECT_EQ(loaded.GetEtalonSize(), LObj::CSize(5, 6));
	expectSamePoints(loaded.GetDocumentDescription(), small.GetDocumentDescription());
}

TEST(OfficialDocumentPatternTests, BadArchivesAreRefusedAndLeaveThePatternAsItWas)
{
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern = threePointPattern();
	const std::vector<unsigned char> good = stored(*pattern);
	// Overwrites four bytes in a fresh copy of the good archive, so the damages do not add up. The
	// width is at 0, the height at 4, the one-byte type at 8 and the count at 9; memcpy copes with
	// that unaligned offset.
	const auto withInt = [&](int offset, int32_t value) {
		std::vector<unsigned char> bytes = good;
		std::memcpy(bytes.data() + offset, &value, 4);
		return bytes;
	};
	// Differs from the good archive in size, count and values, so a failed load that has already
	// changed something can be noticed.
	COfficialDocumentPatternImpl target(ODPT_Sift, 5, 6);
	target.SetDocumentDescription({describedPoint(1, 1, 9, {9, 9, 9, 9})});
	const LObj::CArray<CDescribedPoint> before = target.GetDocumentDescription();

	// A negative width, a negative height, a negative count.
	expectBadArchive(target, withInt(0, -1));
	expectBadArchive(target, withInt(4, -700));
	expectBadArchive(target, withInt(9, -3));
	// The first descriptor's version byte (after 13 bytes of head and 48 of point fields) set to 1.
	std::vector<unsigned char> newerDescriptor = good;
	newerDescriptor[13 + 48] = 1;
	expectBadArchive(target, newerDescriptor);
	// Descriptors of two lengths in one pattern.
	COfficialDocumentPatternImpl mixed(ODPT_Sift, 10, 10);
	// Storing accepts descriptors of two and three floats side by side; it is loading that refuses
	// them.
	mixed.SetDocumentDescription({describedPoint(1, 1, 1, {1, 2}), describedPoint(5, 5, 2, {1, 2, 3})});
	expectBadArchive(target, stored(mixed));
	// Cut short in the last descriptor: the end-of-file exception.
	EXPECT_THROW(TestSupport::LoadFromBytes(target, std::vector<unsigned char>(good.begin(), good.end() - 2),
	                                        L"etalon.bin"),
	             LObj::CFileException);

	// One check after all six failed loads. The truncated archive ends inside its third point, so
	// a load that filled the pattern while reading would have changed it by then.
	EXPECT_EQ(target.GetEtalonSize(), LObj::CSize(5, 6));
	expectSamePoints(target.GetDocumentDescription(), before);
}

TEST(OfficialDocumentPatternTests, StoringAPointWithoutDescriptorIsAnInternalError)
{
	COfficialDocumentPatternImpl pattern(ODPT_Sift, 10, 10);
	// A default point has no descriptor. Setting the description accepts it, and the error comes
	// only on storing.
	CDescribedPoint bare;
	pattern.SetDocumentDescription({bare});
	TestSupport::ExpectInternalError([&] { stored(pattern); }, "Descriptor != nullptr");
}

TEST(OfficialDocumentPatternTests, MutatedEtalonsRaiseOnlyBadArchiveOrEndOfFile)
{
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern = threePointPattern();
	COfficialDocumentPatternImpl empty(ODPT_Sift, 3, 4);
	const std::vector<std::string> samples = {asString(stored(*pattern)), asString(stored(empty))};
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 3000,
	    [](const std::string& bytes) {
		    COfficialDocumentPatternImpl loaded;
		    try {
			    TestSupport::LoadFromBytes(loaded, std::vector<unsigned char>(bytes.begin(), bytes.end()),
			                               L"etalon.bin");
		    } catch (const LObj::CFileException& error) {
			    // The end of the file is an expected outcome, for example when a count has grown,
			    // and is rethrown unchanged. A file exception of another kind becomes a
			    // runtime_error, so it cannot pass for that outcome.
			    if (error.Type() != LObj::FET_EndOfFile) {
				    throw std::runtime_error("a file exception other than the end of the file");
			    }
			    throw;
		    }
		    // A mutated archive may still load; even then its size must not be negative.
		    EXPECT_GE(loaded.GetEtalonSize().cx, 0);
		    EXPECT_GE(loaded.GetEtalonSize().cy, 0);
	    },
	    {&LObj::ERR_BAD_ARCHIVE});
}
