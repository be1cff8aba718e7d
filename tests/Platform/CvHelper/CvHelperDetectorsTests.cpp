/*
 * Holds the helper library's key point detectors against direct OpenCV calls on the same picture,
 * comparing points field by field in order and most descriptors byte by byte. A helper object is
 * made through its create and release function names, is given an image, and only then detects or
 * describes. AKAZE and KAZE describe points by index from their own detection, so they share one
 * templated check; BRISK, ORB and SIFT describe points handed to them, and may drop some. The last
 * two tests cover empty, uniform and very small images.
 */
#include "CvHelperLibrary.h"

#include <cvHelper/FeatureDetectors.h>

#include <opencv2/features2d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace CvHelperTesting;
using cvHelper::CCvKeyPoint;

namespace {

// All fields are compared exactly except a converted angle. With radians set, the helper's angle
// is held against OpenCV's degrees turned into radians, 90 becoming about 1.5708, and the rounding
// of that conversion calls for a comparison with a small tolerance.
void expectSameKeyPoint(const CCvKeyPoint& ours, const cv::KeyPoint& theirs, bool radians = false)
{
	EXPECT_EQ(ours.x, theirs.pt.x);
	EXPECT_EQ(ours.y, theirs.pt.y);
	EXPECT_EQ(ours.size, theirs.size);
	EXPECT_EQ(ours.response, theirs.response);
	EXPECT_EQ(ours.octave, theirs.octave);
	if (radians) {
		EXPECT_FLOAT_EQ(ours.angle, static_cast<float>(theirs.angle * std::numbers::pi / 180));
	} else {
		EXPECT_EQ(ours.angle, theirs.angle);
	}
}

// Copies the points out by index, so their order is kept and the list stays as it is when the
// helper detects again.
template <class Helper> std::vector<CCvKeyPoint> keyPointsOf(const Helper& helper)
{
	std::vector<CCvKeyPoint> points;
	for (int i = 0; i < helper.GetKeyPointCount(); i++) {
		points.push_back(helper.GetKeyPoint(i));
	}
	return points;
}

template <class Helper>
void expectSameDetection(const Helper& helper, const std::vector<cv::KeyPoint>& theirs)
{
	// Two empty lists would agree, so the picture must yield more than 20 points for the
	// comparison to mean something.
	ASSERT_GT(theirs.size(), 20u);
	const std::vector<CCvKeyPoint> ours = keyPointsOf(helper);
	ASSERT_EQ(ours.size(), theirs.size());
	for (size_t i = 0; i < ours.size(); i++) {
		expectSameKeyPoint(ours[i], theirs[i]);
	}
}

bool sameRow(const void* ours, const cv::Mat& theirs, int row)
{
	// The length is columns times element size: 61 bytes for 61 byte columns, 256 for 64 floats.
	// The caller's array must hold that many, and floats have to agree bit for bit.
	return std::memcmp(ours, theirs.ptr(row), theirs.cols * theirs.elemSize()) == 0;
}

// The AKAZE and KAZE paths: detect, then describe every other key point backwards (and one twice),
// so that each described point must report the index asked for.
template <class Helper, class Read>
void expectSameScaleSpaceDescription(Helper& helper, cv::Feature2D& direct, const cv::Mat& picture, Read read)
{
	std::vector<cv::KeyPoint> theirs;
	direct.detect(picture, theirs);
	// Detect takes no image, so the caller must have set one on the helper, and it must show the
	// same picture.
	helper.Detect();
	expectSameDetection(helper, theirs);

	std::vector<int> asked;
	// With 25 points this asks for 24, 22, and so on down to 0, and then for 24 again: 14 requests
	// in all. A helper that sorted or merged them would put some result in the wrong place.
	for (int i = static_cast<int>(theirs.size()) - 1; i >= 0; i -= 2) {
		asked.push_back(i);
	}
	asked.push_back(asked.front());
	std::vector<cv::KeyPoint> askedPoints;
	for (int i : asked) {
		askedPoints.push_back(theirs[i]);
	}
	cv::Mat descriptors;
	// OpenCV's compute may remove points it cannot describe from the list it is given, so the
	// expected count is taken from askedPoints afterwards. Matching id with asked[i] relies on
	// none being removed.
	direct.compute(picture, askedPoints, descriptors);
	helper.Describe(asked.data(), static_cast<int>(asked.size()));
	ASSERT_EQ(helper.GetDescribedCount(), static_cast<int>(askedPoints.size()));
	for (int i = 0; i < helper.GetDescribedCount(); i++) {
		// No index is -1, so an id that was not filled in would show.
		int id = -1;
		CCvKeyPoint keyPoint{};
		// The callback fetches described point i in the form its detector offers, fills id and
		// keyPoint, and tells whether the descriptor equals row i.
		EXPECT_TRUE(read(i, id, keyPoint, descriptors)) << i;
		EXPECT_EQ(id, asked[i]);
		// Described points carry their angle in radians, whereas the detected ones above matched
		// OpenCV's value unconverted.
		expectSameKeyPoint(keyPoint, askedPoints[i], true);
	}
	// An empty request clears the previous description, and the null pointer is accepted because
	// the count is 0.
	helper.Describe(nullptr, 0);
	EXPECT_EQ(helper.GetDescribedCount(), 0);
}

class CvHelperDetectorsTest : public testing::Test
{
protected:
	// Must stay above view, which is built from it: members are initialised in the order of their
	// declaration.
	cv::Mat picture = SyntheticPicture();
	CComplementedView view{picture};
	const cvHelper::CImageView empty{0, 0, nullptr};
};

} // namespace

TEST_F(CvHelperDetectorsTest, AkazeBinaryAndFloatEqualOpenCv)
{
	const auto akaze = Make<cvHelper::IAKAZEFeaturePointsDetector>(cvHelper::AkazeCreateFunctionName,
	                                                               cvHelper::AkazeReleaseFunctionName);
	// The second value picks the descriptor: 1 is compared with OpenCV's MLDB and 0 with its KAZE
	// type, while 2 is refused at the end of the test. The first is the detection threshold.
	akaze->SetImage(view.View(), {0.001, 1});
	// Size 0 asks OpenCV for the full-length descriptor, which with three channels has 486 bits
	// and so takes 61 bytes.
	auto mldb = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f);
	expectSameScaleSpaceDescription(*akaze, *mldb, picture,
	                                [&](int i, int& id, CCvKeyPoint& kp, const cv::Mat& d) {
		                                EXPECT_EQ(d.cols, 61);
		                                uint8_t bytes[61];
		                                akaze->GetDescribedBinaryPoint(i, id, kp, bytes);
		                                return sameRow(bytes, d, i);
	                                });
	float values[64];
	int id = 0;
	CCvKeyPoint keyPoint{};
	// The object was set up for binary descriptors and its last request was empty, so it has no
	// float descriptor to give for point 0.
	EXPECT_THROW(akaze->GetDescribedFloatPoint(0, id, keyPoint, values), std::exception);

	// Setting the image again changes both threshold and descriptor kind on the same object, so
	// nothing of the binary run may carry over.
	akaze->SetImage(view.View(), {0.002, 0});
	auto kazeType = cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_KAZE, 0, 3, 0.002f);
	expectSameScaleSpaceDescription(*akaze, *kazeType, picture,
	                                [&](int i, int& id, CCvKeyPoint& kp, const cv::Mat& d) {
		                                EXPECT_EQ(d.cols, 64);
		                                float floats[64];
		                                akaze->GetDescribedFloatPoint(i, id, kp, floats);
		                                // Equal bytes alone would also be found if both sides left
		                                // the vector unscaled, so its unit length is checked
		                                // separately.
		                                EXPECT_NEAR(cv::norm(cv::Mat(1, 64, CV_32F, floats)), 1, 1e-5);
		                                return sameRow(floats, d, i);
	                                });
	EXPECT_THROW(akaze->SetImage(view.View(), {0.001, 2}), std::invalid_argument);
}

TEST_F(CvHelperDetectorsTest, KazeEqualsOpenCv)
{
	const auto kaze = Make<cvHelper::IKAZEFeaturePointsDetector>(cvHelper::KazeCreateFunctionName,
	                                                             cvHelper::KazeReleaseFunctionName);
	kaze->SetImage(view.View(), {0.001});
	// The two flags are OpenCV's extended and upright: without the first a descriptor has 64
	// values instead of 128, and without the second the orientation is computed.
	auto direct = cv::KAZE::create(false, false, 0.001f);
	expectSameScaleSpaceDescription(*kaze, *direct, picture,
	                                [&](int i, int& id, CCvKeyPoint& kp, const cv::Mat& d) {
		                                float floats[64];
		                                kaze->GetDescribedPoint(i, id, kp, floats);
		                                EXPECT_NEAR(cv::norm(cv::Mat(1, 64, CV_32F, floats)), 1, 1e-5);
		                                return sameRow(floats, d, i);
	                                });
	// The count is the first index past the end, the smallest one that has to be refused.
	const int outside[] = {kaze->GetKeyPointCount()};
	EXPECT_THROW(kaze->Describe(outside, 1), std::out_of_range);
	EXPECT_THROW(kaze->GetKeyPoint(-1), std::out_of_range);
}

TEST_F(CvHelperDetectorsTest, BriskDescribablePointsAreThoseDescriptionKeeps)
{
	const auto brisk = Make<cvHelper::IBRISKFeaturePointsDetector>(cvHelper::BriskCreateFunctionName,
	                                                               cvHelper::BriskReleaseFunctionName);
	brisk->SetImage(view.View());
	brisk->Detect(30, 4);
	auto direct = cv::BRISK::create(30, 4);
	std::vector<cv::KeyPoint> theirs;
	direct->detect(picture, theirs);
	expectSameDetection(*brisk, theirs);

	// A copy is handed over because compute removes the points it cannot describe, and theirs
	// should stay as detected.
	std::vector<cv::KeyPoint> kept = theirs;
	cv::Mat descriptors;
	direct->compute(picture, kept, descriptors);
	ASSERT_LE(brisk->GetDescribableKeyPointCount(), brisk->GetKeyPointCount());
	ASSERT_EQ(brisk->GetDescribableKeyPointCount(), static_cast<int>(kept.size()));
	for (int i = 0; i < brisk->GetDescribableKeyPointCount(); i++) {
		expectSameKeyPoint(brisk->GetDescribableKeyPoint(i), kept[i]);
	}

	// Points near the border are not describable: filter keeps exactly the describable ones.
	std::vector<CCvKeyPoint> given = keyPointsOf(*brisk);
	// Two points of size 12 lie 2 and 3 pixels from an edge, too near for BRISK's sampling
	// pattern. They are added at the end, so the expected result remains exactly kept.
	given.push_back({2, 2, 12, -1, 1, 0});
	given.push_back({picture.cols - 3.f, 100, 12, -1, 1, 0});
	// Filter writes into the caller's array and returns how many it kept, so the array has room
	// for the case that nothing is dropped.
	std::vector<CCvKeyPoint> filtered(given.size());
	const int count = brisk->Filter(given.data(), static_cast<int>(given.size()), filtered.data());
	ASSERT_EQ(count, static_cast<int>(kept.size()));
	for (int i = 0; i < count; i++) {
		expectSameKeyPoint(filtered[i], kept[i]);
	}

	// Describe gets the unfiltered list and must drop the same points as Filter did, keeping the
	// others in order.
	brisk->Describe(given.data(), static_cast<int>(given.size()));
	ASSERT_EQ(brisk->GetDescribedCount(), static_cast<int>(kept.size()));
	for (int i = 0; i < brisk->GetDescribedCount(); i++) {
		CCvKeyPoint keyPoint{};
		uint8_t bytes[64];
		brisk->GetDescribedPoint(i, keyPoint, bytes);
		expectSameKeyPoint(keyPoint, kept[i]);
		EXPECT_TRUE(sameRow(bytes, descriptors, i)) << i;
	}
}

TEST_F(CvHelperDetectorsTest, OrbEqualsOpenCv)
{
	const auto orb = Make<cvHelper::IORBFeaturePointsExtractor>(cvHelper::OrbCreateFunctionName,
	                                                            cvHelper::OrbReleaseFunctionName);
	orb->SetImage(view.View());
	const cvHelper::COrbDetectionParams detection{700, 1.3, 6, 25, 1};
	// The record supplies OpenCV's feature count, scale factor, number of levels and edge
	// threshold, and its final 1 selects FAST_SCORE. First level 0 and WTA_K 2 are not in the
	// record and are written out in the direct call.
	orb->Detect(&detection);
	std::vector<cv::KeyPoint> theirs;
	cv::ORB::create(700, 1.3f, 6, 25, 0, 2, cv::ORB::FAST_SCORE)->detect(picture, theirs);
	expectSameDetection(*orb, theirs);
	// Any count beyond pixels x levels finds every point: the largest count takes no memory for
	// itself and finds what a count of ten times the pixels does.
	const cvHelper::COrbDetectionParams everything{2147483647, 1.3, 6, 25, 1};
	orb->Detect(&everything);
	cv::ORB::create(static_cast<int>(picture.total()) * 10, 1.3f, 6, 25, 0, 2, cv::ORB::FAST_SCORE)
	    ->detect(picture, theirs);
	// More points than the 700 allowed in the first detection show that the larger count really
	// lifted the limit.
	ASSERT_GT(theirs.size(), 700u);
	expectSameDetection(*orb, theirs);

	// A fresh object describes with its own defaults and the description record.
	const auto describing = Make<cvHelper::IORBFeaturePointsExtractor>(cvHelper::OrbCreateFunctionName,
	                                                                   cvHelper::OrbReleaseFunctionName);
	describing->SetImage(view.View());
	std::vector<CCvKeyPoint> given = keyPointsOf(*orb);
	// This corner point lies too close to the border to be described, so both sides have to drop
	// it.
	given.push_back({1, 1, 31, -1, 1, 0});
	const cvHelper::COrbDescriptionParams description{3, 25};
	describing->Describe(&description, given.data(), static_cast<int>(given.size()));
	auto direct = cv::ORB::create();
	// The description record holds the same two values, 3 for WTA_K and 25 for the patch size; the
	// other parameters stay at the defaults of create, not at those used for detection.
	direct->setWTA_K(3);
	direct->setPatchSize(25);
	std::vector<cv::KeyPoint> kept = theirs;
	kept.push_back(cv::KeyPoint(1, 1, 31, -1, 1, 0));
	cv::Mat descriptors;
	direct->compute(picture, kept, descriptors);
	// At least one point must have been dropped, or the comparison would not show that the helper
	// drops the same ones.
	ASSERT_LT(kept.size(), given.size());
	ASSERT_EQ(describing->GetDescribedCount(), static_cast<int>(kept.size()));
	for (int i = 0; i < describing->GetDescribedCount(); i++) {
		CCvKeyPoint keyPoint{};
		uint8_t bytes[32];
		describing->GetDescribedPoint(i, keyPoint, bytes);
		expectSameKeyPoint(keyPoint, kept[i]);
		EXPECT_TRUE(sameRow(bytes, descriptors, i)) << i;
	}
	EXPECT_THROW(orb->Detect(nullptr), std::invalid_argument);
}

TEST_F(CvHelperDetectorsTest, SiftEqualsOpenCvScaledToUnitLength)
{
	const auto sift = Make<cvHelper::ISIFTFeaturePointsExtractor>(cvHelper::SiftCreateFunctionName,
	                                                              cvHelper::SiftReleaseFunctionName);
	sift->SetImage(view.View());
	const cvHelper::CSiftDetectionParams detection{2000, 3, 0.04, 10, 1.6};
	// The record's fields follow the order of the arguments of SIFT::create: feature count, layers
	// per octave, contrast threshold, edge threshold and sigma.
	sift->Detect(&detection);
	auto direct = cv::SIFT::create(2000, 3, 0.04, 10, 1.6);
	std::vector<cv::KeyPoint> theirs;
	direct->detect(picture, theirs);
	expectSameDetection(*sift, theirs);

	const auto describing = Make<cvHelper::ISIFTFeaturePointsExtractor>(cvHelper::SiftCreateFunctionName,
	                                                                    cvHelper::SiftReleaseFunctionName);
	describing->SetImage(view.View());
	const std::vector<CCvKeyPoint> given = keyPointsOf(*sift);
	describing->Describe(given.data(), static_cast<int>(given.size()));
	cv::Mat descriptors;
	// Compute may shorten theirs, so the loop below must use the list as it stands after this
	// call; the points for the helper were copied out before it.
	cv::SIFT::create()->compute(picture, theirs, descriptors);
	ASSERT_LE(describing->GetDescribedCount(), static_cast<int>(given.size()));
	ASSERT_EQ(describing->GetDescribedCount(), descriptors.rows);
	for (int i = 0; i < descriptors.rows; i++) {
		CCvKeyPoint keyPoint{};
		float values[128];
		describing->GetDescribedPoint(i, keyPoint, values);
		expectSameKeyPoint(keyPoint, theirs[i]);
		// OpenCV's SIFT values are not of unit length, so each row is divided by its norm first: a
		// row starting 3, 4 and otherwise zero would become 0.6, 0.8. Because of that division the
		// values are compared within 1e-6 and not by bytes.
		const cv::Mat unit = descriptors.row(i) / cv::norm(descriptors.row(i));
		for (int j = 0; j < 128; j++) {
			// ASSERT stops at the first value that differs, where EXPECT could report up to 128
			// for a single point.
			ASSERT_NEAR(values[j], unit.at<float>(j), 1e-6) << i;
		}
	}
}

TEST_F(CvHelperDetectorsTest, EmptyAndUniformImagesGiveNothing)
{
	const cv::Mat uniform(120, 160, CV_8U, cv::Scalar(128));
	const CComplementedView flat(uniform);
	const auto sift = Make<cvHelper::ISIFTFeaturePointsExtractor>(cvHelper::SiftCreateFunctionName,
	                                                              cvHelper::SiftReleaseFunctionName);
	const auto brisk = Make<cvHelper::IBRISKFeaturePointsDetector>(cvHelper::BriskCreateFunctionName,
	                                                               cvHelper::BriskReleaseFunctionName);
	const auto akaze = Make<cvHelper::IAKAZEFeaturePointsDetector>(cvHelper::AkazeCreateFunctionName,
	                                                               cvHelper::AkazeReleaseFunctionName);
	const cvHelper::CSiftDetectionParams detection{2000, 3, 0.04, 10, 1.6};
	const CCvKeyPoint somewhere{60, 60, 10, -1, 1, 0};
	// The same three objects go through both images. The empty view comes last, so it is the image
	// sift still holds after the loop.
	for (const cvHelper::CImageView* image : {flat.View(), &empty}) {
		sift->SetImage(image);
		sift->Detect(&detection);
		EXPECT_EQ(sift->GetKeyPointCount(), 0);
		brisk->SetImage(image);
		brisk->Detect(30, 4);
		EXPECT_EQ(brisk->GetKeyPointCount(), 0);
		akaze->SetImage(image, {0.001, 1});
		akaze->Detect();
		EXPECT_EQ(akaze->GetKeyPointCount(), 0);
	}
	// The point would lie well inside a 160 x 120 picture, but the current image has no pixels, so
	// it is dropped without an error.
	sift->Describe(&somewhere, 1);
	EXPECT_EQ(sift->GetDescribedCount(), 0);
	EXPECT_THROW(sift->GetKeyPoint(0), std::out_of_range);
}

TEST_F(CvHelperDetectorsTest, ImagesTooSmallForThePyramidTakeTheLevelsTheyHold)
{
	const auto brisk = Make<cvHelper::IBRISKFeaturePointsDetector>(cvHelper::BriskCreateFunctionName,
	                                                               cvHelper::BriskReleaseFunctionName);
	const auto orb = Make<cvHelper::IORBFeaturePointsExtractor>(cvHelper::OrbCreateFunctionName,
	                                                            cvHelper::OrbReleaseFunctionName);
	const auto akaze = Make<cvHelper::IAKAZEFeaturePointsDetector>(cvHelper::AkazeCreateFunctionName,
	                                                               cvHelper::AkazeReleaseFunctionName);
	// The fixed seed gives the same noise in each run. All images draw from this one generator, so
	// adding or reordering calls changes the later ones.
	cv::RNG random(5);
	const auto noise = [&](int width, int height) {
		cv::Mat image(height, width, CV_8U);
		// The upper bound of a uniform fill is exclusive, so the levels run from 0 to 255.
		random.fill(image, cv::RNG::UNIFORM, 0, 256);
		return image;
	};
	// OpenCV's own scale spaces fail on these; no point fits on them.
	const cvHelper::COrbDetectionParams twentyLevels{500, 1.2, 20, 31, 1};
	// Besides small squares there are long thin images in both directions: 300 x 10 has many
	// pixels, yet its short side alone rules out a full pyramid.
	for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 60), cv::Size(60, 1), cv::Size(3, 3),
	                            cv::Size(11, 11), cv::Size(300, 10), cv::Size(10, 300)}) {
		SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
		const cv::Mat image = noise(size.width, size.height);
		const CComplementedView small(image);
		brisk->SetImage(small.View());
		brisk->Detect(30, 4);
		EXPECT_EQ(brisk->GetKeyPointCount(), 0);
		orb->SetImage(small.View());
		// With a factor of 1.2 the twentieth level is about 1.2^19, or 32, times smaller: 300
		// pixels shrink to about 9, and 10 pixels to less than one.
		orb->Detect(&twentyLevels);
		EXPECT_EQ(orb->GetKeyPointCount(), 0);
		akaze->SetImage(small.View(), {0.001, 1});
		akaze->Detect();
		EXPECT_EQ(akaze->GetKeyPointCount(), 0);
	}
	// BRISK takes the octaves an image holds: 24 pixels hold five, 23 four, as OpenCV finds them.
	for (const auto& [side, held] :
	     {std::pair{24, 5}, std::pair{23, 4}, std::pair{48, 6}, std::pair{47, 5}}) {
		// The sides stand in pairs around a limit. Doubling 24 to 48 adds one octave, from 5 to 6,
		// and a single pixel less takes one away, from 5 to 4 at 23 and from 6 to 5 at 47.
		SCOPED_TRACE(side);
		// The width of 400 is far larger than any of the sides, so the side alone decides how many
		// octaves fit.
		const cv::Mat image = noise(400, side);
		const CComplementedView narrow(image);
		brisk->SetImage(narrow.View());
		// Six octaves are requested each time, while OpenCV below is told the number held. Equal
		// points therefore show that the helper lowers the number itself; at 48 there is nothing
		// to lower.
		brisk->Detect(10, 6);
		std::vector<cv::KeyPoint> theirs;
		cv::BRISK::create(10, held)->detect(image, theirs);
		ASSERT_EQ(brisk->GetKeyPointCount(), static_cast<int>(theirs.size()));
		for (size_t i = 0; i < theirs.size(); i++) {
			expectSameKeyPoint(brisk->GetKeyPoint(static_cast<int>(i)), theirs[i]);
		}
	}
}
