// The defect network's metaparameters: creation by registered name, the archive bytes of version 1,
// version 0 read alike, and damaged archives refused.

#include <DefectDetectorMetaparameters.h>
#include <MetaparamsArchiveChecks.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

namespace {

using Image::DefectDetector::CDefectDetectorMetaparams;
using LObj::CPtr;
using QualityTest::CBytes;

// No two numbers in the ranges are equal and the three names differ, so fields swapped in reading
// or writing are noticed.
CPtr<CDefectDetectorMetaparams> sample()
{
	const CPtr<CDefectDetectorMetaparams> metaparams = new CDefectDetectorMetaparams;
	metaparams->PatchSize = 64;
	metaparams->Range1 = {0.5f, 1.5f};
	metaparams->Range2 = {-2, 2.25f};
	metaparams->Range3 = {3, 30};
	metaparams->Range4 = {0.125f, 0.75f};
	metaparams->FirstOutputName = "features/a";
	metaparams->SecondOutputName = "b";
	metaparams->ThirdOutputName = "description";
	return metaparams;
}

// Spells out the expected layout by hand, independently of the class's own serialisation: version,
// patch size, the four ranges with the low bound before the high one, then the three names. The
// two versions differ in the version number alone.
CBytes archiveOfVersion(int version)
{
	CBytes bytes;
	bytes.Small(version).Int(64);
	for (const float bound : {0.5f, 1.5f, -2.f, 2.25f, 3.f, 30.f, 0.125f, 0.75f}) {
		bytes.Float(bound);
	}
	return bytes.Text("features/a").Text("b").Text("description");
}

bool sameAsSample(const CDefectDetectorMetaparams& metaparams)
{
	const CPtr<CDefectDetectorMetaparams> expected = sample();
	// Exact comparison works because the sample's bounds are all exact in binary and pass through
	// the archive unrounded.
	const auto same = [](const CDefectDetectorMetaparams::CRange& a,
	                     const CDefectDetectorMetaparams::CRange& b) {
		return a.Low == b.Low && a.High == b.High;
	};
	return metaparams.PatchSize == expected->PatchSize && same(metaparams.Range1, expected->Range1) &&
	       same(metaparams.Range2, expected->Range2) && same(metaparams.Range3, expected->Range3) &&
	       same(metaparams.Range4, expected->Range4) &&
	       metaparams.FirstOutputName == expected->FirstOutputName &&
	       metaparams.SecondOutputName == expected->SecondOutputName &&
	       metaparams.ThirdOutputName == expected->ThirdOutputName;
}

TEST(DefectDetectorMetaparametersTests, CreatedByNameWithTheDefaults)
{
	const CPtr<CDefectDetectorMetaparams> created = LObj::CheckedCast<CDefectDetectorMetaparams>(
	    LObj::DoCreateObject(L"Image.Analysis.DefectDetector.Metaparams"));
	ASSERT_NE(created, nullptr);
	// A new object has the patch size -1, so it can be told from one that was filled.
	EXPECT_EQ(created->PatchSize, -1);
	for (const auto* range : {&created->Range1, &created->Range2, &created->Range3, &created->Range4}) {
		EXPECT_EQ(range->Low, 0);
		EXPECT_EQ(range->High, 0);
	}
	EXPECT_TRUE(created->FirstOutputName.IsEmpty() && created->SecondOutputName.IsEmpty() &&
	            created->ThirdOutputName.IsEmpty());
}

TEST(DefectDetectorMetaparametersTests, ArchiveIsVersion1AndReadsVersion0Alike)
{
	// Storing is compared byte for byte, so a change to the layout fails here even if reading
	// changes along with it.
	EXPECT_EQ(TestSupport::StoreToBytes(*sample(), L"metaparams.bin"), archiveOfVersion(1).Bytes);
	for (const int version : {1, 0}) {
		SCOPED_TRACE(version);
		// A new object for each version, so that values from the first pass cannot hide a field
		// the second leaves unread.
		const CPtr<CDefectDetectorMetaparams> read = new CDefectDetectorMetaparams;
		TestSupport::LoadFromBytes(*read, archiveOfVersion(version).Bytes, L"metaparams.bin");
		EXPECT_TRUE(sameAsSample(*read));
	}
}

TEST(DefectDetectorMetaparametersTests, DamagedArchivesAreRefusedAndChangeNothing)
{
	// Passing the two functions lets the helper fill an object beforehand and compare it after a
	// refused load.
	QualityTest::ExpectDamagedArchivesRefused<CDefectDetectorMetaparams>(archiveOfVersion(1).Bytes, 2, sample,
	                                                                     sameAsSample);
}

} // namespace
