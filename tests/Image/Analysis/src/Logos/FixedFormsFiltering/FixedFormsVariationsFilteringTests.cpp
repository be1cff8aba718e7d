/*
 * Runs the variations filter against tiny networks whose class scores are known in advance and
 * compares the result with the target image, kept in some places and white in the others. A test
 * serves a network file from its own folder, creates the filter by its registered name and passes
 * the target first, followed by the variations. Serving lets the patterns manager go, so a network
 * replaced in the middle of a test is read afresh by the next FilterField call. Many images are
 * 480 x 64, the network's own input size, which allows exact pixel comparison because resizing
 * changes nothing.
 */
#include "FixedFormsTestFolder.h"

#include <FixedForms.VariationsFiltering.h>
#include <FixedForms.VariationsMetaparams.h>
#include <FixedFormsFieldFiltering.h>
#include <FixedFormsMetaparams.h>

#include <InternalErrors.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace {

using namespace Image;
using FixedFormsTest::CLinearMap;
using FixedFormsTest::CNetworksFolder;
using TestSupport::ExpectInternalError;

const wchar_t* const networkFile = CFixedFormsVariationsFiltering::PatternFile;

// The other metaparameters keep their defaults, so the count can be varied without changing the
// network's input size.
LObj::CPtr<CFixedFormsVariationsMetaparams> counting(int images)
{
	LObj::CPtr<CFixedFormsVariationsMetaparams> metaparams(new CFixedFormsVariationsMetaparams);
	metaparams->ImageCount = images;
	return metaparams;
}

// The network over "input_target" (channels 0 to 2), "var1" (3 to 5), "var2" and "var3" with the
// three class scores of the map.
LObj::CPtr<Cnn::CNetworkStorage> variationsNetwork(const CLinearMap& scores,
                                                   const LObj::IObject* metaparams = counting(4).Ptr(),
                                                   bool halveOutput = false)
{
	// The order of the names fixes the channels: image k occupies channels 3k to 3k + 2, red
	// first. The raw metaparams pointer needs an owner in the caller until this call has returned;
	// a temporary in the caller's expression lives long enough.
	return FixedFormsTest::ImagesNetwork({"input_target", "var1", "var2", "var3"}, {scores}, metaparams,
	                                     halveOutput);
}

LObj::CPtr<IFixedFormsVariationsFiltering> createFilter()
{
	return TestSupport::CreateRegistered<IFixedFormsVariationsFiltering>(
	    L"Image.Analysis.FixedForms.VariationsFiltering");
}

// The target and its variations are one object here, for tests in which the scores do not depend
// on which image is which.
LObj::CArray<LObj::CPtr<const IImage>> fourOf(const LObj::CPtr<IImage>& image)
{
	return {image, image, image, image};
}

const cv::Vec3b white(255, 255, 255);

TEST(FixedFormsVariationsFiltering, ImagesReachTheNetworkAtItsSizeAndComeBack)
{
	const CNetworksFolder folder("FixedFormsVariationsFilteringTests");
	// The weights stay 0, so the free terms are the scores at every pixel: 0, 0 and 1.
	folder.Serve(networkFile, variationsNetwork(CLinearMap(12, {0.f, 0.f, 1.f})));
	const LObj::CPtr<IImage> target = TestImages::GrayImage(
	    300, 40, [](int x, int) { return x; }, 200, 150);
	// This ramp runs down the image and the target's runs across, and the resolutions differ too.
	// A result built from a variation would show 20 instead of 100 at row 20, column 100, and 96 x
	// 96 as its resolution.
	const LObj::CPtr<IImage> variation = TestImages::GrayImage(
	    300, 40, [](int, int y) { return y; }, 96, 96);
	const LObj::CPtr<IImage> result = createFilter()->FilterField({target, variation, variation, variation});
	// The sizes can be asked for only after the filter has run, since InputSize reads the blob
	// that the thread's network copy last received. 300 x 40 at height 64 gives 480 x 64.
	for (const char* input : {"input_target", "var1", "var2", "var3"}) {
		EXPECT_EQ(CNetworksFolder::InputSize(networkFile, input), LObj::CSize(480, 64)) << input;
	}
	EXPECT_EQ(FixedFormsTest::ShapeOf(result.Ptr()), "colour 300 x 40 at 200 x 150");
	// Score 2 is 1 everywhere: all of the target is kept.
	const cv::Mat pixels = TestImages::MatOf(result.Ptr());
	EXPECT_EQ(pixels.at<cv::Vec3b>(20, 100), cv::Vec3b(100, 100, 100));
	EXPECT_EQ(pixels.at<cv::Vec3b>(5, 250), cv::Vec3b(250, 250, 250));

	// Black-and-white images go to the network as gray.
	const FixedFormsTest::CBilevelField bilevel(480, 64);
	const cv::Mat kept = TestImages::MatOf(createFilter()->FilterField(fourOf(bilevel.Image)).Ptr());
	EXPECT_EQ(cv::norm(kept, bilevel.BlackKeptOnWhite, cv::NORM_INF), 0);
}

TEST(FixedFormsVariationsFiltering, KeptWhereScoreTwoReaches128)
{
	const CNetworksFolder folder("FixedFormsVariationsFilteringTests");
	const LObj::CPtr<IImage> target =
	    TestImages::ColorImage(cv::Mat(64, 480, CV_8UC3, cv::Scalar(150, 90, 30)));
	struct CCase
	{
		// 3 and -1 lie outside the range of a mask byte and are expected to act like 1 and 0,
		// without wrapping round.
		float Score;
		bool Kept;
	};
	// The mask is 255 - 255 x score 2 truncated: 0.5 gives 128 (white), 128 / 255 gives 127.
	for (const CCase& test : {CCase{0.5f, false}, CCase{128.f / 255.f, true}, CCase{1.f, true},
	                          CCase{3.f, true}, CCase{0.f, false}, CCase{-1.f, false}}) {
		// Scores 0 and 1 are above score 2: only score 2 counts.
		folder.Serve(networkFile, variationsNetwork(CLinearMap(12, {2.f, 2.f, test.Score})));
		const cv::Mat pixels = TestImages::MatOf(createFilter()->FilterField(fourOf(target)).Ptr());
		// A Mat takes rows before columns, so 64, 480 matches an image 480 wide and 64 high.
		const cv::Mat expected =
		    test.Kept ? TestImages::MatOf(target.Ptr()) : cv::Mat(64, 480, CV_8UC3, cv::Scalar::all(255));
		EXPECT_EQ(cv::norm(pixels, expected, cv::NORM_INF), 0) << test.Score;
	}
}

TEST(FixedFormsVariationsFiltering, EachImageGoesToItsInputAndKeptAreasLoseTwoPixels)
{
	const CNetworksFolder folder("FixedFormsVariationsFilteringTests");
	// Image k is light gray with a dark rectangle of its own; the target's colour shows where kept.
	const std::vector<cv::Rect> rects = {
	    {20, 10, 60, 30}, {120, 20, 40, 20}, {200, 5, 100, 50}, {350, 30, 80, 25}};
	LObj::CArray<LObj::CPtr<const IImage>> images;
	for (const cv::Rect& rect : rects) {
		// OpenCV orders the channels blue, green, red, so red is 220 here and 20 in the rectangle:
		// 1 - 220 / 255 = 0.14 and 1 - 20 / 255 = 0.92.
		cv::Mat pixels(64, 480, CV_8UC3, cv::Scalar(200, 210, 220));
		pixels(rect).setTo(cv::Scalar(40, 60, 20));
		images.Add(TestImages::ColorImage(pixels));
	}
	// The first image is the target, and the rectangles do not overlap. For inputs 1 to 3 the kept
	// area therefore shows the target's light gray, not the dark colour of the image that selected
	// it.
	const cv::Mat target = TestImages::MatOf(images[0].Ptr());
	for (int input = 0; input < 4; input++) {
		// Score 2 = 1 - red of image `input`: 0.92 inside its rectangle, 0.14 outside.
		folder.Serve(networkFile,
		             variationsNetwork(CLinearMap(12, {0.5f, 0.5f, 1.f}).Weight(2, 3 * input, -1.f)));
		const cv::Mat pixels = TestImages::MatOf(createFilter()->FilterField(images).Ptr());
		// The gray dilation of radius 2 takes two pixels off every side of the dark area.
		const cv::Rect kept(rects[input].x + 2, rects[input].y + 2, rects[input].width - 4,
		                    rects[input].height - 4);
		// Everything outside the shrunken rectangle has to be pure white, which differs from the
		// light gray background, so a wrongly kept background would be seen.
		cv::Mat expected(64, 480, CV_8UC3, cv::Scalar::all(255));
		target(kept).copyTo(expected(kept));
		EXPECT_EQ(cv::norm(pixels, expected, cv::NORM_INF), 0) << "input " << input;
	}
}

// The steps of the filters made reachable.
class CVariationsSteps : public CFixedFormsVariationsFiltering
{
public:
	using CFixedFormsVariationsFiltering::resizeImageForCnn;
};
// A using-declaration in the public section opens an inherited step to the tests; it compiles as
// long as the base class does not make that step private.
class CFieldSteps : public CFixedFormsFieldFiltering
{
public:
	using CFixedFormsFieldFiltering::resizeImageForCnn;
};

TEST(FixedFormsVariationsFiltering, AnImageAtTheNetworkSizeIsStillStretched)
{
	const LObj::CPtr<IImage> image = TestImages::GrayImage(
	    480, 64, [](int x, int y) { return (x + y) % 256; }, 200, 100);
	const LObj::CPtr<IImage> stretched =
	    CVariationsSteps().resizeImageForCnn(image.Ptr(), LObj::CSize(480, 64));
	// A new object is required even though the size is unchanged; its pixels and resolutions must
	// equal the source's.
	EXPECT_NE(stretched.Ptr(), image.Ptr());
	EXPECT_EQ(cv::norm(TestImages::MatOf(stretched.Ptr()), TestImages::MatOf(image.Ptr()), cv::NORM_INF), 0);
	EXPECT_EQ(stretched->GetImageInfo()->GetHorizontalResolution(), 200);
	EXPECT_EQ(stretched->GetImageInfo()->GetVerticalResolution(), 100);
	// The field filter uses such an image itself; both scale resolutions with truncation.
	EXPECT_EQ(CFieldSteps().resizeImageForCnn(image.Ptr(), LObj::CSize(480, 64)).Ptr(), image.Ptr());
	// 479 x 61 differs from the source in both sides, so both filters have to resize. The braced
	// list needs one element type, hence the cast of the field filter's const result to the type
	// of the other.
	for (const auto& resized :
	     {CVariationsSteps().resizeImageForCnn(image.Ptr(), LObj::CSize(479, 61)),
	      LObj::CPtr<IImage>(const_cast<IImage*>(
	          CFieldSteps().resizeImageForCnn(image.Ptr(), LObj::CSize(479, 61)).Ptr()))}) {
		// 200 x 479 / 480 = 199.58 and 100 x 61 / 64 = 95.3, truncated.
		EXPECT_EQ(resized->GetImageInfo()->GetHorizontalResolution(), 199);
		EXPECT_EQ(resized->GetImageInfo()->GetVerticalResolution(), 95);
	}
}

TEST(FixedFormsVariationsFiltering, RefusedImagesAndNetworks)
{
	const CNetworksFolder folder("FixedFormsVariationsFilteringTests");
	// This one filter serves the whole test: it is created before a network file exists and still
	// works with the networks served later, so the network has to be looked up by each FilterField
	// call.
	const LObj::CPtr<IFixedFormsVariationsFiltering> filter = createFilter();
	const LObj::CPtr<IImage> field = TestImages::GrayImage(300, 40, [](int, int) { return 255; });
	try {
		filter->FilterField(fourOf(field));
		ADD_FAILURE() << "no network is run";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.FileName(), LObj::CUnicodeString(networkFile));
	}
	const CLinearMap keepAll(12, {0.f, 0.f, 1.f});
	folder.Serve(networkFile, variationsNetwork(keepAll));
	// One pixel more in either direction must be refused, whether the odd image is a variation, as
	// with the wider one, or the target itself, as with the higher one.
	const LObj::CPtr<IImage> wider = TestImages::GrayImage(301, 40, [](int, int) { return 255; });
	const LObj::CPtr<IImage> higher = TestImages::GrayImage(300, 41, [](int, int) { return 255; });
	ExpectInternalError(
	    [&] {
		    filter->FilterField({field, field, field, field, field});
	    },
	    "images.Size() == metaparams.ImageCount");
	ExpectInternalError(
	    [&] {
		    filter->FilterField({field, field, field});
	    },
	    "images.Size() == metaparams.ImageCount");
	ExpectInternalError([&] { filter->FilterField({field, field, wider, field}); }, "SizeOf(target)");
	ExpectInternalError([&] { filter->FilterField({higher, field, field, field}); }, "SizeOf(target)");
	// An empty list also has the wrong count, but the expected text shows that emptiness is
	// checked first.
	ExpectInternalError([&] { filter->FilterField({}); }, "!images.IsEmpty()");
	ExpectInternalError([&] { filter->FilterField({field, nullptr, field, field}); }, "image != nullptr");

	// Metaparameters of the field filter's class are an object of the wrong type here, and must be
	// refused with the same text as no metaparameters.
	const LObj::CPtr<CFixedFormsMetaparams> otherClass(new CFixedFormsMetaparams);
	struct CCase
	{
		LObj::CPtr<Cnn::CNetworkStorage> Network;
		int Images;
		const char* Fragment;
	};
	// With 3 or 5 images to match the metaparameters the first count check passes, so the
	// comparison with the network's own number of inputs is reached. The last two networks fail on
	// their output: two scores instead of three, and scores of 240 x 32 for an input of 480 x 64.
	for (const CCase& test :
	     {CCase{variationsNetwork(keepAll, counting(3).Ptr()), 3,
	            "metaparams.ImageCount == NetworkImageCount"},
	      CCase{variationsNetwork(keepAll, counting(5).Ptr()), 5,
	            "metaparams.ImageCount == NetworkImageCount"},
	      CCase{variationsNetwork(keepAll, nullptr), 4, "metaparams != nullptr"},
	      CCase{variationsNetwork(keepAll, otherClass.Ptr()), 4, "metaparams != nullptr"},
	      CCase{variationsNetwork(CLinearMap(12, {0.f, 1.f})), 4, "GetChannelsCount() == 3"},
	      CCase{variationsNetwork(keepAll, counting(4).Ptr(), true), 4, "size.cy * 3"}}) {
		folder.Serve(networkFile, test.Network);
		LObj::CArray<LObj::CPtr<const IImage>> images;
		for (int i = 0; i < test.Images; i++) {
			images.Add(field);
		}
		ExpectInternalError([&] { filter->FilterField(images); }, test.Fragment);
	}
}

} // namespace
