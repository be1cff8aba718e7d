// The glare painted for the glare networks: the strength of a spot against its closed form, what the
// light does to dark, bright and coloured pixels, and the folders of painted pages: their bytes from
// the seed, their truth per block against the mask and the features file's layout.

#include <Glare.h>
#include <GlarePages.h>

#include <TestFolder.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace QualityTraining;

std::string fileBytes(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

CGlareSpot circle(cv::Point2d centre, double radius, double core, double peak)
{
	CGlareSpot spot;
	spot.Centre = centre;
	spot.Major = spot.Minor = radius;
	spot.Core = core;
	spot.Peak = peak;
	return spot;
}

} // namespace

// A round spot of radius r and core c is at full strength within c r, nothing from r on, and at
// half strength (the truth's edge) at r (1 + c) / 2.
TEST(GlareTests, StrengthOfASpotAndItsTruth)
{
	const CGlareSpot spot = circle({100, 80}, 40, 0.5, 300);
	const cv::Mat strength = GlareStrength({200, 160}, {spot});
	EXPECT_FLOAT_EQ(strength.at<float>(80, 100), 1.f);
	EXPECT_FLOAT_EQ(strength.at<float>(80, 119), 1.f);
	EXPECT_FLOAT_EQ(strength.at<float>(80, 140), 0.f);
	EXPECT_FLOAT_EQ(strength.at<float>(0, 0), 0.f);
	const double edge = 40 * (1 + 0.5) / 2;
	const cv::Mat truth = GlareTruth(strength);
	EXPECT_NEAR(cv::countNonZero(truth), CV_PI * edge * edge, 0.03 * CV_PI * edge * edge);
	EXPECT_EQ(truth.at<uint8_t>(80, 100 + static_cast<int>(edge) - 1), 255);
	EXPECT_EQ(truth.at<uint8_t>(80, 100 + static_cast<int>(edge) + 1), 0);

	// Two spots combine as 1 - (1 - a)(1 - b): at the middle between two like spots, 1 - (1 - a)^2.
	const cv::Mat one = GlareStrength({200, 160}, {circle({60, 80}, 40, 0.2, 300)});
	const float a = one.at<float>(80, 84);
	ASSERT_GT(a, 0.1f);
	ASSERT_LT(a, 0.9f);
	const cv::Mat two =
	    GlareStrength({200, 160}, {circle({60, 80}, 40, 0.2, 300), circle({108, 80}, 40, 0.2, 300)});
	EXPECT_NEAR(two.at<float>(80, 84), 1 - (1 - a) * (1 - a), 1e-5);
}

// The light pulls every channel toward the peak by the strength: black text at full strength of a
// peak above white clips to white, a saturated colour at half strength keeps its hue but loses
// saturation, and what lies outside the spot keeps its levels.
TEST(GlareTests, LightBleachesTowardThePeak)
{
	cv::Mat image(100, 100, CV_8UC3, cv::Scalar(20, 20, 200));
	image(cv::Rect(0, 0, 100, 50)).setTo(cv::Scalar(0, 0, 0));
	const CGlareSpot spot = circle({50, 50}, 30, 0.5, 300);
	const cv::Mat painted = PaintGlare(image, {spot});
	EXPECT_EQ(painted.at<cv::Vec3b>(48, 50), cv::Vec3b(255, 255, 255));
	EXPECT_EQ(painted.at<cv::Vec3b>(5, 5), image.at<cv::Vec3b>(5, 5));
	EXPECT_EQ(painted.at<cv::Vec3b>(95, 95), image.at<cv::Vec3b>(95, 95));

	// Strength one half on the red paper: each channel halfway to 300, clipped.
	const float a = GlareStrength(image.size(), {spot}).at<float>(50, 50 + 22);
	ASSERT_NEAR(a, 0.5, 0.15);
	const cv::Vec3b red = painted.at<cv::Vec3b>(50, 50 + 22);
	EXPECT_NEAR(red[0], 20 + a * (300 - 20), 1);
	EXPECT_EQ(red[2], 255);
	cv::Mat hsv;
	cv::cvtColor(painted, hsv, cv::COLOR_BGR2HSV);
	cv::Mat before;
	cv::cvtColor(image, before, cv::COLOR_BGR2HSV);
	EXPECT_LT(hsv.at<cv::Vec3b>(50, 72)[1], before.at<cv::Vec3b>(50, 72)[1] / 2);
}

// One image in five or so has no glare; the others one to three spots, centred inside the image.
TEST(GlareTests, SpotsDrawnFromTheGenerator)
{
	cv::RNG random(7);
	int empty = 0;
	for (int i = 0; i < 1000; i++) {
		const std::vector<CGlareSpot> spots = DrawGlareSpots({800, 600}, random);
		empty += spots.empty() ? 1 : 0;
		ASSERT_LE(spots.size(), 3u);
		for (const CGlareSpot& spot : spots) {
			ASSERT_TRUE(cv::Rect(0, 0, 800, 600).contains(spot.Centre));
			ASSERT_GE(spot.Major, spot.Minor);
			ASSERT_GT(spot.Minor, 0);
		}
	}
	EXPECT_NEAR(empty, 200, 40);
}

// A folder of painted pages: the same seed gives the same bytes, another seed other glare; the blocks
// file holds the collector's grid, the five inputs and the truth of every block (at least 30 % of its
// pixels glare in the mask).
TEST(GlarePagesTests, PaintedPagesTheirTruthAndInputs)
{
	const TestSupport::CTestFolder folder("GlarePagesTests");
	cv::Mat page =
	    TestImages::TextPage(600, 420, {"GLARE OVER TEXT", "SECOND LINE", "THIRD LINE OF TEXT"}, 1.0, 2);
	cv::Mat colour(300, 400, CV_8UC3, cv::Scalar(40, 120, 200));
	cv::putText(colour, "CARD", {40, 160}, cv::FONT_HERSHEY_SIMPLEX, 3, cv::Scalar(20, 20, 20), 6);
	ASSERT_TRUE(cv::imwrite((folder.Root() / "page.png").string(), page));
	ASSERT_TRUE(cv::imwrite((folder.Root() / "card.png").string(), colour));
	const std::vector<std::filesystem::path> inputs = {folder.Root() / "page.png",
	                                                   folder.Root() / "card.png"};
	const CCollectorParams params{48, 30, 90};
	// Seeds whose draws put glare on both images.
	ASSERT_EQ(PaintGlarePages(inputs, folder.Root() / "a", 5, params, 2), 2);
	PaintGlarePages(inputs, folder.Root() / "b", 5, params, 1);
	PaintGlarePages(inputs, folder.Root() / "c", 6, params, 2);
	for (const char* stem : {"page", "card"}) {
		SCOPED_TRACE(stem);
		for (const std::string suffix : {".glare.png", ".glare-mask.png", ".glare.blocks"}) {
			EXPECT_EQ(fileBytes(folder.Root() / "a" / (stem + suffix)),
			          fileBytes(folder.Root() / "b" / (stem + suffix)));
		}
		EXPECT_NE(fileBytes(folder.Root() / "a" / (std::string(stem) + ".glare.png")),
		          fileBytes(folder.Root() / "c" / (std::string(stem) + ".glare.png")));
		const cv::Mat mask = cv::imread(
		    (folder.Root() / "a" / (std::string(stem) + ".glare-mask.png")).string(), cv::IMREAD_UNCHANGED);
		const cv::Mat painted = cv::imread(
		    (folder.Root() / "a" / (std::string(stem) + ".glare.png")).string(), cv::IMREAD_UNCHANGED);
		ASSERT_EQ(painted.channels(), std::string(stem) == "page" ? 1 : 3);
		ASSERT_EQ(mask.type(), CV_8UC1);
		ASSERT_GT(cv::countNonZero(mask), 0) << "the seed paints no glare";

		const std::string bytes = fileBytes(folder.Root() / "a" / (std::string(stem) + ".glare.blocks"));
		int32_t header[3] = {};
		ASSERT_GE(bytes.size(), sizeof(header));
		std::memcpy(header, bytes.data(), sizeof(header));
		const int rows = (mask.rows - 2) / 48;
		const int columns = (mask.cols - 2) / 48;
		EXPECT_EQ(header[0], rows);
		EXPECT_EQ(header[1], columns);
		EXPECT_EQ(header[2], 48);
		const size_t cells = static_cast<size_t>(rows * columns);
		const size_t floats = cells * (5 + 4 * 49);
		ASSERT_EQ(bytes.size(), sizeof(header) + 4 * floats + cells);
		int glare = 0;
		for (int row = 0; row < rows; row++) {
			for (int column = 0; column < columns; column++) {
				int covered = 0;
				for (int y = 1 + row * 48; y < 1 + (row + 1) * 48; y++) {
					for (int x = 1 + column * 48; x < 1 + (column + 1) * 48; x++) {
						covered += mask.at<uint8_t>(y, x) != 0 ? 1 : 0;
					}
				}
				const bool expected = covered >= 0.3 * 48 * 48;
				glare += expected ? 1 : 0;
				EXPECT_EQ(bytes[sizeof(header) + 4 * floats + static_cast<size_t>(row * columns + column)],
				          expected ? 1 : 0)
				    << row << " " << column;
			}
		}
		EXPECT_GT(glare, 0);
		// Every block's mean luminance (the third basic value) is that of its pixels, to an integer.
		float firstMean = 0;
		std::memcpy(&firstMean, bytes.data() + sizeof(header) + 2 * sizeof(float), sizeof(float));
		cv::Mat gray = painted;
		if (painted.channels() == 3) {
			cv::cvtColor(painted, gray, cv::COLOR_BGR2GRAY);
		}
		EXPECT_NEAR(firstMean, cv::mean(gray(cv::Rect(1, 1, 48, 48)))[0], 1.01);
	}
	EXPECT_NE(fileBytes(folder.Root() / "a" / "glare.json").find("\"blockSize\": 48"), std::string::npos);

	EXPECT_THROW(PaintGlarePages({inputs[0], inputs[0]}, folder.Root() / "d", 3, params, 1),
	             std::runtime_error);
	std::ofstream(folder.Root() / "broken.png") << "no image";
	EXPECT_THROW(PaintGlarePages({folder.Root() / "broken.png"}, folder.Root() / "d", 3, params, 1),
	             std::runtime_error);
}
