/*
 * Checks the FAST corner routines and the detector built on them. The low-level functions are
 * compared with slow, literal versions of the segment test, its score and the neighbour
 * suppression, and then with OpenCV's FAST. Those verified routines in turn supply the expected
 * corners for the detector, which shrinks large images, tries its thresholds in turn until enough
 * corners are found, and scales the corners back. The remaining tests cover refused calls and the
 * byte layout of stored parameters. The C routines hand over heap arrays, which the caller must
 * free.
 */
#include "FeatureTestImages.h"

#include <FASTFeaturesDetector.h>
#include <Fast9.h>
#include <InternalErrors.h>

#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/features2d.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using namespace Image;
using FeatureTests::Create;
using FeatureTests::EngineImage;
using TestSupport::ExpectInternalError;

namespace {

// The 16 pixels at radius 3, listed so that successive entries are neighbours on the circle; the
// search for a run of nine relies on that. The first entry and the direction do not affect the
// result.
constexpr int CircleX[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int CircleY[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// The segment test as written: some start of a run of nine, all brighter or all darker.
bool naiveCorner(const cv::Mat& image, int x, int y, int t)
{
	// Held as int, so p + t and p - t can leave the range 0 to 255 without wrapping. The pixel
	// must be at least 3 away from every edge.
	const int p = image.at<uchar>(y, x);
	for (int sign : {1, -1}) {
		for (int start = 0; start < 16; start++) {
			bool run = true;
			for (int k = 0; k < 9 && run; k++) {
				// Wraps around, so a run may cross from entry 15 to entry 0.
				const int i = (start + k) % 16;
				const int v = image.at<uchar>(y + CircleY[i], x + CircleX[i]);
				// Both comparisons are strict: a pixel exactly t away from the centre breaks the
				// run.
				run = sign > 0 ? v > p + t : v < p - t;
			}
			if (run) {
				return true;
			}
		}
	}
	return false;
}

// The score is the highest threshold at which the pixel is still a corner. The loop ends at 254
// because at 255 no 8-bit pixel can differ by more than the threshold.
int naiveScore(const cv::Mat& image, int x, int y, int t)
{
	int score = t;
	for (int s = t; s <= 254; s++) {
		if (naiveCorner(image, x, y, s)) {
			score = s;
		}
	}
	return score;
}

// Runs a routine that returns a heap array and its count, and takes the corners over.
struct CCorners
{
	std::vector<xy> Points;
	// The array is copied and released here, which requires the routine to allocate it with
	// malloc. A null array with a count of 0 passes through as an empty list.
	explicit CCorners(const std::function<xy*(int*)>& routine)
	{
		int count = 0;
		xy* corners = routine(&count);
		Points.assign(corners, corners + count);
		std::free(corners);
	}
};

// For comparisons in which order does not matter. Duplicates vanish too, so order and uniqueness
// need a check of their own.
std::set<std::pair<int, int>> asSet(const std::vector<xy>& corners)
{
	std::set<std::pair<int, int>> set;
	for (const xy& c : corners) {
		set.insert({c.x, c.y});
	}
	return set;
}

CCorners detectNonmax(const cv::Mat& image, int threshold)
{
	return CCorners([&](int* count) {
		// Passes the row step separately from the width, since rows of a matrix may be padded.
		return fast9_detect_nonmax(image.data, image.cols, image.rows, static_cast<int>(image.step),
		                           threshold, count);
	});
}

cv::Mat noise(int width, int height, int seed, double blur)
{
	cv::Mat image(height, width, CV_8U);
	// The upper bound is exclusive, so values run from 0 to 255.
	cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
	if (blur > 0) {
		cv::GaussianBlur(image, image, cv::Size(0, 0), blur);
	}
	return image;
}

} // namespace

TEST(Fast9Tests, SegmentTestAndScoreEqualTheRule)
{
	// Every pattern of brighter, equal-to-the-limit and darker pixels that the circle can show.
	cv::Mat patch(7, 7, CV_8U, cv::Scalar(100));
	int offsets[16];
	// The offsets are address differences for one row step and have to be rebuilt whenever an
	// image with another step is used, as happens further down.
	MakeFastCircleOffsets(static_cast<int>(patch.step), offsets);
	const unsigned char* centre = patch.ptr(3) + 3;
	for (int mask = 0; mask < (1 << 16); mask += 1) {
		for (int i = 0; i < 16; i++) {
			// Bits set: 121 (brighter than 100 + 20); clear: 120 (at the limit) or 79 (darker) by mask.
			const bool bright = (mask >> i) & 1;
			// The multiplication mixes the bits of the mask, so the dark pixels form a different
			// pattern from the bright ones. Bright takes precedence where both bits are set.
			const bool dark = ((mask * 40503u) >> (i + 8)) & 1;
			patch.at<uchar>(3 + CircleY[i], 3 + CircleX[i]) = bright ? 121 : dark ? 79 : 120;
		}
		ASSERT_EQ(IsFast9Corner(centre, offsets, 20), naiveCorner(patch, 3, 3, 20)) << mask;
	}
	const cv::Mat image = noise(64, 48, 1, 1.0);
	MakeFastCircleOffsets(static_cast<int>(image.step), offsets);
	for (int y = 3; y < image.rows - 3; y++) {
		for (int x = 3; x < image.cols - 3; x++) {
			const unsigned char* pixel = image.ptr(y) + x;
			for (const int t : {0, 5, 17}) {
				ASSERT_EQ(IsFast9Corner(pixel, offsets, t), naiveCorner(image, x, y, t)) << x << " " << y;
				// The scores are compared at corners alone; for any other pixel the slow version
				// would just return t.
				if (naiveCorner(image, x, y, t)) {
					ASSERT_EQ(fast9_corner_score(pixel, offsets, t), naiveScore(image, x, y, t));
				}
			}
		}
	}
	// A dark pixel inside full white: every threshold up to 254 passes.
	cv::Mat dot(7, 7, CV_8U, cv::Scalar(255));
	dot.at<uchar>(3, 3) = 0;
	MakeFastCircleOffsets(7, offsets);
	EXPECT_EQ(fast9_corner_score(dot.ptr(3) + 3, offsets, 10), 254);
	// The ring is 255 and the centre 0, and 255 > 0 + 255 is false.
	EXPECT_FALSE(IsFast9Corner(dot.ptr(3) + 3, offsets, 255));
}

TEST(Fast9Tests, DetectionCoversTheInnerPixelsInRasterOrder)
{
	const cv::Mat image = noise(101, 40, 2, 0.8); // rows longer than one vector block plus a tail
	const CCorners all(
	    [&](int* count) { return fast9_detect(image.data, image.cols, image.rows, image.cols, 12, count); });
	std::vector<xy> expected;
	for (int y = 3; y < image.rows - 3; y++) {
		for (int x = 3; x < image.cols - 3; x++) {
			if (naiveCorner(image, x, y, 12)) {
				// Rows outside, columns inside: this is the order in which the routine must return
				// its corners, so the lists are compared entry by entry and not as sets.
				expected.push_back({x, y});
			}
		}
	}
	ASSERT_GT(expected.size(), 100u);
	ASSERT_EQ(all.Points.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		ASSERT_EQ(all.Points[i].x, expected[i].x);
		ASSERT_EQ(all.Points[i].y, expected[i].y);
	}
	// Scores of the whole list, 32 at a time, against the single-pixel bisection.
	int* scores =
	    fast9_score(image.data, image.cols, all.Points.data(), static_cast<int>(all.Points.size()), 12);
	int offsets[16];
	MakeFastCircleOffsets(image.cols, offsets);
	for (size_t i = 0; i < all.Points.size(); i++) {
		const xy& c = all.Points[i];
		ASSERT_EQ(scores[i], fast9_corner_score(image.ptr(c.y) + c.x, offsets, 12)) << i;
	}
	std::free(scores);
	// With 6 pixels in one direction no centre has 3 pixels on both sides. Threshold 0 is the most
	// permissive, so the size alone accounts for the empty result.
	for (const auto& [width, height] : {std::pair{6, 40}, std::pair{40, 6}}) {
		const cv::Mat small = noise(width, height, 3, 0);
		const CCorners none(
		    [&](int* count) { return fast9_detect(small.data, width, height, width, 0, count); });
		EXPECT_TRUE(none.Points.empty());
	}
	EXPECT_EQ(detectNonmax(noise(40, 40, 4, 0), 255).Points.size(), 0u);
}

TEST(Fast9Tests, SuppressionDropsCornersWithAnEqualOrBetterNeighbour)
{
	// Equal neighbours (1,1)-(2,1) both go; (5,1) has none; (8,2) loses to (9,3) diagonally, and
	// (9,3) to nothing; (3,5) stays above a weaker (3,6), which goes.
	const std::vector<xy> corners = {{1, 1}, {2, 1}, {5, 1}, {8, 2}, {9, 3}, {3, 5}, {3, 6}};
	const std::vector<int> scores = {7, 7, 1, 5, 6, 9, 8};
	const CCorners kept(
	    [&](int* survivors) { return nonmax_suppression(corners.data(), scores.data(), 7, survivors); });
	int survivors = 1;
	EXPECT_EQ(asSet(kept.Points), (std::set<std::pair<int, int>>{{5, 1}, {9, 3}, {3, 5}}));
	// Without corners there is no array to free, and the count, preset to 1, must be overwritten
	// with 0.
	EXPECT_EQ(nonmax_suppression(corners.data(), scores.data(), 0, &survivors), nullptr);
	EXPECT_EQ(survivors, 0);

	// Against all pairs on dense random corner sets.
	cv::RNG random(8);
	for (int round = 0; round < 20; round++) {
		std::vector<xy> dense;
		std::vector<int> denseScores;
		for (int y = 0; y < 12; y++) {
			for (int x = 0; x < 12; x++) {
				// Fills about two thirds of the positions. Just six different scores make ties
				// between neighbours frequent.
				if (random.uniform(0, 3) > 0) {
					dense.push_back({x, y});
					denseScores.push_back(random.uniform(0, 6));
				}
			}
		}
		std::set<std::pair<int, int>> expected;
		for (size_t i = 0; i < dense.size(); i++) {
			bool suppressed = false;
			for (size_t j = 0; j < dense.size(); j++) {
				// Any of the eight neighbours suppresses a corner, even one that is itself
				// suppressed: of 5, 6, 7 in a row the 5 goes because of the 6, although the 6
				// falls to the 7.
				suppressed |= j != i && std::abs(dense[j].x - dense[i].x) <= 1 &&
				              std::abs(dense[j].y - dense[i].y) <= 1 && denseScores[j] >= denseScores[i];
			}
			if (!suppressed) {
				expected.insert({dense[i].x, dense[i].y});
			}
		}
		const CCorners survived([&](int* count) {
			return nonmax_suppression(dense.data(), denseScores.data(), static_cast<int>(dense.size()),
			                          count);
		});
		ASSERT_EQ(asSet(survived.Points), expected) << round;
	}
}

TEST(Fast9Tests, SameCornersAsOpenCv)
{
	// Straight edges, a curve, sharp angles and thin strokes in one picture.
	cv::Mat shapes(240, 320, CV_8U, cv::Scalar(200));
	cv::rectangle(shapes, cv::Rect(40, 30, 60, 50), cv::Scalar(30), cv::FILLED);
	cv::circle(shapes, {200, 120}, 40, cv::Scalar(90), cv::FILLED);
	cv::fillConvexPoly(shapes, std::vector<cv::Point>{{120, 200}, {180, 150}, {260, 230}}, cv::Scalar(10));
	cv::putText(shapes, "FAST 9", {20, 160}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0), 2);
	const std::pair<const char*, cv::Mat> images[] = {{"shapes", shapes},
	                                                  {"photo-like", FeatureTests::PhotoLike(640, 480, 7)},
	                                                  {"noise", noise(200, 150, 5, 0.7)}};
	for (const auto& [name, image] : images) {
		for (const int threshold : {5, 20, 50}) {
			SCOPED_TRACE(std::string(name) + " " + std::to_string(threshold));
			std::vector<cv::KeyPoint> theirs;
			cv::FAST(image, theirs, threshold, true, cv::FastFeatureDetector::TYPE_9_16);
			std::set<std::pair<int, int>> expected;
			for (const cv::KeyPoint& k : theirs) {
				expected.insert({static_cast<int>(k.pt.x), static_cast<int>(k.pt.y)});
			}
			const CCorners ours = detectNonmax(image, threshold);
			EXPECT_GT(ours.Points.size(), 10u);
			EXPECT_EQ(asSet(ours.Points), expected);
			for (size_t i = 1; i < ours.Points.size(); i++) {
				const xy& a = ours.Points[i - 1];
				const xy& b = ours.Points[i];
				// Strictly increasing positions rule out duplicates, which the comparison of sets
				// above would hide.
				ASSERT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
			}
		}
	}
}

TEST(FastDetectorTests, PassesScalingAndPoints)
{
	const auto detector = Create<IFeaturesExtractor>(L"Image.Analysis.FASTFeaturesDetector");
	const auto params = Create<IFASTDetectorParams>(L"Image.Analysis.FASTDetectorParams");
	const cv::Mat photo = FeatureTests::PhotoLike(640, 400, 3);
	LObj::CArray<CFeaturePoint> points;
	const auto pass = [&](const cv::Mat& image, int threshold) {
		return detectNonmax(image, threshold).Points;
	};
	// Reads params and fills points from the enclosing test, so parameters are changed between
	// calls and points holds the latest result.
	const auto detect = [&](const cv::Mat& image) {
		detector->SetImage(EngineImage(image).Ptr(), nullptr);
		detector->DetectFeaturePoints(params.Ptr(), points);
	};
	const auto expectPoints = [&](const std::vector<xy>& corners, double scale) {
		ASSERT_EQ(points.Size(), static_cast<int>(corners.size()));
		for (int i = 0; i < points.Size(); i++) {
			// The scale is the inverse of the reduction, and coordinates are rounded down after
			// scaling. The score stays 0 although suppression works with scores inside.
			EXPECT_EQ(points[i].Point,
			          CFPoint(std::floor(corners[i].x * scale), std::floor(corners[i].y * scale)));
			EXPECT_EQ(points[i].Size, 31 * scale);
			EXPECT_EQ(points[i].Angle, -1);
			EXPECT_EQ(points[i].Score, 0);
			EXPECT_EQ(points[i].Octave, 0);
			EXPECT_EQ(points[i].Id, 0);
		}
	};

	// Larger side exactly 640: no reduction. Between the pass at 50 and the one at 25 lies the count.
	const size_t at50 = pass(photo, 50).size();
	const size_t at25 = pass(photo, 25).size();
	// One more than the first pass finds makes that pass fall short, and this check guarantees
	// that the pass at 25 then suffices. The expected points are those of the last pass alone, not
	// of both together.
	ASSERT_LT(at50, at25);
	params->SetFeaturePointCount(static_cast<int>(at50 + 1));
	detect(photo);
	expectPoints(pass(photo, 25), 1);
	// A pass with exactly the wanted count is enough.
	params->SetFeaturePointCount(static_cast<int>(at50));
	detect(photo);
	expectPoints(pass(photo, 50), 1);

	// Ascending thresholds stop at the first pass that has enough.
	params->SetFASTThresholds({5, 50});
	params->SetFeaturePointCount(1);
	detect(photo);
	expectPoints(pass(photo, 5), 1);
	params->SetFASTThresholds({});
	// With no thresholds there is no pass, and the points of the previous call must still be
	// cleared.
	detect(photo);
	EXPECT_TRUE(points.IsEmpty());

	// Twice the limit: the test runs on the stretched copy, the points come back scaled.
	params->SetFASTThresholds({20});
	params->SetMaxImageSize(320);
	detect(photo);
	// 320 / 640 gives the factor 0.5. The reduced image is made here in the same way, so that the
	// corners can be compared exactly.
	const LObj::CPtr<IImage> reduced = StretchImage(EngineImage(photo).Ptr(), 0.5, SM_Default, nullptr);
	std::vector<unsigned char> buffer;
	CFASTFeaturesDetector::copyGrayImageToBuffer(reduced.Ptr(), buffer);
	// The matrix refers to the buffer without copying it, so the buffer must outlive it.
	const cv::Mat half(reduced->GetImageInfo()->GetHeight(), reduced->GetImageInfo()->GetWidth(), CV_8U,
	                   buffer.data());
	ASSERT_EQ(half.cols, 320);
	expectPoints(pass(half, 20), 2);
	// 10 / 0.5 = 20 and 7 / 0.5 = 14; the size grows from 31 to 62 in the same way.
	const CFeaturePoint corner = FastCornerToFeaturePoint(10, 7, 0.5);
	EXPECT_EQ(corner.Point, CFPoint(20, 14));
	EXPECT_EQ(corner.Size, 62);
	EXPECT_EQ(FastCornerToFeaturePoint(5, 3, 0.3).Point, CFPoint(16, 10)); // 16.67, 10.0 floored

	// Too narrow after reduction, and colour images converted first.
	params->SetMaxImageSize(640);
	params->SetFASTThresholds({50, 25, 10, 5, 0});
	// Six columns hold no complete circle, so all five thresholds, 0 included, come back empty.
	detect(photo.colRange(0, 6).clone());
	EXPECT_TRUE(points.IsEmpty());
	const auto services = Create<IImageServices>(L"Image.ImageServices");
	detector->SetImage(services->CreateColorImage(64, 48, 300, 4).Ptr(), nullptr);
	EXPECT_NO_THROW(detector->DetectFeaturePoints(params.Ptr(), points));
	EXPECT_EQ(detector->GetScaleNormalizationFactor(), 1.0);
}

TEST(FastDetectorTests, RefusedCallsAndParameters)
{
	const auto detector = Create<IFeaturesExtractor>(L"Image.Analysis.FASTFeaturesDetector");
	const auto params = Create<IFASTDetectorParams>(L"Image.Analysis.FASTDetectorParams");
	LObj::CArray<CFeaturePoint> points;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	ExpectInternalError([&] { detector->DetectFeaturePoints(params.Ptr(), points); }, "image != nullptr");
	// With an image in place, the next refusal can come from the parameters alone.
	detector->SetImage(EngineImage(noise(30, 30, 1, 0)).Ptr(), nullptr);
	const auto sift = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	ExpectInternalError([&] { detector->DetectFeaturePoints(sift.Ptr(), points); }, "fast != nullptr");
	// The detector finds points but describes none, so all questions about descriptors throw.
	EXPECT_THROW(detector->IsBinaryDescriptor(), LObj::CInternalError);
	EXPECT_THROW(detector->GetDescriptorSize(), LObj::CInternalError);
	EXPECT_THROW(detector->ComputeDescriptors(nullptr, points, descriptors), LObj::CInternalError);

	EXPECT_EQ(params->GetMaxImageSize(), 640);
	EXPECT_EQ(params->GetFeaturePointCount(), 2000);
	LObj::CArray<int> thresholds;
	params->GetFASTThresholds(thresholds);
	EXPECT_EQ(thresholds, (LObj::CArray<int>{50, 25, 10, 5}));
	ExpectInternalError([&] { params->SetMaxImageSize(0); }, "size >= 1");
	ExpectInternalError([&] { params->SetFeaturePointCount(0); }, "count >= 1");
	// 255 is the largest threshold accepted, and every element of the list is checked, not just
	// the first.
	ExpectInternalError([&] { params->SetFASTThresholds({10, 256}); }, "threshold <= 255");
	ExpectInternalError([&] { params->SetFASTThresholds({-1}); }, "threshold >= 0");
	params->GetFASTThresholds(thresholds);
	EXPECT_EQ(thresholds, (LObj::CArray<int>{-1})); // stored before the check
}

TEST(FastDetectorTests, Archive)
{
	const auto params = Create<IFASTDetectorParams>(L"Image.Analysis.FASTDetectorParams");
	params->SetMaxImageSize(800);
	params->SetFeaturePointCount(300);
	params->SetFASTThresholds({40, 12});
	LObj::CMemoryFile file(L"fast.arc");
	{
		// The archive is closed and destroyed before the buffer is read.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		params->Serialize(archive);
		archive.Close();
	}
	const LObj::CArray<unsigned char> bytes = file.GetBuffer();
	// Version, 800, 300, count 2, 40, 12.
	const std::vector<unsigned char> expected = {1, 0x20, 3,  0, 0, 0x2C, 1,  0, 0, 2, 0,
	                                             0, 0,    40, 0, 0, 0,    12, 0, 0, 0};
	EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), expected);

	const auto load = [](LObj::IObject& object, std::vector<unsigned char> data) {
		LObj::CMemoryFile in(data.data(), static_cast<int>(data.size()), L"fast.arc");
		LObj::CArchive archive(&in, LObj::CArchive::load);
		object.Serialize(archive);
	};
	const auto read = Create<IFASTDetectorParams>(L"Image.Analysis.FASTDetectorParams");
	std::vector<unsigned char> version0 = expected;
	// Version 0 has the same layout, so changing the first byte is enough.
	version0[0] = 0;
	load(*read, version0);
	EXPECT_EQ(read->GetMaxImageSize(), 800);
	LObj::CArray<int> thresholds;
	read->GetFASTThresholds(thresholds);
	EXPECT_EQ(thresholds, (LObj::CArray<int>{40, 12}));

	const auto expectRefused = [&](std::vector<unsigned char> data, const LObj::CError& error) {
		const auto untouched = Create<IFASTDetectorParams>(L"Image.Analysis.FASTDetectorParams");
		try {
			load(*untouched, std::move(data));
			ADD_FAILURE() << "read";
		} catch (const LObj::CCheckError& raised) {
			EXPECT_TRUE(raised.Is(error));
			EXPECT_EQ(raised.Param(0), L"fast.arc");
		}
		// The stream says 800, and the object must keep its default of 640. With a bad threshold
		// count the error comes after the 800 has been read, so values may be stored in the object
		// only once the whole record has proved valid.
		EXPECT_EQ(untouched->GetMaxImageSize(), 640);
	};
	std::vector<unsigned char> newer = expected;
	newer[0] = 2;
	expectRefused(newer, LObj::ERR_BAD_ARCHIVE_VERSION);
	std::vector<unsigned char> negative = expected;
	// All four count bytes at 0xFF make -1.
	negative[9] = 0xFF;
	negative[10] = negative[11] = negative[12] = 0xFF;
	expectRefused(negative, LObj::ERR_BAD_ARCHIVE);
	// Values out of the setters' range load as they are.
	std::vector<unsigned char> wide = expected;
	wide[13] = 0;
	wide[14] = 1; // 256
	// Loads into an object that already holds 40 and 12, whose list has to be replaced.
	load(*read, wide);
	read->GetFASTThresholds(thresholds);
	EXPECT_EQ(thresholds[0], 256);
}
