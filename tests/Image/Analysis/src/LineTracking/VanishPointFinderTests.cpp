// The vanishing-point finder on drawn cards with the image services' line finder and estimator:
// the search size, segments in the caller's coordinates, the identity-document preset, the angle of
// a horizontal point, refused document types, and the points of cards in perspective.

#include "VanishPointFinder.h"

#include <ModelPackage.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <InternalErrors.h>

#include <Cobalt.Geometry.h>

#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Image {

class CVanishPointFinderTestAccess
{
public:
	static LObj::CSize SearchSize(const LObj::CSize& size) { return CVanishPointFinder::searchSize(size); }
	static double Angle(const CFPoint& point, double width, double height)
	{
		return CVanishPointFinder::horizontalAngle(point, width, height);
	}
	static LObj::CArray<Cobalt::Geometry::CFSegment> Lines(CVanishPointFinder& finder, const IImage* image)
	{
		LObj::CArray<Cobalt::Geometry::CFSegment> segments;
		finder.findLinesOnDocument(segments, image, VPFDT_IDDocument);
		return segments;
	}
	static LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>> Text(CVanishPointFinder& finder,
	                                                              const IImage* image)
	{
		LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>> quadrangles;
		finder.findTextFragmentsOnDocument(quadrangles, image, VPFDT_IDDocument);
		return quadrangles;
	}
	static const ILineFinderNewParams* Params(const CVanishPointFinder& finder)
	{
		return finder.lineFinderParams.Ptr();
	}
	static bool MadeSegLinks(const CVanishPointFinder& finder)
	{
		return finder.segLinks != nullptr || finder.segLinksParams != nullptr;
	}
};

} // namespace Image

namespace {

using Image::CVanishPointFinder;
using Image::CVanishPointFinderTestAccess;
using Image::CVanishPoints;
using LObj::CSize;
using TestSupport::ExpectInternalError;

// The meeting point of the lines through a and b and through c and d.
cv::Point2d meet(cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d)
{
	const cv::Vec3d first = cv::Vec3d(a.x, a.y, 1).cross(cv::Vec3d(b.x, b.y, 1));
	const cv::Vec3d second = cv::Vec3d(c.x, c.y, 1).cross(cv::Vec3d(d.x, d.y, 1));
	const cv::Vec3d point = first.cross(second);
	return {point[0] / point[2], point[1] / point[2]};
}

// The corners of a card on a 1000 x 700 image (top-left, top-right, bottom-right, bottom-left)
// whose top and bottom edges run towards `horizontal` and whose sides run towards `vertical`;
// without points the card is seen straight on.
std::vector<cv::Point2d> cardCorners(const cv::Point2d* horizontal, const cv::Point2d* vertical)
{
	const cv::Point2d topLeft(250, 200);
	const cv::Point2d bottomLeft(230, 520);
	const cv::Point2d right(780, 360);
	const cv::Point2d left = (topLeft + bottomLeft) / 2;
	if (horizontal == nullptr) {
		return {topLeft, {right.x, topLeft.y}, {right.x, bottomLeft.y}, {topLeft.x, bottomLeft.y}};
	}
	return {meet(topLeft, *horizontal, *vertical, left), meet(topLeft, *horizontal, right, *vertical),
	        meet(bottomLeft, *horizontal, right, *vertical), meet(bottomLeft, *horizontal, *vertical, left)};
}

// A light card on a dark table with three bars of text between its top and bottom edges, each
// running towards the horizontal point, and a bar along each side.
cv::Mat cardImage(const cv::Point2d* horizontal, const cv::Point2d* vertical)
{
	cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(40, 45, 50));
	const std::vector<cv::Point2d> corners = cardCorners(horizontal, vertical);
	const std::vector<cv::Point> rounded(corners.begin(), corners.end());
	cv::fillConvexPoly(image, rounded, cv::Scalar(225, 230, 235), cv::LINE_AA);
	const auto bar = [&](const cv::Point2d& from, const cv::Point2d& to, const cv::Scalar& colour) {
		cv::line(image, from, to, colour, 9, cv::LINE_AA);
	};
	const auto between = [](const cv::Point2d& a, const cv::Point2d& b, double share) {
		return a + (b - a) * share;
	};
	for (const double share : {0.3, 0.5, 0.7}) {
		const cv::Point2d start = between(corners[0], corners[3], share);
		const cv::Point2d end = between(corners[1], corners[2], share);
		bar(between(start, end, 0.25), between(start, end, 0.75), cv::Scalar(60, 50, 40));
	}
	// In perspective, the frames of two photographs beside them, whose sides run towards the vertical
	// point (seen straight on, the card's own sides are the only vertical lines).
	for (const double share : {0.08, 0.92}) {
		if (horizontal == nullptr) {
			break;
		}
		const cv::Point2d start = between(corners[0], corners[1], share);
		const cv::Point2d end = between(corners[3], corners[2], share);
		bar(between(start, end, 0.1), between(start, end, 0.9), cv::Scalar(90, 70, 60));
	}
	return image;
}

// A card of the renderer (lines of text on a coloured card) seen in perspective on a dark table.
cv::Mat renderedCard(const cv::Point2d& horizontal, const cv::Point2d& vertical)
{
	const cv::Mat card = TextRender::CTextRenderer().Render(TextRender::TKind::Card, 400001).Image;
	const std::vector<cv::Point2f> source = {
	    {0, 0}, {float(card.cols), 0}, {float(card.cols), float(card.rows)}, {0, float(card.rows)}};
	const std::vector<cv::Point2d> corners = cardCorners(&horizontal, &vertical);
	const std::vector<cv::Point2f> target(corners.begin(), corners.end());
	cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(40, 45, 50));
	cv::warpPerspective(card, image, cv::getPerspectiveTransform(source, target), image.size(),
	                    cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
	return image;
}

TEST(VanishPointFinderTest, LinesAreSearchedWithTheLongerSideAt500)
{
	const struct
	{
		CSize Image;
		CSize Search;
	} cases[] = {{{1000, 400}, {500, 200}},
	             {{400, 1000}, {200, 500}},
	             {{700, 700}, {500, 500}},
	             {{1001, 3}, {500, 2}}};
	for (const auto& c : cases) {
		EXPECT_EQ(CVanishPointFinderTestAccess::SearchSize(c.Image), c.Search)
		    << c.Image.cx << " x " << c.Image.cy;
	}
}

TEST(VanishPointFinderTest, SegmentsComeBackInTheCallersCoordinatesWithThePreset)
{
	// On the 500 x 200 copy the line runs from (10, 50) to (110, 50): clear of the preset's border
	// band of 22 pixels, which drops a line lying within it.
	cv::Mat page(400, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
	cv::line(page, {20, 100}, {220, 100}, cv::Scalar(0, 0, 0), 2);
	cv::line(page, {20, 30}, {220, 30}, cv::Scalar(0, 0, 0), 2);
	// Diagonal: mode 2 keeps none of it.
	cv::line(page, {400, 100}, {700, 350}, cv::Scalar(0, 0, 0), 6);
	CVanishPointFinder finder;
	const auto segments = CVanishPointFinderTestAccess::Lines(finder, TestImages::ColorImage(page).Ptr());
	ASSERT_FALSE(segments.IsEmpty());
	bool found = false;
	for (const Cobalt::Geometry::CFSegment& segment : segments) {
		EXPECT_LT(std::abs(segment.end.y - segment.start.y), 20) << "a diagonal segment";
		const double left = std::min(segment.start.x, segment.end.x);
		const double right = std::max(segment.start.x, segment.end.x);
		EXPECT_GT(std::min(segment.start.y, segment.end.y), 44) << "a line within the border band";
		// Within 4 pixels: the detector works on the copy at half its size, a quarter of the image's.
		found = found || (std::abs(left - 20) <= 4 && std::abs(right - 220) <= 4 &&
		                  std::abs(segment.start.y - 100) <= 4 && std::abs(segment.end.y - 100) <= 4);
	}
	EXPECT_TRUE(found);
	const Image::ILineFinderNewParams& params = *CVanishPointFinderTestAccess::Params(finder);
	EXPECT_EQ(params.GetMode(), 2);
	EXPECT_EQ(params.GetBorderBand(), 22);
	EXPECT_EQ(params.GetMaxGap(), 5.0);
	EXPECT_EQ(params.GetAngleTolerance(), 4.52);
	EXPECT_EQ(params.GetMinLength(), 35);
	EXPECT_EQ(params.GetMaxLines(), 54);
	EXPECT_EQ(params.GetGradientAngleTolerance(), 31);
	EXPECT_EQ(params.GetMinContrast(), 40.0);
	EXPECT_EQ(params.GetSigmaScale(), 1.0);
	EXPECT_EQ(params.GetJoinShift(), 1.0);
	EXPECT_EQ(params.GetSortByLength(), 1);
}

TEST(VanishPointFinderTest, HorizontalAngleAtTheBottomLeftCorner)
{
	// The line from (0, 300) to (2000, 150) meets the right edge 30 above the bottom.
	const double above = CVanishPointFinderTestAccess::Angle(CFPoint(2000, 150), 400, 300);
	EXPECT_NEAR(above, std::atan2(30, 400), 1e-12);
	EXPECT_NEAR(CVanishPointFinderTestAccess::Angle(CFPoint(2000, 450), 400, 300), -above, 1e-12);
	EXPECT_EQ(CVanishPointFinderTestAccess::Angle(CFPoint(900, 300), 400, 300), 0);
	ExpectInternalError([] { CVanishPointFinderTestAccess::Angle(CFPoint(0, 300), 400, 300); },
	                    "point != corner");
	// Straight up from the corner: parallel to the right edge.
	ExpectInternalError([] { CVanishPointFinderTestAccess::Angle(CFPoint(0, 100), 400, 300); },
	                    "meeting.w > 1e-8");
}

TEST(VanishPointFinderTest, OnlyIdentityDocumentsAreTaken)
{
	const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(cardImage(nullptr, nullptr));
	CVanishPointFinder finder;
	const auto other = static_cast<Image::TVPFDocumentType>(1);
	ExpectInternalError([&] { finder.FindVanishPoints(image.Ptr(), other); },
	                    "documentType == VPFDT_IDDocument");
	EXPECT_FALSE(CVanishPointFinderTestAccess::MadeSegLinks(finder));
	EXPECT_NE(CVanishPointFinderTestAccess::Params(finder), nullptr);
	ExpectInternalError([&] { finder.FindVanishPoints(image.Ptr(), {}, other); },
	                    "documentType == VPFDT_IDDocument");
}

TEST(VanishPointFinderTest, CardsInPerspectiveGiveTheirPoints)
{
	const cv::Point2d horizontal(2400, 360);
	const cv::Point2d vertical(500, -4000);
	const cv::Point2d centre(500, 350);
	CVanishPointFinder finder;
	// No text areas: the line search alone, both estimates still made.
	const CVanishPoints points = finder.FindVanishPoints(
	    TestImages::ColorImage(cardImage(&horizontal, &vertical)).Ptr(), {}, Image::VPFDT_IDDocument);
	EXPECT_EQ(points.HorizontalType, Image::VPT_PointWithAngle);
	EXPECT_LE(std::hypot(points.HorizontalPoint.x - horizontal.x, points.HorizontalPoint.y - horizontal.y),
	          0.02 * cv::norm(horizontal - centre))
	    << points.HorizontalPoint.x << ", " << points.HorizontalPoint.y;
	EXPECT_EQ(points.VerticalType, Image::VPT_Point);
	EXPECT_LE(std::hypot(points.VerticalPoint.x - vertical.x, points.VerticalPoint.y - vertical.y),
	          0.02 * cv::norm(vertical - centre))
	    << points.VerticalPoint.x << ", " << points.VerticalPoint.y;
	// The line towards the point meets the right edge above the bottom.
	EXPECT_GT(points.HorizontalAngle, 0);
	EXPECT_NEAR(points.HorizontalAngle,
	            CVanishPointFinderTestAccess::Angle(points.HorizontalPoint, 1000, 700), 1e-12);

	const CVanishPoints straight = finder.FindVanishPoints(
	    TestImages::ColorImage(cardImage(nullptr, nullptr)).Ptr(), {}, Image::VPFDT_IDDocument);
	EXPECT_EQ(straight.HorizontalType, Image::VPT_Direction);
	EXPECT_EQ(straight.VerticalType, Image::VPT_Direction);
	EXPECT_EQ(straight.HorizontalAngle, 0);
}

TEST(VanishPointFinderTest, TextAreasBecomeQuadranglesInTheirOrder)
{
	Image::CSegLinksTextArea area;
	area.Quadrangle = {CFPoint(1, 2), CFPoint(30, 3), CFPoint(29, 12), CFPoint(2, 11)};
	LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>> quadrangles;
	quadrangles.Append();
	Image::convertFindTextResultsToQuadrangleArray(quadrangles, {area, area});
	ASSERT_EQ(quadrangles.Size(), 3);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(quadrangles[2][i], area.Quadrangle[i]);
	}
}

// The whole first overload with the identity-document network of the model package, on a rendered
// card whose text lines converge too.
TEST(VanishPointFinderTest, RenderedCardEndToEnd)
{
	ModelPackage::UsePatterns();
	const cv::Point2d horizontal(2400, 360);
	const cv::Point2d vertical(500, -4000);
	const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(renderedCard(horizontal, vertical));
	CVanishPointFinder finder;
	EXPECT_FALSE(CVanishPointFinderTestAccess::Text(finder, image.Ptr()).IsEmpty());
	const CVanishPoints points = finder.FindVanishPoints(image.Ptr(), Image::VPFDT_IDDocument);
	EXPECT_EQ(points.HorizontalType, Image::VPT_PointWithAngle);
	EXPECT_EQ(points.VerticalType, Image::VPT_Point);
	// The network's text lines weigh in beside the card's edges: the points keep their sides.
	EXPECT_GT(std::abs(points.HorizontalPoint.x - 500), 1000) << points.HorizontalPoint.x;
	EXPECT_LT(points.VerticalPoint.y, 0) << points.VerticalPoint.y;
}

} // namespace
