// The glare networks' metaparameters: creation by registered name with the defaults, the archive
// bytes of version 0, damaged archives refused, and what counts as exported with them.

#include <GlareDetectorMetaparameters.h>
#include <MetaparamsArchiveChecks.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using Image::CGlareDetectorMetaparams;
using LObj::CPtr;
using QualityTest::CBytes;

// The integers go in the order block size, unsharp coefficient, black threshold, border percent.
// The thresholds used here (-1, 0.375, 0.5, 9) are exact in binary, so == is enough even after a
// trip through the archive.
bool holds(const CGlareDetectorMetaparams& metaparams, float threshold, std::array<int, 4> ints,
           std::array<bool, 4> groups)
{
	return metaparams.GlareThreshold == threshold && metaparams.BlockSize == ints[0] &&
	       metaparams.UnsharpCoeff == ints[1] && metaparams.BlackThreshold == ints[2] &&
	       metaparams.BorderPercent == ints[3] && metaparams.FeatureGroups == groups;
}

TEST(GlareDetectorMetaparametersTests, CreatedByNameWithTheDefaults)
{
	const CPtr<CGlareDetectorMetaparams> created = LObj::CheckedCast<CGlareDetectorMetaparams>(
	    LObj::DoCreateObject(L"Image.Analysis.GlareDetector.Metaparams"));
	ASSERT_NE(created, nullptr);
	// -1 stands for a value that was not set, and no feature group is on, so AreSet is false.
	EXPECT_TRUE(holds(*created, -1.f, {-1, -1, -1, -1}, {false, false, false, false}));
	EXPECT_FALSE(created->AreSet());
}

TEST(GlareDetectorMetaparametersTests, ArchiveIsVersion0WithThresholdIntsAndSwitchesInOrder)
{
	// 25 bytes in all: the version, a 4-byte threshold, four 4-byte integers and four one-byte
	// switches. The threshold comes first here but is the constructor's last argument.
	const std::vector<unsigned char> bytes = CBytes()
	                                             .Small(0)
	                                             .Float(0.375f)
	                                             .Int(32)
	                                             .Int(50)
	                                             .Int(90)
	                                             .Int(5)
	                                             .Small(0)
	                                             .Small(1)
	                                             .Small(0)
	                                             .Small(1)
	                                             .Bytes;
	// Four different integers and alternating switches, so that swapped neighbours would change
	// the bytes.
	CGlareDetectorMetaparams stored(32, 50, 90, 5, false, true, false, true, 0.375f);
	EXPECT_EQ(TestSupport::StoreToBytes(stored, L"metaparams.bin"), bytes);
	const CPtr<CGlareDetectorMetaparams> read = new CGlareDetectorMetaparams;
	TestSupport::LoadFromBytes(*read, bytes, L"metaparams.bin");
	EXPECT_TRUE(holds(*read, 0.375f, {32, 50, 90, 5}, {false, true, false, true}));
}

// The valid archive is tried once with its first byte set to 1, then cut to each length from 0 to
// 24 bytes.
TEST(GlareDetectorMetaparametersTests, DamagedArchivesAreRefusedAndChangeNothing)
{
	// Version 1 is newer than the class's own.
	QualityTest::ExpectDamagedArchivesRefused<CGlareDetectorMetaparams>(
	    CBytes()
	        .Small(0)
	        .Float(0.5f)
	        .Int(16)
	        .Int(40)
	        .Int(80)
	        .Int(0)
	        .Small(1)
	        .Small(0)
	        .Small(0)
	        .Small(0)
	        .Bytes,
	    1,
	    [] {
		    // The threshold and integers all differ from those in the archive, so a load that
		    // wrote fields as it read them would show: cut to 5 bytes, it would already have
		    // replaced 9 with 0.5.
		    return CPtr<CGlareDetectorMetaparams>(
		        new CGlareDetectorMetaparams(1, 2, 3, 4, true, true, true, true, 9.f));
	    },
	    [](const CGlareDetectorMetaparams& read) {
		    return holds(read, 9.f, {1, 2, 3, 4}, {true, true, true, true});
	    });
}

// One group is enough when the four integers are set, while a single -1 among them outweighs all
// four groups. A border of 0 counts as set, since the unset mark is -1. The threshold is 0.5 in
// each case and plays no part in the differences.
TEST(GlareDetectorMetaparametersTests, SetOnlyWithEveryIntAndAFeatureGroup)
{
	struct CCase
	{
		CGlareDetectorMetaparams Metaparams;
		bool Set;
	};
	const CCase cases[] = {
	    {{32, 50, 90, 0, false, false, false, true, 0.5f}, true},
	    {{32, 50, 90, 0, true, false, false, false, 0.5f}, true},
	    {{32, 50, 90, 0, false, false, false, false, 0.5f}, false},
	    {{-1, 50, 90, 0, true, true, true, true, 0.5f}, false},
	    {{32, -1, 90, 0, true, true, true, true, 0.5f}, false},
	    {{32, 50, -1, 0, true, true, true, true, 0.5f}, false},
	    {{32, 50, 90, -1, true, true, true, true, 0.5f}, false},
	};
	for (const CCase& testCase : cases) {
		const CGlareDetectorMetaparams& m = testCase.Metaparams;
		SCOPED_TRACE(testing::Message() << m.BlockSize << " " << m.UnsharpCoeff << " " << m.BlackThreshold
		                                << " " << m.BorderPercent);
		EXPECT_EQ(m.AreSet(), testCase.Set);
	}
}

} // namespace
