/*
 * Pins down the archive format of thumbnail patterns and classification parameters, and how
 * loading behaves on bad input. A small byte writer spells out expected or faulty archives value
 * by value, and the store and load helpers carry them to and from real objects. Good bytes must
 * come back identical and classify alike; bad ones must raise a particular error and leave the
 * target object as it was. A closing test runs mutated patterns through loading and
 * classification.
 */
#include "ThumbnailImageClassifier.h"
#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailTestImages.h"

#include <ArchiveBytes.h>
#include <MutationFuzzer.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using namespace ThumbnailTests;
using Image::CThumbnailImageClassificationParams;
using Image::CThumbnailImageClassifierPattern;
using Image::CThumbnailImageClassifierSingleClassPattern;
using Image::IThumbnailImageClassificationParams;
using CBytes = std::vector<uint8_t>;

// Used for storing and loading alike, and expected back as the first parameter of a check error.
const wchar_t* const ArchiveName = L"pattern.archive";

CBytes stored(LObj::IObject& object)
{
	return TestSupport::StoreToBytes(object, ArchiveName);
}

void load(LObj::IObject& object, const CBytes& bytes)
{
	TestSupport::LoadFromBytes(object, bytes, ArchiveName);
}

// Archive bytes: small values below 255 are one byte, int32 values four little-endian ones.
struct CByteWriter
{
	CBytes Bytes;

	// One byte, with higher bits cut off, so it fits only the values below 255 that the archive
	// keeps in a single byte. Returning the writer allows the calls to be chained in archive
	// order.
	CByteWriter& Small(int value)
	{
		Bytes.push_back(static_cast<uint8_t>(value));
		return *this;
	}
	CByteWriter& Int(int32_t value)
	{
		for (int i = 0; i < 4; i++) {
			// The value is made unsigned before shifting, so negative numbers have a defined
			// pattern: −3 becomes the bytes FD FF FF FF.
			Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
		}
		return *this;
	}
	// The order and widths have to follow the stored parameters: the mode takes one byte, the
	// other three take four each.
	CByteWriter& Params(int mode, int width, int height, int resolution)
	{
		return Small(mode).Int(width).Int(height).Int(resolution);
	}
};

// Expects one particular check error. Any other exception type passes through and fails the test,
// which keeps a bad value apart from an archive that merely ended too early.
template <class Error> void expectCheckError(const Error& error, LObj::IObject& object, const CBytes& bytes)
{
	try {
		load(object, bytes);
		ADD_FAILURE() << "no error";
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.what();
		EXPECT_EQ(raised.Param(0), LObj::CUnicodeString(ArchiveName));
	}
}

Image::CThumbnailsCreateParams createParams(int mode, int width, int height, int resolution)
{
	Image::CThumbnailsCreateParams params;
	params.Mode = mode;
	params.ThumbnailSize = LObj::CSize(width, height);
	params.Resolution = resolution;
	return params;
}

// Two classes: id 4 with two small thumbnails, id 9 with one.
LObj::CPtr<CThumbnailImageClassifierPattern> smallPattern()
{
	LObj::CPtr<CThumbnailImageClassifierPattern> pattern(
	    new CThumbnailImageClassifierPattern(createParams(1, 12, 10, 5)));
	// Add returns a pointer to the new element, through which the thumbnails are filled in; the
	// pattern holds the element.
	auto* first = pattern->ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(4));
	// The gradient peaks at 11 × 20 + 9 = 229, so it fits a byte without wrapping and differs
	// between pixels, which would reveal swapped rows and columns.
	first->ThumbnailsRW().Add(Thumbnail(12, 10, [](int x, int y) { return x * 20 + y; }));
	first->ThumbnailsRW().Add(Thumbnail(6, 9, [](int x, int) { return x > 2 ? 200 : 0; }));
	auto* second = pattern->ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(9));
	second->ThumbnailsRW().Add(Thumbnail(11, 11, [](int x, int y) { return (x + y) % 2 == 0 ? 255 : 0; }));
	return pattern;
}

// ------------------------------------------------------------------------------------------------
// The pattern.

TEST(ThumbnailArchiveTests, PatternsWithoutThumbnailsByteForByte)
{
	// A default pattern takes 22 bytes: one for the version, 13 for the parameters, four for the
	// class count and four for the closing index, which is 0 as well.
	CThumbnailImageClassifierPattern fresh;
	EXPECT_EQ(stored(fresh), CByteWriter().Small(1).Params(0, 90, 90, 8).Int(0).Int(0).Bytes);

	CThumbnailImageClassifierPattern twoClasses(createParams(1, 40, 30, 5));
	twoClasses.ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(7));
	twoClasses.ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(-3));
	// Each class is its index, a version byte, its id and its thumbnail count. After the last
	// class comes the class count again, here 2, in the place of a further index.
	const CBytes expected = CByteWriter()
	                            .Small(1)
	                            .Params(1, 40, 30, 5)
	                            .Int(2)
	                            .Int(0)
	                            .Small(1)
	                            .Int(7)
	                            .Int(0)
	                            .Int(1)
	                            .Small(1)
	                            .Int(-3)
	                            .Int(0)
	                            .Int(2)
	                            .Bytes;
	EXPECT_EQ(stored(twoClasses), expected);

	CThumbnailImageClassifierPattern loaded;
	load(loaded, expected);
	EXPECT_EQ(loaded.GetThumbnailsCreateParams(), createParams(1, 40, 30, 5));
	ASSERT_EQ(loaded.ResultsByClass().Size(), 2);
	// A negative class id is legal in this format and has to keep its sign.
	EXPECT_EQ(loaded.ResultsByClass()[1]->GetClassId(), -3);
	EXPECT_EQ(stored(loaded), expected);
}

TEST(ThumbnailArchiveTests, PatternWithThumbnailsRoundTrips)
{
	const LObj::CPtr<CThumbnailImageClassifierPattern> pattern = smallPattern();
	const CBytes bytes = stored(*pattern);
	// Created by its registered name, so the test also covers the registration.
	const LObj::CPtr<CThumbnailImageClassifierPattern> loaded =
	    LObj::CastOrFail<CThumbnailImageClassifierPattern>(
	        LObj::DoCreateObject(L"Image.ThumbnailImageClassifierPattern"));
	load(*loaded, bytes);
	// Equal bytes show that nothing is lost between the two stores; the loop below then compares
	// the objects themselves, pixels and signal regions.
	EXPECT_EQ(stored(*loaded), bytes);
	ASSERT_EQ(loaded->ResultsByClass().Size(), 2);
	const auto& original = pattern->ResultsByClass()[0]->Thumbnails();
	const auto& copy = loaded->ResultsByClass()[0]->Thumbnails();
	ASSERT_EQ(copy.Size(), 2);
	for (int i = 0; i < 2; i++) {
		const cv::Mat expected = PixelsOf(original[i]->GetImage());
		EXPECT_EQ(cv::countNonZero(PixelsOf(copy[i]->GetImage()) != expected), 0);
		EXPECT_TRUE(copy[i]->GetRegionOfSignal()->IsEqual(original[i]->GetRegionOfSignal()));
	}
}

TEST(ThumbnailArchiveTests, LoadedPatternClassifiesAsTheOriginal)
{
	// The same mode, size and resolution as a default pattern, so that the thumbnails suit the
	// pattern they are added to.
	const Image::CThumbnailImageProcessor processor(createParams(0, 90, 90, 8));
	LObj::CPtr<CThumbnailImageClassifierPattern> pattern(new CThumbnailImageClassifierPattern());
	for (unsigned seed = 1; seed <= 3; seed++) {
		auto* record =
		    pattern->ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(int(seed)));
		record->ThumbnailsRW().Add(
		    processor.CreateImageThumbnail(PageImage(RenderedPage(900, 900, {0, 0}, seed)).Ptr()));
		record->ThumbnailsRW().Add(
		    processor.CreateImageThumbnail(PageImage(RenderedPage(900, 700, {20, 10}, seed)).Ptr()));
	}
	const LObj::CPtr<CThumbnailImageClassifierPattern> loaded(new CThumbnailImageClassifierPattern());
	load(*loaded, stored(*pattern));

	// The page has the seed of class 2 but an offset that none of the thumbnails was made with, so
	// the match is not a trivial one.
	const LObj::CPtr<Image::IImage> page = PageImage(RenderedPage(900, 900, {10, -10}, 2));
	// The classifier keeps a reference to the pattern.
	const auto classifyWith = [&](const CThumbnailImageClassifierPattern* used) {
		// A new classifier for each pattern, so neither run can affect the other.
		Image::CThumbnailImageClassifier classifier;
		classifier.Initialize(used);
		CThumbnailImageClassificationParams params;
		LObj::CArray<Image::IThumbnailImageClassifier::CResult> results;
		classifier.Classify(page.Ptr(), &params, results, nullptr);
		std::vector<std::pair<int, int>> found;
		for (const auto& result : results) {
			found.emplace_back(result.ClassId, result.Confidence);
		}
		// Sorted by class id and then by confidence, so the comparison does not depend on the
		// order of results.
		std::sort(found.begin(), found.end());
		return found;
	};
	const std::vector<std::pair<int, int>> expected = classifyWith(pattern.Ptr());
	// Without this check, two empty lists would count as agreement.
	ASSERT_FALSE(expected.empty());
	EXPECT_EQ(classifyWith(loaded.Ptr()), expected);
}

// Parameters are checked right after they are read. The limits hold from both sides: a thumbnail
// side of 9 is refused while the 10 of the small pattern is accepted, and a resolution of 1201 is
// one above the maximum.
TEST(ThumbnailArchiveTests, InvalidPatternParametersAreRefusedBeforeAnyClass)
{
	// Nothing follows the parameters: reading on would end in the end-of-data error instead.
	for (const CBytes& bytes :
	     {CByteWriter().Small(1).Params(2, 90, 90, 8).Bytes, CByteWriter().Small(1).Params(0, 9, 90, 8).Bytes,
	      CByteWriter().Small(1).Params(0, 90, 9, 8).Bytes, CByteWriter().Small(1).Params(0, 90, 90, 2).Bytes,
	      // Thumbnails beyond any page: a side above 4096, a resolution above 1200 (the fuzzer's
	      // 0xffff05, which made thumbnails wider than a stretch makes).
	      CByteWriter().Small(1).Params(0, 4097, 90, 8).Bytes,
	      CByteWriter().Small(1).Params(0, 90, 4097, 8).Bytes,
	      CByteWriter().Small(1).Params(1, 12, 10, 1201).Bytes,
	      CByteWriter().Small(1).Params(1, 12, 10, 0xffff05).Bytes}) {
		CThumbnailImageClassifierPattern pattern;
		expectCheckError(LObj::ERR_BAD_ARCHIVE, pattern, bytes);
	}
	// Mode 2 is refused after a short read of the mode alone as well.
	CThumbnailImageClassifierPattern pattern;
	expectCheckError(LObj::ERR_BAD_ARCHIVE, pattern, CByteWriter().Small(1).Small(2).Bytes);

	// The constructor takes a resolution of 2 without complaint; the check comes on storing, so a
	// pattern that could not be loaded again is not written.
	CThumbnailImageClassifierPattern invalid(createParams(0, 90, 90, 2));
	LObj::CMemoryFile file(ArchiveName);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	EXPECT_THROW(invalid.Serialize(archive), LObj::CCheckError);
}

TEST(ThumbnailArchiveTests, BadPatternArchivesLeaveALoadedPatternUnchanged)
{
	const LObj::CPtr<CThumbnailImageClassifierPattern> loaded = smallPattern();
	// The stored bytes serve as a snapshot of the whole pattern, compared after each failed load.
	const CBytes before = stored(*loaded);
	const auto header = [] { return CByteWriter().Small(1).Params(0, 90, 90, 8); };
	// Appends the version, id and a thumbnail count of zero. The caller writes the index before it
	// and the closing count after it; taking the writer by value leaves the caller's own copy
	// alone.
	const auto emptyClass = [](CByteWriter writer, int id) { return writer.Small(1).Int(id).Int(0); };

	// Indices have to run 0, 1, 2 without a gap. The cases give 0 then 2, 1 then 0, and 0 twice,
	// each with a class count that would otherwise fit. The remaining cases stop soon after the
	// faulty value.
	const struct
	{
		const char* Name;
		CBytes Bytes;
		const LObj::CError* Error;
	} cases[] = {
	    {"pattern version 2", CByteWriter().Small(2).Params(0, 90, 90, 8).Int(0).Int(0).Bytes,
	     &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"class version 2", header().Int(1).Int(0).Small(2).Int(1).Int(0).Int(1).Bytes,
	     &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"thumbnail version 2", header().Int(1).Int(0).Small(1).Int(1).Int(1).Small(2).Bytes,
	     &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"negative class count", header().Int(-1).Bytes, &LObj::ERR_BAD_ARCHIVE},
	    {"negative thumbnail count", header().Int(1).Int(0).Small(1).Int(1).Int(-1).Bytes,
	     &LObj::ERR_BAD_ARCHIVE},
	    {"skipped index", emptyClass(emptyClass(header().Int(3).Int(0), 1).Int(2), 2).Int(3).Bytes,
	     &LObj::ERR_BAD_ARCHIVE},
	    {"falling index", emptyClass(emptyClass(header().Int(2).Int(1), 1).Int(0), 2).Int(2).Bytes,
	     &LObj::ERR_BAD_ARCHIVE},
	    {"repeated index", emptyClass(emptyClass(header().Int(2).Int(0), 1).Int(0), 2).Int(2).Bytes,
	     &LObj::ERR_BAD_ARCHIVE},
	};
	for (const auto& badCase : cases) {
		SCOPED_TRACE(badCase.Name);
		expectCheckError(*badCase.Error, *loaded, badCase.Bytes);
		EXPECT_EQ(stored(*loaded), before);
	}
}

TEST(ThumbnailArchiveTests, EveryTruncationEndsInTheEndOfDataError)
{
	const CBytes full = stored(*smallPattern());
	// The target differs from the truncated pattern in parameters and classes, so even a partly
	// applied load would change its stored bytes.
	CThumbnailImageClassifierPattern loaded(createParams(0, 50, 50, 4));
	loaded.ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(1));
	const CBytes before = stored(loaded);
	for (size_t length = 0; length < full.size(); length++) {
		const CBytes truncated(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
		try {
			load(loaded, truncated);
			ADD_FAILURE() << "loaded " << length << " bytes";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile) << length;
		}
		// Ends the test at the first change, since the later lengths would be compared with an
		// object that is already damaged.
		ASSERT_EQ(stored(loaded), before) << length;
	}
}

// ------------------------------------------------------------------------------------------------
// Classification parameters.

TEST(ThumbnailArchiveTests, ClassificationParameters)
{
	const LObj::CPtr<IThumbnailImageClassificationParams> params =
	    LObj::CastOrFail<IThumbnailImageClassificationParams>(
	        LObj::DoCreateObject(L"Image.ThumbnailImageClassificationParams"));
	EXPECT_EQ(params->GetAlignmentMode(), IThumbnailImageClassificationParams::TAM_Coarse);
	EXPECT_FALSE(params->GetEnable90DegreesRotations());
	// The bytes are the version, the alignment mode and the rotations flag: coarse alignment is
	// stored as 1 and full alignment as 2.
	EXPECT_EQ(stored(*params), CByteWriter().Small(1).Small(1).Small(0).Bytes);

	params->SetAlignmentMode(IThumbnailImageClassificationParams::TAM_Full);
	params->SetEnable90DegreesRotations(true);
	const CBytes bytes = stored(*params);
	EXPECT_EQ(bytes, CByteWriter().Small(1).Small(2).Small(1).Bytes);
	CThumbnailImageClassificationParams loaded;
	load(loaded, bytes);
	EXPECT_EQ(loaded.GetAlignmentMode(), IThumbnailImageClassificationParams::TAM_Full);
	EXPECT_TRUE(loaded.GetEnable90DegreesRotations());

	// Version 0 has no rotations flag: off.
	load(loaded, CByteWriter().Small(0).Small(0).Bytes);
	EXPECT_EQ(loaded.GetAlignmentMode(), IThumbnailImageClassificationParams::TAM_NoAlignment);
	EXPECT_FALSE(loaded.GetEnable90DegreesRotations());

	// The flag may be 0 or 1 and the mode 0 to 2. Values just beyond are refused, and after all
	// three failures the mode from the version 0 load still stands.
	expectCheckError(LObj::ERR_BAD_ARCHIVE, loaded, CByteWriter().Small(1).Small(1).Small(2).Bytes);
	expectCheckError(LObj::ERR_BAD_ARCHIVE, loaded, CByteWriter().Small(1).Small(3).Small(0).Bytes);
	expectCheckError(LObj::ERR_BAD_ARCHIVE_VERSION, loaded, CByteWriter().Small(2).Small(1).Small(0).Bytes);
	EXPECT_EQ(loaded.GetAlignmentMode(), IThumbnailImageClassificationParams::TAM_NoAlignment);

	// Any mode is kept, but only 0..2 can be stored.
	loaded.SetAlignmentMode(static_cast<IThumbnailImageClassificationParams::TThumbnailsAlignmentMode>(3));
	EXPECT_EQ(loaded.GetAlignmentMode(), 3);
	LObj::CMemoryFile file(ArchiveName);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	EXPECT_THROW(loaded.Serialize(archive), LObj::CCheckError);
}

} // namespace

// A mutated pattern loads and classifies a page (confidences in 0 … 100), or raises archive errors.
TEST(ThumbnailArchiveTests, MutatedPatternsClassifyOrRaiseArchiveErrors)
{
	const CBytes good = stored(*smallPattern());
	const LObj::CPtr<Image::IImage> page = PageImage(RenderedPage(120, 100, {0, 0}, 1));
	// Each mutation either loads and is used for a full classification or raises one of the two
	// named errors; other errors count as failures.
	TestSupport::ExpectOnlyNamedErrors(
	    {std::string(good.begin(), good.end())}, 1500,
	    [&](const std::string& bytes) {
		    // Held by a counted pointer and not placed on the stack, because the classifier keeps
		    // a reference to the pattern it is given.
		    const LObj::CPtr<CThumbnailImageClassifierPattern> loaded(new CThumbnailImageClassifierPattern());
		    load(*loaded, CBytes(bytes.begin(), bytes.end()));
		    Image::CThumbnailImageClassifier classifier;
		    classifier.Initialize(loaded.Ptr());
		    CThumbnailImageClassificationParams params;
		    LObj::CArray<Image::IThumbnailImageClassifier::CResult> results;
		    classifier.Classify(page.Ptr(), &params, results, nullptr);
		    // An empty result is acceptable, since a mutation may remove classes or make them
		    // match nothing; only the range of the reported confidences is fixed.
		    for (const auto& result : results) {
			    EXPECT_TRUE(result.Confidence >= 0 && result.Confidence <= 100) << result.Confidence;
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}
