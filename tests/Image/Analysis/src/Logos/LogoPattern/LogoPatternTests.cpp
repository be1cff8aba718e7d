/*
 * Checks that a logo pattern survives storing and loading, and that refused input leaves it as it
 * was. Helpers build deterministic points, descriptors and images, so two patterns made from the
 * same arguments can be compared field by field. Intact archives come from storing a pattern,
 * while archives with bad fields are written by hand in the same field order. The last test feeds
 * mutated archives to the loader and accepts either a usable pattern or one of two archive errors.
 */
#include "LogoPattern.h"

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Image::CDescribedPoint;
using Image::CLogoPattern;
using Image::CPointDescriptor;
using Image::ILogoPattern;
using CBytes = std::vector<unsigned char>;

// Serves both as the name of the memory file and as the name expected in the load errors, so the
// two must stay the same.
const wchar_t* const ArchiveName = L"logo.pattern";

// The bytes wrap modulo 256: for seed 1 they start at 37 and end at 218. Neighbouring seeds differ
// in every byte, so swapped descriptors are noticed.
LObj::CPtr<const Image::IPointDescriptor> binaryDescriptor(int seed)
{
	unsigned char bytes[64];
	for (int i = 0; i < 64; i++) {
		bytes[i] = static_cast<unsigned char>(seed * 37 + i * 11);
	}
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsBinary(bytes, 64, 512);
	return LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
}

LObj::CPtr<const Image::IPointDescriptor> floatDescriptor(int seed)
{
	float values[8];
	for (int i = 0; i < 8; i++) {
		// Quarter steps are exact in a float, so the stored values can be compared without a
		// tolerance.
		values[i] = static_cast<float>(seed) * 0.25f + static_cast<float>(i);
	}
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values, 8);
	return LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
}

LObj::CArray<CDescribedPoint> somePoints(bool binary, int count)
{
	LObj::CArray<CDescribedPoint> points;
	for (int i = 0; i < count; i++) {
		CDescribedPoint point;
		point.Point = CFPoint(3.25 + i, 7.5 * i);
		point.Size = 12 + i;
		// The second point has angle -1, the mark of a missing angle, so patterns of two or more
		// points also carry that value through the archive.
		point.Angle = i == 1 ? -1 : 0.3 * i;
		point.Octave = i % 3;
		point.Score = 40.5 - i;
		point.Id = 1000 + i;
		point.Descriptor = binary ? binaryDescriptor(i) : floatDescriptor(i);
		points.Add(point);
	}
	return points;
}

LObj::CPtr<Image::IImage> someImage(int seed)
{
	// Two seeds less than 256 apart change every pixel, so a mixed-up image cannot pass for the
	// right one.
	return TestImages::GrayImage(16, 12, [seed](int x, int y) { return (x * 13 + y * 7 + seed) % 256; });
}

LObj::CPtr<CLogoPattern> makePattern(Image::TLogoPatternType type, int pointCount, const wchar_t* id,
                                     int seed)
{
	const LObj::CPtr<CLogoPattern> pattern(new CLogoPattern);
	pattern->SetPatternType(type);
	// The descriptor kind follows the type: binary for BRISK, float values for the rest.
	pattern->SetPatternPoints(somePoints(type == Image::LPT_BRISK, pointCount));
	pattern->SetLogoId(id);
	pattern->SetPatternImage(someImage(seed).Ptr());
	return pattern;
}

// Compares by exact equality, doubles included, because an archive round trip must not lose a bit.
// Each point needs a descriptor, since both are dereferenced without a check.
bool samePoints(const LObj::CArray<CDescribedPoint>& a, const LObj::CArray<CDescribedPoint>& b)
{
	if (a.Size() != b.Size()) {
		return false;
	}
	for (int i = 0; i < a.Size(); i++) {
		const CDescribedPoint& p = a[i];
		const CDescribedPoint& q = b[i];
		if (!(p.Point == q.Point) || p.Size != q.Size || p.Angle != q.Angle || p.Octave != q.Octave ||
		    p.Score != q.Score || p.Id != q.Id) {
			return false;
		}
		// The kinds must agree first, as the comparison below reads both descriptors by the kind
		// of the first one.
		if (p.Descriptor->IsBinaryDescriptor() != q.Descriptor->IsBinaryDescriptor()) {
			return false;
		}
		const bool equal =
		    p.Descriptor->IsBinaryDescriptor()
		        ? p.Descriptor->GetBinaryDescriptorBitSize() == q.Descriptor->GetBinaryDescriptorBitSize() &&
		              p.Descriptor->GetBinaryDescriptorData() == q.Descriptor->GetBinaryDescriptorData()
		        : p.Descriptor->GetDescriptorData() == q.Descriptor->GetDescriptorData();
		if (!equal) {
			return false;
		}
	}
	return true;
}

bool samePixels(const Image::IImage* a, const Image::IImage* b)
{
	const cv::Mat first = TestImages::MatOf(a);
	const cv::Mat second = TestImages::MatOf(b);
	// The sizes are tested first because OpenCV throws when matrices of different sizes are
	// compared element by element.
	return first.size() == second.size() && cv::countNonZero(first != second) == 0;
}

void expectSamePattern(const ILogoPattern& actual, const ILogoPattern& expected)
{
	EXPECT_EQ(actual.GetPatternType(), expected.GetPatternType());
	EXPECT_TRUE(samePoints(actual.GetPatternPoints(), expected.GetPatternPoints()));
	EXPECT_EQ(actual.GetLogoId(), expected.GetLogoId());
	// A fatal assertion leaves this helper before the null image would be read; the calling test
	// itself goes on.
	ASSERT_NE(actual.GetPatternImage(), nullptr);
	EXPECT_TRUE(samePixels(actual.GetPatternImage().Ptr(), expected.GetPatternImage().Ptr()));
}

// A pattern archive written field by field, so that any field can hold what a writer never writes.
CBytes archiveOf(int version, int type, int count, const LObj::CArray<CDescribedPoint>& points,
                 const LObj::CUnicodeString& id, const Image::IImage* image)
{
	LObj::CMemoryFile file(ArchiveName);
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(version);
		archive.WriteSmallValue(type);
		// The count is written as given and not taken from the points, so that an archive can
		// claim 0 or -1 of them.
		archive << int32_t{count};
		for (const CDescribedPoint& point : points) {
			archive << point;
		}
		archive << id;
		Image::CreateImageServices()->WriteImage(archive, image, 1);
		// The archive is closed and gone before the file's buffer is read, so that nothing is
		// still held back in it.
		archive.Close();
	}
	return CBytes(file.GetBuffer().begin(), file.GetBuffer().end());
}

TEST(LogoPatternTest, NewPatternIsEmptyAndCreatedByName)
{
	const LObj::CPtr<ILogoPattern> pattern =
	    TestSupport::CreateRegistered<ILogoPattern>(L"Image.Analysis.LogoPattern");
	ASSERT_NE(pattern, nullptr);
	EXPECT_EQ(pattern->GetPatternImage(), nullptr);
	EXPECT_TRUE(pattern->GetPatternPoints().IsEmpty());
	EXPECT_TRUE(pattern->GetLogoId().IsEmpty());
}

TEST(LogoPatternTest, StoredAndLoadedKeepsEverything)
{
	for (const Image::TLogoPatternType type : {Image::LPT_BRISK, Image::LPT_SIFT}) {
		// The id holds a character outside Latin-1, which would be lost if the text were narrowed
		// on its way through the archive.
		const LObj::CPtr<CLogoPattern> original = makePattern(type, 5, L"Logo \u00e9\u4e2d", 1);
		const CBytes bytes = TestSupport::StoreToBytes(*original, ArchiveName);
		const LObj::CPtr<ILogoPattern> loaded =
		    TestSupport::CreateRegistered<ILogoPattern>(L"Image.Analysis.LogoPattern");
		ASSERT_NE(loaded, nullptr);
		TestSupport::LoadFromBytes(*loaded, bytes, ArchiveName);
		expectSamePattern(*loaded, *original);
		// Loading shares nothing with the stored pattern and stores back to the same bytes.
		EXPECT_NE(loaded->GetPatternPoints()[0].Descriptor, original->GetPatternPoints()[0].Descriptor);
		EXPECT_EQ(TestSupport::StoreToBytes(*loaded, ArchiveName), bytes);
	}
}

TEST(LogoPatternTest, UnknownStoredTypeLoads)
{
	const LObj::CPtr<CLogoPattern> pattern(new CLogoPattern);
	// The loader does not check the type against the known values: 7 is kept as it stands, and the
	// points are read as usual.
	TestSupport::LoadFromBytes(
	    *pattern, archiveOf(0, 7, 2, somePoints(true, 2), L"seven", someImage(3).Ptr()), ArchiveName);
	EXPECT_EQ(static_cast<int>(pattern->GetPatternType()), 7);
	EXPECT_EQ(pattern->GetPatternPoints().Size(), 2);
}

// In the empty id case the type and three points have already been read when the fault is found.
// The pattern must still hold its own two points, so a loader that assigns fields as it reads them
// would fail here.
TEST(LogoPatternTest, DamagedArchiveLeavesThePatternUnchanged)
{
	const LObj::CArray<CDescribedPoint> points = somePoints(true, 3);
	const LObj::CPtr<Image::IImage> image = someImage(5);
	struct CCase
	{
		const char* Name;
		CBytes Bytes;
		const LObj::CError& Error;
	};
	const CCase cases[] = {
	    {"version 1", archiveOf(1, 0, 3, points, L"id", image.Ptr()), LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"version 200", archiveOf(200, 0, 3, points, L"id", image.Ptr()), LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"count 0", archiveOf(0, 0, 0, {}, L"id", image.Ptr()), LObj::ERR_BAD_ARCHIVE},
	    {"count -1", archiveOf(0, 0, -1, {}, L"id", image.Ptr()), LObj::ERR_BAD_ARCHIVE},
	    {"empty id", archiveOf(0, 0, 3, points, L"", image.Ptr()), LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const LObj::CPtr<CLogoPattern> pattern = makePattern(Image::LPT_SIFT, 2, L"before", 9);
		// Built separately from the same arguments instead of copied from the pattern, so that a
		// change to the pattern cannot show up in both.
		const LObj::CPtr<CLogoPattern> copy = makePattern(Image::LPT_SIFT, 2, L"before", 9);
		TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*pattern, c.Bytes, ArchiveName); },
		                              c.Error, LObj::CUnicodeString(ArchiveName));
		expectSamePattern(*pattern, *copy);
	}
}

TEST(LogoPatternTest, RefusedSettersAndStoringKeepThePattern)
{
	const LObj::CPtr<CLogoPattern> pattern = makePattern(Image::LPT_BRISK, 4, L"kept", 2);
	const LObj::CPtr<CLogoPattern> copy = makePattern(Image::LPT_BRISK, 4, L"kept", 2);
	TestSupport::ExpectInternalError([&] { pattern->SetPatternPoints({}); }, "points.IsEmpty");
	TestSupport::ExpectInternalError([&] { pattern->SetLogoId(L""); }, "id.IsEmpty");
	TestSupport::ExpectInternalError([&] { pattern->SetPatternImage(nullptr); }, "image != nullptr");
	expectSamePattern(*pattern, *copy);

	// Only a usable pattern is stored.
	struct CCase
	{
		std::function<void(CLogoPattern&)> Fill;
		const char* Check;
	};
	// Each case fills in everything but one member, so the text of the failed check tells which
	// condition refused the storing.
	const CCase unusable[] = {
	    {[](CLogoPattern& p) {
		     p.SetLogoId(L"id");
		     p.SetPatternImage(someImage(1).Ptr());
	     },
	     "patternPoints.IsEmpty"},
	    {[](CLogoPattern& p) {
		     p.SetPatternPoints(somePoints(true, 1));
		     p.SetPatternImage(someImage(1).Ptr());
	     },
	     "logoId.IsEmpty"},
	    {[](CLogoPattern& p) {
		     p.SetPatternPoints(somePoints(true, 1));
		     p.SetLogoId(L"id");
	     },
	     "patternImage != nullptr"},
	};
	for (const CCase& c : unusable) {
		CLogoPattern incomplete;
		c.Fill(incomplete);
		TestSupport::ExpectInternalError([&] { TestSupport::StoreToBytes(incomplete, ArchiveName); },
		                                 c.Check);
	}
}

TEST(LogoPatternTest, MutatedArchivesRaiseOnlyArchiveErrors)
{
	std::vector<std::string> samples;
	for (const Image::TLogoPatternType type : {Image::LPT_BRISK, Image::LPT_SIFT}) {
		const LObj::CPtr<CLogoPattern> pattern = makePattern(type, 2, L"fuzzed", 4);
		const CBytes bytes = TestSupport::StoreToBytes(*pattern, ArchiveName);
		samples.emplace_back(bytes.begin(), bytes.end());
	}
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 1500,
	    [](const std::string& bytes) {
		    // The same bytes are read from a stream that does not know its length and from a
		    // memory file that does, so the loader must cope with a false count or size either
		    // way.
		    for (const bool stream : {false, true}) {
			    TestSupport::CUnknownLengthStream sequential(bytes);
			    LObj::CMemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
			    LObj::CArchive archive(stream ? static_cast<LObj::CBaseFile*>(&sequential) : &memory,
			                           LObj::CArchive::load);
			    CLogoPattern pattern;
			    pattern.Serialize(archive);
			    // What loads is usable.
			    if (pattern.GetPatternPoints().IsEmpty() || pattern.GetLogoId().IsEmpty() ||
			        pattern.GetPatternImage() == nullptr) {
				    // A logic error is not among the errors allowed below, so throwing it makes
				    // the test fail.
				    throw std::logic_error("an unusable pattern loaded");
			    }
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

} // namespace
