// The builder's steps one at a time: the road's numbering and choices, the skipped images, the
// projections into the reference and the raster picture.

#include "LogoPatternBuilderTestAccess.h"
#include "LogoScenes.h"

#include <InternalErrors.h>
#include <RandomInRange.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

namespace {

using Access = Image::CLogoPatternBuilderTestAccess;
using Image::CLogoPatternBuilder;
using Image::CPlanarTransformationParams;

// Sets just the training id and the pixels; tests that need points or pairs put them into the
// builder's maps themselves.
Access::CDetectionImage detectionImage(int trainingId, const cv::Mat& gray)
{
	Access::CDetectionImage image;
	image.TrainingImageId = trainingId;
	image.PreparedImage = LObj::CPtr<const Image::IImage>(TestImages::GrayImage(gray).Ptr());
	return image;
}

// Match i joins point i of both images, and the default transformation is the identity. With a
// count of 0 the result looks like a pair whose matching failed.
Access::CPairData pairData(int matchCount, const CPlanarTransformationParams& transformation = {})
{
	Access::CPairData data;
	for (int i = 0; i < matchCount; i++) {
		data.Matches.Add(Image::CIndexPair{i, i});
	}
	data.Transformation = transformation;
	return data;
}

Image::CDescribedPoint point(double x, double y, double size = 8, double angle = 0)
{
	Image::CDescribedPoint result;
	result.Point = CFPoint(x, y);
	result.Size = size;
	result.Angle = angle;
	return result;
}

// A point with a 512-bit descriptor of the bytes (all 0 without them).
Image::CDescribedPoint binaryPoint(double x, double y, const std::vector<unsigned char>& bytes = {})
{
	Image::CDescribedPoint p = point(x, y, 10, 1);
	std::vector<unsigned char> data = bytes;
	// The descriptor is read as 64 bytes, so shorter input is filled up with zeros.
	data.resize(64);
	const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
	descriptor->InitializeAsBinary(data.data(), 64, 512);
	p.Descriptor = LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
	return p;
}

// The logo is the same on each page and covers (200, 150) to (500, 350); only the background
// depends on the seed. Pages of different seeds therefore agree in the logo and in nothing planned
// besides it.
cv::Mat logoPage(uint32_t seed)
{
	cv::Mat page = LogoScenes::Background(700, 500, seed);
	LogoScenes::DrawLogo(page, LogoScenes::LogoImage(300, 200, 3), {1.0, 0, {350, 250}});
	return page;
}

// Road.

TEST(LogoPatternBuilderRoadTest, OneImageIsItsOwnReferenceWithFourModificationsAndSiftRestartsNumbering)
{
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(logoPage(1));
	CLogoPatternBuilder builder;
	builder.AddTrainingImage(image.Ptr(), 5, nullptr);
	// Without an area from the caller, the whole 700 × 500 image counts as the logo area.
	EXPECT_EQ(Access::TrainingImages(builder).at(5).LogoArea->GetBoundingRect(), LObj::CRect(0, 0, 700, 500));
	// The same builder runs twice, so the second build must drop the images and pairs of the
	// first; anything left over would break the exact comparisons below.
	for (const Image::TLogoPatternType type : {Image::LPT_BRISK, Image::LPT_SIFT}) {
		SCOPED_TRACE(type);
		// The -1 leaves the choice of the reference to the builder.
		ASSERT_TRUE(builder.BuildLogoPattern({type, 0.85}, L"one", -1));
		EXPECT_EQ(builder.GetNumberOfSkippedImages(), 0);
		// The builder numbers its images from 0, apart from the caller's ids: training image 5
		// becomes image 0 and its modifications become 1 to 4.
		EXPECT_EQ(Access::ReferenceImageId(builder), 0);
		ASSERT_EQ(Access::PreparedImages(builder).size(), 1U);
		EXPECT_EQ(Access::PreparedImages(builder).begin()->first, 0);
		// Each modification matched once, with the prepared image that is also the reference.
		std::set<std::pair<int, int>> expected;
		for (int id = 1; id <= 4; id++) {
			ASSERT_EQ(Access::ModifiedImages(builder).count(id), 1U);
			expected.insert({0, id});
		}
		std::set<std::pair<int, int>> pairs;
		for (const auto& entry : Access::MatchedPairs(builder)) {
			pairs.insert(entry.first);
		}
		EXPECT_EQ(pairs, expected);
		EXPECT_EQ(Access::Extractor(builder)->IsBinaryDescriptor(), type == Image::LPT_BRISK);
		EXPECT_EQ(builder.GetLogoPattern()->GetPatternType(), type);
	}
}

TEST(LogoPatternBuilderRoadTest, ThreeUsableImagesGetFourModificationsEach)
{
	std::vector<LObj::CPtr<Image::IImage>> images;
	CLogoPatternBuilder builder;
	for (int id = 0; id < 3; id++) {
		images.push_back(TestImages::GrayImage(logoPage(static_cast<uint32_t>(id + 1))));
		builder.AddTrainingImage(images.back().Ptr(), id, nullptr);
	}
	ASSERT_TRUE(builder.BuildLogoPattern({Image::LPT_BRISK, 0}, L"three", -1));
	EXPECT_EQ(builder.GetNumberOfSkippedImages(), 0);
	// Modifications are numbered on from the prepared images: those take 0 to 2, and 3 · 4 = 12
	// modifications take 3 to 14.
	ASSERT_EQ(Access::ModifiedImages(builder).size(), 12U);
	EXPECT_EQ(Access::ModifiedImages(builder).begin()->first, 3);
	EXPECT_EQ(Access::ModifiedImages(builder).rbegin()->first, 14);
}

TEST(LogoPatternBuilderRoadTest, FlatImagesSkipAllButTheFirstOrTheCallersReference)
{
	const LObj::CPtr<Image::IImage> flat = TestImages::GrayImage(cv::Mat(300, 400, CV_8UC1, cv::Scalar(128)));
	const LObj::CPtr<Image::IImage> logo = TestImages::GrayImage(logoPage(2));
	CLogoPatternBuilder builder;
	builder.AddTrainingImage(flat.Ptr(), 3, nullptr);
	builder.AddTrainingImage(logo.Ptr(), 4, nullptr);
	builder.AddTrainingImage(logo.Ptr(), 6, nullptr);
	// The caller's reference matches nothing: the others are skipped, no raster check runs, and no
	// pattern comes out.
	EXPECT_FALSE(builder.BuildLogoPattern({Image::LPT_BRISK, 0.85}, L"flat", 3));
	// The caller names the reference by its training id 3, while the builder keeps its own number,
	// 0.
	EXPECT_EQ(Access::ReferenceImageId(builder), 0);
	LObj::CArray<int> skipped;
	builder.GetSkippedImagesIds(skipped);
	// Skipped images are reported by the caller's training ids, not by the builder's numbers.
	EXPECT_EQ(std::vector<int>(skipped.begin(), skipped.end()), (std::vector<int>{4, 6}));
	EXPECT_EQ(builder.GetLogoPattern(), nullptr);
	// Every average 0: the first image.
	CLogoPatternBuilder flatOnly;
	flatOnly.AddTrainingImage(flat.Ptr(), 8, nullptr);
	flatOnly.AddTrainingImage(flat.Ptr(), 2, nullptr);
	EXPECT_FALSE(flatOnly.BuildLogoPattern({Image::LPT_BRISK, 0.85}, L"flat", -1));
	// Image 8 was added before image 2, yet 2 is the first: images are taken in the order of their
	// ids and not in the order of adding.
	EXPECT_EQ(Access::PreparedImages(flatOnly).at(Access::ReferenceImageId(flatOnly)).TrainingImageId, 2);
}

TEST(LogoPatternBuilderRoadTest, SevenImagesDrawFiveSeededPartnersInTurn)
{
	CLogoPatternBuilder builder;
	LObj::CArray<int> ids;
	for (int id = 0; id < 7; id++) {
		ids.Add(id);
	}
	LObj::CXorShift64RandomGeneratorEngine generator(42);
	// Both generators start from the same seed and must stay in step through all seven images. If
	// the builder drew one number more or fewer for an image, the partners of the following images
	// would differ too.
	LObj::CXorShift64RandomGeneratorEngine naive(42);
	for (const int id : ids) {
		LObj::CArray<int> partners;
		Access::Partners(builder, id, ids, partners, generator);
		std::vector<int> expected;
		// Starting with the image itself rejects it as its own partner. A rejected draw still uses
		// up a number of the generator, which the builder has to do as well.
		std::set<int> taken{id};
		while (expected.size() < 5) {
			const int candidate = ids[Image::RandomInRange(naive, 0, 6)];
			if (taken.insert(candidate).second) {
				expected.push_back(candidate);
			}
		}
		EXPECT_EQ(std::vector<int>(partners.begin(), partners.end()), expected);
	}
	// Six images: every other one, in order.
	ids.DeleteAt(6);
	LObj::CArray<int> partners;
	Access::Partners(builder, 2, ids, partners, generator);
	EXPECT_EQ(std::vector<int>(partners.begin(), partners.end()), (std::vector<int>{0, 1, 3, 4, 5}));
}

// Matching a pair: every point of the first image has its twin (the same random descriptor) in the
// second, shifted by (5, 3), so that all pairs match and all are inliers of the similarity.
TEST(LogoPatternBuilderRoadTest, APairOfFourInliersIsStoredEmptyWithTheIdentityAndMatchedOnce)
{
	// Four inliers are too few and five are enough, so the two counts lie on either side of the
	// limit.
	for (const int count : {4, 5}) {
		SCOPED_TRACE(count);
		CLogoPatternBuilder builder;
		std::mt19937 random(static_cast<uint32_t>(count));
		for (int i = 0; i < count; i++) {
			std::vector<unsigned char> bytes(64);
			for (unsigned char& byte : bytes) {
				// Random 512-bit descriptors differ in about half of their bits, so only the twin
				// is a close match.
				byte = static_cast<unsigned char>(random());
			}
			const double x = 20 + 37 * i;
			// The factor i · 3 % 5 runs through 0, 3, 1, 4, 2, which gives y = 30, 99, 53, 122, 76
			// and keeps the points off a common line.
			const double y = 30 + 23 * (i * 3 % 5);
			Access::Points(builder)[0].Points.Add(binaryPoint(x, y, bytes));
			Access::Points(builder)[1].Points.Add(binaryPoint(x + 5, y + 3, bytes));
		}
		const int expected = count == 4 ? 0 : count;
		EXPECT_EQ(Access::TryMatchingImagePair(builder, 0, 1), expected);
		const Access::CPairData& stored = Access::MatchedPairs(builder).at({0, 1});
		EXPECT_EQ(stored.Matches.Size(), expected);
		// The failed pair must hold the identity, not the shift its four matches would suggest.
		const CPlanarTransformationParams truth =
		    count == 4 ? CPlanarTransformationParams{} : CPlanarTransformationParams{1, 0, 5, 3};
		EXPECT_NEAR(stored.Transformation.Scale, truth.Scale, 1e-9);
		EXPECT_NEAR(stored.Transformation.Angle, truth.Angle, 1e-9);
		EXPECT_NEAR(stored.Transformation.ShiftX, truth.ShiftX, 1e-9);
		EXPECT_NEAR(stored.Transformation.ShiftY, truth.ShiftY, 1e-9);
		// Either order finds the stored pair.
		EXPECT_EQ(Access::TryMatchingImagePair(builder, 1, 0), expected);
		// The reversed call must find the entry under {0, 1} and not add a second one under {1,
		// 0}.
		EXPECT_EQ(Access::MatchedPairs(builder).size(), 1U);
	}
}

// Skipped images.

class LogoPatternBuilderSkippingTest : public testing::Test
{
protected:
	// The tests fill the builder's state directly instead of running a build, so each step sees
	// just what is set here. Number 0 is the reference, with training id 100.
	CLogoPatternBuilder builder;
	cv::Mat reference = TestImages::Noise(60, 40, 1);

	void SetUp() override
	{
		Access::PreparedImages(builder)[0] = detectionImage(100, reference);
		Access::ReferenceImageId(builder) = 0;
		for (int i = 0; i < 6; i++) {
			// Six points from (10, 12) to (35, 27); the region of the raster check is drawn from
			// those that are matched.
			Access::Points(builder)[0].Points.Add(point(10 + 5 * i, 12 + 3 * i));
		}
	}
	// Another image: the reference with noise of the amplitude, under the pair's matches.
	void addImage(int id, int trainingId, int matches, int noise)
	{
		// The clone keeps the reference's own pixels unchanged, since cv::Mat copies share them.
		// The addition stops at 255, so strong noise also flattens bright parts and lowers the
		// correlation further.
		cv::Mat image = reference.clone();
		cv::Mat extra = TestImages::Noise(60, 40, static_cast<uint64_t>(id) + 7, 0, noise);
		image += extra;
		Access::PreparedImages(builder)[id] = detectionImage(trainingId, image);
		Access::MatchedPairs(builder)[{0, id}] = pairData(matches);
	}
	std::vector<int> skipped()
	{
		LObj::CArray<int> ids;
		builder.GetSkippedImagesIds(ids);
		return std::vector<int>(ids.begin(), ids.end());
	}
};

TEST_F(LogoPatternBuilderSkippingTest, MatchTestAndTheRasterCheckSwitch)
{
	// One image: nothing.
	Access::MakeListOfSkippedImages(builder);
	EXPECT_TRUE(skipped().empty());
	// Image 1 has no matches and fails the first test whatever its pixels are; the other two have
	// six matches and can be told apart only by the raster check.
	addImage(1, 101, 0, 1);
	addImage(2, 102, 6, 250); // a poor correlation
	addImage(3, 103, 6, 1);
	Access::Params(builder).RasterCorrelationThreshold = 0;
	Access::MakeListOfSkippedImages(builder);
	// At a threshold of 0 the raster check is off, so image 102 stays in despite its noise.
	EXPECT_EQ(skipped(), (std::vector<int>{101}));
	Access::Params(builder).RasterCorrelationThreshold = 0.85;
	Access::MakeListOfSkippedImages(builder);
	// With the check on, 102 drops out as well, while 103, whose noise has amplitude 1, still
	// passes.
	EXPECT_EQ(skipped(), (std::vector<int>{101, 102}));
	// All counts 0: all but the reference, without a raster check (which would have no best image).
	Access::MatchedPairs(builder)[{0, 2}] = pairData(0);
	Access::MatchedPairs(builder)[{0, 3}] = pairData(0);
	Access::MakeListOfSkippedImages(builder);
	EXPECT_EQ(skipped(), (std::vector<int>{101, 102, 103}));
}

// The correlation the check computes, by a naive loop over the region's pixels (identity mapping).
double naiveCorrelation(const cv::Mat& a, const cv::Mat& b, const Image::IRegion& region)
{
	// The sums are of whole numbers far below the limit up to which a double is exact, so the
	// order of adding the pixels cannot change them.
	double n = 0, sa = 0, saa = 0, sb = 0, sbb = 0, sab = 0;
	for (int y = 0; y < a.rows; y++) {
		for (int x = 0; x < a.cols; x++) {
			if (region.ContainsPoint(LObj::CPoint(x, y))) {
				const double p = a.at<uint8_t>(y, x);
				const double q = b.at<uint8_t>(y, x);
				n++;
				sa += p;
				saa += p * p;
				sb += q;
				sbb += q * q;
				sab += p * q;
			}
		}
	}
	const double ma = sa / n;
	const double mb = sb / n;
	// Covariance over the product of the standard deviations. Values 1, 3 against 2, 6 give a
	// covariance of 10 - 2 · 4 = 2 and deviations of 1 and 2, so the result is 1. The maximum with
	// 0 keeps a rounding error from putting a negative number under the root. The region must
	// cover some pixels, and neither image may be flat there, or the division is by zero.
	return (sab / n - ma * mb) /
	       (std::sqrt(std::max(0.0, saa / n - ma * ma)) * std::sqrt(std::max(0.0, sbb / n - mb * mb)));
}

TEST_F(LogoPatternBuilderSkippingTest, RasterCheckIsStrictDirectionFreeAndNeedsMappedPixels)
{
	addImage(1, 101, 6, 60);
	const LObj::CPtr<Image::IRegion> region = Access::ReferenceRegion(builder, 1);
	// All six reference points are matched, so the region reaches from beyond (10, 12) to beyond
	// (35, 27).
	EXPECT_EQ(region->GetBoundingRect(), LObj::CRect(3, 5, 43, 35));
	const double r = naiveCorrelation(
	    reference, TestImages::MatOf(Access::PreparedImages(builder)[1].PreparedImage.Ptr()), *region);
	ASSERT_GT(r, 0.5);
	ASSERT_LT(r, 1);
	Access::Params(builder).RasterCorrelationThreshold = r;
	// A correlation equal to the threshold does not pass. Together with the next check, one step
	// of a double lower, this demands that the builder's value equals the naive one to the last
	// bit.
	EXPECT_FALSE(Access::RasterMatches(builder, region.Ptr(), 1));
	Access::Params(builder).RasterCorrelationThreshold = std::nextafter(r, 0.0);
	EXPECT_TRUE(Access::RasterMatches(builder, region.Ptr(), 1));

	// (m, reference) read backward decides like (reference, m) read forward.
	const CPlanarTransformationParams shift{1, 0, 2, 1};
	// The inverse of the shift by (2, 1): a pair stored the other way round describes the same
	// mapping through it.
	const CPlanarTransformationParams back{1, 0, -2, -1};
	for (const double threshold : {0.2, 0.5, 0.9}) {
		SCOPED_TRACE(threshold);
		Access::Params(builder).RasterCorrelationThreshold = threshold;
		// The pairs are cleared before each variant because either order of the key counts as the
		// same pair, and a leftover entry could answer in place of the new one.
		Access::MatchedPairs(builder).clear();
		Access::MatchedPairs(builder)[{0, 1}] = pairData(6, shift);
		const bool forward = Access::RasterMatches(builder, region.Ptr(), 1);
		Access::MatchedPairs(builder).clear();
		Access::MatchedPairs(builder)[{1, 0}] = pairData(6, back);
		EXPECT_EQ(Access::RasterMatches(builder, region.Ptr(), 1), forward);
	}
	// Nothing maps inside the image.
	Access::Params(builder).RasterCorrelationThreshold = -1;
	// The shift of 5000 moves the region far outside the 60 pixels of the image. With the
	// threshold at -1 practically no correlation would be refused, so the refusal has to come from
	// the lack of mapped pixels.
	Access::MatchedPairs(builder)[{1, 0}] = pairData(6, {1, 0, 5000, 0});
	EXPECT_FALSE(Access::RasterMatches(builder, region.Ptr(), 1));
}

// Correspondences.

TEST(LogoPatternBuilderCorrespondencesTest, ProjectionHalvesUnderScaleTwoAndKeepsAMissingAngle)
{
	const CPlanarTransformationParams scale{2, 0, 0, 0};
	struct CCase
	{
		double Angle;
		double ExpectedAngle;
	} cases[] = {{0, 0}, {-1, -1}, {1.0, 1.0}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Angle);
		// The false reads the transformation backwards, so scale 2 divides: (10, 30) becomes (5,
		// 15) and size 8 becomes 4. An angle of -1 marks a missing angle and must not be
		// normalised into a real direction.
		const Image::CDescribedPoint projected = Access::Project(scale, false, point(10, 30, 8, c.Angle));
		EXPECT_DOUBLE_EQ(projected.Point.x, 5);
		EXPECT_DOUBLE_EQ(projected.Point.y, 15);
		EXPECT_NEAR(projected.Size, 4, 1e-12);
		EXPECT_NEAR(projected.Angle, c.ExpectedAngle, 1e-12);
	}
	// A turn of 90° forward: the angle turns too, within [0, 2π).
	const Image::CDescribedPoint turned =
	    Access::Project({1, std::numbers::pi / 2, 0, 0}, true, point(1, 0, 4, 3 * std::numbers::pi / 2));
	// Here 3π/2 + π/2 = 2π, which has to come out as 0 because the range excludes 2π.
	EXPECT_NEAR(turned.Angle, 0, 1e-12);
}

TEST(LogoPatternBuilderCorrespondencesTest, TiesAndProjectionsFollowThePairsWithTheReference)
{
	CLogoPatternBuilder builder;
	Access::ReferenceImageId(builder) = 0;
	Access::CPairData first;
	// The two matches share point 7 of image 1, so the query for it has two candidates; the first
	// one, reference point 3, is expected.
	first.Matches.Add({3, 7});
	first.Matches.Add({4, 7});
	Access::MatchedPairs(builder)[{0, 1}] = first;
	Access::CPairData second;
	second.Matches.Add({4, 9});
	// The key has the reference second, so in this pair the match {4, 9} means point 4 of image 2
	// and point 9 of the reference.
	Access::MatchedPairs(builder)[{2, 0}] = second;
	Access::MatchedPairs(builder)[{0, 3}] = pairData(0);
	EXPECT_EQ(Access::Tied(builder, 1, 7), 3);
	// Point 3 occurs in the pair only on the reference's side. Finding it would mean that the
	// sides were mixed up.
	EXPECT_EQ(Access::Tied(builder, 1, 3), -1);
	EXPECT_EQ(Access::Tied(builder, 2, 4), 9);
	EXPECT_EQ(Access::Tied(builder, 2, 9), -1);
	// There is no pair of image 5 with the reference, which gives the same answer as an unmatched
	// point.
	EXPECT_EQ(Access::Tied(builder, 5, 0), -1);
	EXPECT_TRUE(Access::CanProject(builder, 1));
	EXPECT_TRUE(Access::CanProject(builder, 2));
	// A failed pair holds no mapping into the reference.
	EXPECT_FALSE(Access::CanProject(builder, 3));
	EXPECT_FALSE(Access::CanProject(builder, 5));
}

// Image 1's point is tied to the reference's point 0 at (50, 50), image 2's to its point 1 at (80, 50),
// and the pair (1, 2) matches the two: the match adds nothing, each cluster keeps its own point.
TEST(LogoPatternBuilderCorrespondencesTest, PointsTiedToDifferentReferencePointsAddNothing)
{
	CLogoPatternBuilder builder;
	Access::ReferenceImageId(builder) = 0;
	Access::Points(builder)[0].Points.Add(binaryPoint(50, 50));
	Access::Points(builder)[0].Points.Add(binaryPoint(80, 50));
	Access::Points(builder)[1].Points.Add(binaryPoint(50, 50));
	Access::Points(builder)[2].Points.Add(binaryPoint(80, 50));
	Access::CPairData first;
	first.Matches.Add({0, 0});
	Access::MatchedPairs(builder)[{0, 1}] = first;
	Access::CPairData second;
	// The reference comes first in the key, so this ties its point 1 to point 0 of image 2.
	second.Matches.Add({1, 0});
	Access::MatchedPairs(builder)[{0, 2}] = second;
	Access::CPairData across;
	across.Matches.Add({0, 0});
	Access::MatchedPairs(builder)[{1, 2}] = across;
	const LObj::CPtr<Image::ILogoPattern> pattern = Access::AccumulatedPattern(builder);
	ASSERT_NE(pattern, nullptr);
	const LObj::CArray<Image::CDescribedPoint>& points = pattern->GetPatternPoints();
	ASSERT_EQ(points.Size(), 2);
	// Were the match across the images used, the clusters would mix points 30 pixels apart, and
	// the x values would move away from 50 and 80.
	EXPECT_DOUBLE_EQ(points[0].Point.x, 50);
	EXPECT_DOUBLE_EQ(points[1].Point.x, 80);
	EXPECT_DOUBLE_EQ(points[0].Point.y, 50);
	EXPECT_DOUBLE_EQ(points[1].Point.y, 50);
}

// Loose points: images 1 to 3 each tie their point 1 to the reference's point 0 at (50, 50) and hold
// an untied point 0 at (100, 100) plus the offset; pairs (1, 2) and (1, 3) match the untied points.
int patternPointsWithLoosePoints(double offset3, bool thirdPairFailed)
{
	CLogoPatternBuilder builder;
	Access::ReferenceImageId(builder) = 0;
	Access::Points(builder)[0].Points.Add(binaryPoint(50, 50));
	// With identity transformations the untied points of images 1 and 2 are 1 pixel apart, and
	// those of images 1 and 3 are offset3 apart.
	const double offsets[] = {0, 1, offset3};
	for (int id = 1; id <= 3; id++) {
		Access::Points(builder)[id].Points.Add(binaryPoint(100 + offsets[id - 1], 100));
		Access::Points(builder)[id].Points.Add(binaryPoint(50, 50));
		Access::CPairData tie;
		tie.Matches.Add({0, 1});
		Access::MatchedPairs(builder)[{0, id}] = tie;
	}
	if (thirdPairFailed) {
		// Replaces the tie set in the loop by an empty pair, so image 3 loses its mapping into the
		// reference while its pair with image 1 remains.
		Access::MatchedPairs(builder)[{0, 3}] = pairData(0);
	}
	Access::CPairData loose;
	loose.Matches.Add({0, 0});
	Access::MatchedPairs(builder)[{1, 2}] = loose;
	Access::MatchedPairs(builder)[{1, 3}] = loose;
	const LObj::CPtr<Image::ILogoPattern> pattern = Access::AccumulatedPattern(builder);
	// A missing pattern counts as 0 points, so the callers can compare one number in each case.
	return pattern == nullptr ? 0 : pattern->GetPatternPoints().Size();
}

// The cases differ in the distance between the loose points of images 1 and 3 or in the state of
// image 3. The reference's cluster gives one point in each case; a second point shows that the
// loose cluster was accepted.
TEST(LogoPatternBuilderCorrespondencesTest, UntiedPointsEnterOnlyCloseAndFromImagesMatchedWithTheReference)
{
	// The reference point's cluster, and the cluster of four loose points (two pairs of two).
	EXPECT_EQ(patternPointsWithLoosePoints(2, false), 2);
	// Image 3's point is 3 pixels from image 1's: still close.
	EXPECT_EQ(patternPointsWithLoosePoints(3, false), 2);
	// 3.5 pixels: pair (1, 3) adds nothing, and two loose points make no cluster.
	EXPECT_EQ(patternPointsWithLoosePoints(3.5, false), 1);
	// Image 3 failed its matching with the reference: its point (in its own frame) never enters.
	EXPECT_EQ(patternPointsWithLoosePoints(2, true), 1);
}

// The raster picture.

TEST(LogoPatternBuilderRasterTest, PixelValueIsATrimmedMean)
{
	// The expected values fit dropping a quarter of the sorted values, rounded down, at each end
	// and averaging the rest. Of 10, 20, 30, 200 the middle two give 25. Of eight values two go at
	// each end, and 50 to 53 average 51.5, which rounds up to 52. Up to three values nothing is
	// dropped, and an empty list gives 0.
	struct CCase
	{
		std::vector<int> Values;
		int Expected;
	} cases[] = {
	    {{}, 0},
	    {{7}, 7},
	    {{1, 2}, 2},
	    {{1, 2, 2}, 2},
	    {{1, 1, 2}, 1},
	    {{10, 20, 200, 30}, 25},
	    {{0, 100, 101, 102, 255}, 101},
	    {{0, 1, 50, 51, 52, 53, 254, 255}, 52},
	};
	for (const CCase& c : cases) {
		LObj::CArray<int> values;
		for (const int value : c.Values) {
			values.Add(value);
		}
		EXPECT_EQ(Access::Average(values), c.Expected) << testing::PrintToString(c.Values);
	}
}

TEST(LogoPatternBuilderRasterTest, TheReferenceAloneIsCopiedUnderTheRectangle)
{
	CLogoPatternBuilder builder;
	// The noise starts at 1, so a 0 in the picture can only mean a place that the reference does
	// not cover.
	const cv::Mat reference = TestImages::Noise(12, 6, 3, 1, 255);
	Access::PreparedImages(builder)[0] = detectionImage(1, reference);
	Access::PreparedImages(builder)[1] = detectionImage(2, TestImages::Noise(12, 6, 4));
	// The second image is marked by its training id 2, not by its number 1, and must add nothing
	// to the picture.
	Access::Skipped(builder).insert(2);
	Access::ReferenceImageId(builder) = 0;
	const LObj::CPtr<Image::IImage> picture = Access::Picture(builder, CFRect(0.4, 0, 10.6, 5), 1);
	const cv::Mat pixels = TestImages::MatOf(picture.Ptr());
	// The rectangle is 10.2 wide, which takes 11 columns, and a border of 1 on either side makes
	// 13; the height of 5 becomes 7 in the same way.
	ASSERT_EQ(pixels.cols, 13);
	ASSERT_EQ(pixels.rows, 7);
	for (int y = 0; y < pixels.rows; y++) {
		for (int x = 0; x < pixels.cols; x++) {
			// Picture column x shows the reference at x - 1 + 0.4, rounded to the nearest pixel:
			// column 0 falls on -1, outside, column 1 on 0 and column 12 on 11.
			const long u = std::lround(x - 1 + 0.4);
			const long v = y - 1;
			const int expected = u >= 0 && u < 12 && v >= 0 && v < 6
			                         ? reference.at<uint8_t>(static_cast<int>(v), static_cast<int>(u))
			                         : 0;
			EXPECT_EQ(pixels.at<uint8_t>(y, x), expected) << x << ", " << y;
		}
	}
}

TEST(LogoPatternBuilderRasterTest, PointsMoveIntoThePicture)
{
	CLogoPatternBuilder builder;
	Access::PreparedImages(builder)[0] = detectionImage(1, TestImages::Noise(100, 80, 3));
	Access::ReferenceImageId(builder) = 0;
	// Chooses the extractor, which the margin below is calculated from, so this must come first.
	Access::SetFeatures(builder, Image::LPT_BRISK);
	const LObj::CPtr<Image::ILogoPattern> pattern =
	    LObj::CheckedCast<Image::ILogoPattern>(LObj::DoCreateObject(L"Image.Analysis.LogoPattern"));
	LObj::CArray<Image::CDescribedPoint> points;
	points.Add(point(20, 30, 8));
	points.Add(point(50, 40, 4));
	for (Image::CDescribedPoint& p : points) {
		p.Descriptor = LObj::CPtr<const Image::IPointDescriptor>(nullptr);
	}
	pattern->SetPatternType(Image::LPT_BRISK);
	pattern->SetLogoId(L"moved");
	pattern->SetPatternPoints(points);
	// The first point, of size 8, is both the leftmost and the topmost, so its size decides the
	// left and top margins.
	const double margin = Access::Extractor(builder)->GetScaleNormalizationFactor() * 8 / 2 * 0.25;
	const CFRect rect = Access::SurroundingRect(builder, pattern.Ptr());
	EXPECT_DOUBLE_EQ(rect.left, 20 - margin);
	EXPECT_DOUBLE_EQ(rect.top, 30 - margin);
	const LObj::CPtr<Image::ILogoPattern> moved = Access::WithPicture(builder, pattern.Ptr());
	// A point moves by the rectangle's corner and then by the picture's border of 1: 20 - (20 -
	// margin) + 1.
	EXPECT_DOUBLE_EQ(moved->GetPatternPoints()[0].Point.x, margin + 1);
	EXPECT_DOUBLE_EQ(moved->GetPatternPoints()[0].Point.y, margin + 1);
	// The second point moves by the same shift as the first, so the distance of 30 between them is
	// kept.
	EXPECT_DOUBLE_EQ(moved->GetPatternPoints()[1].Point.x, 50 - 20 + margin + 1);
	EXPECT_EQ(moved->GetLogoId(), LObj::CUnicodeString(L"moved"));
	ASSERT_NE(moved->GetPatternImage(), nullptr);
}

} // namespace
