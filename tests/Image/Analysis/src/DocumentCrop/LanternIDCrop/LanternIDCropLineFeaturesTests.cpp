/*
 * Checks the 11 features computed for a straight line through a region against values worked out
 * by hand. The first two tests put simple formulas in place of the gradient bytes through a
 * derived class, so that each mean, maximum and spread can be calculated, while the heat still
 * comes from its image. The last test keeps the bytes computed from a painted edge and then breaks
 * the preconditions one at a time. Directed gradient bytes are centred on 128 and scaled by 128;
 * non-oriented ones and the heat are scaled by 255.
 */
#include <LanternIDCropLineFeatures.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <functional>

namespace {

using namespace Image;
using Cobalt::Geometry::CFLine;
using TestSupport::ExpectInternalError;

using CBytes = std::function<int(int x, int y)>;

// Gradient bytes set by hand over the ones of the image.
class CPaintedFeatures : public CLanternIDCropLineFeatures
{
public:
	CPaintedFeatures(const IImage* image, const IImage* heat) : CLanternIDCropLineFeatures(image, heat) {}

	// Has to run before the features are asked for, since they are computed from these planes. The
	// casts keep the low eight bits, so the formulas must stay within 0 to 255; on 5 x 5 pixels
	// 128 + 3 (x - y) runs from 116 to 140.
	void Paint(const CBytes& horizontal, const CBytes& vertical, const CBytes& magnitude)
	{
		for (int y = 0; y < first.GetHeight(); y++) {
			for (int x = 0; x < first.GetWidth(); x++) {
				first(x, y) = static_cast<unsigned char>(horizontal(x, y));
				second(x, y) = static_cast<unsigned char>(vertical(x, y));
				nonOriented(x, y) = static_cast<unsigned char>(magnitude(x, y));
			}
		}
	}
};

// Right and bottom are exclusive: {3, 2, 5, 4} covers columns 3 and 4 and rows 2 and 3.
LObj::CPtr<IRegion> region(const LObj::CRect& rect)
{
	const LObj::CPtr<IRegion> result = CreateRegion();
	result->SetRect(rect);
	return result;
}

// An array can be compared and printed whole by the test macros.
std::array<float, 11> values(const KelpML::CFloatVector& vector)
{
	std::array<float, 11> result{};
	EXPECT_EQ(vector.Size(), 11);
	for (int i = 0; i < 11; i++) {
		result[i] = vector[i];
	}
	return result;
}

// 5 x 5: horizontal bytes 128 + 3 (x - y), vertical 128 + 2 x, non-oriented 10 (x + y), heat 50 x + 5 y.
struct CFixture
{
	// Its size matters but its levels do not, because the gradient bytes are painted over.
	LObj::CPtr<IImage> Image = TestImages::GrayImage(5, 5, [](int x, int y) { return 20 * x + y; });
	LObj::CPtr<IImage> Heat = TestImages::GrayImage(5, 5, [](int x, int y) { return 50 * x + 5 * y; });
	// Members are built in the order of declaration, so both images exist when their pointers are
	// taken here.
	CPaintedFeatures Features{Image.Ptr(), Heat.Ptr()};

	CFixture()
	{
		Features.Paint([](int x, int y) { return 128 + 3 * (x - y); }, [](int x, int) { return 128 + 2 * x; },
		               [](int x, int y) { return 10 * (x + y); });
	}
};

TEST(LanternIDCropLineFeatures, HandComputedVector)
{
	CFixture fixture;
	// Row 1 from (0, 1) to (4, 1): g = (3 (x - 1), 2 x), n = (0, 1), d = (1, 0); s0 = 2x / 128,
	// s1 = 3 |x - 1| / 128, s2 = 10 (x + 1) / 255, heat (50 x + 5) / 255.
	const std::array<float, 11> features =
	    values(fixture.Features.GetLineFeatures(CFLine(0, 1, -1), region({0, 0, 5, 5}).Ptr()));
	// In order: the means of s0, s1, heat and s2, the maxima of s0, s1 and s2, the cosine with the
	// horizontal, and three spreads. Across the line the values are 0, 2, 4, 6, 8, with variance
	// 40 / 5 = 8; along it 3, 0, 3, 6, 9, with variance 27 - 4.2 x 4.2 = 9.36. The last spread
	// takes 10 to 50 about the mean heat 105: their variance 200 plus 75 x 75 gives 5825.
	const std::array<double, 11> expected = {4.0 / 128,
	                                         4.2 / 128,
	                                         105.0 / 255,
	                                         30.0 / 255,
	                                         8.0 / 128,
	                                         9.0 / 128,
	                                         50.0 / 255,
	                                         1,
	                                         std::sqrt(8.0) / 128,
	                                         std::sqrt(9.36) / 128,
	                                         std::sqrt(5825.0) / 255};
	for (int i = 0; i < 11; i++) {
		EXPECT_NEAR(features[i], expected[i], 1e-6) << "feature " << i;
	}
	// The accumulators are the last line's only.
	const std::array<float, 11> again =
	    values(fixture.Features.GetLineFeatures(CFLine(0, 1, -1), region({0, 0, 5, 5}).Ptr()));
	EXPECT_EQ(again, features);
}

TEST(LanternIDCropLineFeatures, SinglePixelAngleAndNeutralBytes)
{
	CFixture fixture;
	// A line that touches the box (3, 2) - (4, 3) in its corner (3, 2) only: one pixel, s2 = 50 / 255,
	// heat 160 / 255.
	const std::array<float, 11> one = values(
	    fixture.Features.GetLineFeatures(CFLine(CFPoint(3, 2), CFPoint(4, 1)), region({3, 2, 5, 4}).Ptr()));
	// One sample has no spread about its own mean. The last feature is measured from the mean
	// heat, so it stays at |50 - 160| = 110.
	EXPECT_EQ(one[8], 0);
	EXPECT_EQ(one[9], 0);
	EXPECT_NEAR(one[10], 110.0 / 255, 1e-6);
	EXPECT_NEAR(one[2], 160.0 / 255, 1e-6);

	const LObj::CPtr<IRegion> all = region({0, 0, 5, 5});
	// The line x = 2 is vertical and has cosine 0; the diagonal has the cosine of 45 degrees.
	EXPECT_NEAR(values(fixture.Features.GetLineFeatures(CFLine(1, 0, -2), all.Ptr()))[7], 0, 1e-9);
	EXPECT_NEAR(values(fixture.Features.GetLineFeatures(CFLine(CFPoint(0, 0), CFPoint(4, 4)), all.Ptr()))[7],
	            0.70710678, 1e-6);

	// Bytes of 128: no directed gradient at all. A byte of 127 is -1.
	fixture.Features.Paint([](int, int) { return 128; }, [](int, int) { return 128; },
	                       [](int, int) { return 40; });
	const std::array<float, 11> flat =
	    values(fixture.Features.GetLineFeatures(CFLine(CFPoint(0, 0), CFPoint(4, 4)), all.Ptr()));
	// These are the features built from the directed gradient. The others depend on the bytes of
	// 40, the heat and the angle, so they need not vanish.
	for (const int i : {0, 1, 4, 5, 8, 9}) {
		EXPECT_EQ(flat[i], 0) << "feature " << i;
	}
	fixture.Features.Paint([](int, int) { return 127; }, [](int, int) { return 128; },
	                       [](int, int) { return 40; });
	const std::array<float, 11> minusOne =
	    values(fixture.Features.GetLineFeatures(CFLine(0, 1, -2), all.Ptr()));
	// Here g = (-1, 0) on row 2. The normal (0, 1) picks 0 and the direction (1, 0) picks -1,
	// which counts by its absolute value.
	EXPECT_NEAR(minusOne[0], 0, 1e-9) << "across a horizontal line: the vertical component";
	EXPECT_NEAR(minusOne[1], 1.0 / 128, 1e-9) << "along it: the horizontal one, -1";
}

TEST(LanternIDCropLineFeatures, GradientsOfAnImageAndBrokenContracts)
{
	// A vertical edge, dark on the left: the horizontal byte (left minus right) falls below 127 there,
	// and the gradient at the edge is across a vertical line.
	const LObj::CPtr<IImage> image =
	    TestImages::GrayImage(20, 10, [](int x, int) { return x < 10 ? 30 : 200; });
	const LObj::CPtr<IImage> heat = TestImages::GrayImage(20, 10, [](int, int) { return 255; });
	CLanternIDCropLineFeatures features(image.Ptr(), heat.Ptr());
	// Column 10 is the first bright one, right at the jump from 30 to 200; column 3 lies well
	// inside the flat dark part.
	EXPECT_LT(features.GetGradientVector({10, 5}).x, -60);
	EXPECT_EQ(features.GetGradientVector({3, 5}).x, -1) << "no gradient is 127";
	EXPECT_GT(features.GetNonOrientedGradient({10, 5}), 20);
	const std::array<float, 11> across =
	    values(features.GetLineFeatures(CFLine(1, 0, -10), region({0, 0, 20, 10}).Ptr()));
	const std::array<float, 11> along =
	    values(features.GetLineFeatures(CFLine(0, 1, -5), region({0, 0, 20, 10}).Ptr()));
	EXPECT_GT(across[0], 0.4) << "the gradient runs along the vertical line's normal";
	// The bound leaves room for a byte one off the centre, 1 / 128 = 0.0078.
	EXPECT_LT(across[1], 0.01);
	// On a row just the few pixels at the edge carry the gradient, so the maximum is checked and
	// not the mean.
	EXPECT_GT(along[5], 0.4) << "and along the horizontal line where it crosses the edge";
	EXPECT_NEAR(across[2], 1, 1e-6);

	// Each call breaks one precondition: a heat map is given, it is gray, it has the size of the
	// image, and a region is given.
	ExpectInternalError([&] { CLanternIDCropLineFeatures(image.Ptr(), nullptr); }, "heatMap != nullptr");
	ExpectInternalError(
	    [&] { CLanternIDCropLineFeatures(image.Ptr(), TestImages::WhiteImage(20, 10).Ptr()); }, "IF_Gray");
	ExpectInternalError(
	    [&] {
		    CLanternIDCropLineFeatures(image.Ptr(),
		                               TestImages::GrayImage(5, 5, [](int, int) { return 0; }).Ptr());
	    },
	    "heat.GetWidth()");
	ExpectInternalError([&] { features.GetLineFeatures(CFLine(0, 1, -5), nullptr); }, "region != nullptr");
	// Row 50 lies below a box of 10 rows, so there is no pixel to average over.
	EXPECT_THROW(features.GetLineFeatures(CFLine(0, 1, -50), region({0, 0, 20, 10}).Ptr()),
	             LObj::CInternalError)
	    << "a line that misses the box";
}

} // namespace
