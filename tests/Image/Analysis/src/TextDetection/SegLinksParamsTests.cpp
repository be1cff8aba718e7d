/*
 * Pins the binary archive formats of the detector parameters and of the network metaparameters,
 * along with the mapping from net types to network names. Objects are created through the registry
 * by name, stored to bytes with store() and read back with load(), or fed hand-built bytes from
 * append(). The refusal helpers expect a certain exception that carries the archive's name, and a
 * check afterwards shows that the object kept its old values. A load therefore has to read and
 * verify everything before it assigns a field.
 */
#include <SegLinksDetectorParams.h>
#include <SeglinksMetaparams.h>

#include <InternalErrors.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CParams = ISegLinksDetectorParams;
using CBytes = std::vector<uint8_t>;

// Given to the memory file on loading, so that the tests can find it again in the errors raised.
const wchar_t* const archiveName = L"seglinks.bin";

CBytes store(LObj::IObject& object)
{
	LObj::CMemoryFile file;
	{
		// The archive lives in an inner scope and is closed there, so its data has reached the
		// file before the buffer is copied.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		object.Serialize(archive);
		archive.Close();
	}
	return CBytes(file.GetBuffer().begin(), file.GetBuffer().end());
}

// Loads the bytes, which must be used up.
void load(LObj::IObject& object, const CBytes& bytes)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), archiveName);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	object.Serialize(archive);
	EXPECT_EQ(archive.RemainingLength(), 0);
}

// The check error the load raises, naming the archive.
void expectRefused(LObj::IObject& object, const CBytes& bytes, const LObj::CError& expected)
{
	// A load that returns normally is a failure too. An exception of another type is not caught
	// here and fails the test by itself.
	try {
		load(object, bytes);
		ADD_FAILURE() << "loaded";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(expected)) << error.what();
		EXPECT_EQ(error.Param(0), LObj::CUnicodeString(archiveName));
	}
}

// The end-of-data exception of the archive.
void expectEndOfData(LObj::IObject& object, const CBytes& bytes)
{
	try {
		load(object, bytes);
		ADD_FAILURE() << "loaded";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
		EXPECT_EQ(error.FileName(), LObj::CUnicodeString(archiveName));
	}
}

// Tries each proper prefix, from no bytes up to one byte short: a parameter archive of 18 bytes
// gives 18 loads. The same object serves them all, so a value changed by one cut shows up in the
// check right after it.
template <class TCheckUnchanged>
void expectEveryTruncationRefused(LObj::IObject& object, const CBytes& valid, TCheckUnchanged checkUnchanged)
{
	for (size_t length = 0; length < valid.size(); length++) {
		SCOPED_TRACE(length);
		expectEndOfData(object, CBytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
		checkUnchanged();
	}
}

// Appends the value as it lies in memory, so T must be a plain number type and the expected bytes
// follow the machine's byte order. Callers spell out int32_t where the width of the field matters.
template <class T> void append(CBytes& bytes, T value)
{
	const auto* begin = reinterpret_cast<const uint8_t*>(&value);
	bytes.insert(bytes.end(), begin, begin + sizeof(value));
}

// Goes through the registered name, so each test also depends on the class being registered under
// it.
CPtr<CParams> createParams()
{
	return LObj::CastOrFail<CParams>(LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
}

// Settings unlike the defaults in every field.
void setOtherValues(CParams& params)
{
	params.SetSegmentScoreThreshold(0.25);
	params.SetLinksScoreThreshold(0.75);
	params.SetPostProcessorOptions(CParams::PPO_MergeLinesAndCorrectAgain);
	params.SetNetType(CParams::NT_IDsMnv2);
	params.SetSearchMode(CParams::SM_Double);
	params.SetOmitImages(true);
}

TEST(SegLinksDetectorParamsTests, CreatedByNameWithTheDefaults)
{
	const CPtr<CParams> params = createParams();
	ASSERT_NE(params, nullptr);
	EXPECT_EQ(params->GetSegmentScoreThreshold(), 0.5);
	EXPECT_EQ(params->GetLinksScoreThreshold(), 0.5);
	// Plain numbers rather than enum names pin the numeric values of the defaults.
	EXPECT_EQ(params->GetPostProcessorOptions(), 0);
	EXPECT_EQ(params->GetNetType(), 1);
	EXPECT_EQ(params->GetSearchMode(), 1);
	EXPECT_FALSE(params->GetOmitImages());
}

TEST(SegLinksDetectorParamsTests, ArchiveKeepsTheThresholdsAndTheOmitFlagOnly)
{
	const CPtr<CParams> source = createParams();
	setOtherValues(*source);
	const CBytes bytes = store(*source);
	// The layout is a version byte, two doubles of 8 bytes and a flag byte, 18 bytes in all.
	// Comparing the whole array shows that net type, search mode and post-processor options are
	// not written.
	CBytes expected{1};
	append(expected, 0.25);
	append(expected, 0.75);
	expected.push_back(1);
	EXPECT_EQ(bytes, expected);

	const CPtr<CParams> loaded = createParams();
	// Set to something other than the default, to show that loading leaves the net type as it was.
	// Search mode and options stay at the defaults of the new object, not at the values the source
	// had.
	loaded->SetNetType(CParams::NT_DA);
	load(*loaded, bytes);
	EXPECT_EQ(loaded->GetSegmentScoreThreshold(), 0.25);
	EXPECT_EQ(loaded->GetLinksScoreThreshold(), 0.75);
	EXPECT_TRUE(loaded->GetOmitImages());
	EXPECT_EQ(loaded->GetNetType(), CParams::NT_DA);
	EXPECT_EQ(loaded->GetSearchMode(), CParams::SM_AsStored);
	EXPECT_EQ(loaded->GetPostProcessorOptions(), CParams::PPO_None);
}

TEST(SegLinksDetectorParamsTests, VersionZeroClearsTheOmitFlagAndKeepsTheRest)
{
	// Version 0 ends after the two thresholds, at 17 bytes.
	CBytes version0{0};
	append(version0, 0.125);
	append(version0, 0.875);
	const CPtr<CParams> params = createParams();
	// Sets the omit flag to true first, so the false expected below can come from the load alone.
	setOtherValues(*params);
	load(*params, version0);
	EXPECT_EQ(params->GetSegmentScoreThreshold(), 0.125);
	EXPECT_EQ(params->GetLinksScoreThreshold(), 0.875);
	EXPECT_FALSE(params->GetOmitImages());
	EXPECT_EQ(params->GetNetType(), CParams::NT_IDsMnv2);
	EXPECT_EQ(params->GetSearchMode(), CParams::SM_Double);
	EXPECT_EQ(params->GetPostProcessorOptions(), CParams::PPO_MergeLinesAndCorrectAgain);
}

TEST(SegLinksDetectorParamsTests, RefusedArchivesChangeNothing)
{
	const CPtr<CParams> params = createParams();
	setOtherValues(*params);
	// The archives refused below hold thresholds of 0.5, unlike the 0.25 and 0.75 set here, so an
	// assignment made before the failure would be noticed.
	const auto unchanged = [&] {
		EXPECT_EQ(params->GetSegmentScoreThreshold(), 0.25);
		EXPECT_EQ(params->GetLinksScoreThreshold(), 0.75);
		EXPECT_TRUE(params->GetOmitImages());
	};
	CBytes version2{2};
	append(version2, 0.5);
	append(version2, 0.5);
	version2.push_back(0);
	expectRefused(*params, version2, LObj::ERR_BAD_ARCHIVE_VERSION);
	unchanged();

	CBytes badFlag{1};
	append(badFlag, 0.5);
	append(badFlag, 0.5);
	// The flag byte may be 0 or 1. It comes last, so the thresholds have already been read when
	// the 2 is refused.
	badFlag.push_back(2);
	expectRefused(*params, badFlag, LObj::ERR_BAD_ARCHIVE);
	unchanged();

	// Holds the defaults, which differ from the settings of params in both thresholds and the
	// flag.
	const CPtr<CParams> other = createParams();
	expectEveryTruncationRefused(*params, store(*other), unchanged);
}

TEST(SegLinksDetectorParamsTests, NetworkNamesByNetType)
{
	EXPECT_EQ(NetNameEnum::GetName(CParams::NT_BasicMnv2), LObj::CUnicodeString(L"SegLinksBasicMnv2"));
	EXPECT_EQ(NetNameEnum::GetName(CParams::NT_FastMnv2), LObj::CUnicodeString(L"SegLinksFastMnv2"));
	EXPECT_EQ(NetNameEnum::GetName(CParams::NT_PassportRuClassificationMnv2),
	          LObj::CUnicodeString(L"SegLinksPassportRuClassificationMnv2"));
	EXPECT_EQ(NetNameEnum::GetName(CParams::NT_IDsMnv2), LObj::CUnicodeString(L"SegLinksIDsMnv2"));
	// The file name is the network name with .cnnmodel added.
	EXPECT_EQ(NetNameEnum::GetFileName(CParams::NT_DAHW), LObj::CUnicodeString(L"SegLinksDAHW.cnnmodel"));
	// The text is part of the condition that fails, which tells the lower bound check from the
	// upper one; 11 is already too large.
	TestSupport::ExpectInternalError([] { NetNameEnum::GetName(-1); }, "netType >= 0");
	TestSupport::ExpectInternalError([] { NetNameEnum::GetName(11); }, "netType < Count");
}

// Builds the layout by hand: a version byte, the stride count and the strides, two zero counts for
// the output and input names, then the minimum side. Apart from the version, each number takes
// four bytes, so an archive without strides is 17 bytes long.
CBytes metaparamsArchive(int version, const std::vector<int32_t>& strides, int32_t minSide)
{
	CBytes bytes{static_cast<uint8_t>(version)};
	append(bytes, static_cast<int32_t>(strides.size()));
	for (const int32_t stride : strides) {
		append(bytes, stride);
	}
	append(bytes, int32_t{0});
	append(bytes, int32_t{0});
	append(bytes, minSide);
	return bytes;
}

CPtr<CSeglinksMetaparams> createMetaparams()
{
	return LObj::CastOrFail<CSeglinksMetaparams>(
	    LObj::DoCreateObject(L"Image.Analysis.FindText.SeglinksMetaparams"));
}

TEST(SeglinksMetaparamsTests, RoundTripThroughTheArchive)
{
	const CPtr<CSeglinksMetaparams> source = createMetaparams();
	ASSERT_NE(source, nullptr);
	EXPECT_TRUE(source->Strides.IsEmpty());
	EXPECT_EQ(source->MinDimensionSide, 512);
	source->Strides.Add({4, 8, 16, 32, 64, 128});
	// Names of unequal length would expose a reader that loses its place between strings.
	source->OutputNames.Add({L"out4", L"out8", L"out16", L"out32", L"out64", L"ausgabe128"});
	source->InputNames.Add(L"image");
	source->MinDimensionSide = 768;

	const CPtr<CSeglinksMetaparams> loaded = createMetaparams();
	load(*loaded, store(*source));
	EXPECT_EQ(loaded->Strides, source->Strides);
	EXPECT_EQ(loaded->OutputNames, source->OutputNames);
	EXPECT_EQ(loaded->InputNames, source->InputNames);
	EXPECT_EQ(loaded->MinDimensionSide, 768);
}

TEST(SeglinksMetaparamsTests, EmptyArraysLoadWithTheStoredSide)
{
	const CPtr<CSeglinksMetaparams> loaded = createMetaparams();
	// Old entries show that a load replaces the arrays: stored counts of zero must leave them
	// empty.
	loaded->Strides.Add(8);
	loaded->OutputNames.Add(L"old");
	load(*loaded, metaparamsArchive(0, {}, 320));
	EXPECT_TRUE(loaded->Strides.IsEmpty());
	EXPECT_TRUE(loaded->OutputNames.IsEmpty());
	EXPECT_TRUE(loaded->InputNames.IsEmpty());
	EXPECT_EQ(loaded->MinDimensionSide, 320);
}

TEST(SeglinksMetaparamsTests, RefusedArchivesChangeNothing)
{
	const CPtr<CSeglinksMetaparams> target = createMetaparams();
	target->Strides.Add({8, 16});
	target->OutputNames.Add({L"a", L"b"});
	target->MinDimensionSide = 256;
	const auto unchanged = [&] {
		EXPECT_EQ(target->Strides, (LObj::CFastArray<int, 5>{8, 16}));
		EXPECT_EQ(target->OutputNames.Size(), 2);
		EXPECT_EQ(target->MinDimensionSide, 256);
	};

	expectRefused(*target, metaparamsArchive(1, {4}, 512), LObj::ERR_BAD_ARCHIVE_VERSION);
	unchanged();
	// The version is valid here, so the count of -1 is what gets refused, as a bad archive and not
	// as missing data.
	CBytes negative{0};
	append(negative, int32_t{-1});
	expectRefused(*target, negative, LObj::ERR_BAD_ARCHIVE);
	unchanged();
	// A count the remaining bytes cannot hold is refused before anything is allocated.
	CBytes tooMany{0};
	// That many strides would take 4000000000 bytes, more than a signed 32-bit size can hold,
	// while four bytes follow.
	append(tooMany, int32_t{1000000000});
	append(tooMany, int32_t{4});
	expectEndOfData(*target, tooMany);
	unchanged();

	// Has entries in all three arrays, so the cuts fall inside counts, strides, strings and the
	// final side.
	const CPtr<CSeglinksMetaparams> valid = createMetaparams();
	valid->Strides.Add({4, 8});
	valid->OutputNames.Add({L"x", L"yz"});
	valid->InputNames.Add(L"in");
	expectEveryTruncationRefused(*target, store(*valid), unchanged);
}

} // namespace
} // namespace Image
