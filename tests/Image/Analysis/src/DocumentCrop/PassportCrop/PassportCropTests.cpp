/*
 * Checks how a passport spread becomes two page quadrangles, using networks that output chosen
 * keypoints instead of a trained one. A test writes such a network into its patterns folder,
 * releases the patterns manager, crops a plain 200 x 300 picture and compares the page corners.
 * Sane keypoints must come through as scaled corners with confidence 1, while impossible ones must
 * give a fallback split with confidence 0. The second test keeps a single service object alive
 * across calls to show when its loaded network is kept and when it is replaced.
 */
#include <PassportCrop.h>

#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Quadrangle.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectInternalError;

using CKeypoints = std::array<std::array<float, 2>, 6>;

const char* const keypointsNetwork = "Image.PassportCrop.6Points.cnnmodel";

// The six points are flattened to twelve values, x before y, in keypoint order. The file is
// written before the manager is released, and a service created afterwards is expected to use the
// new keypoints; one that has already loaded its network keeps the old ones.
void serveKeypoints(const TestSupport::CPatternsFolder& folder, const CKeypoints& keypoints)
{
	std::vector<float> values;
	for (const auto& point : keypoints) {
		values.insert(values.end(), point.begin(), point.end());
	}
	Cnn::WriteCnnModel(*CnnTest::ConstantScoresNetwork(values, nullptr), folder.Path(keypointsNetwork));
	CImageAnalysisPatternsManager::ReleaseObject();
}

// Page 0 above page 1 (their shared edge from keypoint 1 on the left to keypoint 4 on the right).
const CKeypoints stacked = {
    {{-0.8f, -0.8f}, {-0.8f, 0.f}, {-0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.f}, {0.8f, -0.8f}}};

LObj::CPtr<IPassportCrop> service()
{
	return LObj::CheckedCast<IPassportCrop>(LObj::DoCreateObject(L"Image.Analysis.PassportCrop"));
}

// Corners are returned by value, so they stay valid after the hypothesis is gone. For the stacked
// spread they run clockwise from the top left: page 0 has keypoints 0, 5, 4 and 1.
std::array<LObj::CPoint, 4> corners(const IPassportCropHypothesis& hypothesis, TPassportPage page)
{
	const LObj::CPtr<const ICropHypothesis> quadrangle = hypothesis.GetPage(page);
	return {quadrangle->GetCorner(0), quadrangle->GetCorner(1), quadrangle->GetCorner(2),
	        quadrangle->GetCorner(3)};
}

// A fallback has confidence 0, yet must still be usable: convex pages with each corner on a real
// pixel. The limit is strict here, unlike for sane keypoints, where a corner may lie one past the
// last pixel.
void expectFallback(const IPassportCropHypothesis& hypothesis, int width, int height, const char* what)
{
	for (const TPassportPage page : {PP_First, PP_Second}) {
		EXPECT_EQ(hypothesis.GetPage(page)->GetConfidence(), 0) << what;
		for (const LObj::CPoint& corner : corners(hypothesis, page)) {
			EXPECT_TRUE(corner.x >= 0 && corner.x < width && corner.y >= 0 && corner.y < height) << what;
		}
		EXPECT_TRUE(IsConvex(CreateQuadrangle(hypothesis.GetPage(page).Ptr()))) << what;
	}
	// The fallback joins corner 1 of the first page to corner 0 of the second, whereas the stacked
	// spread joins corner 3 to corner 0 and corner 2 to corner 1.
	EXPECT_EQ(corners(hypothesis, PP_First)[1], corners(hypothesis, PP_Second)[0])
	    << "the pages share the middle";
}

TEST(PassportCrop, KeypointSpreadAndItsSanity)
{
	const TestSupport::CPatternsFolder folder("PassportCropTests");
	const LObj::CPtr<IImage> image =
	    TestImages::ColorImage(cv::Mat(300, 200, CV_8UC3, cv::Scalar(90, 90, 90)));

	serveKeypoints(folder, stacked);
	const LObj::CPtr<IPassportCropHypothesis> sane = service()->Crop(image.Ptr(), PCM_Keypoints);
	EXPECT_EQ(sane->GetPage(PP_First)->GetConfidence(), 1.0);
	EXPECT_EQ(sane->GetPage(PP_Second)->GetConfidence(), 1.0);
	EXPECT_EQ(corners(*sane, PP_First)[3], corners(*sane, PP_Second)[0]);
	EXPECT_EQ(corners(*sane, PP_First)[2], corners(*sane, PP_Second)[1]);
	// In single precision -0.8 + 1 is just below 0.2, so 200 x 0.1 and 300 x 0.1 round down to 19
	// and 29; 0.8 + 1 is just above 1.8, so 200 x 0.9 and 300 x 0.9 give 180 and 270.
	EXPECT_EQ(corners(*sane, PP_First)[0], LObj::CPoint(19, 29));
	EXPECT_EQ(corners(*sane, PP_Second)[2], LObj::CPoint(180, 270));
	EXPECT_FALSE(sane->GetPage(PP_First)->GetCornerFlag(0));

	// -1 is the first pixel, 1 one past the last.
	CKeypoints borders = stacked;
	borders[0] = {-1.f, -1.f};
	borders[3] = {1.f, 1.f};
	serveKeypoints(folder, borders);
	const LObj::CPtr<IPassportCropHypothesis> wide = service()->Crop(image.Ptr(), PCM_Default);
	EXPECT_EQ(corners(*wide, PP_First)[0], LObj::CPoint(0, 0));
	// Both halves of the range scale by (v + 1) / 2, so 1 gives 200 x 1 and 300 x 1 with no
	// clamping to 199 and 299.
	EXPECT_EQ(corners(*wide, PP_Second)[2], LObj::CPoint(200, 300));

	struct CCase
	{
		const char* What;
		CKeypoints Keypoints;
	};
	// Each case starts from a fresh copy of the sane spread, so only the listed keypoints can be
	// the reason for the fallback. An index must be from 0 to 5.
	const auto with = [](std::initializer_list<std::pair<int, std::array<float, 2>>> changes) {
		CKeypoints points = stacked;
		for (const auto& [index, point] : changes) {
			points[index] = point;
		}
		return points;
	};
	// In the first case keypoint 0 moves to y = 0.5, below the central line at y = 0 where
	// keypoint 2 already lies. For 1e30 the scaled y is about 1.5e32, finite but beyond int; for
	// 3e38 the scaled x would be about 3e40, beyond float as well.
	const CCase insane[] = {
	    {"keypoints 0 and 2 on one side", with({{0, {-0.8f, 0.5f}}})},
	    {"keypoint 0 on the central line", with({{0, {-0.9f, 0.f}}})},
	    {"a crossing page", with({{0, {0.8f, -0.8f}}, {5, {-0.8f, -0.8f}}})},
	    {"a mirrored spread",
	     {{{0.8f, -0.8f}, {0.8f, 0.f}, {0.8f, 0.8f}, {-0.8f, 0.8f}, {-0.8f, 0.f}, {-0.8f, -0.8f}}}},
	    // Outputs of a network with a weight changed: no int holds the corner.
	    {"a keypoint far outside", with({{2, {-0.8f, 1e30f}}})},
	    {"a keypoint that overflows to infinity", with({{3, {3e38f, 0.8f}}})},
	};
	for (const CCase& test : insane) {
		serveKeypoints(folder, test.Keypoints);
		expectFallback(*service()->Crop(image.Ptr(), PCM_Keypoints), 200, 300, test.What);
	}

	// Six points need twelve values, so ten must be refused as an internal error and not answered
	// with the fallback.
	Cnn::WriteCnnModel(*CnnTest::ConstantScoresNetwork(std::vector<float>(10, 0.f), nullptr),
	                   folder.Path(keypointsNetwork));
	CImageAnalysisPatternsManager::ReleaseObject();
	ExpectInternalError([&] { service()->Crop(image.Ptr(), PCM_Keypoints); }, "GetDataSize() == 12");
}

TEST(PassportCrop, ModesShareOrReplaceTheImplementation)
{
	const TestSupport::CPatternsFolder folder("PassportCropTests");
	const LObj::CPtr<IImage> image =
	    TestImages::ColorImage(cv::Mat(300, 200, CV_8UC3, cv::Scalar(90, 90, 90)));
	const LObj::CPtr<IPassportCrop> crop = service();
	// The same check text is expected for 5 and for -1, so one condition guards both ends of the
	// mode range.
	ExpectInternalError([&] { crop->Crop(image.Ptr(), static_cast<TPassportCropMode>(5)); }, "mode >= 1");
	ExpectInternalError([&] { crop->Crop(image.Ptr(), static_cast<TPassportCropMode>(-1)); }, "mode >= 1");

	serveKeypoints(folder, stacked);
	// The corner is copied out before the temporary hypothesis is released, so it can be compared
	// with later crops.
	const LObj::CPoint first = corners(*crop->Crop(image.Ptr(), PCM_Keypoints), PP_First)[0];
	// Another network on disk: modes 0 and 4 keep the implementation and its loaded network.
	CKeypoints moved = stacked;
	moved[0] = {-0.5f, -0.5f};
	serveKeypoints(folder, moved);
	EXPECT_EQ(corners(*crop->Crop(image.Ptr(), PCM_Default), PP_First)[0], first);
	EXPECT_EQ(corners(*crop->Crop(image.Ptr(), PCM_Keypoints), PP_First)[0], first);
	// Mode 2 replaces it (and fails here for want of its networks); mode 4 then loads anew.
	EXPECT_THROW(crop->Crop(image.Ptr(), PCM_SegmentationPhoto), LObj::CException);
	// The moved keypoint 0 gives 200 x 0.25 = 50 and 300 x 0.25 = 75, which shows that the second
	// network on disk is the one now in use.
	EXPECT_EQ(corners(*crop->Crop(image.Ptr(), PCM_Keypoints), PP_First)[0], LObj::CPoint(50, 75))
	    << "-0.5 is exact";
}

} // namespace
