/*
 * Checks a classifier that keeps features of sample images marked for verification and uses them
 * to confirm the kind of a card in a query. The tests follow its data from the resizing of an
 * image, through adding samples and matching, to the kind and quadrangle read off the best match,
 * and end with the storing of the samples. Archives are compared as whole byte strings, so one
 * comparison covers the complete stored state. A hand-written archive supplies samples cheaply and
 * can be spoilt one field at a time. The fixture provides no vocabularies, so making an index
 * throws, and a match that returns quietly has made none.
 */
#include "CardKinds.h"

#include <IdentityDocumentsTARFClassifier.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <Image/PointDescriptor.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <utility>
#include <vector>

using namespace Image;
using namespace CardKindsTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Goes through the same Serialize as load(). The direction comes from the archive that is handed
// in, so a byte comparison of the two ends tests reading and writing together.
CBytes stored(CIdentityDocumentsTARFClassifier& verifier)
{
	return StoredBytes(L"samples.dat", [&verifier](LObj::CArchive& archive) { verifier.Serialize(archive); });
}

void load(CIdentityDocumentsTARFClassifier& verifier, CBytes bytes)
{
	LoadBytes(std::move(bytes), L"samples.dat",
	          [&verifier](LObj::CArchive& archive) { verifier.Serialize(archive); });
}

// The descriptor is the pair (value, -value), so points given different values can be told apart
// in the stored bytes.
CDescribedPoint describedPoint(double x, double y, float value)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	point.Size = 4;
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
	const float values[2] = {value, -value};
	descriptor->InitializeAsNonBinary(values, 2);
	point.Descriptor = descriptor.Ptr();
	return point;
}

// The fields of a samples archive as written, counts independent of the entries, so that a test can
// state contents that the classifier never writes.
struct CStoredSamples
{
	// The defaults form a valid file: sample 0 has one feature and kind 4, sample 1 has two
	// features and kind 7. Both maps state the same pairs in opposite directions, and Next equals
	// the number of samples. A test that changes one field therefore breaks just one rule.
	int Version = 0;
	int SampleCount = 2;
	std::vector<int> FeatureCounts = {1, 2};
	int KindEntryCount = 2;
	std::vector<std::pair<int, int>> KindToSamples = {{4, 0}, {7, 1}};
	int SampleEntryCount = 2;
	std::vector<std::pair<int, int>> SampleToKind = {{0, 4}, {1, 7}};
	int QuadrangleCount = 2;
	int Next = 2;
	double BlobX = 10;
	double BlobScale = 2.5;
	int QuadrangleX = 0;

	CBytes Bytes() const
	{
		return StoredBytes(L"samples.dat", [this](LObj::CArchive& archive) { write(archive); });
	}

	// The order of the fields is the file format: version, samples with their features, kind to
	// sample, sample to kind, quadrangles, next id. It has to change together with Serialize, or
	// the round trip fails.
	void write(LObj::CArchive& archive) const
	{
		archive.WriteSmallValue(Version);
		archive << int32_t{SampleCount};
		// Runs over FeatureCounts and not up to SampleCount, so a false sample count still leaves
		// well-formed entries behind it. A count of -1 is written as a number with no features
		// after it.
		for (const int count : FeatureCounts) {
			archive << int32_t{count};
			for (int i = 0; i < count; i++) {
				CTARFFeature feature;
				feature.Blob = describedPoint(BlobX + i, 20, 0.5f);
				// The three ids of feature i are 3i, 3i + 1 and 3i + 2, so no id repeats within a
				// sample: the second feature has 3, 4 and 5.
				feature.BlobId = 3 * i;
				feature.BlobScale = BlobScale;
				feature.Corner1 = describedPoint(12 + i, 18, 0.25f);
				feature.Corner1Id = 3 * i + 1;
				feature.Corner2 = describedPoint(8 + i, 23, 0.75f);
				feature.Corner2Id = 3 * i + 2;
				archive << feature;
			}
		}
		// The count is written as given, whatever the number of entries, which lets a file
		// announce -1 entries and still hold two.
		const auto writeMap = [&archive](int count, const std::vector<std::pair<int, int>>& entries) {
			archive << int32_t{count};
			for (const auto& [key, value] : entries) {
				archive << int32_t{key} << int32_t{value};
			}
		};
		writeMap(KindEntryCount, KindToSamples);
		writeMap(SampleEntryCount, SampleToKind);
		archive << int32_t{QuadrangleCount};
		for (int q = 0; q < QuadrangleCount; q++) {
			for (int corner = 0; corner < 4; corner++) {
				// Corner 2 of quadrangle 1 is (102, -2). Since the default file must load,
				// quadrangle corners slightly outside the image are accepted, unlike feature
				// points.
				archive << LObj::CPoint(QuadrangleX + q * 100 + corner, -corner);
			}
		}
		archive << int32_t{Next};
	}
};

class TARFVerifierTest : public testing::Test
{
protected:
	// No vocabularies: an index made by the verifier would fail to initialise.
	CPatterns patterns{false};
};

TEST_F(TARFVerifierTest, ImagesAreBroughtToAboutTheTargetPixelCount)
{
	// The cases sit on the limits: 990 x 792 is exactly 1.2 times the pixels of 990 x 660, and 825
	// x 660 is exactly 1.2 times fewer. One column more, 991 x 792, is already stretched.
	struct CCase
	{
		int Width;
		int Height;
		bool Stretched;
	};
	// d = 4 halves the sides; within a factor 1.2 either way (both ends included) nothing changes.
	const CCase cases[] = {{1980, 1320, true}, {900, 700, false}, {990, 792, false},
	                       {825, 660, false},  {991, 792, true},  {400, 300, true}};
	const CIdentityDocumentsTARFClassifier verifier;
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
		const LObj::CPtr<IImage> image = TestImages::WhiteImage(c.Width, c.Height);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
		const LObj::CPtr<const IImage> adjusted = verifier.adjustImageSize(image.Ptr(), converter.Ptr());
		// A step is appended even when the image stays as it is, so callers can map points through
		// the converter without asking whether a stretch took place.
		EXPECT_EQ(converter->GetStepCount(), 1);
		// The pixel count grows with the square of the side, hence the root: a quarter of the
		// pixels means half of each side.
		const double scale =
		    std::sqrt(CIdentityDocumentsTARFClassifier::TargetPixelCount / (c.Width * c.Height));
		if (!c.Stretched) {
			// Within the limits the very same image object comes back, not a copy.
			EXPECT_EQ(adjusted.Ptr(), image.Ptr());
		}
		const int width = c.Stretched ? static_cast<int>(std::lround(c.Width * scale)) : c.Width;
		const int height = c.Stretched ? static_cast<int>(std::lround(c.Height * scale)) : c.Height;
		EXPECT_EQ(adjusted->GetImageInfo()->GetWidth(), width);
		EXPECT_EQ(adjusted->GetImageInfo()->GetHeight(), height);
		EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(width, height));
		// The far corner of the source must land on the far corner of the adjusted image, which
		// ties the converter to the rounded size and not just to the scale.
		CFPoint corner(c.Width, c.Height);
		converter->ConvertPoint(corner, false);
		EXPECT_NEAR(corner.x, width, 1e-6);
		EXPECT_NEAR(corner.y, height, 1e-6);
	}
	// Strips that the target pixel count would stretch past the widest or tallest image a stretch
	// makes come to that side instead.
	for (const auto& [strip, adjustedSize] : {std::pair{LObj::CSize(20000, 1), LObj::CSize(32766, 2)},
	                                          std::pair{LObj::CSize(1, 20000), LObj::CSize(5, 100000)}}) {
		// For 20000 x 1 the target would ask for a width of about 114,000. Limited to 32766, the
		// scale is 1.6383 and the height 1 rounds to 2. The upright strip is limited to a factor
		// of 5. The null converter shows that it is optional.
		const LObj::CPtr<const IImage> adjusted =
		    verifier.adjustImageSize(TestImages::WhiteImage(strip.cx, strip.cy).Ptr(), nullptr);
		EXPECT_EQ(LObj::CSize(adjusted->GetImageInfo()->GetWidth(), adjusted->GetImageInfo()->GetHeight()),
		          adjustedSize);
	}
	EXPECT_EQ(verifier.adjustImageSize(TestImages::WhiteImage(1980, 1320).Ptr(), nullptr)
	              ->GetImageInfo()
	              ->GetWidth(),
	          990);
}

// AddEtalon returns how many samples it was given, while SampleCount tells how many were marked
// and kept: 3 against 1 for the mixed list.
TEST_F(TARFVerifierTest, OnlyMarkedSamplesAreKeptWithTheirQuadranglesInTheAdjustedImage)
{
	CIdentityDocumentsTARFClassifier verifier;
	cv::Mat large;
	// At 1980 x 1320 the sample is halved on the way in, so the quadrangle tells adjusted
	// coordinates from source ones. It ends at the last pixels, 989 and 659, not at the size.
	cv::resize(Face(0), large, cv::Size(1980, 1320), 0, 0, cv::INTER_LINEAR);
	const LObj::CArray<CEtalon> unmarked = {Etalon(Face(1), false), Etalon(Face(2), false)};
	EXPECT_EQ(verifier.AddEtalon(unmarked, 0), 2);
	EXPECT_EQ(verifier.SampleCount(), 0);
	EXPECT_FALSE(verifier.HasSamples(0));

	const LObj::CArray<CEtalon> mixed = {Etalon(Face(1), false), Etalon(large, true), Etalon(Face(2), false)};
	EXPECT_EQ(verifier.AddEtalon(mixed, 3), 3);
	ASSERT_EQ(verifier.SampleCount(), 1);
	EXPECT_TRUE(verifier.HasSamples(3));
	// The kept sample was second in its list but has id 0: ids count kept samples only.
	EXPECT_EQ(verifier.SampleToKind().Get(0), 3);
	EXPECT_GT(verifier.SampleFeatures()[0].Size(), 100);
	const CCardQuadrangle expected = {LObj::CPoint(0, 0), LObj::CPoint(989, 0), LObj::CPoint(989, 659),
	                                  LObj::CPoint(0, 659)};
	EXPECT_EQ(verifier.Quadrangles()[0], expected);

	// With a sample kept, a verification makes its index, which cannot start without vocabularies.
	const LObj::CPtr<IImage> query = TestImages::ColorImage(Face(0));
	EXPECT_ANY_THROW(verifier.MatchImage(query.Ptr(), {3}));
}

TEST_F(TARFVerifierTest, NothingStoredOrNoCandidateMakesNoIndex)
{
	CIdentityDocumentsTARFClassifier verifier;
	const LObj::CPtr<IImage> query = TestImages::ColorImage(Face(0));
	// The first list names kinds that have no samples in an empty verifier, the second names none.
	// Both give the default result without an error.
	for (const LObj::CArray<int>& candidates : {LObj::CArray<int>{0, 1}, LObj::CArray<int>{}}) {
		const CIdentityDocumentsClassificationResult result = verifier.MatchImage(query.Ptr(), candidates);
		EXPECT_EQ(result.ClusterId, -1);
		EXPECT_EQ(result.Quadrangle, CCardQuadrangle());
		EXPECT_FALSE(result.IsVerified);
	}
}

TEST_F(TARFVerifierTest, BadSampleListsAndCandidatesAreContractViolations)
{
	CIdentityDocumentsTARFClassifier verifier;
	ExpectInternalError([&] { verifier.AddEtalon({}, 0); }, "etalons.IsEmpty");
	// A marked sample without image, after a good one: nothing is kept.
	CEtalon missing;
	missing.IsForVerification = true;
	// The good sample comes first, so a count of 0 afterwards shows that a list is taken whole or
	// not at all.
	ExpectInternalError([&] { verifier.AddEtalon({Etalon(Face(0), true), missing}, 0); }, "Image != nullptr");
	EXPECT_EQ(verifier.SampleCount(), 0);
	missing.IsForVerification = false;
	// An unmarked sample needs no image. It is counted in the return value and otherwise passed
	// over.
	EXPECT_EQ(verifier.AddEtalon({missing}, 0), 1);

	load(verifier, CStoredSamples().Bytes());
	const LObj::CPtr<IImage> query = TestImages::ColorImage(Face(0));
	// Kind 4 has a stored sample and 5 has none. Once samples are stored, a candidate without any
	// is an error, whereas an empty verifier just answers -1.
	ExpectInternalError([&] { verifier.MatchImage(query.Ptr(), {4, 5}); }, "samples.IsEmpty");
	ExpectInternalError([&] { verifier.MatchImage(nullptr, {4}); }, "image != nullptr");
}

TEST(TARFVerifierResultTest, TheFirstBestMatchGivesKindAndQuadrangle)
{
	const LObj::CArray<CCardQuadrangle> quadrangles = {
	    {LObj::CPoint(1, 1), LObj::CPoint(2, 1), LObj::CPoint(2, 2), LObj::CPoint(1, 2)},
	    {LObj::CPoint(10, -3), LObj::CPoint(-11, 3), LObj::CPoint(40, 20), LObj::CPoint(0, 0)},
	    {LObj::CPoint(5, 5), LObj::CPoint(6, 5), LObj::CPoint(6, 6), LObj::CPoint(5, 6)},
	};
	// The kinds 2, 5 and 8 differ from the sample ids 0, 1 and 2, so returning an id in place of a
	// kind would be noticed.
	LObj::CMap<int, int> sampleToKind;
	sampleToKind.Add(0, 2);
	sampleToKind.Add(1, 5);
	sampleToKind.Add(2, 8);
	const LObj::CPtr<ICompoundCoordinatesConverter> identity = CreateConverter();
	identity->Append(CreateConvertersCreator()->CreateIdentityConverter(LObj::CSize(100, 100)).Ptr());

	// Shifted by (0.5, -0.5): halves go away from zero.
	CPlanarTransformationParams shift;
	shift.ShiftX = 0.5;
	shift.ShiftY = -0.5;
	// Samples 1 and 2 tie at 0.9. The earlier one wins, giving kind 5, although the later one has
	// the larger middle value, 60 against 50.
	const LObj::CArray<CMatchedImage> matches = {{0, 30, 0.4}, {1, 50, 0.9}, {2, 60, 0.9}};
	CIdentityDocumentsClassificationResult result = CIdentityDocumentsTARFClassifier::VerifiedResult(
	    matches, shift, quadrangles, sampleToKind, *identity);
	EXPECT_EQ(result.ClusterId, 5);
	EXPECT_TRUE(result.IsVerified);
	// The first corner (10, -3) is shifted to (10.5, -3.5) and rounds to (11, -4). The second goes
	// to (-10.5, 2.5) and rounds back to (-11, 3).
	const CCardQuadrangle rounded = {LObj::CPoint(11, -4), LObj::CPoint(-11, 3), LObj::CPoint(41, 20),
	                                 LObj::CPoint(1, -1)};
	EXPECT_EQ(result.Quadrangle, rounded);

	// Turned by a quarter and doubled, then back into a query twice the adjusted size.
	CPlanarTransformationParams turn;
	turn.Scale = 2;
	turn.Angle = std::acos(-1.0) / 2;
	turn.ShiftX = 100;
	const LObj::CPtr<ICompoundCoordinatesConverter> halved = CreateConverter();
	// This converter leads from the 400 x 300 query to half its size. The result needs the way
	// back, so coordinates are doubled.
	halved->Append(CreateConvertersCreator()->CreateResizeConverter(LObj::CSize(400, 300), 0.5).Ptr());
	// A single match with a last value of only 0.1 still gives a verified result; no threshold is
	// applied at this stage.
	result = CIdentityDocumentsTARFClassifier::VerifiedResult({{2, 1, 0.1}}, turn, quadrangles, sampleToKind,
	                                                          *halved);
	// The corner (5, 5) turns into (90, 10) in the adjusted image and (180, 20) in the query.
	EXPECT_EQ(result.ClusterId, 8);
	// (x, y) -> (100 - 2y, 2x), then doubled.
	const CCardQuadrangle turned = {LObj::CPoint(180, 20), LObj::CPoint(180, 24), LObj::CPoint(176, 24),
	                                LObj::CPoint(176, 20)};
	EXPECT_EQ(result.Quadrangle, turned);

	result = CIdentityDocumentsTARFClassifier::VerifiedResult({}, turn, quadrangles, sampleToKind, *halved);
	EXPECT_EQ(result.ClusterId, -1);
	EXPECT_FALSE(result.IsVerified);
	EXPECT_EQ(result.Quadrangle, CCardQuadrangle());
	ExpectInternalError(
	    [&] {
		    CIdentityDocumentsTARFClassifier::VerifiedResult({{3, 1, 1}}, turn, quadrangles, sampleToKind,
		                                                     *halved);
	    },
	    "sampleToKind.Has");
}

TEST_F(TARFVerifierTest, ArchiveRoundTripAndRefusals)
{
	const CBytes valid = CStoredSamples().Bytes();
	CIdentityDocumentsTARFClassifier verifier;
	load(verifier, valid);
	EXPECT_EQ(verifier.SampleCount(), 2);
	EXPECT_EQ(verifier.SampleFeatures()[1].Size(), 2);
	EXPECT_EQ(verifier.SampleToKind().Get(1), 7);
	// Loading and storing again must reproduce the file byte for byte, which also makes these
	// bytes the yardstick for an untouched state below.
	EXPECT_EQ(stored(verifier), valid);

	struct CCase
	{
		const char* Name;
		CStoredSamples Contents;
		const LObj::CError* Error;
	};
	std::vector<CCase> cases;
	// Each case starts from the valid contents and applies its change to a copy. The address of
	// the error is kept, so only errors that outlive the table may be passed.
	const auto add = [&cases](const char* name, const LObj::CError& error, auto change) {
		CStoredSamples contents;
		change(contents);
		cases.push_back({name, contents, &error});
	};
	add("newer version", LObj::ERR_BAD_ARCHIVE_VERSION, [](CStoredSamples& s) { s.Version = 1; });
	add("negative sample count", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.SampleCount = -1; });
	add("negative feature count", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.FeatureCounts = {1, -1};
	});
	add("negative kind entries", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.KindEntryCount = -1; });
	add("negative sample entries", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.SampleEntryCount = -2; });
	add("negative quadrangle count", LObj::ERR_BAD_ARCHIVE,
	    [](CStoredSamples& s) { s.QuadrangleCount = -1; });
	add("negative next id", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.Next = -1; });
	add("next id beyond the samples", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.Next = 3; });
	// With two samples the next id must be exactly 2: both 3 and 1 are refused.
	add("next id short of the samples", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.Next = 1; });
	add("a quadrangle missing", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.QuadrangleCount = 1; });
	add("a sample without kind", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.SampleEntryCount = 1;
		s.SampleToKind = {{0, 4}};
	});
	add("a sample twice under its kind", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.KindToSamples = {{4, 0}, {4, 0}};
	});
	add("a sample of two kinds", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.SampleToKind = {{0, 4}, {0, 7}};
	});
	// The two maps agree with each other here, but only ids 0 and 1 exist, so comparing the maps
	// alone would not catch it.
	add("an id beyond the samples", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.KindToSamples = {{4, 0}, {7, 2}};
		s.SampleToKind = {{0, 4}, {2, 7}};
	});
	// Each map is sound on its own. Sample 0 is listed under kind 7 in one and given kind 4 in the
	// other.
	add("maps that disagree", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) {
		s.KindToSamples = {{7, 0}, {4, 1}};
	});
	// Points no image holds, which the index and the verification would take as they are.
	add("a point far outside", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.BlobX = 1e6; });
	// Comparisons with NaN are false, so a check that asks whether a coordinate lies outside would
	// let it through; it has to ask whether it lies inside.
	add("a point that is no number", LObj::ERR_BAD_ARCHIVE,
	    [](CStoredSamples& s) { s.BlobX = std::nan(""); });
	add("a point left of the image", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.BlobX = -2; });
	add("a scale of zero", LObj::ERR_BAD_ARCHIVE, [](CStoredSamples& s) { s.BlobScale = 0; });
	add("a quadrangle far outside", LObj::ERR_BAD_ARCHIVE,
	    [](CStoredSamples& s) { s.QuadrangleX = 1000000; });
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		ExpectCheckError([&] { load(verifier, c.Contents.Bytes()); }, *c.Error,
		                 LObj::CUnicodeString(L"samples.dat"));
		// The same verifier takes all the bad files in turn, so a refused load must leave the
		// earlier samples complete.
		EXPECT_EQ(stored(verifier), valid);
	}
	// Mutated samples files load whole or fail as bad files, leaving the samples as they were.
	TestSupport::ExpectOnlyNamedErrors({std::string(valid.begin(), valid.end())}, 400,
	                                   [&](const std::string& mutated) {
		                                   // A mutated file may still load, which would replace
		                                   // the samples, so it gets a verifier of its own.
		                                   CIdentityDocumentsTARFClassifier fresh;
		                                   load(fresh, CBytes(mutated.begin(), mutated.end()));
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
	// Every shorter beginning of the file, the empty one included, must be refused. The assertion
	// stops at the first length that alters the samples, as all later comparisons would fail too.
	for (size_t length = 0; length < valid.size(); length++) {
		SCOPED_TRACE(length);
		EXPECT_ANY_THROW(
		    load(verifier, CBytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))));
		ASSERT_EQ(stored(verifier), valid);
	}
}

} // namespace
