/*
 * Checks the mobile detector, which cuts a page into nine segments, runs a small network on each,
 * sums the outputs and reports the two strongest language groups with confidences. The tests write
 * their own network into a temporary patterns folder and then create the detector by its
 * registered name. Its outputs are either constant or follow a segment's lightness, so the
 * expected groups can be worked out by hand. Further tests cover the reuse of the result object,
 * the rectifying of a photographed page and the refusal of bad input.
 */
#include "LanguageGroupTestNetworks.h"

#include <LanguageGroupDetectorMobile.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/LanguageGroupDetectorMobile.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Image::IImage;
using Image::LanguageGroup::CMobileDetectorParams;
using Image::LanguageGroup::IDetectionResultMobile;
using Image::LanguageGroup::IDetectorMobile;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

namespace Image::LanguageGroup {

// Stands in the detector's own namespace to give the tests a way to cutImage, which the interface
// does not offer.
class CDetectorMobileTestAccess
{
public:
	static LObj::CArray<LObj::CPtr<const IImage>> Segments(const IImage* image)
	{
		LObj::CArray<LObj::CPtr<const IImage>> segments;
		// The temporary detector is gone after this statement; the segments live on through the
		// pointers in the array.
		CDetectorMobile().cutImage(image, segments);
		return segments;
	}
};

} // namespace Image::LanguageGroup

namespace {

const char* const segmentNetwork = "LanguageGroupDetectionForA4DocSegmentsModel.cnnmodel";

// Goes through the object factory, so the registration under this name is tested along with the
// detector.
CPtr<IDetectorMobile> createdDetector()
{
	return LObj::CheckedCast<IDetectorMobile>(
	    LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetectorMobile"));
}

void writeSegmentNetwork(const TestSupport::CPatternsFolder& folder, const std::vector<float>& weights,
                         const std::vector<float>& bias)
{
	Image::Cnn::WriteCnnModel(*LanguageGroupTest::SegmentNetwork(weights, bias), folder.Path(segmentNetwork));
	// Drops the shared patterns manager after the file is replaced. Otherwise a network held from
	// an earlier case could be used again, since the file name stays the same.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

// Group 0 follows the segment's lightness, group 1 its darkness.
void writeLightnessNetwork(const TestSupport::CPatternsFolder& folder)
{
	// Output 0 is the lightness and output 1 is 1 minus it: white gives (1, 0), black (0, 1), and
	// level 30 about (0.12, 0.88).
	writeSegmentNetwork(folder, {1, -1, 0, 0, 0}, {0, 1, 0, 0, 0});
}

CPtr<IImage> plainImage(int width, int height, int level)
{
	return TestImages::GrayImage(width, height, [level](int, int) { return level; });
}

} // namespace

TEST(LanguageGroupDetectorMobileTests, NineSegmentsRowByRowLeavingTheRemainderOut)
{
	// Noise makes the segments differ from one another, so a shifted or swapped one cannot pass.
	const cv::Mat pixels = TestImages::Noise(1000, 700, 7);
	const CPtr<IImage> image = TestImages::GrayImage(pixels);
	const LObj::CArray<CPtr<const IImage>> segments =
	    Image::LanguageGroup::CDetectorMobileTestAccess::Segments(image.Ptr());
	ASSERT_EQ(segments.Size(), 9);
	for (int i = 0; i < 9; i++) {
		const cv::Mat segment = TestImages::MatOf(segments[i].Ptr());
		ASSERT_EQ(segment.size(), cv::Size(333, 233)) << i;
		// The index runs along the rows: segment 5 starts at (666, 233). Column 999 and row 699
		// belong to no segment, as 3 · 333 = 999 and 3 · 233 = 699.
		const cv::Mat expected = pixels(cv::Rect(i % 3 * 333, i / 3 * 233, 333, 233));
		EXPECT_EQ(cv::countNonZero(segment != expected), 0) << i;
	}
}

TEST(LanguageGroupDetectorMobileTests, SummedOutputsGiveTheFirstAndSecondGroup)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorMobileTests");
	const CPtr<IImage> page = plainImage(300, 300, 255);
	struct CCase
	{
		// Every segment's output; the nine are summed.
		std::vector<float> Output;
		int First;
		// The group's sum divided by the Euclidean length of all five sums. The factor nine
		// cancels out: (3, 0, 0, 0, 2) gives 27 / √(27² + 18²) = 3 / √13, about 0.83.
		float FirstConfidence;
		int Second;
		float SecondConfidence;
	};
	const float half = 1 / std::sqrt(2.f);
	const std::vector<CCase> cases = {
	    {{1, 1, 0, 0, 0}, 0, half, 1, half},
	    // Clear: no second group.
	    {{0, 0, 0, 0, 5}, 4, 1, 4, 0},
	    // The largest of the rest is group 4, which leaves the second group as it starts.
	    {{3, 0, 0, 0, 2}, 0, 3 / std::sqrt(13.f), 4, 0},
	    // All zero: the zeroed first group wins the tie for the second place.
	    {{0, 0, 0, 0, 0}, 0, 0, 0, 0},
	    {{1, 0, 2, 0, 0.5f}, 2, 2 / std::sqrt(5.25f), 0, 1 / std::sqrt(5.25f)},
	    {{0.2f, 0.9f, 0.9f, 0, 0}, 1, 0.9f / std::sqrt(1.66f), 2, 0.9f / std::sqrt(1.66f)},
	};
	for (const CCase& test : cases) {
		// With zero weights the page has no influence and the biases alone are the output.
		writeSegmentNetwork(folder, std::vector<float>(5, 0.f), test.Output);
		// A new detector for each case, since the network file has just been replaced.
		const CPtr<IDetectionResultMobile> result = createdDetector()->DetectLanguageGroup(page.Ptr(), {});
		const std::string label = "(" + std::to_string(test.Output[0]) + ", " +
		                          std::to_string(test.Output[1]) + ", ..., " +
		                          std::to_string(test.Output[4]) + ")";
		EXPECT_EQ(result->GetFirstGroup(), test.First) << label;
		EXPECT_NEAR(result->GetFirstGroupConfidence(), test.FirstConfidence, 1e-5) << label;
		EXPECT_EQ(result->GetSecondGroup(), test.Second) << label;
		EXPECT_NEAR(result->GetSecondGroupConfidence(), test.SecondConfidence, 1e-5) << label;
	}
	// The first group is clear from a confidence of 0.99 on: 0.98999 still has a second group.
	for (const auto& [other, second] : {std::pair{0.1426f, 1}, std::pair{0.1424f, 4}}) {
		// The outputs (1, 0.1426) give 1 / √1.02033, about 0.98999, and group 1 comes second. With
		// 0.1424 the confidence is about 0.99001, so the second group keeps its starting value 4.
		writeSegmentNetwork(folder, std::vector<float>(5, 0.f), {1, other, 0, 0, 0});
		EXPECT_EQ(createdDetector()->DetectLanguageGroup(page.Ptr(), {})->GetSecondGroup(), second) << other;
	}
}

TEST(LanguageGroupDetectorMobileTests, OneResultObjectOverwrittenByEachCall)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorMobileTests");
	writeLightnessNetwork(folder);
	const CPtr<IDetectorMobile> detector = createdDetector();
	const CPtr<IDetectionResultMobile> first =
	    detector->DetectLanguageGroup(plainImage(300, 300, 255).Ptr(), {});
	EXPECT_EQ(first->GetFirstGroup(), 0);
	const CPtr<IDetectionResultMobile> second =
	    detector->DetectLanguageGroup(plainImage(300, 300, 0).Ptr(), {});
	// Both pointers name the same object. A caller who needs an earlier answer must copy its
	// values before the next call.
	EXPECT_EQ(second, first);
	// Read through the first pointer on purpose: it now shows the answer for the black page.
	EXPECT_EQ(first->GetFirstGroup(), 1);
	EXPECT_EQ(first->GetSecondGroup(), 4);
	EXPECT_NEAR(first->GetFirstGroupConfidence(), 1, 1e-6);
}

TEST(LanguageGroupDetectorMobileTests, CroppingRectifiesThePageBeforeCutting)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorMobileTests");
	writeLightnessNetwork(folder);
	// A white page in perspective on a dark table.
	cv::Mat photo(700, 1000, CV_8UC1, cv::Scalar(30));
	// The corners run clockwise from the top left and form a convex shape, which fillConvexPoly
	// needs.
	const std::vector<cv::Point> corners = {{190, 90}, {860, 140}, {820, 640}, {150, 600}};
	cv::fillConvexPoly(photo, corners, cv::Scalar(255));
	const CPtr<IImage> image = TestImages::GrayImage(photo);
	const CPtr<IDetectorMobile> detector = createdDetector();
	CMobileDetectorParams params;
	params.CropDocument = true;
	const CPtr<IDetectionResultMobile> cropped = detector->DetectLanguageGroup(image.Ptr(), params);
	// Every segment of the rectified page is white.
	EXPECT_EQ(cropped->GetFirstGroup(), 0);
	// Slightly below 1, to leave room for a few darker pixels along the rectified page's edge.
	EXPECT_GT(cropped->GetFirstGroupConfidence(), 0.999f);
	EXPECT_EQ(cropped->GetSecondGroup(), 4);
	// Uncropped, the corner segments show the table.
	params.CropDocument = false;
	const CPtr<IDetectionResultMobile> whole = detector->DetectLanguageGroup(image.Ptr(), params);
	EXPECT_EQ(whole->GetFirstGroup(), 0);
	// The table's level 30 adds to group 1. That pulls the confidence below 0.99, the bound from
	// which no second group is given, so group 1 is reported as second.
	EXPECT_LT(whole->GetFirstGroupConfidence(), 0.99f);
	EXPECT_EQ(whole->GetSecondGroup(), 1);
}

TEST(LanguageGroupDetectorMobileTests, BadInput)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorMobileTests");
	const CPtr<IImage> page = plainImage(300, 300, 255);
	CMobileDetectorParams otherMode;
	// A mode other than DM_A4DocumentSegments, made by a cast.
	otherMode.Mode = static_cast<Image::LanguageGroup::TDetectionMode>(1);
	// Before any network is looked for: the folder has none.
	ExpectInternalError([&] { createdDetector()->DetectLanguageGroup(page.Ptr(), otherMode); },
	                    "mode == DM_A4DocumentSegments");
	// Valid parameters, but the folder is still empty. This has to run before the network is
	// written below.
	EXPECT_THROW(createdDetector()->DetectLanguageGroup(page.Ptr(), {}), LObj::CFileException);
	writeLightnessNetwork(folder);
	// A usable network is in place now, so the null image is the one thing wrong.
	ExpectInternalError([&] { createdDetector()->DetectLanguageGroup(nullptr, {}); }, "image != nullptr");
	// Six weights go with six biases, so the network is sound in itself and can be read. It fails
	// later, when its output is compared with the number of groups.
	writeSegmentNetwork(folder, std::vector<float>(6, 0.f), std::vector<float>(6, 1.f));
	ExpectInternalError([&] { createdDetector()->DetectLanguageGroup(page.Ptr(), {}); },
	                    "GetDataSize() == MobileGroupCount");
	// A network that would answer NaN holds a weight that is no number: it is not read.
	writeSegmentNetwork(folder, std::vector<float>(5, 0.f),
	                    {1, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});
	// Writing such a network succeeds; the refusal comes when it is read, as a damaged archive and
	// not as an internal error.
	TestSupport::ExpectCheckError([&] { createdDetector()->DetectLanguageGroup(page.Ptr(), {}); },
	                              LObj::ERR_BAD_ARCHIVE);
}
