#include <StrokeWidthTransform.h>

#include <BWImageHelper.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Image;
using namespace TestImages;

namespace Image {

class CStrokeWidthTransformTestAccess
{
public:
	using TStrokesType = CStrokeWidthTransform::TStrokesType;
	using CSegments = LObj::CArray<CStrokeWidthTransform::CSegmentOnImage>;

	// The state of a region run, without running it.
	static void Prepare(CStrokeWidthTransform& transform, const IImage* image, const LObj::CRect& rect,
	                    const IRegion* edges)
	{
		transform.image = image;
		transform.width = image->GetImageInfo()->GetWidth();
		transform.height = image->GetImageInfo()->GetHeight();
		transform.rectangle = rect;
		transform.edges =
		    CBWImageHelper::FromRegionToImage(edges, LObj::CSize(transform.width, transform.height), 300);
		transform.prepareRun();
	}
	static LObj::CArray<float> Run(CStrokeWidthTransform& transform, TStrokesType type)
	{
		LObj::CArray<float> widths;
		transform.performSWT(widths, type);
		return widths;
	}
	static bool Match(const CStrokeWidthTransform& transform, LObj::CPoint start, double ray, double gradient,
	                  TStrokesType type, LObj::CPoint& found)
	{
		return transform.findMatchingEdgePoint(start, ray, gradient, type, found);
	}
	static double Gradient(const CStrokeWidthTransform& transform, int x, int y)
	{
		return transform.getGradientDirection(x, y);
	}
	static LObj::CArray<float> Map(const CStrokeWidthTransform& transform, const CSegments& segments)
	{
		LObj::CArray<float> map;
		transform.buildStrokesWidthMap(segments, map);
		return map;
	}
	static bool Similar(const CStrokeWidthTransform& transform, double a, double b)
	{
		return transform.areDirectionsSimilar(a, b);
	}
};

} // namespace Image

namespace {

using Access = CStrokeWidthTransformTestAccess;
constexpr float NoStroke = CStrokeWidthTransform::NoStroke;
constexpr double Pi = std::numbers::pi;

// A bar of the given gray level, 5 pixels wide and 20 high, at (10, 8) on a 30 × 40 background.
constexpr LObj::CRect BarRect{10, 8, 15, 28};

LObj::CPtr<IImage> barImage(int bar, int background)
{
	return GrayImage(30, 40, [=](int x, int y) { return BarRect.PtInRect({x, y}) ? bar : background; });
}

// The outline pixels of a region.
LObj::CPtr<IRegion> outlineOf(const IRegion* region)
{
	LObj::CPtr<IRegion> inner = region->Duplicate();
	inner->Inflate(-1, -1);
	LObj::CPtr<IRegion> outline = region->Duplicate();
	outline->Subtract(inner.Ptr());
	return outline;
}

} // namespace

TEST(StrokeWidthTransformTests, DarkBarHasItsWidthAcrossItsRowsAndNoLightStroke)
{
	const LObj::CPtr<IImage> image = barImage(20, 200);
	const LObj::CPtr<IRegion> outline = outlineOf(RectRegion(BarRect).Ptr());
	CStrokeWidthTransform transform;
	LObj::CArray<float> dark;
	transform.PerformSWT(image.Ptr(), BarRect, outline.Ptr(), false, dark);
	ASSERT_EQ(dark.Size(), 5 * 20);
	// The rows between the top and bottom outline rows, from the left to the right outline column:
	// the distance between the centres of the two outline pixels of the row.
	for (int y = BarRect.top + 1; y < BarRect.bottom - 1; y++) {
		for (int x = BarRect.left; x < BarRect.right; x++) {
			EXPECT_EQ(dark[(x - BarRect.left) + 5 * (y - BarRect.top)], 4.f) << x << "," << y;
		}
	}
	LObj::CArray<float> light;
	transform.PerformSWT(image.Ptr(), BarRect, outline.Ptr(), true, light);
	ASSERT_EQ(light.Size(), 5 * 20);
	for (const float width : light) {
		EXPECT_EQ(width, NoStroke);
	}
}

TEST(StrokeWidthTransformTests, BothTypesTakeTheSmallerWidth)
{
	// A dark bar and a light bar side by side on a mid-gray background.
	const LObj::CPtr<IImage> image = GrayImage(40, 30, [](int x, int y) {
		if (y >= 4 && y < 24 && x >= 4 && x < 9) {
			return 20;
		}
		if (y >= 4 && y < 24 && x >= 20 && x < 27) {
			return 230;
		}
		return 120;
	});
	LObj::CPtr<IRegion> edges = outlineOf(RectRegion({4, 4, 9, 24}).Ptr());
	edges->Union(outlineOf(RectRegion({20, 4, 27, 24}).Ptr()).Ptr());
	const LObj::CRect rect{0, 0, 40, 30};
	CStrokeWidthTransform transform;
	Access::Prepare(transform, image.Ptr(), rect, edges.Ptr());
	const LObj::CArray<float> light = Access::Run(transform, CStrokeWidthTransform::ST_Light);
	const LObj::CArray<float> dark = Access::Run(transform, CStrokeWidthTransform::ST_Dark);
	const LObj::CArray<float> both = Access::Run(transform, CStrokeWidthTransform::ST_Both);
	ASSERT_EQ(both.Size(), 40 * 30);
	int lightOnly = 0;
	int darkOnly = 0;
	for (int i = 0; i < both.Size(); i++) {
		EXPECT_EQ(both[i], std::min(light[i], dark[i])) << i;
		lightOnly += light[i] != NoStroke && dark[i] == NoStroke;
		darkOnly += dark[i] != NoStroke && light[i] == NoStroke;
	}
	EXPECT_GT(lightOnly, 0);
	EXPECT_GT(darkOnly, 0);
	// Each bar is measured by its own type: the light bar is 6 between its outline centres.
	EXPECT_EQ(light[23 + 40 * 12], 6.f);
	EXPECT_EQ(dark[23 + 40 * 12], NoStroke);
	EXPECT_EQ(dark[6 + 40 * 12], 4.f);
}

TEST(StrokeWidthTransformTests, RaysStopAtTheFirstEdgePixel)
{
	// A dark vertical stripe over the whole height: edges on its outer columns and one more inside.
	const LObj::CPtr<IImage> image =
	    GrayImage(30, 20, [](int x, int) { return x >= 10 && x < 15 ? 20 : 200; });
	LObj::CPtr<IRegion> edges = RegionOf(30, 20, [](int x, int) { return x == 10 || x == 14; });
	const LObj::CRect rect{10, 0, 15, 20};
	CStrokeWidthTransform transform;
	Access::Prepare(transform, image.Ptr(), rect, edges.Ptr());
	const double rightGradient = Access::Gradient(transform, 14, 5);
	EXPECT_DOUBLE_EQ(rightGradient, 0);
	EXPECT_DOUBLE_EQ(Access::Gradient(transform, 10, 5), Pi);
	LObj::CPoint found;
	EXPECT_TRUE(Access::Match(transform, {14, 5}, Pi, rightGradient, CStrokeWidthTransform::ST_Dark, found));
	EXPECT_EQ(found, LObj::CPoint(10, 5));
	// An inner edge pixel of a flat interior (direction 0) does not face the right edge: the ray ends
	// there although the left edge beyond would match.
	edges->AddRect({12, 5, 13, 6});
	Access::Prepare(transform, image.Ptr(), rect, edges.Ptr());
	EXPECT_FALSE(Access::Match(transform, {14, 5}, Pi, rightGradient, CStrokeWidthTransform::ST_Dark, found));
	EXPECT_EQ(found, LObj::CPoint(12, 5));
	// A ray that leaves the rectangle before meeting an edge pixel.
	EXPECT_FALSE(Access::Match(transform, {14, 5}, 0, rightGradient, CStrokeWidthTransform::ST_Light, found));
}

TEST(StrokeWidthTransformTests, SecondPassTakesTheUpperMedianAlongEachSegment)
{
	const LObj::CPtr<IImage> image = GrayImage(10, 10, [](int, int) { return 100; });
	CStrokeWidthTransform transform;
	Access::Prepare(transform, image.Ptr(), {0, 0, 10, 10}, RectRegion({0, 0, 1, 1}).Ptr());
	// The first segment's four points hold 1, 2, 3, 3 after the first pass: element 4 / 2 is 3, so
	// its last two points keep 3 (the lower median would lower them to 2).
	const Access::CSegments segments = {{{0, 0}, {3, 0}}, {{0, 0}, {0, 1}}, {{1, 0}, {1, 2}}};
	const LObj::CArray<float> map = Access::Map(transform, segments);
	ASSERT_EQ(map.Size(), 100);
	const float expected[][3] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3},       {3, 0, 3},
	                             {0, 1, 1}, {1, 2, 2}, {4, 0, NoStroke}};
	for (const auto& [x, y, width] : expected) {
		EXPECT_EQ(map[static_cast<int>(x + 10 * y)], width) << x << "," << y;
	}
}

TEST(StrokeWidthTransformTests, DirectionsWrapBeforeTheyAreCompared)
{
	CStrokeWidthTransform transform;
	struct CCase
	{
		double A;
		double B;
		bool Similar;
	};
	const CCase cases[] = {
	    {Pi - 0.1, -Pi + 0.1, true}, {0.2, -0.2, true},         {0, Pi / 6, false},
	    {0, Pi / 6 - 1e-9, true},    {3 * Pi, Pi, true},        {-Pi / 2, 3 * Pi / 2, true},
	    {Pi / 2, -Pi / 2, false},    {5.0, 5.0 - 2 * Pi, true},
	};
	for (const CCase& c : cases) {
		EXPECT_EQ(Access::Similar(transform, c.A, c.B), c.Similar) << c.A << " " << c.B;
	}
}

TEST(StrokeWidthTransformTests, WholeImageMeasuresStrokesFromCannyEdges)
{
	// A dark bar 6 pixels wide on white.
	const LObj::CPtr<IImage> image =
	    GrayImage(40, 40, [](int x, int y) { return x >= 15 && x < 21 && y >= 5 && y < 35 ? 0 : 255; });
	CStrokeWidthTransform transform;
	LObj::CArray<float> widths;
	transform.PerformSWT(image.Ptr(), widths);
	ASSERT_EQ(widths.Size(), 40 * 40);
	EXPECT_EQ(widths[3 + 40 * 20], NoStroke);
	EXPECT_EQ(widths[35 + 40 * 3], NoStroke);
	for (int x = 16; x < 20; x++) {
		const float width = widths[x + 40 * 20];
		EXPECT_GE(width, 4.f) << x;
		EXPECT_LE(width, 8.f) << x;
	}
	// One object serves run after run.
	LObj::CArray<float> again;
	transform.PerformSWT(image.Ptr(), again);
	EXPECT_TRUE(again == widths);
}

TEST(StrokeWidthTransformTests, ContractViolations)
{
	const LObj::CPtr<IImage> image = barImage(20, 200);
	const LObj::CPtr<IRegion> outline = outlineOf(RectRegion(BarRect).Ptr());
	CStrokeWidthTransform transform;
	LObj::CArray<float> widths;
	EXPECT_THROW(transform.PerformSWT(nullptr, widths), LObj::CInternalError);
	EXPECT_THROW(transform.PerformSWT(nullptr, BarRect, outline.Ptr(), false, widths), LObj::CInternalError);
	// Rectangle outside the image, edge region missing, empty or outside the rectangle.
	EXPECT_THROW(transform.PerformSWT(image.Ptr(), {20, 30, 31, 40}, RectRegion({21, 31, 22, 32}).Ptr(),
	                                  false, widths),
	             LObj::CInternalError);
	EXPECT_THROW(transform.PerformSWT(image.Ptr(), BarRect, nullptr, false, widths), LObj::CInternalError);
	EXPECT_THROW(transform.PerformSWT(image.Ptr(), BarRect, EmptyRegion().Ptr(), false, widths),
	             LObj::CInternalError);
	EXPECT_THROW(transform.PerformSWT(image.Ptr(), {10, 8, 14, 28}, outline.Ptr(), false, widths),
	             LObj::CInternalError);
	// Unequal resolutions, and images that are not gray.
	const auto services = LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const LObj::CPtr<IImage> stretched =
	    services->CreateImage(services->CreateImageInfo(IF_Gray, 30, 40, 300, 200).Ptr(), 4);
	EXPECT_THROW(transform.PerformSWT(stretched.Ptr(), BarRect, outline.Ptr(), false, widths),
	             LObj::CInternalError);
	const LObj::CPtr<IImage> color = services->CreateColorImage(30, 40, 300, 4);
	EXPECT_THROW(transform.PerformSWT(color.Ptr(), BarRect, outline.Ptr(), false, widths),
	             LObj::CInternalError);
}
