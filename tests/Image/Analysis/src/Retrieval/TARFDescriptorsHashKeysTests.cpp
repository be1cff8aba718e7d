/*
 * Checks how a triplet of one blob and two corners becomes a hash key made of three visual words
 * and a 60-bit code of its geometry, and how these are weighted, stopped, matched and archived.
 * The fixture writes small vocabularies into a patterns folder, where Initialize finds them, so
 * keys are made only after SetUp. Test features carry the centroids themselves as descriptors,
 * which makes the word each point must get known beforehand. The auxiliary data tests need no
 * vocabulary and run without the fixture.
 */
#include "HashKeysFixtures.h"

#include <DescriptorsClustersPattern.h>
#include <TARFDescriptorsHashKeys.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Valid words are 0 to 15, so wordsCount itself serves below as the first word beyond a
// vocabulary.
constexpr int wordsCount = 16;
constexpr double pi = std::numbers::pi;

// 16 words of 128 floats for blobs, of 512 bits for corners, with the weights 0.1 k (blobs) and
// 0.05 k (corners); stop lists of 3 and 4 words.
LObj::CPtr<CDescriptorsClustersPattern> vocabulary(bool binary, const wchar_t* version)
{
	LObj::CArray<CDescriptorsCluster> clusters;
	// The weights grow with the index from 0 on, so the stop lists, which take the first words,
	// hold those of the lowest weight.
	for (int k = 0; k < wordsCount; k++) {
		clusters.Add({(binary ? 0.05 : 0.1) * k,
		              binary ? LObj::CPtr<const IPointDescriptor>(RandomBinaryDescriptor(100 + k, 512))
		                     : LObj::CPtr<const IPointDescriptor>(RandomFloatDescriptor(200 + k, 128))});
	}
	LObj::CPtr<CDescriptorsClustersPattern> pattern(new CDescriptorsClustersPattern());
	pattern->SetClusterCentroids(clusters);
	pattern->SetPatternVersion(version);
	pattern->SetIdfStopListSize(binary ? 4 : 3);
	return pattern;
}

// Built at first use and then kept, so the fixture's files and the points of the features come
// from the same centroids.
const CDescriptorsClustersPattern& blobWords()
{
	static const auto words = vocabulary(false, L"blobs-1");
	return *words;
}

const CDescriptorsClustersPattern& cornerWords()
{
	static const auto words = vocabulary(true, L"corners-1");
	return *words;
}

void writeVocabulary(const TestSupport::CTestFolder& folder, const std::string& name,
                     const CDescriptorsClustersPattern& pattern)
{
	// The archive is closed while the file it writes to is still open.
	LObj::CFile file(folder.Path(name), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&pattern);
	archive.Close();
}

// The vocabularies of types 0 and 5 in a patterns folder.
class TarfHashKeysTest : public testing::Test
{
protected:
	TestSupport::CPatternsFolder folder{"TarfHashKeys"};

	void SetUp() override
	{
		writeVocabulary(folder, "clusters.sift.256.1.icp", blobWords());
		writeVocabulary(folder, "clusters.brisk.128.1.icp", cornerWords());
		// TDDT_SiftCorners has float words for its corners too, so this vocabulary is not binary
		// and has a version of its own.
		writeVocabulary(folder, "clusters.sift.256.atbrisk.icp", *vocabulary(false, L"sift-corners-1"));
	}

	// Initialize reads the patterns folder in force at the moment of the call. A test that sets up
	// another folder first therefore gets keys with other vocabularies.
	static LObj::CPtr<CTARFDescriptorsHashKeys> keys(TTarfDetectorsAndDescriptorsTypes type = TDDT_Sift)
	{
		LObj::CPtr<CTARFDescriptorsHashKeys> keys(new CTARFDescriptorsHashKeys());
		keys->Initialize(type);
		return keys;
	}
};

// The descriptor is the centroid of `word`, so assigning the point to a word of the same
// vocabulary must give `word` back.
CDescribedPoint point(double x, double y, const CDescriptorsClustersPattern& words, int word,
                      double angle = 0)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	point.Angle = angle;
	point.Descriptor = words.GetClusterCentroids()[word].Centroid;
	return point;
}

// A triplet whose points carry the centroids of the words, with point ids of their own.
CTARFFeature featureOfWords(int blob, int corner1, int corner2, int corner1Id = 11)
{
	CTARFFeature feature;
	feature.Blob = point(50, 50, blobWords(), blob);
	feature.BlobId = 1;
	feature.BlobScale = 10;
	feature.Corner1 = point(60, 50, cornerWords(), corner1);
	// The id is a parameter because the word of a point is remembered by its id: the same id
	// stands for the same point of the image.
	feature.Corner1Id = corner1Id;
	feature.Corner2 = point(50, 40, cornerWords(), corner2);
	feature.Corner2Id = 12;
	return feature;
}

// The blob's word starts at bit 20, and each corner's word takes ten bits below it: (5, 7, 9)
// gives 5 * 1048576 + 7 * 1024 + 9 = 5250057.
long long key(int blob, int corner1, int corner2)
{
	return static_cast<long long>(blob) << 20 | corner1 << 10 | corner2;
}

// Cuts one ten-bit field out of the auxiliary data; 1023 is ten set bits.
int codeAt(long long auxData, int shift)
{
	return static_cast<int>(auxData >> shift & 1023);
}

} // namespace

TEST_F(TarfHashKeysTest, KeysWeightsAndStopList)
{
	const auto hashKeys = keys();
	const IInvertedLshMatchIndexParams& params = *hashKeys->GetLshParams();
	EXPECT_EQ(params.GetNumberOfKeys(), 1);
	EXPECT_EQ(params.GetBitsPerKey(), 32);
	// Six geometric properties of ten bits each.
	EXPECT_EQ(params.GetAuxDataBitsCount(), 60);

	hashKeys->StartNewImageResetCache();
	const CInvertedLshMatchIndexKeys keysOfFeature = hashKeys->GetLshHashKeys(featureOfWords(5, 7, 9));
	ASSERT_EQ(keysOfFeature.Keys.Size(), 1);
	EXPECT_EQ(keysOfFeature.Keys[0], 5 * (1 << 20) + 7 * (1 << 10) + 9);
	EXPECT_EQ(keysOfFeature.Params.Ptr(), hashKeys->GetLshParams());

	// The key index is chosen before weights and stop lists are asked for. The weight is the mean
	// over the three words: 5 * 0.1, 7 * 0.05 and 9 * 0.05 add up to 1.3, a third of which is
	// about 0.433.
	hashKeys->SetKeyIndex(0);
	EXPECT_FLOAT_EQ(hashKeys->GetIdfWeight(key(5, 7, 9)), static_cast<float>((0.5 + 0.35 + 0.45) / 3));
	// Stop lists: blob words below 3, corner words below 4; two of three words make a stop key.
	const struct
	{
		int Blob, Corner1, Corner2;
		bool IsStopped;
	} cases[] = {
	    {2, 3, 9, true},  {2, 9, 3, true},  {9, 3, 3, true},  {0, 0, 0, true},  {2, 9, 9, false},
	    {9, 3, 9, false}, {9, 9, 3, false}, {3, 4, 9, false}, {3, 3, 4, false},
	};
	// For (2, 3, 9) the blob word is below 3 and corner 1 below 4, so two words are stopped and
	// the key with them. For (3, 3, 4) only corner 1 is stopped: a blob word of 3 is already
	// outside its shorter list.
	for (const auto& c : cases) {
		EXPECT_EQ(hashKeys->IsInStopList(key(c.Blob, c.Corner1, c.Corner2)), c.IsStopped)
		    << c.Blob << " " << c.Corner1 << " " << c.Corner2;
		// The overload that takes the key index must agree with the one that uses the index set
		// before.
		EXPECT_EQ(hashKeys->IsInStopList(0, key(c.Blob, c.Corner1, c.Corner2)), c.IsStopped);
	}
	// A key that no feature makes (a word beyond its vocabulary, as a damaged database holds) is
	// skipped; only a weight for it is the internal error.
	for (const long long unknown : {key(wordsCount, 9, 9), key(9, wordsCount, 9), key(9, 9, 1023)}) {
		// 1023 is the largest value a ten-bit field can hold, so the check has to cover the
		// field's whole range and not just the next word.
		EXPECT_TRUE(hashKeys->IsInStopList(unknown));
	}
	ExpectInternalError([&] { hashKeys->GetIdfWeight(key(wordsCount, 9, 9)); }, "isKnown");
	// There is one key per feature, so 0 is the only valid index.
	ExpectInternalError([&] { hashKeys->SetKeyIndex(1); }, "keyIndex < keysCount()");
	ExpectInternalError([] { CTARFDescriptorsHashKeys().GetLshParams(); }, "isInitialized");
}

TEST_F(TarfHashKeysTest, PointWordsAreAssignedOncePerImage)
{
	const auto hashKeys = keys();
	hashKeys->StartNewImageResetCache();
	EXPECT_EQ(hashKeys->GetLshHashKeys(featureOfWords(5, 3, 9)).Keys[0], key(5, 3, 9));
	// Another triplet of the image with the same corner 1 (point id 11): its word was assigned once,
	// so a descriptor that differs under that id does not change it.
	EXPECT_EQ(hashKeys->GetLshHashKeys(featureOfWords(5, 8, 9)).Keys[0], key(5, 3, 9));
	// The same descriptor under a new id, 13, is assigned afresh and gets word 8.
	EXPECT_EQ(hashKeys->GetLshHashKeys(featureOfWords(5, 8, 9, 13)).Keys[0], key(5, 8, 9));
	// Ids count within one image only. Without this reset, id 11 would keep word 3 from the image
	// before.
	hashKeys->StartNewImageResetCache();
	EXPECT_EQ(hashKeys->GetLshHashKeys(featureOfWords(5, 8, 9)).Keys[0], key(5, 8, 9));
}

TEST(TarfAuxDataTests, ToleranceOfEachField)
{
	// In steps of the ten-bit codes, 57 of 1023 is about 20 degrees of a full turn, and 11 is
	// about 0.11 on the length scale that ends at 10.
	EXPECT_EQ(discretizedAngleDelta, 57);
	EXPECT_EQ(discretizedSizesRatioDelta, 11);
	// A difference must stay below the tolerance: 56 matches as an angle and 57 does not, 10
	// matches as a length and 11 does not. Angles wrap round, so 1000 and 10 are close; for
	// lengths 0 and 1023 are the two far ends.
	const struct
	{
		int First, Second;
		bool AsAngle, AsLength;
	} cases[] = {
	    {0, 1023, true, false},  {0, 56, true, false},    {0, 57, false, false},  {1000, 10, true, false},
	    {100, 110, true, true},  {100, 111, true, false}, {110, 100, true, true}, {500, 443, false, false},
	    {500, 444, true, false}, {7, 7, true, true},
	};
	const CAuxDataTarfMatcher matcher;
	// Bit offsets of the fields. All other fields are 0 on both sides and agree, so the field
	// under test alone decides.
	const int angleShifts[] = {50, 10, 0};
	const int lengthShifts[] = {40, 30, 20};
	for (const auto& c : cases) {
		for (const int shift : angleShifts) {
			EXPECT_EQ(matcher.IsMatched(static_cast<long long>(c.First) << shift,
			                            static_cast<long long>(c.Second) << shift),
			          c.AsAngle)
			    << c.First << " " << c.Second << " at " << shift;
		}
		for (const int shift : lengthShifts) {
			EXPECT_EQ(matcher.IsMatched(static_cast<long long>(c.First) << shift,
			                            static_cast<long long>(c.Second) << shift),
			          c.AsLength)
			    << c.First << " " << c.Second << " at " << shift;
		}
	}
	// Every field must agree.
	const long long all = 300LL << 50 | 300LL << 40 | 300LL << 30 | 300LL << 20 | 300LL << 10 | 300;
	EXPECT_TRUE(matcher.IsMatched(all, all));
	for (const int shift : {50, 40, 30, 20, 10, 0}) {
		// Adding 100 makes one field 400, which is beyond both tolerances and still below 1024, so
		// nothing carries into the next field.
		EXPECT_FALSE(matcher.IsMatched(all, all + (100LL << shift))) << shift;
	}
}

TEST(TarfAuxDataTests, EncodingOfProperties)
{
	// Puts one angle into the three angle fields and one ratio into the three length fields, so
	// that every offset is checked with the same pair.
	const auto encoded = [](double angle, double ratio) {
		CTARFGeometricProperties properties;
		properties.CornersAngle = angle;
		properties.LengthsRatio = ratio;
		properties.CornersDistance = ratio;
		properties.BlobToCornersMidpoint = ratio;
		properties.Corner1Orientation = angle;
		properties.Corner2Orientation = angle;
		return CAuxDataTarfMatcher::GetAuxData(properties);
	};
	// Angles map 0 to 2π and lengths 0 to 10 onto 0 to 1023, rounded to the nearest step: π gives
	// 511.5 and so 512, while 0.49 of a step gives 0 and 0.51 gives 1. Values outside the range,
	// infinity included, are clamped to its ends, and NaN becomes 0.
	const struct
	{
		double Angle, Ratio;
		int AngleCode, RatioCode;
	} cases[] = {
	    {2 * pi, 12, 1023, 1023},
	    {-1, -0.5, 0, 0},
	    {pi, 5, 512, 512},
	    {0, 10, 0, 1023},
	    {2 * pi * 0.49 / 1023, 0.51 * 10 / 1023, 0, 1},
	    {std::nan(""), std::nan(""), 0, 0},
	    {1e300, std::numeric_limits<double>::infinity(), 1023, 1023},
	};
	for (const auto& c : cases) {
		const long long auxData = encoded(c.Angle, c.Ratio);
		// The six fields fill bits 0 to 59, so nothing may spill above them and the value stays
		// non-negative.
		EXPECT_EQ(auxData >> 60, 0);
		for (const int shift : {50, 10, 0}) {
			EXPECT_EQ(codeAt(auxData, shift), c.AngleCode) << c.Angle;
		}
		for (const int shift : {40, 30, 20}) {
			EXPECT_EQ(codeAt(auxData, shift), c.RatioCode) << c.Ratio;
		}
	}
	// Decoding gives each value back within half a step.
	CTARFGeometricProperties properties{1.0, 2.5, 0.3, 7.7, 4.0, 6.0};
	CTARFGeometricProperties decoded;
	CAuxDataTarfMatcher::GetTARFGeometricProperties(CAuxDataTarfMatcher::GetAuxData(properties), decoded);
	// A step is 2π / 1023 for angles and 10 / 1023 for lengths, so half a step is π / 1023 and 5 /
	// 1023.
	EXPECT_NEAR(decoded.CornersAngle, 1.0, pi / 1023);
	EXPECT_NEAR(decoded.LengthsRatio, 2.5, 5.0 / 1023);
	EXPECT_NEAR(decoded.CornersDistance, 0.3, 5.0 / 1023);
	EXPECT_NEAR(decoded.BlobToCornersMidpoint, 7.7, 5.0 / 1023);
	EXPECT_NEAR(decoded.Corner1Orientation, 4.0, pi / 1023);
	EXPECT_NEAR(decoded.Corner2Orientation, 6.0, pi / 1023);
}

TEST(TarfAuxDataTests, GeometricPropertiesAgainstAtan2)
{
	// The counterclockwise angle from a to b in (0, 2π], by atan2.
	const auto angle = [](double ax, double ay, double bx, double by) {
		// The cross product and the dot product of the two vectors are the sine and cosine of the
		// angle times the same factor, so their lengths need no normalising. A result of 0 is
		// turned into 2π below.
		const double theta = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
		return theta > 0 ? theta : theta + 2 * pi;
	};
	// The fixed seed repeats the same features in every run, so a failure can be reproduced.
	std::mt19937 random(5);
	std::uniform_real_distribution<double> coordinate(0, 200);
	std::uniform_real_distribution<double> direction(-pi, pi);
	for (int i = 0; i < 200; i++) {
		CTARFFeature feature;
		feature.Blob.Point = CFPoint(coordinate(random), coordinate(random));
		feature.Corner1.Point = CFPoint(coordinate(random), coordinate(random));
		feature.Corner2.Point = CFPoint(coordinate(random), coordinate(random));
		feature.Corner1.Angle = direction(random);
		feature.Corner2.Angle = direction(random);
		// Between 4 and 24, since the scale divides two of the distances and must stay away from
		// 0.
		feature.BlobScale = 4 + coordinate(random) / 10;
		const CFPoint& b = feature.Blob.Point;
		const CFPoint& c1 = feature.Corner1.Point;
		const CFPoint& c2 = feature.Corner2.Point;
		const CTARFGeometricProperties p = CTARFDescriptorsHashKeys::CalcTARFGeometricProperties(feature);
		EXPECT_NEAR(p.CornersAngle, angle(c1.x - b.x, c1.y - b.y, c2.x - b.x, c2.y - b.y), 1e-6);
		EXPECT_NEAR(p.LengthsRatio, std::hypot(c1.x - b.x, c1.y - b.y) / std::hypot(c2.x - b.x, c2.y - b.y),
		            1e-9);
		EXPECT_NEAR(p.CornersDistance, std::hypot(c1.x - c2.x, c1.y - c2.y) / feature.BlobScale, 1e-9);
		EXPECT_NEAR(p.BlobToCornersMidpoint,
		            std::hypot((c1.x + c2.x) / 2 - b.x, (c1.y + c2.y) / 2 - b.y) / feature.BlobScale, 1e-9);
		// An orientation is measured from the direction blob to corner towards the corner's own
		// angle. It therefore does not change when the whole picture is turned.
		EXPECT_NEAR(
		    p.Corner1Orientation,
		    angle(c1.x - b.x, c1.y - b.y, std::cos(feature.Corner1.Angle), std::sin(feature.Corner1.Angle)),
		    1e-6);
		EXPECT_NEAR(
		    p.Corner2Orientation,
		    angle(c2.x - b.x, c2.y - b.y, std::cos(feature.Corner2.Angle), std::sin(feature.Corner2.Angle)),
		    1e-6);
	}
	// Corners in one direction from the blob: the full turn, code 1023; a corner on the blob has the
	// floored length.
	CTARFFeature feature;
	feature.Blob.Point = CFPoint(10, 10);
	feature.Corner1.Point = CFPoint(20, 10);
	feature.Corner2.Point = CFPoint(30, 10);
	feature.BlobScale = 5;
	const CTARFGeometricProperties p = CTARFDescriptorsHashKeys::CalcTARFGeometricProperties(feature);
	EXPECT_DOUBLE_EQ(p.CornersAngle, 2 * pi);
	EXPECT_EQ(codeAt(CAuxDataTarfMatcher::GetAuxData(p), 50), 1023);
	// Corner 1 is 10 away from the blob and corner 2 is 20 away.
	EXPECT_DOUBLE_EQ(p.LengthsRatio, 0.5);
	// The distance of corner 2 is now 0 and counts as 0.001, so the ratio is 10000 and not
	// infinite.
	feature.Corner2.Point = feature.Blob.Point;
	EXPECT_DOUBLE_EQ(CTARFDescriptorsHashKeys::CalcTARFGeometricProperties(feature).LengthsRatio, 10 / 0.001);
}

TEST_F(TarfHashKeysTest, ArchiveVersionsAndRefusals)
{
	const auto original = keys(TDDT_SiftCorners);
	const std::vector<unsigned char> stored = TestSupport::StoreToBytes(*original, L"tarfHashKeys.dat");
	// The stored form starts with a version byte and a type byte. The edits below rely on these
	// offsets.
	ASSERT_EQ(stored[0], 3);
	ASSERT_EQ(stored[1], TDDT_SiftCorners);

	CTARFDescriptorsHashKeys loaded;
	TestSupport::LoadFromBytes(loaded, stored, L"tarfHashKeys.dat");
	EXPECT_EQ(loaded.GetType(), TDDT_SiftCorners);
	EXPECT_TRUE(loaded.IsCompatible(original.Ptr()));
	EXPECT_EQ(loaded.GetLshParams()->GetNumberOfKeys(), 1);

	// Version 2 has no type: type 0, with the stored vocabularies.
	std::vector<unsigned char> version2 = stored;
	// Taking out the type byte and lowering the version turns the stored bytes into a version 2
	// archive with the same vocabularies.
	version2.erase(version2.begin() + 1);
	version2[0] = 2;
	TestSupport::LoadFromBytes(loaded, version2, L"tarfHashKeys.dat");
	EXPECT_EQ(loaded.GetType(), TDDT_Sift);
	EXPECT_FALSE(loaded.IsCompatible(original.Ptr()));
	// Its corner words are those of type 5.
	EXPECT_FALSE(loaded.IsCompatible(keys(TDDT_Sift).Ptr()));
	CTARFDescriptorsHashKeys copyOfVersion2;
	// Storing again writes the vocabularies the object holds, not those its type would read from
	// the folder, so the copy is compatible with it.
	TestSupport::LoadFromBytes(copyOfVersion2, TestSupport::StoreToBytes(loaded, L"k.dat"), L"k.dat");
	EXPECT_TRUE(copyOfVersion2.IsCompatible(&loaded));

	const LObj::CUnicodeString name = L"bad.dat";
	// Versions 2 and 3 load; 1 and 4 are their neighbours on either side.
	for (const int version : {1, 4}) {
		std::vector<unsigned char> other = stored;
		other[0] = static_cast<unsigned char>(version);
		ExpectCheckError([&] { TestSupport::LoadFromBytes(loaded, other, L"bad.dat"); },
		                 LObj::ERR_BAD_ARCHIVE_VERSION, name);
	}
	// Counts at offset 2 (corners) and 6 (blobs); the type at 1.
	for (const int offset : {2, 6}) {
		// Four zero bytes make one of the counts 0, and a vocabulary without words is refused as a
		// bad archive.
		std::vector<unsigned char> empty = stored;
		std::fill(empty.begin() + offset, empty.begin() + offset + 4, 0);
		ExpectCheckError([&] { TestSupport::LoadFromBytes(loaded, empty, L"bad.dat"); },
		                 LObj::ERR_BAD_ARCHIVE, name);
	}
	std::vector<unsigned char> unknownType = stored;
	unknownType[1] = 7;
	ExpectCheckError([&] { TestSupport::LoadFromBytes(loaded, unknownType, L"bad.dat"); },
	                 LObj::ERR_BAD_ARCHIVE, name);
	// A refused file leaves the object as it was.
	EXPECT_EQ(loaded.GetType(), TDDT_Sift);
	// The type alone would not show a half-done load. Compatibility also compares the
	// vocabularies, so these must be the old ones too.
	EXPECT_TRUE(loaded.IsCompatible(&copyOfVersion2));
	// Keys that were never initialized have no vocabularies to write, so storing them is an
	// internal error.
	ExpectInternalError(
	    [] {
		    TestSupport::StoreToBytes(*LObj::CPtr<CTARFDescriptorsHashKeys>(new CTARFDescriptorsHashKeys()),
		                              L"k.dat");
	    },
	    "isInitialized");
}

TEST_F(TarfHashKeysTest, CompatibilityNeedsEqualVocabularyVersions)
{
	const auto first = keys();
	// The temporary keys live until the end of the full expression, which is long enough for the
	// raw pointer passed here.
	EXPECT_TRUE(first->IsCompatible(keys().Ptr()));
	EXPECT_FALSE(first->IsCompatible(keys(TDDT_SiftCorners).Ptr()));
	ExpectInternalError([&] { first->IsCompatible(nullptr); }, "other != nullptr");
	{
		// Blob words of another version, in a folder of their own.
		const TestSupport::CPatternsFolder other("TarfHashKeysOther");
		// Only the version differs: the centroids and weights are made from the same arguments as
		// those of blobWords().
		writeVocabulary(other, "clusters.sift.256.1.icp", *vocabulary(false, L"blobs-2"));
		writeVocabulary(other, "clusters.brisk.128.1.icp", cornerWords());
		// `first` keeps the vocabularies it read from the fixture's folder, while the new keys
		// read from `other`.
		EXPECT_FALSE(first->IsCompatible(keys().Ptr()));
	}
	{
		const TestSupport::CPatternsFolder other("TarfHashKeysCorners");
		writeVocabulary(other, "clusters.sift.256.1.icp", blobWords());
		// The reverse case: equal blob words and another version of the corner words, so each
		// vocabulary is shown to count by itself.
		writeVocabulary(other, "clusters.brisk.128.1.icp", *vocabulary(true, L"corners-2"));
		EXPECT_FALSE(first->IsCompatible(keys().Ptr()));
	}
}

TEST_F(TarfHashKeysTest, TypesWithoutTheirVocabularies)
{
	// 7 and -1 lie on either side of the known types, so both ends of the range are checked.
	ExpectInternalError([] { keys(static_cast<TTarfDetectorsAndDescriptorsTypes>(7)); }, "isKnownType");
	ExpectInternalError([] { keys(static_cast<TTarfDetectorsAndDescriptorsTypes>(-1)); }, "isKnownType");
	// The SURF types' blob words belong to the engine's experimental patterns manager.
	ExpectInternalError([] { keys(TDDT_Surf); }, "manager != nullptr");
	ExpectInternalError([] { keys(TDDT_SurfDetector); }, "manager != nullptr");
	// Caught by hand because the test looks into the exception: it must name the vocabulary file
	// that is absent from the fixture's folder.
	try {
		keys(TDDT_AkazeBinary);
		ADD_FAILURE() << "a missing vocabulary was not refused";
	} catch (const LObj::CFileException& error) {
		EXPECT_NE(error.FileName().find(L"clusters.akaze.256.1.icp"), LObj::CUnicodeString::npos);
	}
	// A failed Initialize leaves the keys as they were.
	const auto hashKeys = keys(TDDT_SiftCorners);
	// The type must still be the one set by the earlier, successful Initialize.
	EXPECT_THROW(hashKeys->Initialize(TDDT_AkazeFloat), LObj::CFileException);
	EXPECT_EQ(hashKeys->GetType(), TDDT_SiftCorners);
}
