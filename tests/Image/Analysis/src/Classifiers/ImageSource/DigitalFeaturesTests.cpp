// The digital-born features: colour runs along every second row, and the sorted differences of the
// 512 x 512 gray sampling's profiles against a naive computation of them.

#include <DigitalFeaturesExtractor.h>

#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Image::CDigitalBornFeatureExtractor;
using Image::CRGBColor;
using LObj::CPtr;

// Each profile has 512 sums and therefore 511 differences between neighbours. With the four run
// features in front, a feature vector holds 4 + 2 * 511 = 1026 values.
constexpr int profileDifferences = 511;

KelpML::CFloatVector featuresOf(const Image::IImage* image)
{
	return CDigitalBornFeatureExtractor().ExtractDigitalBornFeatures(image);
}

std::vector<float> runFeatures(const KelpML::CFloatVector& features)
{
	return {features[0], features[1], features[2], features[3]};
}

// The profile differences computed naively from the gray pixels: sampling positions by repeated
// float additions, the sums, their neighbour differences sorted descending over 512 x 255.
std::vector<float> naiveDifferences(const cv::Mat& gray)
{
	std::vector<long> rows(512, 0);
	std::vector<long> columns(512, 0);
	// A side of 300 gives a step of 0.5859375, so some pixels are sampled twice; a side of 1234
	// gives about 2.41, so some are skipped. The steps are multiples of 1/512, which keeps the
	// float sums exact at these sizes, and the last position, 511 steps in, stays below the side.
	const float stepX = static_cast<float>(gray.cols) / 512;
	const float stepY = static_cast<float>(gray.rows) / 512;
	float y = 0;
	for (int r = 0; r < 512; r++) {
		float x = 0;
		for (int k = 0; k < 512; k++) {
			const int level = gray.at<uint8_t>(static_cast<int>(y), static_cast<int>(x));
			rows[r] += level;
			columns[k] += level;
			x += stepX;
		}
		y += stepY;
	}
	std::vector<float> result;
	// Rows come before columns and each profile is sorted on its own; the comparison goes by
	// index, so this order has to match the extractor's.
	for (const std::vector<long>* profile : {&rows, &columns}) {
		std::vector<double> differences;
		for (int i = 1; i < 512; i++) {
			// 512 x 255 is the largest sum a profile can hold, which brings the differences into
			// the range 0 to 1.
			differences.push_back(std::abs((*profile)[i] - (*profile)[i - 1]) / (512.0 * 255));
		}
		// Sorting through reverse iterators leaves the largest difference first.
		std::sort(differences.rbegin(), differences.rend());
		result.insert(result.end(), differences.begin(), differences.end());
	}
	return result;
}

std::vector<float> differencesOf(const KelpML::CFloatVector& features)
{
	return std::vector<float>(features.GetPtr() + 4, features.GetPtr() + features.Size());
}

TEST(DigitalFeaturesTest, ProfilesOfEveryKindOfImage)
{
	cv::Mat colour(900, 1234, CV_8UC3);
	// The upper bound of randu is exclusive, so 256 lets the level 255 occur.
	cv::randu(colour, 0, 256);
	const CPtr<Image::IImage> images[] = {
	    TestImages::ColorImage(colour),
	    TestImages::GrayImage(TestImages::Noise(300, 517, 3)),
	    TestImages::FromMask(TestImages::RandomMask(613, 200, 0.3, 5)),
	};
	for (const CPtr<Image::IImage>& image : images) {
		SCOPED_TRACE(image->GetFormat());
		const KelpML::CFloatVector features = featuresOf(image.Ptr());
		// Asserted and not just expected, because the code below reads by index.
		ASSERT_EQ(features.Size(), CDigitalBornFeatureExtractor::FeaturesCount);
		const CPtr<Image::IImage> gray =
		    image->GetFormat() == Image::IF_Gray ? image : Image::ConvertToGrayImage(image.Ptr(), nullptr);
		const std::vector<float> expected = naiveDifferences(TestImages::MatOf(gray.Ptr()));
		const std::vector<float> actual = differencesOf(features);
		ASSERT_EQ(actual.size(), expected.size());
		for (size_t i = 0; i < actual.size(); i++) {
			ASSERT_FLOAT_EQ(actual[i], expected[i]) << i;
		}
		// The first difference is the largest, so this rules out that two all-zero profiles were
		// compared.
		EXPECT_GT(actual[0], 0.f);
		// Gray and black-and-white images have no colour runs, and their four run features must be
		// exactly zero.
		if (image->GetFormat() != Image::IF_Color) {
			EXPECT_EQ(runFeatures(features), std::vector<float>(4, 0.f));
		}
	}
}

// A colour image of rows given as runs of colours; rows not given are white.
struct CRun
{
	int Length;
	CRGBColor Color;
};

CPtr<Image::IImage> runsImage(int width, int height,
                              const std::vector<std::pair<int, std::vector<CRun>>>& rows)
{
	cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
	for (const auto& [y, runs] : rows) {
		// Runs are laid end to end from the left edge. Their lengths must not add up to more than
		// the width; what they leave uncovered stays white.
		int x = 0;
		for (const CRun& run : runs) {
			for (int i = 0; i < run.Length; i++, x++) {
				// OpenCV keeps the channels in the order blue, green, red.
				bgr.at<cv::Vec3b>(y, x) = {run.Color.Blue, run.Color.Green, run.Color.Red};
			}
		}
	}
	return TestImages::ColorImage(bgr);
}

TEST(DigitalFeaturesTest, RunsOfOneColourAlongEverySecondRow)
{
	const CRGBColor blue(0, 0, 200);
	const CRGBColor red(230, 10, 10);
	const CRGBColor white(255, 255, 255);
	struct CCase
	{
		const char* Name;
		int Width, Height;
		std::vector<std::pair<int, std::vector<CRun>>> Rows;
		std::vector<float> Expected;
	};
	// The first expected value is the number of runs divided by the scanned rows times Width / 20
	// slots; the others are run lengths divided by Width. For the runs of 30 and 60 at width 200
	// that is 2 / (1 * 10) = 0.2, then 60 / 200 = 0.3 for the longest, 30 / 200 = 0.15, and 45 /
	// 200 = 0.225 for the mean. A run must be longer than 20 pixels to count.
	const CCase cases[] = {
	    {"21 counts", 100, 1, {{0, {{10, white}, {21, blue}}}}, {0.2f, 0.21f, 0.21f, 0.21f}},
	    {"20 does not", 100, 1, {{0, {{10, white}, {20, blue}, {50, red}}}}, {0.2f, 0.5f, 0.5f, 0.5f}},
	    // 30, 50, 40: the middle is position 2 of 50, 40, 30. Odd rows are not scanned.
	    {"three runs",
	     200,
	     5,
	     {{0, {{30, blue}, {1, white}, {50, red}}}, {1, {{150, red}}}, {4, {{5, white}, {40, blue}}}},
	     {3.f / (3 * 10), 0.25f, 0.15f, 0.2f}},
	    {"two runs: the smaller", 200, 1, {{0, {{30, blue}, {60, red}}}}, {0.2f, 0.3f, 0.15f, 0.225f}},
	    // Near-white: the smallest byte at least 200 and the spread below 30.
	    {"near-white breaks",
	     100,
	     1,
	     {{0,
	       {{25, CRGBColor(199, 199, 199)}, {25, CRGBColor(200, 229, 200)}, {25, CRGBColor(200, 230, 200)}}}},
	     {0.4f, 0.25f, 0.25f, 0.25f}},
	    {"white", 100, 7, {}, {0, 0, 0, 0}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const std::vector<float> runs = runFeatures(featuresOf(runsImage(c.Width, c.Height, c.Rows).Ptr()));
		for (int i = 0; i < 4; i++) {
			EXPECT_FLOAT_EQ(runs[i], c.Expected[i]) << i;
		}
	}
	// Saturated and flat: one run of 100 on each of the 25 scanned rows of 5 slots.
	const CPtr<Image::IImage> flat =
	    TestImages::ColorImage(100, 50, [](int, int) { return CRGBColor(255, 0, 0); });
	const KelpML::CFloatVector features = featuresOf(flat.Ptr());
	// 25 runs over 25 * 5 slots give 0.2, and each run spans the full width, hence the three ones.
	EXPECT_EQ(runFeatures(features), (std::vector<float>{0.2f, 1.f, 1.f, 1.f}));
	// With one colour throughout, neighbouring sums are equal in both profiles.
	EXPECT_EQ(differencesOf(features), std::vector<float>(2 * profileDifferences, 0.f));
}

TEST(DigitalFeaturesTest, NullImage)
{
	TestSupport::ExpectInternalError([] { featuresOf(nullptr); }, "image != nullptr");
}

} // namespace
