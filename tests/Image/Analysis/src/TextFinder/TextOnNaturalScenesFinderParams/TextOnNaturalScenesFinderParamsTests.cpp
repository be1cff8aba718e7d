/*
 * Checks the finder's parameter object: its defaults, the limits of its setters and its archive
 * format for versions from 0 to 11. CBytes writes archives by hand, store and load go through the
 * object's own Serialize, and expectFields compares the getters with a CFields list. The
 * hand-written archives fix the layout independently of the writer, so a mistake made alike in
 * storing and loading still shows. The last test damages a valid archive by value and by length
 * and checks that a refused load leaves the object as it was.
 */
#include <TextOnNaturalScenesFinderParams.h>

#include <Image/Region.h>
#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CParams = ITextOnNaturalScenesFinderParams;

CPtr<CParams> createParams()
{
	// Made by its registered name and used through the interface, so the tests also depend on the
	// class being registered.
	return LObj::CastOrFail<CParams>(LObj::DoCreateObject(L"Image.TextOnNaturalScenesFinderParams"));
}

// An archive written byte by byte.
class CBytes
{
public:
	// The short form of an integer: 0 to 254 take one byte, and other values, negative ones
	// included, are the byte 255 followed by four bytes. So 254 takes one byte, while 255 and 300
	// take five.
	CBytes& Small(int value)
	{
		if (value >= 0 && value < 255) {
			bytes.push_back(static_cast<uint8_t>(value));
			return *this;
		}
		bytes.push_back(255);
		return Int(value);
	}
	// Copies the value as it lies in memory, so the byte order is that of the machine.
	CBytes& Int(int32_t value) { return raw(&value, sizeof(value)); }
	CBytes& Double(double value) { return raw(&value, sizeof(value)); }
	CBytes& Byte(uint8_t value) { return raw(&value, 1); }
	// A polymorphic object's class name (empty for null).
	CBytes& Name(const std::string& name)
	{
		// Four bytes of length, then the characters without a terminator. The empty name is thus
		// four zero bytes.
		Int(static_cast<int32_t>(name.size()));
		return raw(name.data(), static_cast<int>(name.size()));
	}
	CBytes& Append(const std::vector<uint8_t>& more)
	{
		bytes.insert(bytes.end(), more.begin(), more.end());
		return *this;
	}

	std::vector<uint8_t> bytes;

private:
	CBytes& raw(const void* data, int size)
	{
		const auto* begin = static_cast<const uint8_t*>(data);
		bytes.insert(bytes.end(), begin, begin + size);
		return *this;
	}
};

std::vector<uint8_t> store(CParams& params)
{
	LObj::CMemoryFile file;
	{
		// The archive is closed and destroyed before the buffer is read, so that nothing still
		// held back by it is missing from the result.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		params.Serialize(archive);
		archive.Close();
	}
	return std::vector<uint8_t>(file.GetBuffer().begin(), file.GetBuffer().end());
}

// Loads the bytes, which must be used up.
CPtr<CParams> load(const std::vector<uint8_t>& bytes)
{
	CPtr<CParams> params = createParams();
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"params.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	params->Serialize(archive);
	// Bytes left over mean that Serialize read less than the version holds, even if the fields
	// read look right.
	EXPECT_EQ(archive.RemainingLength(), 0);
	return params;
}

// Filled by position in the tests, so the order of the members must not change without them.
// HasClip stands last here, although the archive keeps the clip region right after the seed
// coefficient.
struct CFields
{
	int Method;
	int Mode;
	bool Cjk;
	int Limit;
	bool Omit;
	bool Horizontal;
	double Seed;
	bool Trust;
	int Downscale;
	bool OldClassifier;
	bool HasClip;
};

void expectFields(const CParams& params, const CFields& expected)
{
	EXPECT_EQ(params.GetSegmentationMethod(), expected.Method);
	EXPECT_EQ(params.GetTextSearchMode(), expected.Mode);
	EXPECT_EQ(params.GetIsCjkMode(), expected.Cjk);
	EXPECT_EQ(params.GetMaxLettersInCentralArea(), expected.Limit);
	EXPECT_EQ(params.GetOmitNormalizedImages(), expected.Omit);
	EXPECT_EQ(params.GetOnlyHorizontalText(), expected.Horizontal);
	EXPECT_EQ(params.GetSeedRectCoef(), expected.Seed);
	EXPECT_EQ(params.GetTrustModelOfSmallDistortions(), expected.Trust);
	EXPECT_EQ(params.GetDownscaleFactor(), expected.Downscale);
	EXPECT_EQ(params.GetUseOldRegionsClassifier(), expected.OldClassifier);
	// Only presence is compared here; the round-trip test compares the content.
	EXPECT_EQ(params.GetClipRegion() != nullptr, expected.HasClip);
}

CPtr<IRegion> clipRegion()
{
	CPtr<IRegion> region = LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region"));
	// Two rectangles apart from each other, one with a negative left side: a region reduced to its
	// bounding box or to unsigned coordinates would not compare equal.
	const LObj::CRect rects[] = {{-4, 2, 30, 9}, {10, 20, 12, 40}};
	region->FromRects(rects, 2);
	return region;
}

TEST(TextOnNaturalScenesFinderParamsTests, DefaultsAndSetters)
{
	const CPtr<CParams> params = createParams();
	// A new object has a seed coefficient of 1.0, while archives too old to hold the field give
	// 0.6, so the two values must be kept apart.
	expectFields(*params, {1, 2, false, -1, false, false, 1.0, false, 1, false, false});

	// 0.5 has to come last, since the next loop expects it to survive each refused value.
	for (const double accepted : {0.0, 1.0, 0.5}) {
		params->SetSeedRectCoef(accepted);
		EXPECT_EQ(params->GetSeedRectCoef(), accepted);
	}
	// NaN compares false with everything, so a check for below 0 or above 1 would let it through;
	// the range has to be tested the other way round.
	for (const double refused : {1.0000001, -0.0000001, std::numeric_limits<double>::quiet_NaN()}) {
		EXPECT_THROW(params->SetSeedRectCoef(refused), LObj::CInternalError);
		EXPECT_EQ(params->GetSeedRectCoef(), 0.5);
	}
	params->SetDownscaleFactor(2);
	EXPECT_EQ(params->GetDownscaleFactor(), 2);
	EXPECT_THROW(params->SetDownscaleFactor(0), LObj::CInternalError);
	// Any value of the enumerations is kept; the finder refuses unknown methods when it runs.
	params->SetSegmentationMethod(static_cast<CParams::TSegmentationMethod>(7));
	EXPECT_EQ(params->GetSegmentationMethod(), 7);

	const CPtr<IRegion> region = clipRegion();
	params->SetClipRegion(region.Ptr());
	EXPECT_EQ(params->GetClipRegion(), region.Ptr());
	params->SetClipRegion(nullptr);
	EXPECT_EQ(params->GetClipRegion(), nullptr);

	EXPECT_EQ(CTextOnNaturalScenesInternalParams::GetGridCellSize(), 30);
	EXPECT_EQ(CTextOnNaturalScenesInternalParams::GetPatchesSize(), 32);
	const CMSERBuilderParams mser = CTextOnNaturalScenesInternalParams::GetMserBuilderParams();
	EXPECT_EQ(mser.Delta, 12);
	EXPECT_EQ(mser.MinRegionArea, 10);
	EXPECT_EQ(mser.ThresholdStep, 6);
	const CPatchFeaturesCalculator::CRHOGParameters rhog =
	    CTextOnNaturalScenesInternalParams::GetRHOGParameters();
	EXPECT_EQ(rhog.NumberOfBins, 18);
	EXPECT_EQ(rhog.CellSize, 16);
	EXPECT_EQ(MaxTextRegionsSize, 200);
	EXPECT_EQ(MinTextRegionSize, 10);
}

TEST(TextOnNaturalScenesFinderParamsTests, RoundTrips)
{
	for (const bool withClip : {false, true}) {
		const CPtr<CParams> params = createParams();
		// Each setting gets a value other than its default, so a field that is not stored or not
		// loaded shows in the comparison.
		params->SetSegmentationMethod(CParams::SM_Mser);
		params->SetTextSearchMode(CParams::TSM_LightText);
		params->SetCjkMode(true);
		params->SetMaxLettersInCentralArea(300);
		params->SetOmitNormalizedImages(true);
		params->SetOnlyHorizontalText(true);
		params->SetTrustModelOfSmallDistortions(true);
		params->SetSeedRectCoef(0.3);
		params->SetDownscaleFactor(3);
		params->SetUseOldRegionsClassifier(true);
		const CPtr<IRegion> region = clipRegion();
		if (withClip) {
			params->SetClipRegion(region.Ptr());
		}
		const std::vector<uint8_t> bytes = store(*params);
		// The version comes first and, being below 255, takes a single byte.
		EXPECT_EQ(bytes[0], 11);
		const CPtr<CParams> loaded = load(bytes);
		// The leading 0 and 1 are SM_Mser and TSM_LightText. Exact comparison of 0.3 works because
		// the double is stored as its eight bytes.
		expectFields(*loaded, {0, 1, true, 300, true, true, 0.3, true, 3, true, withClip});
		if (withClip) {
			// Loading must make a region of its own with equal content, not hand back the stored
			// object.
			EXPECT_NE(loaded->GetClipRegion(), region.Ptr());
			EXPECT_TRUE(loaded->GetClipRegion()->IsEqual(region.Ptr()));
		}
	}
}

TEST(TextOnNaturalScenesFinderParamsTests, OlderVersionsGetTheirFillIns)
{
	struct CCase
	{
		const char* Name;
		CBytes Archive;
		CFields Expected;
	};
	// In version 1 the 300 takes the five-byte form and is read but dropped. In version 5 the
	// first single byte is the obsolete flag, so it is the second, 1, that turns CJK mode on.
	const CCase cases[] = {
	    {"version 0: methods only",
	     CBytes().Small(0).Small(0).Small(1),
	     {0, 1, false, -1, false, false, 0.6, false, 1, false, false}},
	    {"version 1: the obsolete integer",
	     CBytes().Small(1).Small(1).Small(0).Small(300),
	     {1, 0, false, -1, false, false, 0.6, false, 1, false, false}},
	    {"version 2: the integer and the flag",
	     CBytes().Small(2).Small(0).Small(2).Small(4).Byte(1),
	     {0, 2, false, -1, false, false, 0.6, false, 1, false, false}},
	    {"version 5",
	     CBytes().Small(5).Small(1).Small(1).Byte(0).Byte(1).Int(25),
	     {1, 1, true, 25, false, false, 0.6, false, 1, false, false}},
	    {"version 8: no obsolete flag",
	     CBytes().Small(8).Small(0).Small(0).Byte(1).Int(-3).Byte(1).Byte(0).Double(0.25).Name(""),
	     {0, 0, true, -3, true, false, 0.25, false, 1, false, false}},
	    {"version 10",
	     CBytes().Small(10).Small(1).Small(2).Byte(0).Int(9).Byte(0).Byte(1).Double(1).Name("").Byte(1).Int(
	         4),
	     {1, 2, false, 9, false, true, 1.0, true, 4, false, false}},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		// Since load checks that the bytes are used up, an obsolete value has to be read past and
		// not merely left unused.
		const CPtr<CParams> loaded = load(testCase.Archive.bytes);
		expectFields(*loaded, testCase.Expected);
	}
}

// A valid version-11 archive, with a clip region, up to the given field.
CBytes version11(uint8_t boolByte, int32_t downscale, const std::vector<uint8_t>& clip)
{
	// The fields in stored order: version, method, mode, CJK flag, letter limit, two flags, seed
	// coefficient, clip region, trust flag, downscale factor, old-classifier flag. Those not given
	// as arguments have their defaults.
	return CBytes()
	    .Small(11)
	    .Small(1)
	    .Small(2)
	    .Byte(boolByte)
	    .Int(-1)
	    .Byte(0)
	    .Byte(0)
	    .Double(1)
	    .Append(clip)
	    .Byte(0)
	    .Int(downscale)
	    .Byte(0);
}

TEST(TextOnNaturalScenesFinderParamsTests, DamagedArchivesAreRefused)
{
	const CPtr<CParams> params = createParams();
	params->SetClipRegion(clipRegion().Ptr());
	// The slice below drops the 18 bytes before the region (version, method, mode and CJK flag,
	// four of limit, two flags, eight of seed coefficient) and the 6 after it (flag, four of
	// downscale factor, flag).
	const std::vector<uint8_t> valid = store(*params);
	// The stored region after the fields before it.
	const std::vector<uint8_t> region(valid.begin() + 1 + 1 + 1 + 1 + 4 + 1 + 1 + 8, valid.end() - 1 - 4 - 1);
	// Shows that version11 lays out the fields as the writer does, so a refusal below comes from
	// the one changed value.
	EXPECT_EQ(version11(0, 1, region).bytes, valid);

	// A complete object of another class, with a valid archive of its own and a null clip, so the
	// type is the only thing to refuse.
	CBytes notRegion;
	notRegion.Name("Image.TextOnNaturalScenesFinderParams")
	    .Append(version11(0, 1, CBytes().Name("").bytes).bytes);
	struct CCase
	{
		const char* Name;
		std::vector<uint8_t> Archive;
		const LObj::CError* Expected;
	};
	// Version 12 is one above the version written now. Its archive stops after three bytes, and
	// the version error is still the one expected, not an error about the end of the data.
	const CCase cases[] = {
	    {"version 12", CBytes().Small(12).Small(1).Small(2).bytes, &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"bool byte 2", version11(2, 1, region).bytes, &LObj::ERR_BAD_ARCHIVE},
	    {"downscale factor 0", version11(0, 0, region).bytes, &LObj::ERR_BAD_ARCHIVE},
	    {"clip that is not a region", version11(0, 1, notRegion.bytes).bytes, &LObj::ERR_BAD_ARCHIVE},
	    {"seed coefficient 2",
	     CBytes().Small(6).Small(1).Small(2).Byte(0).Byte(0).Int(-1).Byte(0).Byte(0).Double(2).bytes,
	     &LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const CPtr<CParams> target = createParams();
		// Marks the object before the load: CJK mode is off by default, and the seed, downscale
		// and clip cases store it as 0, so a partly applied load would clear it.
		target->SetCjkMode(true);
		LObj::CMemoryFile file(testCase.Archive.data(), static_cast<int>(testCase.Archive.size()),
		                       L"params.bin");
		LObj::CArchive archive(&file, LObj::CArchive::load);
		try {
			target->Serialize(archive);
			ADD_FAILURE() << "loaded";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(*testCase.Expected)) << error.what();
			// The error's first parameter is the name given to the memory file.
			EXPECT_EQ(error.Param(0), LObj::CUnicodeString(L"params.bin"));
		}
		// Nothing of a refused archive is kept.
		EXPECT_TRUE(target->GetIsCjkMode());
	}

	// Tries each proper prefix of the valid archive, from no bytes up to one byte short of the
	// whole.
	for (size_t length = 0; length < valid.size(); length++) {
		const CPtr<CParams> target = createParams();
		LObj::CMemoryFile file(valid.data(), static_cast<int>(length), L"params.bin");
		LObj::CArchive archive(&file, LObj::CArchive::load);
		EXPECT_THROW(target->Serialize(archive), LObj::CException) << length;
		// The telling lengths are those that end after the region: it has been read in full by
		// then, yet must not reach the object until the last field has been read too.
		EXPECT_EQ(target->GetClipRegion(), nullptr);
		EXPECT_EQ(target->GetSeedRectCoef(), 1.0);
	}
}

} // namespace
} // namespace Image
