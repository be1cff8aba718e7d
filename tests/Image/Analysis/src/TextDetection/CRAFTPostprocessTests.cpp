#include "CRAFTScoreMaps.h"
#include "TextObjectsTestSupport.h"

#include <BWImageHelper.h>
#include <CRAFTPostprocess.h>
#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace Image {

// The private steps, for the cases that the public calls cannot isolate.
class CCRAFTPostProcessorTestAccess
{
public:
	using CRegionPoint = CCRAFTPostProcessor::CRegionPoint;
	using TRegions = LObj::CArray<LObj::CPtr<const IRegion>>;

	static const TRegions& Words(const CCRAFTPostProcessor& p) { return p.words; }
	static const IImage* TextMap(const CCRAFTPostProcessor& p) { return p.textMap.Ptr(); }
	static Cobalt::Geometry::CFVector GlobalDirection(const CCRAFTPostProcessor& p)
	{
		return p.globalDirection;
	}
	static void SetInputRect(CCRAFTPostProcessor& p, const LObj::CRect& rect) { p.inputRect = rect; }
	static void SetGlobalDirection(CCRAFTPostProcessor& p, const Cobalt::Geometry::CFVector& d)
	{
		p.globalDirection = d;
	}
	static Cobalt::Geometry::CFVector EstimateGlobalDirection(const CCRAFTPostProcessor& p,
	                                                          const TRegions& words)
	{
		return p.estimateGlobalDirection(words);
	}
	static Cobalt::Geometry::CFVector DefaultDirection(const CCRAFTPostProcessor& p, const IRegion* region,
	                                                   double ratio)
	{
		return p.calculateDefaultDirection(region, ratio);
	}
	static Cobalt::Geometry::CFixedPolygon<4> RotatedRect(const CCRAFTPostProcessor& p, const IRegion* region)
	{
		return p.getRotatedRect(region);
	}
	static void FormLines(const CCRAFTPostProcessor& p, const TRegions& words,
	                      const LObj::CArray<CRegionPoint>& points,
	                      LObj::CArray<LObj::CArray<CRegionPoint>>& lines)
	{
		p.formLines(words, points, lines);
	}
	static LObj::CPtr<const IRegion> BuildBaselines(const CCRAFTPostProcessor& p,
	                                                LObj::CArray<CRegionPoint>& points, const IRegion* word,
	                                                TRegions& parts)
	{
		return p.buildBaselines(points, word, parts);
	}
	static LObj::CPtr<IDetectedObjects> FormTextAreas(const CCRAFTPostProcessor& p, const TRegions& words,
	                                                  const LObj::CArray<CRegionPoint>& points)
	{
		return p.formTextAreas(words, points);
	}
	static void ImproveLine(Cobalt::Geometry::CPolyline& line) { CCRAFTPostProcessor::improveLine(line); }
	static void AdjustTextMap(CCRAFTPostProcessor& p) { p.adjustTextMap(p.words); }
	static int RegionByte(const CCRAFTPostProcessor& p, int x, int y)
	{
		const auto* reader = dynamic_cast<const IGrayImageReader*>(p.regionMap->GetReader());
		return reader->GetLine(y)[x];
	}
};

} // namespace Image

namespace {

using namespace TextDetectionTests;
using Access = Image::CCRAFTPostProcessorTestAccess;
using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CPolyline;
using Image::CCRAFTPostProccessorParams;
using Image::CCRAFTPostProcessor;
using LObj::CPoint;
using LObj::CRect;
using TChannel = CCRAFTScoreMaps::TChannel;
using TQuadrangles = LObj::CArray<CFixedPolygon<4>>;

CCRAFTPostProccessorParams paramsOf(double regionThreshold, double affinityThreshold, double minTextScore,
                                    int minWordArea, double textMapThreshold, int mapScale)
{
	CCRAFTPostProccessorParams params;
	params.RegionThreshold = regionThreshold;
	params.AffinityThreshold = affinityThreshold;
	params.MinTextScore = minTextScore;
	params.MinWordArea = minWordArea;
	params.TextMapThreshold = textMapThreshold;
	params.MapScale = mapScale;
	params.QuadrangleQualityLimit = 0.7;
	return params;
}

LObj::CPtr<const Image::IRegion> rectRegion(const CRect& rect)
{
	const auto region = Image::CreateRegion();
	region->SetRect(rect);
	return region;
}

Access::CRegionPoint pixelPoint(int x, int y)
{
	return Access::CRegionPoint(rectRegion(CRect(x, y, x + 1, y + 1)));
}

// The pixel distance from the point to the nearest edge of the polyline (its one point when alone).
double distanceToLine(const CPolyline& line, const CFPoint& p)
{
	double best = 1e300;
	for (int i = 0; i < line.Size(); i++) {
		const CFPoint a = line[i];
		const CFPoint b = line[std::min(i + 1, line.Size() - 1)];
		const double dx = b.x - a.x, dy = b.y - a.y;
		const double length = dx * dx + dy * dy;
		const double t =
		    length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
		best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
	}
	return best;
}

// ---------------------------------------------------------------------------------------------------
// Score maps and words.

TEST(CRAFTPostprocessTest, MinWordAreaIsScaledToTheInput)
{
	struct CCase
	{
		int MinWordArea;
		LObj::CSize Image;
		LObj::CSize Input;
		int Expected;
	};
	const CCase cases[] = {
	    {20, {1000, 1000}, {500, 500}, 5}, // 20 x 1/2 x 1/2
	    {10, {2, 1}, {1, 1}, 5},           //
	    {5, {2, 1}, {1, 1}, 3},            // 2.5 rounds away from zero
	    {6, {4, 4}, {2, 2}, 2},            // 1.5 rounds to 2, which stays
	    {5, {4, 4}, {2, 2}, 1},            // 1.25 gives 1
	    {20, {1000, 1000}, {100, 100}, 1}, // 0.2 rounds to 0: at least 1
	    {0, {10, 10}, {10, 10}, 1},        //
	    {40, {100, 50}, {200, 100}, 160},  // enlarged
	};
	for (const CCase& test : cases) {
		Image::CCRAFTDetectorParams detector;
		detector.MinWordArea = test.MinWordArea;
		detector.RegionThreshold = 0.45;
		detector.TextMapThreshold = -0.5;
		const CCRAFTPostProccessorParams params(detector, test.Image, test.Input, 3);
		EXPECT_EQ(params.MinWordArea, test.Expected) << test.MinWordArea << " " << test.Input.cx;
		EXPECT_EQ(params.RegionThreshold, 0.45);
		EXPECT_EQ(params.AffinityThreshold, 0.25);
		EXPECT_EQ(params.MinTextScore, 0.75);
		EXPECT_EQ(params.TextMapThreshold, -0.5);
		EXPECT_EQ(params.MapScale, 3);
		EXPECT_EQ(params.QuadrangleQualityLimit, -1.0);
	}
}

TEST(CRAFTPostprocessTest, ConstantScoresGiveNoWords)
{
	for (const double textMapThreshold : {-1.0, 0.0, 0.4}) {
		CCRAFTScoreMaps maps(32, 16);
		maps.Fill(CCRAFTScoreMaps::Region, {0, 0, 32, 16}, 0.9f);
		maps.Fill(CCRAFTScoreMaps::Affinity, {0, 0, 32, 16}, 0.2f);
		CCRAFTPostProcessor processor(paramsOf(0.3, 0.25, 0.75, 1, textMapThreshold, 2));
		TQuadrangles quadrangles;
		EXPECT_EQ(processor.PreProcess(maps.Blob().Ptr(), quadrangles), 0.0);
		EXPECT_TRUE(quadrangles.IsEmpty());
		EXPECT_EQ(processor.Process()->Count(), 0);
		EXPECT_EQ(Access::GlobalDirection(processor), CFVector(1, 0));
	}
}

// The text map against a naive evaluation of the normalised bytes: the union of the two binary
// maps for a negative threshold, else the combined map above its threshold byte.
TEST(CRAFTPostprocessTest, TextMapIsTheUnionOrTheCombinedMap)
{
	CCRAFTScoreMaps maps(48, 24);
	maps.AddGaussian(CCRAFTScoreMaps::Region, 10, 10, 3, 2);
	maps.AddGaussian(CCRAFTScoreMaps::Region, 30, 12, 2, 4);
	maps.AddGaussian(CCRAFTScoreMaps::Affinity, 20, 11, 5, 2);
	maps.AddGaussian(CCRAFTScoreMaps::Affinity, 40, 18, 2, 2);
	const auto byteOf = [](double share) { return std::clamp(static_cast<int>(255 * share + 0.5), 0, 255); };
	for (const double textMapThreshold : {-0.1, 0.0, 0.4}) {
		SCOPED_TRACE(textMapThreshold);
		const double regionThreshold = 0.3, affinityThreshold = 0.25;
		CCRAFTPostProcessor processor(
		    paramsOf(regionThreshold, affinityThreshold, 0.5, 1, textMapThreshold, 1));
		TQuadrangles quadrangles;
		processor.PreProcess(maps.Blob().Ptr(), quadrangles);
		const auto text = Image::CBWImageHelper::FromImageToRegion(Access::TextMap(processor));
		const float eps = 1.1920929e-7f;
		for (int y = 0; y < maps.Height(); y++) {
			for (int x = 0; x < maps.Width(); x++) {
				// The minimum of both channels is 0 (far from every blob), the maximum 1.
				const float nr = maps.At(CCRAFTScoreMaps::Region, x, y) / (1 + eps);
				const float na = maps.At(CCRAFTScoreMaps::Affinity, x, y) / (1 + eps);
				bool expected = false;
				if (textMapThreshold < 0) {
					expected = byteOf(nr) > byteOf(regionThreshold) || byteOf(na) > byteOf(affinityThreshold);
				} else {
					const double combined = nr * 0.5 / regionThreshold + na * 0.5 / affinityThreshold;
					expected = byteOf(combined) > byteOf(textMapThreshold);
				}
				ASSERT_EQ(text->ContainsPoint({x, y}), expected) << x << ", " << y;
			}
		}
	}
}

// One block word of 12 pixels at 120 with one peak pixel, beside an isolated calibration pixel at the
// maximum score (a word of one pixel, always too small), so that the region bytes are the values.
TEST(CRAFTPostprocessTest, WordAreaAndTextScoreBoundaries)
{
	struct CCase
	{
		const char* Name;
		int MinWordArea;
		bool MissingPixel;
		int Peak;
		double MinTextScore;
		int Words;
	};
	const CCase cases[] = {
	    {"area at the limit", 12, false, 200, 0.75, 1}, {"one pixel less", 12, true, 200, 0.75, 0},
	    {"peak at 191", 2, false, 191, 0.75, 0},        {"peak at 192", 2, false, 192, 0.75, 1},
	    {"receipt, peak 180", 2, false, 180, 0.8, 0},   {"A4, peak 180", 2, false, 180, 0.55, 1},
	    {"receipt, peak 204", 2, false, 204, 0.8, 0},   {"receipt, peak 205", 2, false, 205, 0.8, 1},
	    {"A4, peak 140", 2, false, 140, 0.55, 0},       {"A4, peak 141", 2, false, 141, 0.55, 1},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		CCRAFTScoreMaps maps(30, 12);
		maps.At(CCRAFTScoreMaps::Region, 28, 10) = 1;
		maps.Fill(CCRAFTScoreMaps::Region, {2, 2, 6, 5}, 120 / 255.f);
		maps.At(CCRAFTScoreMaps::Region, 3, 3) = static_cast<float>(test.Peak / 255.0);
		if (test.MissingPixel) {
			maps.At(CCRAFTScoreMaps::Region, 5, 4) = 0;
		}
		CCRAFTPostProcessor processor(paramsOf(0.3, 0.25, test.MinTextScore, test.MinWordArea, -1, 1));
		TQuadrangles quadrangles;
		const double quality = processor.PreProcess(maps.Blob().Ptr(), quadrangles);
		EXPECT_EQ(Access::Words(processor).Size(), test.Words);
		EXPECT_EQ(quality > 0, test.Words > 0);
	}
}

// A word of 18 pixels (a top bar of 10 and two legs of 4) fills half of its 9 x 4 rectangle.
void paintGate(CCRAFTScoreMaps& maps, int left, int top)
{
	maps.Fill(CCRAFTScoreMaps::Region, {left, top, left + 10, top + 1}, 1);
	maps.Fill(CCRAFTScoreMaps::Region, {left, top, left + 1, top + 5}, 1);
	maps.Fill(CCRAFTScoreMaps::Region, {left + 9, top, left + 10, top + 5}, 1);
}

TEST(CRAFTPostprocessTest, QualityDecidesOnTheQuadrangles)
{
	for (const int wordCount : {10, 200}) {
		CCRAFTScoreMaps maps(280, 80);
		for (int i = 0; i < wordCount; i++) {
			paintGate(maps, 2 + 14 * (i % 20), 2 + 8 * (i / 20));
		}
		CCRAFTPostProcessor processor(paramsOf(0.3, 0.25, 0.75, 10, -1, 1));
		TQuadrangles quadrangles;
		const double quality = processor.PreProcess(maps.Blob().Ptr(), quadrangles);
		ASSERT_EQ(Access::Words(processor).Size(), wordCount);
		if (wordCount == 10) {
			EXPECT_NEAR(quality, 2.5, 1e-5); // 0.5 x 50 / 10
			EXPECT_TRUE(quadrangles.IsEmpty());
		} else {
			EXPECT_NEAR(quality, 0.5, 1e-6);
			ASSERT_EQ(quadrangles.Size(), 200);
			EXPECT_EQ(CornersOf(quadrangles[0]), TCorners({{2, 2}, {11, 2}, {11, 6}, {2, 6}}));
			EXPECT_EQ(CornersOf(quadrangles[199]), TCorners({{268, 74}, {277, 74}, {277, 78}, {268, 78}}));
		}
	}
}

TEST(CRAFTPostprocessTest, RotatedRectanglesAreClampedIntoTheInput)
{
	CCRAFTPostProcessor processor(paramsOf(0.3, 0.25, 0.75, 1, -1, 1));
	Access::SetInputRect(processor, {0, 0, 20, 20});
	EXPECT_EQ(CornersOf(Access::RotatedRect(processor, rectRegion({-3, 2, 4, 6}).Ptr())),
	          TCorners({{0, 2}, {3, 2}, {3, 5}, {0, 5}}));
	EXPECT_EQ(CornersOf(Access::RotatedRect(processor, rectRegion({15, 17, 25, 30}).Ptr())),
	          TCorners({{15, 17}, {19, 17}, {19, 19}, {15, 19}}));
}

TEST(CRAFTPostprocessTest, BadInputRaises)
{
	const auto preProcess = [](const KelpML::CDnnBlob* blob, int quadrangleCount) {
		CCRAFTPostProcessor processor(paramsOf(0.3, 0.25, 0.75, 1, -1, 1));
		TQuadrangles quadrangles;
		quadrangles.SetSize(quadrangleCount);
		processor.PreProcess(blob, quadrangles);
	};
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const CCRAFTScoreMaps maps(8, 8);
	EXPECT_NO_THROW(preProcess(maps.Blob().Ptr(), 0));
	EXPECT_THROW(preProcess(nullptr, 0), LObj::CInternalError);
	EXPECT_THROW(preProcess(maps.Blob().Ptr(), 1), LObj::CInternalError);
	const LObj::CPtr<KelpML::CDnnBlob> bad[] = {
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 2, 1, 8, 8, 2),
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, 8, 8, 3),
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, 8, 8, 1),
	    KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Int, 1, 1, 8, 8, 2)};
	for (const auto& blob : bad) {
		EXPECT_THROW(preProcess(blob.Ptr(), 0), LObj::CInternalError);
	}
	CCRAFTPostProcessor unprepared(paramsOf(0.3, 0.25, 0.75, 1, -1, 1));
	EXPECT_THROW(unprepared.Process(), LObj::CInternalError);
}

// ---------------------------------------------------------------------------------------------------
// Characters, chains and text objects.

// Rows of six Gaussian characters 10 map pixels apart with an affinity blob between neighbours.
void paintRow(CCRAFTScoreMaps& maps, double y)
{
	for (int i = 0; i < 6; i++) {
		maps.AddGaussian(CCRAFTScoreMaps::Region, 10 + 10 * i, y, 1.8, 1.8);
		if (i > 0) {
			maps.AddGaussian(CCRAFTScoreMaps::Affinity, 5 + 10 * i, y, 3, 1.5);
		}
	}
}

// The character centres of a row in input pixels (map scale 2: the centre of map pixel c lies at
// 2c + 0.5).
std::vector<CFPoint> rowCentres(double y)
{
	std::vector<CFPoint> centres;
	for (int i = 0; i < 6; i++) {
		centres.emplace_back(2 * (10 + 10 * i) + 0.5, 2 * y + 0.5);
	}
	return centres;
}

// Each row is one object: its central line passes near every character centre of the row and its
// quadrangle holds them.
void expectRows(const Image::IDetectedObjects& objects, const std::vector<double>& rows)
{
	ASSERT_EQ(objects.Count(), static_cast<int>(rows.size()));
	std::vector<bool> found(rows.size());
	for (int i = 0; i < objects.Count(); i++) {
		const auto& object = dynamic_cast<const Image::IDetectedTextObject&>(*objects.AsArray()[i]);
		const CPolyline line = *object.CentralPolyline();
		for (size_t r = 0; r < rows.size(); r++) {
			const std::vector<CFPoint> centres = rowCentres(rows[r]);
			bool all = true;
			for (const CFPoint& centre : centres) {
				all = all && distanceToLine(line, centre) <= 2 &&
				      object.Quadrangle().Contains(
				          CPoint(static_cast<int>(centre.x), static_cast<int>(centre.y)));
			}
			found[r] = found[r] || all;
		}
		EXPECT_GT(object.Quality(), 0);
		EXPECT_LE(object.Quality(), 1);
	}
	for (size_t r = 0; r < rows.size(); r++) {
		EXPECT_TRUE(found[r]) << "row " << rows[r];
	}
}

TEST(CRAFTPostprocessTest, RowsOfCharactersBecomeTextObjects)
{
	CCRAFTScoreMaps maps(80, 40);
	paintRow(maps, 10);
	paintRow(maps, 28);
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 2));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	EXPECT_EQ(Access::Words(processor).Size(), 2);
	const auto objects = processor.Process();
	expectRows(*objects, {10, 28});
	EXPECT_EQ(Access::GlobalDirection(processor), CFVector(1, 0));
}

// A bridge joins the rows into one word: the first pass chains the upper row and cuts it off, the
// second makes the lower row's object from the rest.
TEST(CRAFTPostprocessTest, WordOfTwoRowsIsCut)
{
	CCRAFTScoreMaps maps(80, 40);
	paintRow(maps, 10);
	paintRow(maps, 28);
	maps.AddGaussian(CCRAFTScoreMaps::Affinity, 60, 19, 1.5, 6);
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 2));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	ASSERT_EQ(Access::Words(processor).Size(), 1);
	expectRows(*processor.Process(), {10, 28});
}

TEST(CRAFTPostprocessTest, OneCharacterWordHasAOnePointLine)
{
	CCRAFTScoreMaps maps(40, 30);
	maps.AddGaussian(CCRAFTScoreMaps::Region, 20, 15, 2.5, 2.5);
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 2));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	const auto objects = processor.Process();
	ASSERT_EQ(objects->Count(), 1);
	const auto& object = dynamic_cast<const Image::IDetectedTextObject&>(*objects->Item(0));
	ASSERT_EQ(object.CentralPolyline()->Size(), 1);
	EXPECT_LE(distanceToLine(*object.CentralPolyline(), {40.5, 30.5}), 2);
	EXPECT_EQ(DirectionOf(object.IsVerticalFragment()), -1);
}

// A word one pixel high has a rotated rectangle with a side of zero length: it is left out of the
// direction, and the other word is still found.
TEST(CRAFTPostprocessTest, ThinWordIsLeftOutOfTheDirection)
{
	CCRAFTScoreMaps maps(60, 30);
	maps.Fill(CCRAFTScoreMaps::Region, {5, 5, 41, 6}, 1);
	maps.AddGaussian(CCRAFTScoreMaps::Region, 30, 20, 2.5, 2.5);
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	ASSERT_EQ(Access::Words(processor).Size(), 2);
	EXPECT_EQ(Access::EstimateGlobalDirection(processor, {Access::Words(processor)[0]}), CFVector(1, 0));
	const auto objects = processor.Process();
	ASSERT_EQ(objects->Count(), 1);
	EXPECT_TRUE(objects->Item(0)->Quadrangle().Contains({30, 20}));
}

// The direction is voted by the most elongated words only: of 200 words the first 135, of 300 the
// first 198. The ranks alternate between horizontal and vertical words so that one word more or
// less would change the answer (a tie goes to the vertical words, whose bin comes first).
TEST(CRAFTPostprocessTest, DirectionIsVotedByTheMostElongatedWords)
{
	struct CCase
	{
		int Count;
		std::function<bool(int)> IsHorizontal; // by rank, the most elongated first
		CFVector Expected;
	};
	const CCase cases[] = {
	    // 67 + 67 alternating, then rank 134 horizontal: 68 to 67 among 135; rank 135 vertical.
	    {200, [](int r) { return r < 134 ? r % 2 == 0 : r == 134; }, CFVector(1, 0)},
	    // 99 + 98 alternating, rank 197 vertical: 99 to 99 among 198; rank 198 and later horizontal.
	    {300, [](int r) { return r < 197 ? r % 2 == 0 : r >= 198; }, CFVector(0, 1)},
	};
	for (const CCase& test : cases) {
		CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
		Access::SetInputRect(processor, {0, 0, 1000, 1000});
		Access::TRegions words;
		for (int rank = test.Count - 1; rank >= 0; rank--) {
			const int length = 500 - rank;
			words.Add(
			    rectRegion(test.IsHorizontal(rank) ? CRect(0, 10, length, 13) : CRect(10, 0, 13, length)));
		}
		EXPECT_EQ(Access::EstimateGlobalDirection(processor, words), test.Expected) << test.Count;
	}
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	EXPECT_EQ(Access::EstimateGlobalDirection(processor, {}), CFVector(1, 0));
}

// Words along a diagonal have directions with x + y = 0 (their corners are whole pixels): each
// word's own direction keeps its vector, here towards (-1, 1), as only x + y < 0 is turned there; the
// page's sum adds unchanged only what has x + y > 0 and negates the rest, so the page's direction
// is (1, -1) / sqrt(2).
TEST(CRAFTPostprocessTest, DiagonalWordsAreTurnedInThePagesDirection)
{
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	Access::SetInputRect(processor, {0, 0, 200, 200});
	Access::TRegions words;
	for (const int offset : {100, 130, 160}) {
		const auto word = Image::CreateRegion();
		for (int x = 20; x < 80; x++) {
			word->Union(rectRegion(CRect(x, offset - x - 1, x + 1, offset - x + 2)).Ptr());
		}
		words.Add(word);
	}
	const CFVector direction = Access::EstimateGlobalDirection(processor, words);
	EXPECT_NEAR(direction.x, std::sqrt(0.5), 1e-12);
	EXPECT_NEAR(direction.y, -std::sqrt(0.5), 1e-12);
}

TEST(CRAFTPostprocessTest, SquarishWordsTakeTheGlobalDirection)
{
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	Access::SetInputRect(processor, {0, 0, 200, 200});
	Access::SetGlobalDirection(processor, CFVector(0.6, 0.8));
	// Pixel rectangles one larger than the rotated rectangles: 30 x 25, 25 x 30, 40 x 25 and 25 x 40.
	EXPECT_EQ(Access::DefaultDirection(processor, rectRegion({10, 10, 41, 36}).Ptr(), 1.5),
	          CFVector(0.6, 0.8));
	EXPECT_EQ(Access::DefaultDirection(processor, rectRegion({10, 10, 36, 41}).Ptr(), 1.5),
	          CFVector(0.6, 0.8));
	EXPECT_EQ(Access::DefaultDirection(processor, rectRegion({10, 10, 51, 36}).Ptr(), 1.5), CFVector(80, 0));
	EXPECT_EQ(Access::DefaultDirection(processor, rectRegion({10, 10, 36, 51}).Ptr(), 1.5), CFVector(0, 80));
	// With ratio 1 the longer side always wins.
	EXPECT_EQ(Access::DefaultDirection(processor, rectRegion({10, 10, 41, 36}).Ptr(), 1.0), CFVector(60, 0));
}

// A weak word is raised until its median reaches the region threshold; in a strong word only the
// pixels up to the text score byte (trunc(0.7 x 255) = 178) are scaled, here down.
TEST(CRAFTPostprocessTest, RegionMapIsAdjustedPerWord)
{
	CCRAFTScoreMaps maps(30, 10);
	const auto set = [&maps](int x, int y, int value) {
		maps.At(CCRAFTScoreMaps::Region, x, y) = value / 255.f;
	};
	maps.Fill(CCRAFTScoreMaps::Region, {2, 2, 8, 5}, 51 / 255.f); // weak: median 51
	set(3, 3, 200);
	maps.Fill(CCRAFTScoreMaps::Region, {12, 2, 16, 5}, 1); // strong: median 255
	set(12, 2, 150);
	set(13, 2, 150);
	set(14, 2, 178);
	set(15, 2, 179);
	// The text map holds every non-zero pixel; the adjustment aims at 0.5 x 255 = 127.5.
	CCRAFTPostProcessor processor(paramsOf(0.5, 0.3, 0.7, 5, 0.0, 1));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	ASSERT_EQ(Access::Words(processor).Size(), 2);
	Access::AdjustTextMap(processor);
	struct CCase
	{
		int X, Y, Expected;
	};
	const CCase cases[] = {
	    {2, 2, 127},  // 51 x 2.5, truncated
	    {3, 3, 255},  // 200 x 2.5, limited
	    {12, 2, 75},  // 150 x 0.5
	    {14, 2, 89},  // 178 x 0.5
	    {15, 2, 179}, // above the text score: kept
	    {12, 4, 255}, //
	    {20, 8, 0},   // in no word
	};
	for (const CCase& test : cases) {
		EXPECT_EQ(Access::RegionByte(processor, test.X, test.Y), test.Expected) << test.X << ", " << test.Y;
	}
}

TEST(CRAFTPostprocessTest, CloseCentresMerge)
{
	// Empty score maps of 100 x 100 input pixels: no part of a word is reliable.
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 2));
	TQuadrangles quadrangles;
	processor.PreProcess(CCRAFTScoreMaps(50, 50).Blob().Ptr(), quadrangles);
	const auto word = rectRegion({0, 0, 40, 10});
	for (const int gap : {4, 5}) {
		LObj::CArray<Access::CRegionPoint> points;
		points.Add(pixelPoint(10 + gap, 5));
		points.Add(pixelPoint(10, 5));
		Access::TRegions parts;
		const auto area = Access::BuildBaselines(processor, points, word.Ptr(), parts);
		EXPECT_TRUE(parts.IsEmpty());
		if (gap == 4) {
			// 16 < 25: one point, whose region holds both; no candidate is left to chain, so the
			// word is cut around that point.
			ASSERT_EQ(points.Size(), 1);
			EXPECT_EQ(points[0].Region->GetArea(), 2);
			EXPECT_TRUE(word->Contains(area.Ptr()));
			EXPECT_FALSE(area->IsEqual(word.Ptr()));
		} else {
			// 25 is not below 25: a chain of two from the top-left one, over the whole word.
			ASSERT_EQ(points.Size(), 2);
			EXPECT_EQ(points[0].Center, CPoint(10, 5));
			EXPECT_EQ(points[1].Center, CPoint(15, 5));
			EXPECT_TRUE(area->IsEqual(word.Ptr()));
		}
	}
}

TEST(CRAFTPostprocessTest, PointsGoToTheWordHoldingThem)
{
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	const Access::TRegions words = {rectRegion({0, 0, 10, 10}), rectRegion({20, 5, 30, 15})};
	LObj::CArray<Access::CRegionPoint> points;
	points.Add(pixelPoint(5, 5));                                // in the first word
	points.Add(pixelPoint(25, 10));                              // in the second
	points.Add(pixelPoint(15, 7));                               // between them
	points.Add(pixelPoint(5, 12));                               // below the first
	points.Add(Access::CRegionPoint(rectRegion({7, 4, 11, 7}))); // centre in the first, not all of it
	points.Add(pixelPoint(29, 14));                              // the second's last pixel
	LObj::CArray<LObj::CArray<Access::CRegionPoint>> lines;
	Access::FormLines(processor, words, points, lines);
	ASSERT_EQ(lines.Size(), 2);
	ASSERT_EQ(lines[0].Size(), 1);
	EXPECT_EQ(lines[0][0].Center, CPoint(5, 5));
	ASSERT_EQ(lines[1].Size(), 2);
	EXPECT_EQ(lines[1][0].Center, CPoint(25, 10));
	EXPECT_EQ(lines[1][1].Center, CPoint(29, 14));
}

TEST(CRAFTPostprocessTest, ImproveLine)
{
	struct CCase
	{
		TCorners Line;
		TCorners Expected;
	};
	const CCase cases[] = {
	    {{}, {}},
	    {{{3, 4}}, {{3, 4}}},
	    {{{0, 0}, {10, 1}, {20, 2}, {30, 1}}, {{0, 0}, {15, 2}, {30, 1}}},
	    {{{0, 0}, {5, 9}, {10, 0}}, {{0, 0}, {10, 0}}},
	    {{{0, 0}, {2, 10}, {4, 20}, {6, 30}, {8, 40}}, {{0, 0}, {3, 15}, {8, 40}}},
	    // Sorted along x: (15, 0.5) rounds to (15, 1).
	    {{{30, 0}, {20, 1}, {10, 0}, {0, 1}}, {{0, 1}, {15, 1}, {30, 0}}},
	    // Sorted along y when the spans are equal.
	    {{{0, 10}, {5, 5}, {10, 0}}, {{10, 0}, {0, 10}}},
	    {{{-10, 0}, {-3, 0}, {0, 0}, {10, 0}}, {{-10, 0}, {-2, 0}, {10, 0}}},
	    {{{0, 0}, {5, 0}, {5, 0}, {5, 0}}, {{0, 0}, {5, 0}}},
	};
	for (const CCase& test : cases) {
		CPolyline line =
		    CPolyline::ConstructFromPointsArray(test.Line.data(), static_cast<int>(test.Line.size()));
		Access::ImproveLine(line);
		EXPECT_EQ(PointsOf(line), test.Expected) << testing::PrintToString(test.Line);
	}
	CPolyline closed = CPolyline::ConstructFromPointsArray({{0, 0}, {5, 5}, {0, 0}});
	EXPECT_THROW(Access::ImproveLine(closed), LObj::CInternalError);
}

// A word one pixel high has a rotated rectangle with equal neighbouring corners: no object. A bar
// three pixels high holding one character point gives one.
TEST(CRAFTPostprocessTest, DegenerateQuadrangleGivesNoObject)
{
	CCRAFTScoreMaps maps(50, 30);
	maps.Fill(CCRAFTScoreMaps::Region, {5, 5, 41, 6}, 1);
	maps.Fill(CCRAFTScoreMaps::Region, {5, 15, 41, 18}, 1);
	CCRAFTPostProcessor processor(paramsOf(0.4, 0.3, 0.7, 20, -1, 1));
	TQuadrangles quadrangles;
	processor.PreProcess(maps.Blob().Ptr(), quadrangles);
	const Access::TRegions& words = Access::Words(processor);
	ASSERT_EQ(words.Size(), 2);
	LObj::CArray<Access::CRegionPoint> points;
	points.Add(pixelPoint(20, 5));
	points.Add(pixelPoint(20, 16));
	const auto objects = Access::FormTextAreas(processor, words, points);
	ASSERT_EQ(objects->Count(), 1);
	EXPECT_EQ(CornersOf(objects->Item(0)->Quadrangle()), TCorners({{5, 15}, {40, 15}, {40, 17}, {5, 17}}));
	EXPECT_EQ(objects->Item(0)->Quality(), 1.0);
}

} // namespace
