#include "FeatureTestImages.h"

#include <AKAZEFeaturesExtractor.h>
#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <SIFTFeaturesExtractor.h>
#include <TARFFeaturesExtractor.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using namespace Image;
using FeatureTests::Create;
using FeatureTests::EngineImage;
using TestSupport::ExpectInternalError;

namespace {

LObj::CPtr<ITARFDetectorParams> tarfParams()
{
	return Create<ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams");
}

std::vector<unsigned char> store(LObj::IObject& object)
{
	return TestSupport::StoreToBytes(object, L"tarf.arc");
}

// Takes the bytes by value because they are moved onwards; the caller's vector stays usable for
// the next variant.
void load(LObj::IObject& object, std::vector<unsigned char> bytes)
{
	TestSupport::LoadFromBytes(object, std::move(bytes), L"tarf.arc");
}

// Copies the pixels before the line is released, so rows of different images can be compared
// later.
std::vector<uint8_t> row(const IImage* image, int y)
{
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	const int width = image->GetImageInfo()->GetWidth();
	std::vector<uint8_t> pixels(reader->GetLine(y), reader->GetLine(y) + width);
	reader->ReleaseLine(y);
	return pixels;
}

// SURF of the image services stands in here on the module's SIFT: the threshold × 10 is SIFT's
// contrast threshold. The detector, whose thresholds are a hundredth, reports half sizes on a doubled
// scale.
class CSurfParamsStandIn : public ISURFDetectorParams
{
public:
	int GetFeaturePointCount() const override { return count; }
	void SetFeaturePointCount(int value) override { count = value; }
	double GetDetectionThreshold() const override { return threshold; }
	void SetDetectionThreshold(double value) override { threshold = value; }

private:
	int count = 100;
	// Only a starting value; the attempts are expected to set their own threshold before
	// detecting.
	double threshold = 0.001;
};

// The two arguments cancel out over a detection. With 2 and 100, a SIFT size of 20 is reported as
// 10 while the scale factor doubles, and a threshold of 4e-05 becomes 4e-05 × 10 × 100 = 0.04, the
// same as 0.004 × 10 with 1 and 1.
template <int SizeDivisor, int ThresholdScale> class CSurfStandIn : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override
	{
		sift->SetImage(image, params);
	}
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override
	{
		const auto* surf = dynamic_cast<const ISURFDetectorParams*>(params);
		// The cast yields null for parameters of another kind, so a caller that passes SIFT or
		// AKAZE parameters fails here.
		LOBJ_CHECK(surf != nullptr);
		siftParams->SetFeaturePointCount(surf->GetFeaturePointCount());
		siftParams->SetContrastThreshold(surf->GetDetectionThreshold() * 10 * ThresholdScale);
		sift->DetectFeaturePoints(siftParams.Ptr(), points);
		for (CFeaturePoint& point : points) {
			// Done after SIFT has filled the list, so the positions and the number of points are
			// those of plain SIFT.
			point.Size /= SizeDivisor;
		}
	}
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override { return 128; }
	// Hands the sizes to SIFT as they arrive. Nothing is multiplied back here, so points from the
	// variant that halves sizes have to be rescaled by the caller first.
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override
	{
		sift->ComputeDescriptors(params, points, descriptors);
	}
	// Grows by what the sizes were divided by, so that size times factor is the same for either
	// variant.
	double GetScaleNormalizationFactor() const override
	{
		return sift->GetScaleNormalizationFactor() * SizeDivisor;
	}

private:
	LObj::CPtr<IFeaturesExtractor> sift = Create<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
	LObj::CPtr<ISIFTDetectorParams> siftParams =
	    Create<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
};

// A SURF that records the thresholds it is asked for and answers each attempt with the scripted number
// of points inside the padded source, the first `BorderPoints` of them within its 5-pixel border.
struct CScriptedSurf
{
	// Static, because the extractor creates its SURF by name and the test has no hold on that
	// instance. Entry n answers attempt n, counted from 0.
	static inline std::vector<int> Counts;
	static inline int BorderPoints = 0;
	// Its length also serves as the number of attempts so far, so it must be cleared before each
	// case or the script is read from the wrong place.
	static inline std::vector<double> Thresholds;
};

class CScriptedSurfStandIn : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* /*image*/, const LObj::IObject* /*params*/) override {}
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override
	{
		const auto* surf = dynamic_cast<const ISURFDetectorParams*>(params);
		LOBJ_CHECK(surf != nullptr);
		// Read before the threshold is added, so the first attempt is number 0.
		const size_t attempt = CScriptedSurf::Thresholds.size();
		CScriptedSurf::Thresholds.push_back(surf->GetDetectionThreshold());
		points.DeleteAll();
		// Attempts beyond the script find nothing, so a case may list fewer counts than there are
		// attempts.
		const int count = attempt < CScriptedSurf::Counts.size() ? CScriptedSurf::Counts[attempt] : 0;
		for (int i = 0; i < count; i++) {
			// Ordinary points fill rows of 280 from (110, 110): number 800 lies at (110 + 240, 110
			// + 2) = (350, 112), well inside the kept columns 105 to 394. Border points lie at x =
			// 102 and are filtered out later.
			CFeaturePoint point;
			// The source of 300 x 200 lies at (100, 100) in the padded image.
			point.Point =
			    i < CScriptedSurf::BorderPoints ? CFPoint(102, 150) : CFPoint(110 + i % 280, 110 + i / 280);
			point.Size = 4;
			points.Add(point);
		}
	}
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override { return 64; }
	void ComputeDescriptors(const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& /*points*/,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override
	{
		// No descriptors are produced; that suffices for a page without corners, where no feature
		// can be formed.
		descriptors.DeleteAll();
	}
	double GetScaleNormalizationFactor() const override { return 1; }
};

// The module's SIFT and AKAZE parameters, recording the thresholds the attempts set.
struct CRecordedThresholds
{
	// Static for the same reason as the scripted counts: the parameter objects are created by
	// name, out of the test's reach.
	static inline std::vector<double> Values;
};

class CRecordingSiftParams : public CSIFTDetectorParams
{
public:
	void SetContrastThreshold(double threshold) override
	{
		// Recorded before the call to the base class, so even a value the setter refused would
		// show up in the list.
		CRecordedThresholds::Values.push_back(threshold);
		CSIFTDetectorParams::SetContrastThreshold(threshold);
	}
};

class CRecordingAkazeParams : public CAKAZEDetectorParams
{
public:
	void SetDetectorThreshold(double threshold) override
	{
		// The same order as for SIFT: record first, then let the real setter check and keep the
		// value.
		CRecordedThresholds::Values.push_back(threshold);
		CAKAZEDetectorParams::SetDetectorThreshold(threshold);
	}
};

// Expects coordinates of the source image, not of the padded one: for 360 × 280, x from 5 to 354
// and y from 5 to 274 after rounding. A failed assertion leaves only this function; the calling
// test goes on.
void expectInside(const LObj::CArray<CTARFFeature>& features, int width, int height)
{
	for (const CTARFFeature& feature : features) {
		for (const CDescribedPoint* p : {&feature.Blob, &feature.Corner1, &feature.Corner2}) {
			const long x = std::lround(p->Point.x);
			const long y = std::lround(p->Point.y);
			ASSERT_TRUE(x >= 5 && x <= width - 6 && y >= 5 && y <= height - 6) << x << " " << y;
		}
	}
}

// The photograph is made once for the suite, while image, extractor and parameters are new for
// each test. The member initializers dereference the photograph, which works because googletest
// runs SetUpTestSuite before it constructs the first fixture.
class TarfExtractionTest : public testing::Test
{
protected:
	static void SetUpTestSuite() { photo = new cv::Mat(FeatureTests::PhotoLike(360, 280, 11)); }
	static void TearDownTestSuite() { delete photo; }
	static cv::Mat* photo;

	LObj::CPtr<IImage> image = EngineImage(*photo);
	LObj::CPtr<ITARFFeaturesExtractor> extractor =
	    Create<ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
	LObj::CPtr<ITARFDetectorParams> params = tarfParams();

	// Changes only the type and the number of blobs, so flags a test has set before stay in force.
	// The changes remain in params afterwards, and later direct calls to DetectFeaturePoints build
	// on them.
	LObj::CArray<CTARFFeature> extract(TTarfDetectorsAndDescriptorsTypes type)
	{
		params->SetDetectorsAndDescriptorsTypes(type);
		params->SetNumberOfBlobPoints(150);
		extractor->SetImage(image.Ptr());
		LObj::CArray<CTARFFeature> features;
		extractor->DetectFeaturePoints(params.Ptr(), features);
		return features;
	}
};

cv::Mat* TarfExtractionTest::photo = nullptr;

} // namespace

TEST(TarfParamsTests, DefaultsSettersAndArchives)
{
	const auto params = tarfParams();
	EXPECT_EQ(params->GetFeaturePointCount(), 2500);
	EXPECT_EQ(params->GetDetectorsAndDescriptorsTypes(), TDDT_Sift);
	EXPECT_EQ(params->GetNumberOfBlobPoints(), 1000);
	EXPECT_EQ(params->GetNumberOfTopCornerPoints(), 7);
	EXPECT_TRUE(params->IsAdditionalBlurEnabled());
	EXPECT_TRUE(params->IsAddMarginsEnabled());
	ExpectInternalError([&] { params->SetNumberOfTopCornerPoints(1); }, "count >= 2");
	ExpectInternalError([&] { params->SetFeaturePointCount(0); }, "count >= 1");
	ExpectInternalError([&] { params->SetNumberOfBlobPoints(0); }, "count >= 1");
	params->SetNumberOfTopCornerPoints(2);
	// The setter takes a type beyond the last one; such a value is refused only at detection or
	// when an archive is loaded.
	params->SetDetectorsAndDescriptorsTypes(static_cast<TTarfDetectorsAndDescriptorsTypes>(7));
	EXPECT_EQ(params->GetNumberOfTopCornerPoints(), 2);
	// The refused 0 has left the default in place.
	EXPECT_EQ(params->GetFeaturePointCount(), 2500);

	// The values differ from the defaults, so a field that was not stored or not read would show.
	// 300 is 0x12C and 400 is 0x190, which gives the low bytes 2C 01 and 90 01 expected below.
	params->SetFeaturePointCount(300);
	params->SetDetectorsAndDescriptorsTypes(TDDT_AkazeFloat);
	params->SetNumberOfBlobPoints(400);
	params->SetAdditionalBlurEnabled(false);
	const std::vector<unsigned char> bytes = store(*params);
	// Version 3, 300, type 2, 400, 2, blur, margins.
	EXPECT_EQ(bytes, (std::vector<unsigned char>{3, 0x2C, 1, 0, 0, 2, 0x90, 1, 0, 0, 2, 0, 0, 0, 0, 1}));
	const auto read = tarfParams();
	load(*read, bytes);
	EXPECT_EQ(store(*read), bytes);

	// Version 2: no margins flag, which loads as false; version 1: no type either.
	std::vector<unsigned char> version2(bytes.begin(), bytes.end() - 1);
	// The version number has to go down together with the layout, since it tells the reader which
	// fields to expect.
	version2[0] = 2;
	load(*read, version2);
	EXPECT_EQ(read->GetDetectorsAndDescriptorsTypes(), TDDT_AkazeFloat);
	// The object held true from the version 3 archive before, so false must come from this load.
	EXPECT_FALSE(read->IsAddMarginsEnabled());
	EXPECT_EQ(read->GetNumberOfBlobPoints(), 400);
	std::vector<unsigned char> version1 = version2;
	version1[0] = 1;
	// Offset 5 is the type: one byte of version and four of the feature point count come before
	// it.
	version1.erase(version1.begin() + 5);
	// Set to true on purpose, so that the check below shows the load resetting it instead of
	// leaving it alone.
	read->SetAddMarginsEnabled(true);
	load(*read, version1);
	// The object held AkazeFloat until now; an archive without a type sets it back to Sift.
	EXPECT_EQ(read->GetDetectorsAndDescriptorsTypes(), TDDT_Sift);
	EXPECT_EQ(read->GetNumberOfTopCornerPoints(), 2);
	EXPECT_FALSE(read->IsAddMarginsEnabled());

	std::vector<unsigned char> version4 = bytes;
	version4[0] = 4;
	const auto untouched = tarfParams();
	try {
		load(*untouched, version4);
		ADD_FAILURE() << "version 4 read";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
		EXPECT_EQ(error.Param(0), L"tarf.arc");
	}
	EXPECT_EQ(untouched->GetFeaturePointCount(), 2500);

	// What a setter refuses, or a type beyond the last, is a bad archive and leaves the values.
	struct CSpoiled
	{
		const char* Field;
		size_t At;
		std::vector<unsigned char> Bytes;
	};
	// Each entry overwrites one field in a valid archive. Two zero bytes are enough for a count,
	// because its upper two are zero already; the last entry turns 2 top corners into 1, below the
	// minimum of 2.
	for (const CSpoiled& spoiled : {CSpoiled{"feature points", 1, {0, 0}}, CSpoiled{"type", 5, {7}},
	                                CSpoiled{"blob points", 6, {0, 0}}, CSpoiled{"top corners", 10, {1}}}) {
		// A new copy each time, so only one field is bad per pass.
		std::vector<unsigned char> bad = bytes;
		std::copy(spoiled.Bytes.begin(), spoiled.Bytes.end(), bad.begin() + static_cast<long>(spoiled.At));
		TestSupport::ExpectCheckError([&] { load(*untouched, bad); }, LObj::ERR_BAD_ARCHIVE, L"tarf.arc");
		// Except in the first case, the archive still holds a valid count of 300 before the bad
		// field. Equality with a new object therefore shows that values read before the failure
		// were not kept.
		EXPECT_EQ(store(*untouched), store(*tarfParams())) << spoiled.Field;
	}
}

TEST(TarfPreparationTests, MarginsSmoothingAndBorder)
{
	// A constant picture must come out constant, margins included; a margin filled with another
	// value would show in rows 0, 50 and 679.
	const LObj::CPtr<IImage> uniform = EngineImage(cv::Mat(480, 640, CV_8U, cv::Scalar(128)));
	const CTarfPreparedImages padded = PrepareTarfImages(uniform.Ptr(), true, true);
	// The margin is 100 pixels on each side: 640 + 200 = 840 and 480 + 200 = 680.
	EXPECT_EQ(padded.Blobs->GetImageInfo()->GetWidth(), 840);
	EXPECT_EQ(padded.Blobs->GetImageInfo()->GetHeight(), 680);
	EXPECT_EQ(padded.Corners->GetImageInfo()->GetWidth(), 840);
	EXPECT_EQ(padded.Source, LObj::CRect(100, 100, 740, 580));
	for (const int y : {0, 50, 340, 679}) {
		EXPECT_EQ(row(padded.Blobs.Ptr(), y), std::vector<uint8_t>(840, 128)) << y;
	}

	// Without blur the corner image is the padded source itself; without margins, the source size.
	const cv::Mat photo = FeatureTests::PhotoLike(200, 120, 2);
	const LObj::CPtr<IImage> source = EngineImage(photo);
	const CTarfPreparedImages sharp = PrepareTarfImages(source.Ptr(), true, false);
	for (const int y : {0, 60, 119}) {
		// Source row y lies at y + 100 in the padded image, and its 200 pixels start at column
		// 100.
		const std::vector<uint8_t> padRow = row(sharp.Corners.Ptr(), y + 100);
		EXPECT_EQ(std::vector<uint8_t>(padRow.begin() + 100, padRow.begin() + 300),
		          std::vector<uint8_t>(photo.ptr(y), photo.ptr(y) + 200));
	}
	// Row 160 is source row 60. The blob image differs from the sharp corner image, so switching
	// off the blur does not leave the two the same.
	EXPECT_NE(row(sharp.Blobs.Ptr(), 160), row(sharp.Corners.Ptr(), 160));
	const CTarfPreparedImages plain = PrepareTarfImages(source.Ptr(), false, true);
	EXPECT_EQ(plain.Source, LObj::CRect(0, 0, 200, 120));
	EXPECT_EQ(plain.Blobs->GetImageInfo()->GetWidth(), 200);
	// With the blur switched on the corner image no longer equals the source, even without
	// margins.
	EXPECT_NE(row(plain.Corners.Ptr(), 60), std::vector<uint8_t>(photo.ptr(60), photo.ptr(60) + 200));

	// Kept from left + 5 to right − 6 (rounded), and nothing in a rectangle 10 pixels wide.
	const std::vector<std::tuple<double, double, bool>> cases = {
	    {104.4, 300, false}, {104.5, 300, true},  {734.4, 300, true}, {734.5, 300, false},
	    {300, 104.6, true},  {300, 574.49, true}, {300, 574.5, false}};
	// The rectangle is (100, 100) to (740, 580), so the rounded x runs from 105 to 734 and y from
	// 105 to 574. Halves round up: 104.5 becomes 105 and stays, 734.5 becomes 735 and goes.
	for (const auto& [x, y, kept] : cases) {
		CFeaturePoint p;
		p.Point = CFPoint(x, y);
		LObj::CArray<CFeaturePoint> points = {p};
		FilterPointsOutsideSourceImageRect(points, padded.Source);
		EXPECT_EQ(points.Size(), kept ? 1 : 0) << x << " " << y;
	}
	CFeaturePoint middle;
	middle.Point = CFPoint(105, 105);
	LObj::CArray<CFeaturePoint> points = {middle};
	// For a width of 10 the first kept column is 105 and the last 104, so even a point in the
	// middle is dropped.
	FilterPointsOutsideSourceImageRect(points, LObj::CRect(100, 100, 110, 200));
	EXPECT_TRUE(points.IsEmpty());
	// Four fifths of the requested blobs, rounded to the nearest integer: 0.8 becomes 1 and 2.4
	// becomes 2.
	EXPECT_EQ(TarfRetryLimit(1000), 800);
	EXPECT_EQ(TarfRetryLimit(1), 1);
	EXPECT_EQ(TarfRetryLimit(3), 2);
}

TEST_F(TarfExtractionTest, SiftBlobsAndBriskCorners)
{
	const LObj::CArray<CTARFFeature> first = extract(TDDT_Sift);
	ASSERT_GT(first.Size(), 20);
	LObj::CArray<CTARFFeature> second;
	// There is no second SetImage: the extractor keeps its image, and repeating the detection must
	// give the same features in the same order.
	extractor->DetectFeaturePoints(params.Ptr(), second);
	// An assertion, because the loop below indexes both lists with the same i.
	ASSERT_EQ(second.Size(), first.Size());
	// Maps from a point, in thousandths, to the first id seen for it. Blobs are told apart by
	// position and angle, since one blob can have several orientations; corners by position and
	// size.
	std::map<std::tuple<long, long, long>, int> blobIds;
	std::map<std::tuple<long, long, long>, int> cornerIds;
	for (int i = 0; i < first.Size(); i++) {
		const CTARFFeature& a = first[i];
		const CTARFFeature& b = second[i];
		ASSERT_EQ(a.Blob.Point, b.Blob.Point);
		ASSERT_EQ(a.Corner1.Point, b.Corner1.Point);
		ASSERT_EQ(a.Corner2.Point, b.Corner2.Point);
		ASSERT_EQ(a.BlobScale, b.BlobScale);
		// Float descriptors are compared by squared distance, the binary ones of the corners by
		// differing bits; 0 means identical in both.
		ASSERT_EQ(L2DistanceSquared(a.Blob.Descriptor.Ptr(), b.Blob.Descriptor.Ptr()), 0);
		ASSERT_EQ(HammingDistance(a.Corner2.Descriptor.Ptr(), b.Corner2.Descriptor.Ptr()), 0);
		EXPECT_FALSE(a.Blob.Descriptor->IsBinaryDescriptor());
		EXPECT_EQ(a.Blob.Descriptor->GetDescriptorData().Size(), 128);
		EXPECT_EQ(a.Corner1.Descriptor->GetBinaryDescriptorBitSize(), 512);
		EXPECT_EQ(a.BlobScale, a.Blob.Size * 0.5 * 10.60660171508789);
		// Points shared by features share their ids.
		const auto [blob, newBlob] =
		    blobIds.emplace(std::tuple{std::lround(a.Blob.Point.x * 1000), std::lround(a.Blob.Point.y * 1000),
		                               std::lround(a.Blob.Angle * 1000)},
		                    a.BlobId);
		// emplace keeps an existing entry, so a blob that comes up again is compared with the id
		// of its first appearance.
		EXPECT_EQ(blob->second, a.BlobId);
		for (const auto& [corner, id] :
		     {std::pair{&a.Corner1, a.Corner1Id}, std::pair{&a.Corner2, a.Corner2Id}}) {
			const auto found = cornerIds.emplace(std::tuple{std::lround(corner->Point.x * 1000),
			                                                std::lround(corner->Point.y * 1000),
			                                                std::lround(corner->Size * 1000)},
			                                     id);
			EXPECT_EQ(found.first->second, id);
		}
	}
	expectInside(first, 360, 280);

	params->SetAddMarginsEnabled(false);
	LObj::CArray<CTARFFeature> plain;
	// Image, type and blob count are still those set by extract; only the margins flag has
	// changed. The same border of 5 pixels applies without margins.
	extractor->DetectFeaturePoints(params.Ptr(), plain);
	EXPECT_GT(plain.Size(), 0);
	expectInside(plain, 360, 280);
}

TEST_F(TarfExtractionTest, AkazeAndSiftCornerTypes)
{
	struct CCase
	{
		TTarfDetectorsAndDescriptorsTypes Type;
		std::function<void(const CTARFFeature&)> Check;
	};
	const CCase cases[] = {
	    {TDDT_AkazeBinary,
	     [](const CTARFFeature& f) {
		     EXPECT_EQ(f.Blob.Descriptor->GetBinaryDescriptorBitSize(), 486);
		     // The bits outside the index mask carry the tag of the detector, so ids can be traced
		     // to AKAZE whatever their index.
		     EXPECT_EQ(f.Blob.Id & ~PointIdIndexMask, AkazePointIdTag);
	     }},
	    {TDDT_AkazeFloat,
	     [](const CTARFFeature& f) { EXPECT_EQ(f.Blob.Descriptor->GetDescriptorData().Size(), 64); }},
	    {TDDT_SiftCorners,
	     [](const CTARFFeature& f) {
		     // In this type the corners have SIFT descriptors too, 128 values instead of the 512
		     // bits of the plain Sift type.
		     EXPECT_EQ(f.Corner1.Descriptor->GetDescriptorData().Size(), 128);
		     EXPECT_GE(f.Corner1.Angle, 0); // BRISK's orientation
	     }},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Type);
		const LObj::CArray<CTARFFeature> features = extract(c.Type);
		// Without this, an empty result would pass the loop and the border check unnoticed.
		ASSERT_GT(features.Size(), 0);
		for (const CTARFFeature& feature : features) {
			c.Check(feature);
		}
		expectInside(features, 360, 280);
	}
}

TEST_F(TarfExtractionTest, SurfTypesNeedTheImageServicesSurf)
{
	// Has to run before the registrars below: the refusal depends on the SURF parameters not being
	// registered yet.
	for (const auto type : {TDDT_Surf, TDDT_SurfDetector, TDDT_SurfWithBrisk}) {
		ExpectInternalError([&] { extract(type); }, "params != nullptr");
	}
	// Kept as locals to the end of the test, because each extract call looks the names up again.
	const LObj::CObjectRegistrar<CSurfStandIn<1, 1>> extractorName(
	    L"Image.Experimental.SURFFeaturesExtractor");
	const LObj::CObjectRegistrar<CSurfStandIn<2, 100>> detectorName(
	    L"Image.Experimental.SURFFeaturesDetector");
	const LObj::CObjectRegistrar<CSurfParamsStandIn> paramsName(L"Image.Experimental.SURFDetectorParams");
	const LObj::CArray<CTARFFeature> surf = extract(TDDT_Surf);
	ASSERT_GT(surf.Size(), 0);
	// The detector's halved sizes come back to the extractor's scale.
	const LObj::CArray<CTARFFeature> detector = extract(TDDT_SurfDetector);
	// Both variants lead SIFT to the same threshold, so they find the same points. The scales
	// agree only if the halved sizes are met by the doubled factor; the tolerance covers rounding.
	ASSERT_EQ(detector.Size(), surf.Size());
	EXPECT_NEAR(detector[0].BlobScale, surf[0].BlobScale, 1e-9);
	const LObj::CArray<CTARFFeature> brisk = extract(TDDT_SurfWithBrisk);
	ASSERT_GT(brisk.Size(), 0);
	for (const CTARFFeature& feature : brisk) {
		EXPECT_EQ(feature.Blob.Descriptor->GetBinaryDescriptorBitSize(), 512);
	}
	expectInside(brisk, 360, 280);
}

TEST_F(TarfExtractionTest, RefusalsAndTinyImages)
{
	LObj::CArray<CTARFFeature> features;
	extractor->SetImage(image.Ptr());
	ExpectInternalError([&] { extractor->DetectFeaturePoints(nullptr, features); }, "callParams != nullptr");
	// The setter lets 7 through, so the refusal comes from the detection itself. It also leaves
	// params with that type.
	ExpectInternalError([&] { extract(static_cast<TTarfDetectorsAndDescriptorsTypes>(7)); }, "type() <= 6");
	for (const bool margins : {true, false}) {
		params->SetAddMarginsEnabled(margins);
		// Puts back a valid type after the refused call above.
		params->SetDetectorsAndDescriptorsTypes(TDDT_Sift);
		// At a width of 10 no column lies inside the 5-pixel border, so both ways must end with an
		// empty list and without an error. The clone gives the narrow cut its own contiguous
		// pixels.
		extractor->SetImage(EngineImage(photo->colRange(0, 10).clone()).Ptr());
		extractor->DetectFeaturePoints(params.Ptr(), features);
		EXPECT_TRUE(features.IsEmpty());
	}
}

TEST(TarfBlobAttemptsTests, RetriesWhileAtMostFourFifthsOfTheBlobsAreFound)
{
	// The same scripted class answers under both names, so one set of static members serves
	// whichever type a case picks.
	const LObj::CObjectRegistrar<CScriptedSurfStandIn> extractorName(
	    L"Image.Experimental.SURFFeaturesExtractor");
	const LObj::CObjectRegistrar<CScriptedSurfStandIn> detectorName(
	    L"Image.Experimental.SURFFeaturesDetector");
	const LObj::CObjectRegistrar<CSurfParamsStandIn> paramsName(L"Image.Experimental.SURFDetectorParams");
	// A flat page: no corners, so only the blob attempts run.
	const LObj::CPtr<IImage> flat = EngineImage(cv::Mat(200, 300, CV_8U, cv::Scalar(128)));
	// Expected thresholds in order of the attempts; the detector's are a hundredth of the
	// extractor's.
	const std::vector<double> extractor = {0.004, 0.003, 0.002};
	const std::vector<double> detector = {4e-05, 3e-05, 2e-05};
	struct CCase
	{
		const char* Name;
		TTarfDetectorsAndDescriptorsTypes Type;
		int Blobs;
		std::vector<int> Counts;
		int BorderPoints;
		size_t Attempts;
	};
	// Another attempt follows while the filtered count is at or below the limit, 800 for 1000
	// blobs and 1 for one, up to three attempts. In the border case 801 points lose one to the
	// filter and leave 800 twice; the third attempt finds nothing and stands, as the script has
	// run out.
	const CCase cases[] = {
	    {"801 of 1000 end the detection", TDDT_Surf, 1000, {801}, 0, 1},
	    {"800 of 1000 ask for another", TDDT_Surf, 1000, {800, 801}, 0, 2},
	    {"the count is taken after the border filter", TDDT_Surf, 1000, {801, 801}, 1, 3},
	    {"the third attempt stands", TDDT_Surf, 1000, {10, 10, 10, 10}, 0, 3},
	    {"one of one is still too few", TDDT_Surf, 1, {1, 1, 1}, 0, 3},
	    {"two of one are enough", TDDT_Surf, 1, {2}, 0, 1},
	    {"the detector's thresholds", TDDT_SurfDetector, 1000, {0, 0, 0}, 0, 3},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		CScriptedSurf::Counts = c.Counts;
		CScriptedSurf::BorderPoints = c.BorderPoints;
		// Also puts the script back to its first count.
		CScriptedSurf::Thresholds.clear();
		const auto extractorObject = Create<ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
		const auto params = tarfParams();
		params->SetDetectorsAndDescriptorsTypes(c.Type);
		params->SetNumberOfBlobPoints(c.Blobs);
		extractorObject->SetImage(flat.Ptr());
		LObj::CArray<CTARFFeature> features;
		extractorObject->DetectFeaturePoints(params.Ptr(), features);
		const std::vector<double>& thresholds = c.Type == TDDT_Surf ? extractor : detector;
		// Compares a prefix of the list, which checks the number of attempts and their thresholds
		// at once.
		EXPECT_EQ(
		    CScriptedSurf::Thresholds,
		    std::vector<double>(thresholds.begin(), thresholds.begin() + static_cast<long>(c.Attempts)));
	}
}

TEST_F(TarfExtractionTest, SiftAndAkazeThresholdsOfTheAttempts)
{
	// Registered under the module's own names, so the recording classes take the place of the real
	// ones. The fixture has built its extractor already, so the test relies on the parameters
	// being created by name during detection.
	const LObj::CObjectRegistrar<CRecordingSiftParams> siftName(L"Image.Analysis.SIFTDetectorParams");
	const LObj::CObjectRegistrar<CRecordingAkazeParams> akazeName(L"Image.Analysis.AKAZEDetectorParams");
	const LObj::CPtr<IImage> flat = EngineImage(cv::Mat(200, 300, CV_8U, cv::Scalar(128)));
	struct CCase
	{
		TTarfDetectorsAndDescriptorsTypes Type;
		bool Flat;
		std::vector<double> Thresholds;
	};
	// The flat page yields no blobs and runs through all three thresholds. For 3 blobs the limit
	// is 2, so the photograph stops after the first threshold once 3 are found.
	const CCase cases[] = {
	    {TDDT_Sift, true, {0.04, 0.025, 0.01}},
	    {TDDT_SiftCorners, true, {0.04, 0.025, 0.01}},
	    {TDDT_AkazeBinary, true, {0.001, 0.0005, 0.0002}},
	    {TDDT_AkazeFloat, true, {0.001, 0.0005, 0.0002}},
	    // The photograph has more than 80 % of 3 blobs at once.
	    {TDDT_Sift, false, {0.04}},
	    {TDDT_AkazeBinary, false, {0.001}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Type << (c.Flat ? " flat" : " photograph"));
		// The list is shared by all cases and would otherwise still hold the thresholds of the
		// previous one.
		CRecordedThresholds::Values.clear();
		params->SetDetectorsAndDescriptorsTypes(c.Type);
		params->SetNumberOfBlobPoints(3);
		extractor->SetImage(c.Flat ? flat.Ptr() : image.Ptr());
		LObj::CArray<CTARFFeature> features;
		extractor->DetectFeaturePoints(params.Ptr(), features);
		EXPECT_EQ(CRecordedThresholds::Values, c.Thresholds);
	}
}
