/*
 * Checks how a field's usual place on a page is learnt from sample polygons and how the fit of a
 * hypothesis to it is measured. TrainField turns the field's own samples and those of other fields
 * into a convex hull and two heat maps held by the CFieldModel, and GetQualityByQuadrangle
 * measures a hypothesis against what is stored there. One test uses a table of hand-worked cases,
 * another recomputes the values with OpenCV on random quadrangles, and the rest cover hulls,
 * retraining, empty samples and internal errors. Training polygons are in shares of the page's
 * sides, hypotheses in page pixels.
 */
#include <LocationProcessor.h>

#include "ReaderScenes.h"
#include "TestHypothesis.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <Cobalt.Geometry.ConvexPolygon.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace Image::IDReader;
using Cobalt::Geometry::CFPolygon;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;

// The expected values below are written for 50 x 50 = 2500 cells, each 0.02 of the page wide and
// high, so another side would need new numbers.
constexpr int Side = CFieldModel::HeatmapSide;
// Page 0 of the passport scene is 400 x 280, page 1 420 x 300.
constexpr double PageWidth = 400;
// These have to match the page size in the scene, or the hypotheses made by onPage() would land on
// other cells than the cases intend.
constexpr double PageHeight = 280;

using CCorners = std::vector<CFPoint>;

CFPolygon polygonOf(const CCorners& corners)
{
	return CFPolygon::ConstructFromPointsArray(corners.data(), static_cast<int>(corners.size()));
}

CCorners rect(double left, double top, double right, double bottom)
{
	return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

LObj::CArray<CFPolygon> polygonsOf(const std::vector<CCorners>& corners)
{
	LObj::CArray<CFPolygon> polygons;
	for (const CCorners& one : corners) {
		polygons.Add(polygonOf(one));
	}
	return polygons;
}

// A normalised rectangle in the pixels of page 0.
LObj::CVector<CFPoint, 4> onPage(double left, double top, double right, double bottom)
{
	return {{left * PageWidth, top * PageHeight},
	        {right * PageWidth, top * PageHeight},
	        {right * PageWidth, bottom * PageHeight},
	        {left * PageWidth, bottom * PageHeight}};
}

// The centre of cell i as the grid computes it, in single precision.
double centre(int i)
{
	// The float steps matter for the case with cell centres on the boundary: a centre worked out
	// in double could fall just beside the grid's own value. centre(5) is about 0.11 and
	// centre(14) about 0.29.
	const float cell = 1.0f / Side;
	return i * cell + cell / 2;
}

CPtr<CContext> passportContext()
{
	return IDReaderTests::ContextOf(TestImages::WhiteImage(1000, 700).Ptr(), IDReaderTests::PassportPages());
}

// Hull values within `hullTolerance`; heat sums and shares as exactly as their doubles allow.
void expectQuality(const CHypothesisQuality& actual, const CHypothesisQuality& expected,
                   double hullTolerance = 1e-9)
{
	EXPECT_NEAR(actual.HullOverlap, expected.HullOverlap, hullTolerance);
	EXPECT_NEAR(actual.HullInclusion, expected.HullInclusion, hullTolerance);
	EXPECT_NEAR(actual.OwnHeatScore, expected.OwnHeatScore, 1e-9);
	EXPECT_NEAR(actual.OtherHeatSum, expected.OtherHeatSum, 1e-9);
	EXPECT_NEAR(actual.AgreementShare, expected.AgreementShare, 1e-12);
	EXPECT_NEAR(actual.DisagreementShare, expected.DisagreementShare, 1e-12);
}

// Both bounds are inclusive: columns 5 to 14 are ten columns, and with rows 5 to 9 they make 50
// cells.
bool inCells(int column, int row, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
	return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
}

TEST(LocationProcessorTests, TrainedFieldsAndTheFitOfHypotheses)
{
	struct CCase
	{
		const char* Name;
		std::vector<CCorners> Own;
		std::vector<CCorners> Others;
		int FieldsOnPage;
		// Replaces the trained field heat map by this value in every cell.
		std::optional<float> UniformOwnHeat;
		// In shares of the page, so a whole page is 1 and (0.1, 0.1)-(0.3, 0.2) is 0.2 x 0.1 =
		// 0.02.
		double HullArea;
		std::function<float(int column, int row)> OwnHeat;
		std::function<float(int column, int row)> OtherHeat;
		// The field under test is on page 0, so another number here makes a page mismatch.
		int HypothesisPage;
		LObj::CVector<CFPoint, 4> Hypothesis;
		// The order is overlap, inclusion, own heat score, other heat sum, agreement share,
		// disagreement share. A warm cell inside the hypothesis adds its heat to the own score and
		// a cold one takes off 1. A cell agrees when it is inside and warm, or outside and cold.
		CHypothesisQuality Expected;
	};
	const auto zero = [](int, int) { return 0.0f; };
	// The cells of columns 5 to 14 and rows 5 to 9, those of (0.1, 0.1)-(0.3, 0.2).
	const auto markedRect = [](int column, int row) {
		return inCells(column, row, 5, 14, 5, 9) ? 1.0f : 0.0f;
	};
	const CCorners marked = rect(0.1, 0.1, 0.3, 0.2);
	// For a hypothesis on another field, its 100 cold cells and the 50 warm ones outside it
	// disagree, which leaves 2350 of 2500. In the boundary case the hypothesis measures 0.18 x
	// 0.08 = 0.0144, so the overlap is 0.0144 / 0.02 = 0.72, yet all 50 warm cells count, as their
	// centres lie in or on it. The hypothesis of no area holds no cell centre, so the 50 warm
	// cells are the ones that disagree.
	const std::vector<CCase> table = {
	    {"a whole-page field is warm everywhere and a whole-page hypothesis fits it",
	     {rect(0, 0, 1, 1)},
	     {},
	     1,
	     std::nullopt,
	     1.0,
	     [](int, int) { return 1.0f; },
	     zero,
	     0,
	     onPage(0, 0, 1, 1),
	     {1.0, 1.0, 2500.0, 0.0, 1.0, 0.0}},
	    {"a rectangle covers exactly its cells, and so does a hypothesis on it",
	     {marked},
	     {},
	     1,
	     std::nullopt,
	     0.02,
	     markedRect,
	     zero,
	     0,
	     onPage(0.1, 0.1, 0.3, 0.2),
	     {1.0, 1.0, 50.0, 0.0, 1.0, 0.0}},
	    {"two other fields on a page of four: each covered cell is min(1, 1 x 4 / 2)",
	     {marked},
	     {rect(0.5, 0.5, 0.7, 0.7), rect(0.0, 0.6, 0.2, 0.8)},
	     4,
	     std::nullopt,
	     0.02,
	     markedRect,
	     [](int column, int row) {
		     return inCells(column, row, 25, 34, 25, 34) || inCells(column, row, 0, 9, 30, 39) ? 1.0f : 0.0f;
	     },
	     // On the first other field: 100 cold cells inside, the field's 50 warm ones outside.
	     0,
	     onPage(0.5, 0.5, 0.7, 0.7),
	     {0.0, 0.0, -100.0, 100.0, 2350.0 / 2500, 150.0 / 2500}},
	    {"four other fields on a page of two: one cover is 0.5, two are 1",
	     {marked},
	     {rect(0.5, 0.5, 0.7, 0.7), rect(0.6, 0.5, 0.8, 0.7), rect(0, 0, 0.04, 0.04), rect(0, 0, 0.04, 0.04)},
	     2,
	     std::nullopt,
	     0.02,
	     markedRect,
	     [](int column, int row) {
		     // The first two other fields overlap in columns 30 to 34, and the last two are the
		     // same square in the page corner, so both places have two covers: 2 x 2 / 4 = 1. This
		     // test has to come first, because the wider range below includes the doubly covered
		     // columns.
		     if (inCells(column, row, 30, 34, 25, 34) || inCells(column, row, 0, 1, 0, 1)) {
			     return 1.0f;
		     }
		     return inCells(column, row, 25, 39, 25, 34) ? 0.5f : 0.0f;
	     },
	     0,
	     onPage(0.5, 0.5, 0.7, 0.7),
	     {0.0, 0.0, -100.0, 50 * 0.5 + 50 * 1.0, 2350.0 / 2500, 150.0 / 2500}},
	    {"a hypothesis on page 1 against a field of page 0 gets six zeros",
	     {marked},
	     {},
	     1,
	     std::nullopt,
	     0.02,
	     markedRect,
	     zero,
	     1,
	     {{0, 0}, {420, 0}, {420, 300}, {0, 300}},
	     {0, 0, 0, 0, 0, 0}},
	    {"a whole-page hypothesis against a field warm everywhere (at 0.005, the least warm heat): inclusion "
	     "is the hull's area",
	     {rect(0.1, 0.2, 0.4, 0.4)},
	     {},
	     1,
	     0.005f,
	     0.06,
	     [](int, int) { return 0.005f; },
	     zero,
	     0,
	     onPage(0, 0, 1, 1),
	     {0.06, 0.06, 2500 * double(0.005f), 0.0, 1.0, 0.0}},
	    {"cell centres on the hypothesis's boundary are inside",
	     {marked},
	     {},
	     1,
	     std::nullopt,
	     0.02,
	     markedRect,
	     zero,
	     0,
	     onPage(centre(5), centre(5), centre(14), centre(9)),
	     {(centre(14) - centre(5)) * (centre(9) - centre(5)) / 0.02, 1.0, 50.0, 0.0, 1.0, 0.0}},
	    {"a hypothesis of no area is included nowhere",
	     {marked},
	     {},
	     1,
	     std::nullopt,
	     0.02,
	     markedRect,
	     zero,
	     0,
	     {{40, 28}, {120, 28}, {120, 28}, {40, 28}},
	     {0.0, 0.0, 0.0, 0.0, 2450.0 / 2500, 50.0 / 2500}},
	};
	const CPtr<CContext> context = passportContext();
	for (const CCase& test : table) {
		SCOPED_TRACE(test.Name);
		CFieldModel field(L"Field", 0, false, false);
		// Training writes the hull and both heat maps, so it has to run before the own map is
		// replaced below. The hull stays that of the samples even in the uniform case.
		LocationProcessor::TrainField(polygonsOf(test.Own), polygonsOf(test.Others), test.FieldsOnPage,
		                              &field);
		EXPECT_NEAR(field.GetConvexHull().Area(), test.HullArea, 1e-12);
		if (test.UniformOwnHeat.has_value()) {
			CFieldModel::CHeatmap uniform;
			// The cells are filled as one flat run, which is enough for a uniform value whatever
			// the order of columns and rows.
			std::fill(uniform.GetPtr(), uniform.GetPtr() + Side * Side, *test.UniformOwnHeat);
			field.SetOwnLocationHeatmap(uniform);
		}
		for (int column = 0; column < Side; column++) {
			for (int row = 0; row < Side; row++) {
				// Exact comparison works because the trained heats here are 0, 0.5 or 1, which a
				// float holds exactly, and 0.005f is stored and read back unchanged.
				ASSERT_EQ(field.GetOwnLocationHeatmap()(column, row), test.OwnHeat(column, row))
				    << "own heat of column " << column << ", row " << row;
				ASSERT_EQ(field.GetOtherFieldsHeatmap()(column, row), test.OtherHeat(column, row))
				    << "other heat of column " << column << ", row " << row;
			}
		}
		CTestHypothesis hypothesis;
		hypothesis.OnPage(test.HypothesisPage, test.Hypothesis);
		expectQuality(LocationProcessor::GetQualityByQuadrangle(&field, &hypothesis, context.Ptr()),
		              test.Expected);
	}
}

TEST(LocationProcessorTests, WholePageHullIsThePolygon)
{
	CFieldModel field(L"Field", 0, false, false);
	LocationProcessor::TrainField(polygonsOf({rect(0, 0, 1, 1)}), {}, 1, &field);
	const Cobalt::Geometry::CFConvexPolygon& hull = field.GetConvexHull();
	ASSERT_EQ(hull.Size(), 4);
	for (const CFPoint& corner : rect(0, 0, 1, 1)) {
		// Counting leaves open at which corner the hull starts and which way round it runs, but a
		// missing or repeated corner fails.
		EXPECT_EQ(std::count(hull.begin(), hull.end(), corner), 1);
	}
	// The hull of several samples holds all their vertices; no samples, no hull and no heat.
	LocationProcessor::TrainField(polygonsOf({rect(0.1, 0.1, 0.2, 0.2), rect(0.3, 0.1, 0.4, 0.2)}), {}, 2,
	                              &field);
	// The same field is trained again, so the new hull has to replace the old one. The box from
	// (0.1, 0.1) to (0.4, 0.2) has the area 0.3 x 0.1 = 0.03; sample corners such as (0.2, 0.1)
	// lie on its edges and are not kept as vertices.
	EXPECT_EQ(field.GetConvexHull().Size(), 4);
	EXPECT_NEAR(field.GetConvexHull().Area(), 0.03, 1e-12);
	LocationProcessor::TrainField({}, {}, 3, &field);
	EXPECT_TRUE(field.GetConvexHull().IsEmpty());
	// The training before left warm cells in the own map, so this fails if an empty training
	// leaves the old map in place.
	EXPECT_EQ(field.GetOwnLocationHeatmap(), CFieldModel::CHeatmap());
	EXPECT_EQ(field.GetOtherFieldsHeatmap(), CFieldModel::CHeatmap());
}

// Random convex quadrangles: a cell's count is the number of polygons that hold its centre, and a
// hypothesis's six values follow from OpenCV's point tests and convex intersection areas.
TEST(LocationProcessorTests, AgreesWithOpenCVOnRandomQuadrangles)
{
	// The fixed seed makes runs with the same standard library draw the same quadrangles, so a
	// failing round can be repeated.
	std::mt19937 random(20261228);
	std::uniform_real_distribution<double> unit(0.0, 1.0);
	const auto randomQuadrangle = [&](double scale) {
		const double cx = unit(random), cy = unit(random);
		const double angle = unit(random) * 3.14159;
		// These are half sides: with scale 0.2 they run from 0.01 to 0.21 of the page. The centre
		// may lie close to the page's edge, so corners can fall outside the page.
		const double a = scale * (0.05 + unit(random)), b = scale * (0.05 + unit(random));
		std::vector<cv::Point2f> corners;
		// The signs go round the rectangle in order; swapping two neighbours would make the
		// outline cross itself.
		for (const auto& [u, v] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
			corners.emplace_back(static_cast<float>(cx + u * a * std::cos(angle) - v * b * std::sin(angle)),
			                     static_cast<float>(cy + u * a * std::sin(angle) + v * b * std::cos(angle)));
		}
		return corners;
	};
	// No cell centre may lie so near a boundary that rounding could decide it.
	const auto clearOfCentres = [](const std::vector<cv::Point2f>& corners) {
		for (int column = 0; column < Side; column++) {
			for (int row = 0; row < Side; row++) {
				const cv::Point2f point(static_cast<float>(centre(column)), static_cast<float>(centre(row)));
				// With true as its last argument OpenCV returns a signed distance, positive
				// inside, so the absolute value catches centres close to the boundary on either
				// side.
				if (std::abs(cv::pointPolygonTest(corners, point, true)) < 1e-5) {
					return false;
				}
			}
		}
		return true;
	};
	const auto cornersOf = [](const std::vector<cv::Point2f>& corners) {
		CCorners points;
		for (const cv::Point2f& corner : corners) {
			points.emplace_back(corner.x, corner.y);
		}
		return points;
	};
	const auto areaOf = [](const std::vector<cv::Point2f>& polygon) {
		return std::abs(cv::contourArea(polygon));
	};

	const CPtr<CContext> context = passportContext();
	for (int round = 0; round < 30; round++) {
		SCOPED_TRACE(round);
		std::vector<std::vector<cv::Point2f>> own, others;
		// Rejected quadrangles are drawn again. The first three accepted become the field's own
		// samples and the next two those of the other fields.
		while (own.size() < 3 || others.size() < 2) {
			std::vector<cv::Point2f> corners = randomQuadrangle(0.2);
			if (clearOfCentres(corners)) {
				(own.size() < 3 ? own : others).push_back(corners);
			}
		}
		std::vector<CCorners> ownCorners, otherCorners;
		for (const auto& polygon : own) {
			ownCorners.push_back(cornersOf(polygon));
		}
		for (const auto& polygon : others) {
			otherCorners.push_back(cornersOf(polygon));
		}
		CFieldModel field(L"Field", 0, false, false);
		LocationProcessor::TrainField(polygonsOf(ownCorners), polygonsOf(otherCorners), 3, &field);
		for (int column = 0; column < Side; column++) {
			for (int row = 0; row < Side; row++) {
				const cv::Point2f point(static_cast<float>(centre(column)), static_cast<float>(centre(row)));
				int ownCount = 0, otherCount = 0;
				for (const auto& polygon : own) {
					// A strict comparison is enough, because clearOfCentres has ruled out centres
					// on the boundary, where OpenCV returns 0.
					ownCount += cv::pointPolygonTest(polygon, point, false) > 0;
				}
				for (const auto& polygon : others) {
					otherCount += cv::pointPolygonTest(polygon, point, false) > 0;
				}
				// The comparison is exact, so the weight is rounded to float before it is
				// multiplied: two covers give 2 x (1.0f / 3). For the other fields a single cover
				// is already 1 x 1.5, capped to 1, so that map holds just zeros and ones.
				ASSERT_EQ(field.GetOwnLocationHeatmap()(column, row), std::min(1.0f, ownCount * (1.0f / 3)));
				ASSERT_EQ(field.GetOtherFieldsHeatmap()(column, row),
				          std::min(1.0f, otherCount * (3.0f / 2)));
			}
		}

		std::vector<cv::Point2f> hypothesisCorners;
		// One cell decided differently by rounding would shift the heat score by up to a whole
		// point and the shares by 1 / 2500, far beyond the tolerances, so the hypothesis passes
		// the same filter.
		do {
			hypothesisCorners = randomQuadrangle(0.3);
		} while (!clearOfCentres(hypothesisCorners));
		LObj::CVector<CFPoint, 4> quadrangle;
		for (int i = 0; i < 4; i++) {
			// The OpenCV tests below stay in shares of the page while the hypothesis is in pixels,
			// so agreement also shows that the page size is divided out again.
			quadrangle[i] = CFPoint(hypothesisCorners[i].x * PageWidth, hypothesisCorners[i].y * PageHeight);
		}
		CTestHypothesis hypothesis;
		hypothesis.OnPage(0, quadrangle);

		CHypothesisQuality expected;
		for (int column = 0; column < Side; column++) {
			for (int row = 0; row < Side; row++) {
				const cv::Point2f point(static_cast<float>(centre(column)), static_cast<float>(centre(row)));
				const bool inside = cv::pointPolygonTest(hypothesisCorners, point, false) > 0;
				const float heat = field.GetOwnLocationHeatmap()(column, row);
				// A covered cell has a heat of at least about 1 / 3 here and an uncovered one has
				// 0, so the threshold itself is put to the test by the 0.005 case of the table
				// instead.
				const bool warm = heat >= 0.005f;
				if (inside) {
					// Ten warm cells of heat 1 / 3 and two cold ones make about 3.33 - 2 = 1.33.
					expected.OwnHeatScore += warm ? heat : -1.0;
					expected.OtherHeatSum += field.GetOtherFieldsHeatmap()(column, row);
				}
				(inside == warm ? expected.AgreementShare : expected.DisagreementShare) += 1.0 / 2500;
			}
		}
		std::vector<cv::Point2f> hull;
		for (const CFPoint& vertex : field.GetConvexHull()) {
			hull.emplace_back(static_cast<float>(vertex.x), static_cast<float>(vertex.y));
		}
		std::vector<cv::Point2f> hypothesisHull, shared;
		// The area function below needs convex outlines with their corners in order, which
		// convexHull provides.
		cv::convexHull(hypothesisCorners, hypothesisHull);
		const double sharedArea = cv::intersectConvexConvex(hypothesisHull, hull, shared);
		const double hypothesisArea = areaOf(hypothesisHull);
		// Shared area over the area of the union, and below it over that of the hypothesis alone.
		// A hypothesis of 0.04 and a hull of 0.06 sharing 0.02 give 0.02 / 0.08 = 0.25 and 0.02 /
		// 0.04 = 0.5. As ratios of areas they are the same in page shares as in pixels.
		expected.HullOverlap = sharedArea / (hypothesisArea + areaOf(hull) - sharedArea);
		expected.HullInclusion = sharedArea / hypothesisArea;

		// OpenCV works on single-precision points.
		expectQuality(LocationProcessor::GetQualityByQuadrangle(&field, &hypothesis, context.Ptr()), expected,
		              1e-5);
	}
}

TEST(LocationProcessorTests, MeasuringFaults)
{
	const CPtr<CContext> context = passportContext();
	CFieldModel field(L"Field", 0, false, false);
	// Its page has to equal that of onPage2, since a page mismatch gives six zeros instead of an
	// error. The scene has pages 0 and 1, so the lookup of page 2 fails.
	CFieldModel onThirdPage(L"Field", 2, false, false);
	CTestHypothesis onPage0;
	CTestHypothesis noPage;
	// Page -1 also differs from the field's page 0, yet an error is expected and not the zeros of
	// a mismatch, so this check has to come before the pages are compared.
	noPage.OnPage(-1, onPage(0.1, 0.1, 0.2, 0.2));
	CTestHypothesis onPage2;
	onPage2.OnPage(2, onPage(0.1, 0.1, 0.2, 0.2));
	CContext noImage;
	CContext noPageImage;
	const CPtr<CImageContext> imageContext(new CImageContext(TestImages::WhiteImage(100, 100).Ptr()));
	// This page context exists but has a null image, so the page lookup succeeds and the check of
	// the cropped image is reached. noImage above stops earlier, as it has no image context at
	// all.
	imageContext->AddPageContext(CPtr<CPageContext>(new CPageContext({}, nullptr, nullptr, nullptr)).Ptr());
	noPageImage.SetCurrentImageContext(imageContext.Ptr());

	using LocationProcessor::GetQualityByQuadrangle;
	// The fields here are not trained, as the argument and page checks are expected to fail before
	// hull or heat could matter.
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(nullptr, &onPage0, context.Ptr()); },
	                                 "field != nullptr");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&field, nullptr, context.Ptr()); },
	                                 "hypothesis != nullptr");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&field, &onPage0, nullptr); },
	                                 "context != nullptr");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&field, &noPage, context.Ptr()); },
	                                 "page != -1");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&onThirdPage, &onPage2, context.Ptr()); },
	                                 "i < pages.Size()");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&field, &onPage0, &noImage); },
	                                 "imageContext != nullptr");
	TestSupport::ExpectInternalError([&] { GetQualityByQuadrangle(&field, &onPage0, &noPageImage); },
	                                 "croppedImage != nullptr");
	TestSupport::ExpectInternalError([] { LocationProcessor::TrainField({}, {}, 1, nullptr); },
	                                 "field != nullptr");
}

} // namespace
