/*
 * Checks how pages become small gray thumbnails and how two thumbnails are compared, aligned,
 * turned and merged. Input comes from rendered pages, random pixels or hand-made surfaces, and the
 * expected value is a worked number or the result of a slow, plain reference built with OpenCV or
 * loops. A comparison goes through match(), which gathers the confidence and the three output
 * arguments of the processor in one value. A processor keeps spectra, micro thumbnails and FFTs
 * between comparisons, so tests that count cached entries or compare with an unused cache create
 * their own processor and depend on the order of their calls.
 */
#include "ThumbnailImageProcessor.h"
#include "ThumbnailTestImages.h"
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

namespace {

using namespace ThumbnailTests;
using Image::CThumbnailImage;
using Image::CThumbnailImageProcessor;
using Image::CThumbnailsCreateParams;
using CThumbnailPtr = LObj::CPtr<const CThumbnailImage>;

// The resolution counts in mode 1, where a page of 850 pixels at 100 dpi becomes 850 · 8 / 100 =
// 68 pixels wide. Tests of mode 0 leave it at the default and are governed by the box.
CThumbnailsCreateParams createParams(int mode, int width, int height, int resolution = 8)
{
	CThumbnailsCreateParams params;
	params.Mode = mode;
	params.ThumbnailSize = LObj::CSize(width, height);
	params.Resolution = resolution;
	return params;
}

cv::Mat randomPixels(int width, int height, unsigned seed)
{
	cv::Mat pixels(height, width, CV_8U);
	// The raw output of mt19937 is fixed by the C++ standard, unlike that of the distributions, so
	// a seed gives the same pixels with every standard library.
	std::mt19937 random(seed);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			pixels.at<uint8_t>(y, x) = static_cast<uint8_t>(random() % 256);
		}
	}
	return pixels;
}

bool sameMats(const cv::Mat& a, const cv::Mat& b)
{
	// The sizes must be compared first: OpenCV throws when it compares matrices of different
	// sizes, and the short circuit keeps such a pair from getting there. countNonZero accepts one
	// channel, so this serves gray images and masks.
	return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

cv::Mat regionMask(const CThumbnailImage& thumbnail)
{
	const Image::IImageInfo* info = thumbnail.GetImage()->GetImageInfo();
	// The region carries no image size of its own here, so the mask takes it from the thumbnail's
	// image. Two masks can then be compared pixel by pixel, also after a quarter turn has swapped
	// the sides.
	return MaskOf(thumbnail.GetRegionOfSignal(), info->GetWidth(), info->GetHeight());
}

struct CMatch
{
	double Confidence = 0;
	LObj::CPoint Shift;
	double Correlation = 0;
	double Overlap = 0;
};

// The shift is read as follows: pixel p + Shift of `a` lies on pixel p of `b`. Swapping the two
// thumbnails therefore turns its sign around.
CMatch match(CThumbnailImageProcessor& processor, const CThumbnailImage* a, const CThumbnailImage* b,
             int mode)
{
	CMatch result;
	result.Confidence =
	    processor.GetMatchConfidence(a, b, mode, result.Shift, result.Correlation, result.Overlap);
	return result;
}

// ------------------------------------------------------------------------------------------------
// Confidences.

TEST(ThumbnailImageProcessorTests, IdenticalThumbnailsMatchFully)
{
	CThumbnailImageProcessor processor(createParams(0, 90, 90));
	const CThumbnailPtr thumbnail = processor.CreateImageThumbnail(PageImage(RenderedPage(900, 900)).Ptr());
	const CMatch result = match(processor, thumbnail.Ptr(), thumbnail.Ptr(), 2);
	EXPECT_EQ(result.Shift, LObj::CPoint(0, 0));
	EXPECT_NEAR(result.Correlation, 1, 1e-12);
	EXPECT_NEAR(result.Overlap, 1, 1e-12);
	// Even a perfect match stays below 1: the confidence is a value derived from correlation and
	// overlap, not the correlation itself. A change of that formula shows up here first.
	EXPECT_NEAR(result.Confidence, 0.969, 1e-3);
}

TEST(ThumbnailImageProcessorTests, AllZeroThumbnailHasNoSignalAndMatchesNothing)
{
	CThumbnailImageProcessor processor(createParams(0, 90, 90));
	// An image without any signal is the degenerate case for a correlation, as there is nothing to
	// normalize by. The expected answer is exact zeros and a tiny confidence, not NaN or an
	// exception.
	const CThumbnailPtr empty = Thumbnail(30, 30, [](int, int) { return 0; });
	EXPECT_TRUE(empty->GetRegionOfSignal()->IsEmpty());
	const CThumbnailPtr page = processor.CreateImageThumbnail(PageImage(RenderedPage(900, 900)).Ptr());
	// The second partner is the empty thumbnail itself, so two blank images must not count as
	// identical, whatever the alignment mode.
	for (const CThumbnailImage* other : {page.Ptr(), empty.Ptr()}) {
		for (int mode = 0; mode <= 2; mode++) {
			const CMatch result = match(processor, empty.Ptr(), other, mode);
			EXPECT_EQ(result.Correlation, 0);
			EXPECT_EQ(result.Overlap, 0);
			EXPECT_NEAR(result.Confidence, 0.00033, 1e-5) << mode;
		}
	}
}

// ------------------------------------------------------------------------------------------------
// Region of signal.

TEST(ThumbnailImageProcessorTests, RegionOfSignalKeepsTheLevelsThatCarry95PercentClosed)
{
	// Sum 2000, 95 % = 1900: seven pixels of 250 carry 1750, the 150 pixel brings exactly 1900, so
	// the threshold is 150 and the 100 pixel stays out.
	cv::Mat pixels(20, 24, CV_8U, cv::Scalar(0));
	pixels(cv::Rect(6, 5, 7, 1)).setTo(250);
	// This pixel sits in the bottom left corner, where growing and shrinking the region have to
	// cope with the image border.
	pixels.at<uint8_t>(19, 0) = 150;
	pixels.at<uint8_t>(2, 20) = 100;
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pixels);
	const LObj::CPtr<const Image::IRegion> region =
	    CThumbnailImageProcessor::CreateRegionOfSignal(image.Ptr());

	// The reference: the pixels at or above 150, dilated by a 7 × 7 box and eroded by a 5 × 5 one on
	// an unbounded plane (a wide zero border), then cut to the image.
	const int border = 10;
	// Ten pixels of border are more than the 3 by which the dilation grows, so the erosion never
	// meets the edge of the padded matrix.
	cv::Mat padded;
	cv::copyMakeBorder(pixels >= 150, padded, border, border, border, border, cv::BORDER_CONSTANT, 0);
	// The box radii are 3 and 2, so a lone pixel ends up grown by 1. The corner pixel (0, 19)
	// spreads to x -3..3, y 16..22, shrinks to x -1..1, y 18..20, and the cut leaves x 0..1, y
	// 18..19. Cutting before the erosion would lose these pixels, as the zeros outside the image
	// would eat into them.
	cv::dilate(padded, padded, cv::Mat::ones(7, 7, CV_8U), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
	cv::erode(padded, padded, cv::Mat::ones(5, 5, CV_8U), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
	const cv::Mat expected = padded(cv::Rect(border, border, pixels.cols, pixels.rows));
	EXPECT_TRUE(sameMats(MaskOf(region.Ptr(), pixels.cols, pixels.rows), expected));
	// The points are given as (x, y), while at() above takes (row, column): these are the pixels
	// of 100 and of 150.
	EXPECT_FALSE(region->ContainsPoint(LObj::CPoint(20, 2)));
	EXPECT_TRUE(region->ContainsPoint(LObj::CPoint(0, 19)));
}

// ------------------------------------------------------------------------------------------------
// Making thumbnails.

struct CSizeCase
{
	const char* Name;
	CThumbnailsCreateParams Params;
	LObj::CSize Page;
	int PageResolution;
	LObj::CSize Expected;
};

TEST(ThumbnailImageProcessorTests, ThumbnailSizes)
{
	// In mode 0 the smaller of the two side ratios scales both sides. 1000 × 500 in 90 × 90 gives
	// min(0.09, 0.18) = 0.09, hence 90 × 45; 600 × 1200 in 90 × 60 gives 0.05, hence 30 × 60; 30 ×
	// 20 gives 3, hence 90 × 60. For 1000 × 4 the height is 0.36, which rounds to 0 and is raised
	// to 1 so that the image is not empty.
	const CSizeCase cases[] = {
	    {"mode 0 fits the box", createParams(0, 90, 90), {1000, 500}, 300, {90, 45}},
	    {"mode 0 tall page", createParams(0, 90, 60), {600, 1200}, 300, {30, 60}},
	    {"mode 1 follows the resolution", createParams(1, 90, 90, 8), {850, 1100}, 100, {68, 88}},
	    {"a small page is enlarged", createParams(0, 90, 90), {30, 20}, 300, {90, 60}},
	    {"a side that rounds to 0 becomes 1", createParams(0, 90, 90), {1000, 4}, 300, {90, 1}},
	};
	for (const CSizeCase& sizeCase : cases) {
		SCOPED_TRACE(sizeCase.Name);
		const CThumbnailImageProcessor processor(sizeCase.Params);
		// The pages have no ink at all, so a size that depended on the content would fail here.
		// Rows come first in cv::Mat, hence cy before cx.
		const LObj::CPtr<Image::IImage> page = PageImage(
		    cv::Mat(sizeCase.Page.cy, sizeCase.Page.cx, CV_8U, cv::Scalar(0)), sizeCase.PageResolution);
		const CThumbnailPtr thumbnail = processor.CreateImageThumbnail(page.Ptr());
		const Image::IImageInfo* info = thumbnail->GetImage()->GetImageInfo();
		EXPECT_EQ(thumbnail->GetImage()->GetFormat(), Image::IF_Gray);
		EXPECT_EQ(LObj::CSize(info->GetWidth(), info->GetHeight()), sizeCase.Expected);
	}
}

TEST(ThumbnailImageProcessorTests, ThumbnailsShowInkBrightOnZeroPaper)
{
	// Black left half: bright left half of the thumbnail, which is its region of signal.
	cv::Mat mask(450, 900, CV_8U, cv::Scalar(0));
	// The edge at column 450 falls exactly on thumbnail column 45 at a tenth of the size, so no
	// thumbnail pixel mixes ink and paper and the comparison can be exact.
	mask(cv::Rect(0, 0, 450, 450)).setTo(255);
	const CThumbnailImageProcessor processor(createParams(0, 90, 90));
	const CThumbnailPtr thumbnail = processor.CreateImageThumbnail(PageImage(mask).Ptr());
	cv::Mat expected(45, 90, CV_8U, cv::Scalar(0));
	expected(cv::Rect(0, 0, 45, 45)).setTo(255);
	EXPECT_TRUE(sameMats(PixelsOf(thumbnail->GetImage()), expected));
	// Growing by 3 and shrinking by 2 leaves the region one column wider inside the thumbnail.
	cv::Mat expectedRegion(45, 90, CV_8U, cv::Scalar(0));
	expectedRegion(cv::Rect(0, 0, 46, 45)).setTo(255);
	EXPECT_TRUE(sameMats(regionMask(*thumbnail), expectedRegion));

	// Enlarged: the resolution grows with the size (300 dpi · 90 / 30).
	cv::Mat small(20, 30, CV_8U, cv::Scalar(0));
	small(cv::Rect(10, 5, 10, 10)).setTo(255);
	const CThumbnailPtr enlarged = processor.CreateImageThumbnail(PageImage(small, 300).Ptr());
	EXPECT_EQ(enlarged->GetImage()->GetImageInfo()->GetHorizontalResolution(), 900);
	const cv::Mat pixels = PixelsOf(enlarged->GetImage());
	// At three times the size the ink of columns 10..19 and rows 5..14 covers columns 30..59 and
	// rows 15..44. The first probe, row 30 and column 45, lies in its middle, the second one well
	// out on the paper, so the result does not depend on how the edges are interpolated.
	EXPECT_EQ(pixels.at<uint8_t>(30, 45), 255);
	EXPECT_EQ(pixels.at<uint8_t>(5, 5), 0);
}

TEST(ThumbnailImageProcessorTests, InvalidParametersAndPagesAreInternalErrors)
{
	// Each call misses one lower bound by one: width 10, height 10 and resolution 3 are the
	// smallest values accepted, as the fourth call shows.
	EXPECT_THROW(CThumbnailImageProcessor(createParams(0, 9, 10, 3)), LObj::CInternalError);
	EXPECT_THROW(CThumbnailImageProcessor(createParams(0, 10, 9, 3)), LObj::CInternalError);
	EXPECT_THROW(CThumbnailImageProcessor(createParams(0, 10, 10, 2)), LObj::CInternalError);
	// The constructor takes an unknown mode. Mode 2 below fails as well, though its sizes are in
	// range and its page is a good one, so an unsupported mode comes to light when a thumbnail is
	// made.
	EXPECT_NO_THROW(CThumbnailImageProcessor(createParams(7, 10, 10, 3)));

	const LObj::CPtr<Image::IImage> page = PageImage(RenderedPage(300, 300));
	EXPECT_THROW(CThumbnailImageProcessor(createParams(2, 90, 90)).CreateImageThumbnail(page.Ptr()),
	             LObj::CInternalError);
	// From here on the parameters are valid, so the errors come from the page: a null one, a gray
	// one instead of black and white, and one whose horizontal and vertical resolutions differ
	// (300 and 200).
	const CThumbnailImageProcessor processor(createParams(1, 90, 90));
	EXPECT_THROW(processor.CreateImageThumbnail(nullptr), LObj::CInternalError);
	EXPECT_THROW(
	    processor.CreateImageThumbnail(TestImages::GrayImage(100, 100, [](int, int) { return 0; }).Ptr()),
	    LObj::CInternalError);
	const auto services =
	    LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const LObj::CPtr<Image::IImage> unequal = services->CreateBWImage(
	    services->CreateImageInfo(Image::IF_BlackAndWhite, 100, 100, 300, 200).Ptr(), false);
	EXPECT_THROW(processor.CreateImageThumbnail(unequal.Ptr()), LObj::CInternalError);
}

// ------------------------------------------------------------------------------------------------
// Alignment.

TEST(ThumbnailImageProcessorTests, AlignmentRecoversTheShiftOfRenderedPages)
{
	// The second page's content lies 50 pixels right and 30 up: at a tenth of the size its thumbnail
	// is the first one's moved by (5, -3), so the first one's pixel p + (-5, 3) matches it at p.
	const LObj::CPoint expected(-5, 3);
	CThumbnailImageProcessor processor(createParams(0, 90, 90));
	const CThumbnailPtr a = processor.CreateImageThumbnail(PageImage(RenderedPage(900, 900)).Ptr());
	const CThumbnailPtr b =
	    processor.CreateImageThumbnail(PageImage(RenderedPage(900, 900, {50, -30})).Ptr());

	const CMatch full = match(processor, a.Ptr(), b.Ptr(), 2);
	EXPECT_EQ(full.Shift, expected);
	const CMatch coarse = match(processor, a.Ptr(), b.Ptr(), 1);
	// The coarse mode compares micro thumbnails, in which 90 pixels shrink to 40 and a shift of -5
	// is about -2.2. Scaled back it may be off by a pixel, which the tolerance allows.
	EXPECT_LE(std::abs(coarse.Shift.x - expected.x), 1);
	EXPECT_LE(std::abs(coarse.Shift.y - expected.y), 1);
	// Two entries, one for each thumbnail, show that the coarse path was really taken. Mode 2
	// before it added none.
	EXPECT_EQ(processor.CachedMicroThumbnailCount(), 2);
	const CMatch none = match(processor, a.Ptr(), b.Ptr(), 0);
	EXPECT_EQ(none.Shift, LObj::CPoint(0, 0));
	// Without alignment the text lines of the two pages miss each other, so the aligned comparison
	// has to come out more confident.
	EXPECT_GT(full.Confidence, none.Confidence);
	EXPECT_GT(full.Correlation, 0.9);
	// Mode 3 aligns as mode 2 does.
	EXPECT_EQ(match(processor, a.Ptr(), b.Ptr(), 3).Shift, expected);
}

TEST(ThumbnailImageProcessorTests, CoarseAlignmentOfSmallThumbnailsUsesTheThumbnails)
{
	// Pages of 400 pixels become thumbnails of 40, again a tenth, so the shift is the same (-5, 3)
	// as with the larger pages.
	CThumbnailImageProcessor processor(createParams(0, 40, 40));
	const CThumbnailPtr a = processor.CreateImageThumbnail(PageImage(RenderedPage(400, 400)).Ptr());
	const CThumbnailPtr b =
	    processor.CreateImageThumbnail(PageImage(RenderedPage(400, 400, {50, -30})).Ptr());
	const CMatch coarse = match(processor, a.Ptr(), b.Ptr(), 1);
	const CMatch full = match(processor, a.Ptr(), b.Ptr(), 2);
	EXPECT_EQ(coarse.Shift, LObj::CPoint(-5, 3));
	EXPECT_EQ(coarse.Shift, full.Shift);
	// Exact equality is meant: at this size modes 1 and 2 run the same computation on the same
	// pixels. The empty micro cache below confirms that nothing was shrunk.
	EXPECT_EQ(coarse.Confidence, full.Confidence);
	EXPECT_EQ(processor.CachedMicroThumbnailCount(), 0);
}

// A surface of the FFT layout whose value at the signed shift (x, y) is f(x, y).
template <class F> Image::C2DMatrix<float> surfaceOf(int width, int height, F f)
{
	Image::C2DMatrix<float> surface(width, height);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// Negative shifts are stored in the upper half of each axis, as a circular correlation
			// delivers them: with a width of 16 the indices 0..7 are the shifts 0..7 and 8..15 are
			// -8..-1.
			surface(x, y) =
			    static_cast<float>(f(x < width / 2 ? x : x - width, y < height / 2 ? y : y - height));
		}
	}
	return surface;
}

TEST(ThumbnailImageProcessorTests, PeakSearchOnCraftedSurfaces)
{
	// A quadratic peak between pixels is found where it lies.
	const auto quadratic = surfaceOf(32, 32, [](int x, int y) {
		// The largest sample is at (2, -2), so the fit has to add (0.3, 0.4). The mixed term makes
		// the axes depend on each other: separate parabolas through that sample would give 2.233
		// and -1.675, both outside the tolerance of 0.05.
		const double dx = x - 2.3;
		const double dy = y + 1.6;
		return 1000 - 3 * dx * dx - 2 * dy * dy + dx * dy;
	});
	const CFPoint peak = CThumbnailImageProcessor::FindMaximumCorrelationPosition(quadratic, 6, 6);
	EXPECT_NEAR(peak.x, 2.3, 0.05);
	EXPECT_NEAR(peak.y, -1.6, 0.05);

	// Around the maximum at (2, 3) the fit puts the top 1.23 pixels to the left: discarded.
	const float patch[3][3] = {{6, 2, 2}, {5, 10, 9}, {9, 6, 1}};
	const auto farCorrection = surfaceOf(16, 16, [&](int x, int y) {
		// Rows of the patch are y = 2..4 and columns x = 1..3, which puts its middle value 10 at
		// (2, 3). The rest of the surface is 0.
		return std::abs(x - 2) <= 1 && std::abs(y - 3) <= 1 ? patch[y - 2][x - 1] : 0.0f;
	});
	EXPECT_EQ(CThumbnailImageProcessor::FindMaximumCorrelationPosition(farCorrection, 5, 5), CFPoint(2, 3));

	// A maximum on the border of the window is taken as it is, though the fit would move it outward.
	const auto onBorder =
	    surfaceOf(16, 16, [](int x, int y) { return 100.0 - (x - 5.4) * (x - 5.4) - y * y; });
	// The window ends at 5 and the true top is at 5.4. The sample at 5 (99.84) also beats the one
	// at 6 (99.64), so the expected value differs from the fitted one just because of the border
	// rule.
	EXPECT_EQ(CThumbnailImageProcessor::FindMaximumCorrelationPosition(onBorder, 5, 5), CFPoint(5, 0));

	// Ties: x is scanned in the outer loop, y in the inner one, both ascending from -margin.
	const struct
	{
		LObj::CPoint First;
		LObj::CPoint Second;
		CFPoint Expected;
	} ties[] = {
	    {{2, -1}, {-3, 4}, {-3, 4}},
	    {{1, 2}, {1, -2}, {1, -2}},
	};
	for (const auto& tie : ties) {
		const auto spikes = surfaceOf(16, 16, [&](int x, int y) {
			return LObj::CPoint(x, y) == tie.First || LObj::CPoint(x, y) == tie.Second ? 5.0 : 0.0;
		});
		EXPECT_EQ(CThumbnailImageProcessor::FindMaximumCorrelationPosition(spikes, 5, 5), tie.Expected);
	}
	// A margin as large as the surface would ask for shifts it does not hold, so each axis is
	// refused on its own.
	EXPECT_THROW(CThumbnailImageProcessor::FindMaximumCorrelationPosition(quadratic, 32, 6),
	             LObj::CInternalError);
	EXPECT_THROW(CThumbnailImageProcessor::FindMaximumCorrelationPosition(quadratic, 6, 32),
	             LObj::CInternalError);
}

// ------------------------------------------------------------------------------------------------
// Rotation and merging.

TEST(ThumbnailImageProcessorTests, QuarterTurnsMovePixelsAndRegion)
{
	// The sides differ and the pixels are random, so swapped dimensions, a mirrored image or a
	// turn the wrong way cannot pass unnoticed.
	const CThumbnailPtr thumbnail = Thumbnail(randomPixels(30, 20, 3));
	const cv::Mat pixels = PixelsOf(thumbnail->GetImage());
	const struct
	{
		int Angle;
		cv::RotateFlags Flag;
	} turns[] = {{90, cv::ROTATE_90_CLOCKWISE}, {180, cv::ROTATE_180}, {270, cv::ROTATE_90_COUNTERCLOCKWISE}};
	for (const auto& turn : turns) {
		SCOPED_TRACE(turn.Angle);
		const CThumbnailPtr rotated = CThumbnailImageProcessor::RotateThumbnail(thumbnail.Ptr(), turn.Angle);
		cv::Mat expected;
		cv::rotate(pixels, expected, turn.Flag);
		EXPECT_TRUE(sameMats(PixelsOf(rotated->GetImage()), expected));
		cv::Mat expectedRegion;
		cv::rotate(regionMask(*thumbnail), expectedRegion, turn.Flag);
		EXPECT_TRUE(sameMats(regionMask(*rotated), expectedRegion));
	}

	CThumbnailPtr turned = thumbnail;
	// Four quarter turns must give back the start, pixels as well as region. This catches an
	// offset by one that a single turn might hide.
	for (int i = 0; i < 4; i++) {
		turned = CThumbnailImageProcessor::RotateThumbnail(turned.Ptr(), 90);
	}
	EXPECT_TRUE(sameMats(PixelsOf(turned->GetImage()), pixels));
	EXPECT_TRUE(turned->GetRegionOfSignal()->IsEqual(thumbnail->GetRegionOfSignal()));

	// Exactly 90, 180 and 270 are accepted. Equivalent angles such as -90 and 360 are not
	// normalized, and 181/2 = 90.5 must not be cut down to 90.
	for (const LObj::rational angle : {LObj::rational(0), LObj::rational(45), LObj::rational(-90),
	                                   LObj::rational(360), LObj::rational(181, 2)}) {
		EXPECT_THROW(CThumbnailImageProcessor::RotateThumbnail(thumbnail.Ptr(), angle), LObj::CInternalError);
	}
}

TEST(ThumbnailImageProcessorTests, MergingAveragesAlignedThumbnailsOverAllOfThem)
{
	const CThumbnailPtr a = Thumbnail(randomPixels(20, 10, 1));
	const CThumbnailPtr b = Thumbnail(randomPixels(20, 10, 2));
	const CThumbnailPtr c = Thumbnail(randomPixels(12, 14, 3));
	using CEntry = CThumbnailImageProcessor::CAlignedImageThumbnail;

	// The reference: every output pixel from every entry, 0 where an entry does not reach.
	const auto reference = [](const LObj::CArray<CEntry>& entries, int width, int height) {
		cv::Mat expected(height, width, CV_8U);
		const int n = entries.Size();
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				int sum = 0;
				for (const CEntry& entry : entries) {
					const cv::Mat pixels = PixelsOf(entry.Thumbnail->GetImage());
					// An entry's shift moves it within the output, so the output pixel x comes
					// from the entry's column x - Shift.x.
					const int sx = x - entry.Shift.x;
					const int sy = y - entry.Shift.y;
					if (sx >= 0 && sy >= 0 && sx < pixels.cols && sy < pixels.rows) {
						sum += pixels.at<uint8_t>(sy, sx);
					}
				}
				expected.at<uint8_t>(y, x) =
				    static_cast<uint8_t>(sum < 1 ? (sum - n / 2) / n : (sum + n / 2) / n);
			}
		}
		return expected;
	};

	LObj::CArray<CEntry> two;
	two.Add({a, {0, 0}});
	two.Add({b, {5, 0}});
	const CThumbnailPtr merged = CThumbnailImageProcessor::MergeThumbnails(two);
	const cv::Mat pixels = PixelsOf(merged->GetImage());
	const cv::Mat aPixels = PixelsOf(a->GetImage());
	// The shifted entry would reach column 24, but the output stays 20 wide: what sticks out is
	// cut off.
	ASSERT_EQ(pixels.size(), cv::Size(20, 10));
	for (int y = 0; y < 10; y++) {
		for (int x = 0; x < 5; x++) {
			// Columns 0..4 are covered by `a` alone and still halved, as the missing entry counts
			// as 0: 255 becomes 128.
			EXPECT_EQ(pixels.at<uint8_t>(y, x), (aPixels.at<uint8_t>(y, x) + 1) / 2);
		}
	}
	EXPECT_TRUE(sameMats(pixels, reference(two, 20, 10)));
	// The region must be computed afresh from the averaged pixels. Joining the regions of the
	// entries would in general give another one.
	EXPECT_TRUE(merged->GetRegionOfSignal()->IsEqual(
	    CThumbnailImageProcessor::CreateRegionOfSignal(merged->GetImage()).Ptr()));

	// The output is as wide as the widest entry (20) and as high as the highest one (14), wherever
	// the shifts put them. `c` loses its four left columns and two top rows, and row 13 is reached
	// by no entry, so it has to be 0.
	LObj::CArray<CEntry> three;
	three.Add({a, {0, 0}});
	three.Add({b, {5, 3}});
	three.Add({c, {-4, -2}});
	EXPECT_TRUE(sameMats(PixelsOf(CThumbnailImageProcessor::MergeThumbnails(three)->GetImage()),
	                     reference(three, 20, 14)));

	LObj::CArray<CEntry> one;
	one.Add({a, {0, 0}});
	// Merging needs two entries at least; a single thumbnail is refused just like an empty list.
	EXPECT_THROW(CThumbnailImageProcessor::MergeThumbnails(one), LObj::CInternalError);
	EXPECT_THROW(CThumbnailImageProcessor::MergeThumbnails({}), LObj::CInternalError);
}

// ------------------------------------------------------------------------------------------------
// Caches.

TEST(ThumbnailImageProcessorTests, OneThumbnailIsTransformedOncePerFftSize)
{
	CThumbnailImageProcessor processor(createParams(0, 90, 90));
	const CThumbnailPtr query = Thumbnail(randomPixels(30, 30, 100));
	// Taken before the first comparison, so that the difference later on is what the cache holds.
	const int references = query->RefCount();
	LObj::CArray<CThumbnailPtr> others;
	for (unsigned i = 0; i < 10; i++) {
		others.Add(Thumbnail(randomPixels(30, 30, i)));
		match(processor, query.Ptr(), others.Last().Ptr(), 2);
	}
	EXPECT_EQ(processor.CachedFftCount(), 1);
	// The query's spectrum is computed once and reused ten times: 1 + 10 spectra, where
	// transforming both sides every time would make 20. The equal sizes also share one FFT.
	EXPECT_EQ(processor.CachedSpectrumCount(), 11);
	EXPECT_EQ(processor.CachedThumbnailCount(), 11);
	// However many comparisons a thumbnail takes part in, the cache owns a single reference to it,
	// and clearing must give that one back.
	EXPECT_EQ(query->RefCount(), references + 1);

	processor.ClearCacheForImage(query.Ptr());
	EXPECT_EQ(processor.CachedSpectrumCount(), 10);
	EXPECT_EQ(processor.CachedThumbnailCount(), 10);
	EXPECT_EQ(query->RefCount(), references);

	processor.ClearAllCache();
	EXPECT_EQ(processor.CachedFftCount(), 0);
	EXPECT_EQ(processor.CachedSpectrumCount(), 0);
	EXPECT_EQ(processor.CachedThumbnailCount(), 0);
}

TEST(ThumbnailImageProcessorTests, MicroThumbnailSpectraNeverAnswerForFullOnes)
{
	// In mode 1 a 30-pixel thumbnail meets a 90-pixel one through micro thumbnails (13 and 40 pixels)
	// and then a 35-pixel one directly: both comparisons transform at 64 × 64.
	const cv::Mat content = randomPixels(30, 30, 7);
	const CThumbnailPtr small = Thumbnail(content);
	cv::Mat shifted(35, 35, CV_8U, cv::Scalar(0));
	// The content moves by (3, 2), so pixel (0, 0) of the small thumbnail lies on pixel (3, 2) of
	// the medium one and the expected shift is (-3, -2).
	content.copyTo(shifted(cv::Rect(3, 2, 30, 30)));
	const CThumbnailPtr medium = Thumbnail(shifted);
	const CThumbnailPtr large = Thumbnail(randomPixels(90, 90, 8));

	CThumbnailImageProcessor used(createParams(0, 90, 90));
	// This call leaves the spectrum of the small thumbnail's micro version in the cache. If
	// entries were told apart by thumbnail and FFT size alone, the next call would pick it up
	// instead of the full one.
	match(used, small.Ptr(), large.Ptr(), 1);
	const CMatch afterMicro = match(used, small.Ptr(), medium.Ptr(), 1);
	// A processor that has not met the large thumbnail gives the undisturbed answer, which the
	// used one must equal to the last bit.
	CThumbnailImageProcessor fresh(createParams(0, 90, 90));
	const CMatch direct = match(fresh, small.Ptr(), medium.Ptr(), 1);
	EXPECT_EQ(direct.Shift, LObj::CPoint(-3, -2));
	EXPECT_EQ(afterMicro.Shift, direct.Shift);
	EXPECT_EQ(afterMicro.Confidence, direct.Confidence);

	// Dropping the small thumbnail drops both of its spectra and its micro thumbnail.
	const int spectra = used.CachedSpectrumCount();
	used.ClearCacheForImage(small.Ptr());
	EXPECT_EQ(used.CachedSpectrumCount(), spectra - 2);
	// What remains is the micro thumbnail of the large one.
	EXPECT_EQ(used.CachedMicroThumbnailCount(), 1);
}

} // namespace
