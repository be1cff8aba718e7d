/*
 * Checks how an image is reduced to a small grid of quantised gray levels, one descriptor at a
 * time and as a pool. Expected values come from a uniform image, from OpenCV's own area reduction,
 * or from comparing the pool with single descriptors built from the same image. Each call gets a
 * fresh processor from the object registry, so no test relies on state kept between calls.
 */
#include <LowResDescriptorProcessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

LObj::CPtr<ILowResDescriptorProcessor> processor()
{
	return LObj::CheckedCast<ILowResDescriptorProcessor>(
	    LObj::DoCreateObject(L"Image.Analysis.LowResDescriptorProcessor"));
}

std::vector<int> valuesOf(const CLowResImageDescriptor& descriptor)
{
	return std::vector<int>(descriptor.Values.begin(), descriptor.Values.end());
}

} // namespace

TEST(LowResDescriptorProcessorTests, QuantisesTheThumbnail)
{
	const LObj::CPtr<IImage> uniform = TestImages::GrayImage(40, 30, [](int, int) { return 200; });
	struct CCase
	{
		int Levels;
		unsigned Flags;
		int Expected;
	};
	// Gray 200 on 4 levels gives 200 * 4 / 256 = 3. With brightness normalised the same image
	// lands on level 2, and 256 levels keep 200 itself.
	for (const CCase& c : {CCase{4, 0, 3}, CCase{4, LRDF_NormalizeBrightness, 2}, CCase{256, 0, 200}}) {
		const CLowResImageDescriptor descriptor =
		    processor()->BuildLowResDescriptor(uniform.Ptr(), {8, 6}, c.Levels, c.Flags);
		EXPECT_EQ(valuesOf(descriptor), std::vector<int>(48, c.Expected)) << c.Levels << " " << c.Flags;
		EXPECT_EQ(descriptor.Rect, LObj::CRect(0, 0, 8, 6));
	}

	// 256 levels keep the thumbnail (OpenCV's area reduction) as it is; 2 levels split at 128.
	const cv::Mat ramp = TestImages::GrayMat(64, 32, [](int x, int y) { return (4 * x + y) % 256; });
	cv::Mat thumbnail;
	cv::resize(ramp, thumbnail, cv::Size(16, 8), 0, 0, cv::INTER_AREA);
	const LObj::CPtr<IImage> image = TestImages::GrayImage(ramp);
	const CLowResImageDescriptor full = processor()->BuildLowResDescriptor(image.Ptr(), {16, 8}, 256, 0);
	const CLowResImageDescriptor halves = processor()->BuildLowResDescriptor(image.Ptr(), {16, 8}, 2, 0);
	for (int y = 0; y < 8; y++) {
		for (int x = 0; x < 16; x++) {
			const int gray = thumbnail.at<uint8_t>(y, x);
			EXPECT_EQ(full.GetValue(x, y), gray);
			EXPECT_EQ(halves.GetValue(x, y), gray >= 128 ? 1 : 0);
		}
	}

	// These are the nearest values outside the accepted range of 2 to 256.
	for (const int levels : {1, 257}) {
		ExpectInternalError(
		    [&] {
			    processor()->BuildLowResDescriptor(image.Ptr(), {16, 8}, levels, 0);
		    },
		    "levels >= 2 && levels <= 256");
	}
	ExpectInternalError(
	    [&] {
		    processor()->BuildLowResDescriptor(image.Ptr(), {0, 8}, 4, 0);
	    },
	    "size.cx >= 1");
	ExpectInternalError(
	    [&] {
		    processor()->BuildLowResDescriptor(nullptr, {16, 8}, 4, 0);
	    },
	    "image != nullptr");
}

TEST(LowResDescriptorProcessorTests, PoolFillsEveryCombinationInOnePass)
{
	const LObj::CPtr<IImage> image = TestImages::GrayImage(
	    TestImages::GrayMat(60, 40, [](int x, int y) { return (7 * x + 3 * y) % 256; }));
	// The second rectangle starts away from the origin and covers 6 by 5 cells, so a mix-up of
	// rectangle and thumbnail coordinates would show.
	const LObj::CArray<LObj::CRect> rects{{0, 0, 12, 8}, {3, 2, 9, 7}};
	const LObj::CArray<int> levels{2, 16, 256};
	const LObj::CArray<unsigned> flags{0, LRDF_NormalizeBrightness};
	LObj::CArray<CLowResImageDescriptor> pool;
	processor()->BuildLowResDescriptorsPool(image.Ptr(), {12, 8}, rects, levels, flags, pool);
	ASSERT_EQ(pool.Size(), 12);
	// Index 4: the first rectangle, the third level count, the first flag set.
	EXPECT_EQ(pool[4].Rect, rects[0]);
	EXPECT_EQ(pool[4].Levels, 256);
	EXPECT_EQ(pool[4].Flags, 0u);
	for (int r = 0; r < 2; r++) {
		for (int j = 0; j < 3; j++) {
			for (int k = 0; k < 2; k++) {
				// The flag set varies fastest, then the level count, then the rectangle: r = 1, j
				// = 0, k = 1 gives (1 * 3 + 0) * 2 + 1 = 7.
				const CLowResImageDescriptor& part = pool[(r * 3 + j) * 2 + k];
				const CLowResImageDescriptor whole =
				    processor()->BuildLowResDescriptor(image.Ptr(), {12, 8}, levels[j], flags[k]);
				ASSERT_EQ(part.Values.Size(),
				          (rects[r].right - rects[r].left) * (rects[r].bottom - rects[r].top));
				for (int y = rects[r].top; y < rects[r].bottom; y++) {
					for (int x = rects[r].left; x < rects[r].right; x++) {
						// Both descriptors are addressed in thumbnail coordinates. The equality
						// also holds with LRDF_NormalizeBrightness, so normalisation must depend
						// on the whole thumbnail and not on the rectangle alone.
						ASSERT_EQ(part.GetValue(x, y), whole.GetValue(x, y))
						    << r << j << k << " at " << x << "," << y;
					}
				}
			}
		}
	}

	// Rectangles of no area, outside the thumbnail or inverted are refused.
	for (const LObj::CRect& bad : {LObj::CRect(2, 2, 2, 5), LObj::CRect(0, 0, 13, 8), LObj::CRect(9, 2, 3, 7),
	                               LObj::CRect(3, 7, 9, 2), LObj::CRect(9, 7, 3, 2)}) {
		// The last rectangle is inverted both ways: its width -6 times its height -5 is a positive
		// 30, so a check of the area alone would let it through.
		ExpectInternalError(
		    [&] {
			    processor()->BuildLowResDescriptorsPool(image.Ptr(), {12, 8}, {bad}, {4}, {0}, pool);
		    },
		    "rect.");
	}
	ExpectInternalError(
	    [&] {
		    processor()->BuildLowResDescriptorsPool(image.Ptr(), {12, 8}, {rects[0]}, {1}, {0}, pool);
	    },
	    "levels >= 2 && levels <= 256");
}
