// The quality-assessor network's metaparameters: creation by registered name, the archive bytes of
// version 1 and damaged archives refused.

#include <MetaparamsArchiveChecks.h>
#include <QualityAssessorMetaparameters.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

namespace {

using Image::DefectDetector::CQualityAssessorMetaparameters;
using LObj::CPtr;
using QualityTest::CBytes;

// Compares all four values at once, so one helper serves the default, round-trip and
// damaged-archive tests.
bool holds(const CQualityAssessorMetaparameters& metaparams, int sizeMultiple, int patchSize, int third,
           int fourth)
{
	return metaparams.SizeMultiple == sizeMultiple && metaparams.PatchSize == patchSize &&
	       metaparams.ThirdValue == third && metaparams.FourthValue == fourth;
}

TEST(QualityAssessorMetaparametersTests, CreatedByNameWithTheDefaults)
{
	const CPtr<CQualityAssessorMetaparameters> created = LObj::CheckedCast<CQualityAssessorMetaparameters>(
	    LObj::DoCreateObject(L"Image.Analysis.QualityAssessor.Metaparams"));
	// Stops the test here on null, because the next line dereferences the pointer.
	ASSERT_NE(created, nullptr);
	EXPECT_TRUE(holds(*created, -1, -1, -1, -1));
}

TEST(QualityAssessorMetaparametersTests, ArchiveIsVersion1WithTheFourValuesInOrder)
{
	// One version byte, then four ints. The negative value and 1 << 20, which needs more than two
	// bytes, show that sign and full width survive.
	const std::vector<unsigned char> bytes = CBytes().Small(1).Int(32).Int(64).Int(-7).Int(1 << 20).Bytes;
	CQualityAssessorMetaparameters stored(32, 64, -7, 1 << 20);
	EXPECT_EQ(TestSupport::StoreToBytes(stored, L"metaparams.bin"), bytes);
	// Both version bytes are read with the same layout: only byte 0 differs between the two
	// passes, and the four values must come out equal.
	for (const int version : {1, 0}) {
		SCOPED_TRACE(version);
		std::vector<unsigned char> ofVersion = bytes;
		ofVersion[0] = static_cast<unsigned char>(version);
		const CPtr<CQualityAssessorMetaparameters> read = new CQualityAssessorMetaparameters;
		TestSupport::LoadFromBytes(*read, ofVersion, L"metaparams.bin");
		EXPECT_TRUE(holds(*read, 32, 64, -7, 1 << 20));
	}
}

TEST(QualityAssessorMetaparametersTests, DamagedArchivesAreRefusedAndChangeNothing)
{
	// The object starts with 1 and 2 where the archive has 16 and 32, so a load that failed after
	// assigning those would make holds return false.
	QualityTest::ExpectDamagedArchivesRefused<CQualityAssessorMetaparameters>(
	    CBytes().Small(1).Int(16).Int(32).Int(3).Int(4).Bytes, 2,
	    [] { return CPtr<CQualityAssessorMetaparameters>(new CQualityAssessorMetaparameters(1, 2, 3, 4)); },
	    [](const CQualityAssessorMetaparameters& read) { return holds(read, 1, 2, 3, 4); });
}

} // namespace
