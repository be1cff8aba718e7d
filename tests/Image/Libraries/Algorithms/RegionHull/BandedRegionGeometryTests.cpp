/*
 * Checks region geometry against independent references: connected parts against OpenCV labels,
 * holes and area limits on small drawn masks, hulls and least-area rectangles against OpenCV and a
 * slow projection, and archives by round trips and damaged records. Masks become regions through
 * one rectangle per run, and parts come back as pixel sets, so the way a region is cut into
 * rectangles does not affect the comparison. The random tests use fixed seeds and name the round
 * in their failure messages.
 */
#include <RegionConvexHull.h>

#include <LObj/Archive.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

using LObj::CArray;
using LObj::CPoint;
using LObj::CRect;
using Rgn::CRegion;

namespace {

// A region of the set pixels of a mask, one rectangle per run.
CRegion regionOf(const cv::Mat1b& mask)
{
	CArray<CRect> rects;
	for (int y = 0; y < mask.rows; y++) {
		for (int x = 0; x < mask.cols;) {
			if (mask(y, x) == 0) {
				x++;
				continue;
			}
			const int start = x;
			while (x < mask.cols && mask(y, x) != 0) {
				x++;
			}
			// Right and bottom are exclusive: pixels 1 to 3 of row 2 become {1, 2, 4, 3}. Runs of
			// neighbouring rows are passed separately, not joined here.
			rects.Add({start, y, x, y + 1});
		}
	}
	return CRegion(rects);
}

cv::Mat1b maskOf(const std::vector<std::string>& rows)
{
	// The first row sets the width, so there must be at least one row and none may be shorter than
	// the first.
	cv::Mat1b mask(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), uchar{0});
	for (int y = 0; y < mask.rows; y++) {
		for (int x = 0; x < mask.cols; x++) {
			mask(y, x) = rows[y][x] == '#' ? 1 : 0;
		}
	}
	return mask;
}

// A part as its set of pixels.
std::set<std::pair<int, int>> pixelsOf(const CRegion& region)
{
	CArray<CRect> rects;
	region.GetRects(rects);
	std::set<std::pair<int, int>> pixels;
	for (const CRect& rect : rects) {
		for (int y = rect.top; y < rect.bottom; y++) {
			for (int x = rect.left; x < rect.right; x++) {
				pixels.insert({x, y});
			}
		}
	}
	return pixels;
}

// Takes a non-const region because the same Serialize both saves and loads; the archive's mode
// decides which.
CArray<unsigned char> stored(CRegion& region)
{
	LObj::CMemoryFile file;
	LObj::CArchive archive(&file, LObj::CArchive::store);
	region.Serialize(archive);
	archive.Close();
	return file.GetBuffer();
}

void load(CRegion& region, const CArray<unsigned char>& bytes)
{
	// The name given here is the one ArchiveForm expects back as the parameter of the bad archive
	// error.
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"region.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	region.Serialize(archive);
}

} // namespace

TEST(BandedRegionGeometryTests, PartsEqualOpenCvComponents)
{
	std::mt19937 random(29);
	for (int round = 0; round < 200; round++) {
		cv::Mat1b mask(10 + static_cast<int>(random() % 30), 10 + static_cast<int>(random() % 30));
		// Between 30 and 69 percent of the pixels are set, so rounds range from scattered specks
		// to large joined parts.
		const unsigned density = 30 + random() % 40;
		for (auto& pixel : mask) {
			pixel = random() % 100 < density ? 1 : 0;
		}
		cv::Mat1i labels;
		// Connectivity 4 joins pixels by their sides only, the rule the region's parts must
		// follow. The count includes label 0, the background.
		const int count = cv::connectedComponents(mask, labels, 4, CV_32S);
		std::set<std::set<std::pair<int, int>>> expected;
		std::vector<std::set<std::pair<int, int>>> components(count);
		for (int y = 0; y < mask.rows; y++) {
			for (int x = 0; x < mask.cols; x++) {
				if (labels(y, x) > 0) {
					components[labels(y, x)].insert({x, y});
				}
			}
		}
		// Component 0 stands for the background and was never filled, so it is left out. An empty
		// mask has a count of 1 and gives an empty set.
		expected.insert(components.begin() + 1, components.end());

		CArray<CRegion> parts;
		// A limit of 0 drops nothing, since a part has at least one pixel.
		regionOf(mask).GetConnectedRegions(parts, 0);
		// A set of sets makes the order in which the parts are returned irrelevant.
		std::set<std::set<std::pair<int, int>>> ours;
		for (const CRegion& part : parts) {
			ours.insert(pixelsOf(part));
		}
		ASSERT_EQ(ours, expected) << round;
	}
}

TEST(BandedRegionGeometryTests, PartsHolesAndAreaBounds)
{
	// One array serves all the calls; the sizes expected below hold only if each call replaces the
	// earlier contents.
	CArray<CRegion> parts;
	CRegion().GetConnectedRegions(parts, 0);
	EXPECT_TRUE(parts.IsEmpty());
	CRegion().GetHolesRegions(parts, 0);
	EXPECT_TRUE(parts.IsEmpty());

	regionOf(maskOf({"#.", ".#"})).GetConnectedRegions(parts, 0);
	EXPECT_EQ(parts.Size(), 2); // corners do not connect
	regionOf(maskOf({"##", ".."})).GetConnectedRegions(parts, 0);
	EXPECT_EQ(parts.Size(), 1);
	// The parts have 3 and 2 pixels, so a limit of 2 leaves only the upper one.
	regionOf(maskOf({"###", "...", "##."})).GetConnectedRegions(parts, 2);
	EXPECT_EQ(parts.Size(), 1); // a part of exactly minArea pixels is dropped
	EXPECT_EQ(parts[0].Area(), 3);

	const CRegion ring = regionOf(maskOf({"###", "#.#", "###"}));
	ring.GetHolesRegions(parts, 0);
	ASSERT_EQ(parts.Size(), 1);
	EXPECT_EQ(parts[0].SurroundingRect(), CRect(1, 1, 2, 2));
	regionOf(maskOf({"#.#", "#.#", "###"})).GetHolesRegions(parts, 0);
	EXPECT_TRUE(parts.IsEmpty()); // the U's gap reaches the border
}

TEST(BandedRegionGeometryTests, HullAndRotatedRectangle)
{
	CArray<CPoint> hull;
	CRegion().BuildConvexHull(hull);
	EXPECT_TRUE(hull.IsEmpty());
	// An empty region gives a zero rectangle instead of an error.
	const Rgn::CRotatedRect none = CRegion().BuildMinimumAreaRotatedRect();
	EXPECT_EQ(none.Angle, 0);
	EXPECT_EQ(none.Corners[0], CPoint(0, 0));

	// The rectangle covers columns 2 to 6 and rows 3 to 4. Corners lie on pixel centres, so the
	// far ones are at 6 and 4, not at the exclusive bounds 7 and 5.
	const CRegion rectangle(CRect(2, 3, 7, 5));
	const Rgn::CRotatedRect upright = rectangle.BuildMinimumAreaRotatedRect();
	EXPECT_EQ(upright.Angle, 0);
	EXPECT_EQ(upright.Corners[0], CPoint(2, 4));
	EXPECT_EQ(upright.Corners[1], CPoint(2, 3));
	EXPECT_EQ(upright.Corners[2], CPoint(6, 3));
	EXPECT_EQ(upright.Corners[3], CPoint(6, 4));

	const Rgn::CRotatedRect single = CRegion(CRect(4, 4, 5, 5)).BuildMinimumAreaRotatedRect();
	EXPECT_EQ(single.Angle, 0);
	// Opposite corners coincide: measured between pixel centres, one pixel has no extent.
	EXPECT_EQ(single.Corners[0], single.Corners[2]);

	// Against OpenCV on the hull's vertices: the same least area, within rounding.
	std::mt19937 random(5);
	for (int round = 0; round < 100; round++) {
		cv::Mat1b mask(40, 40, uchar{0});
		std::vector<cv::Point> points;
		// The bound is drawn anew at each check, so the number of points varies but is at least
		// three. Changing the draws shifts all later rounds.
		for (int i = 0; i < 3 + static_cast<int>(random() % 20); i++) {
			points.push_back({static_cast<int>(random() % 40), static_cast<int>(random() % 40)});
		}
		cv::fillConvexPoly(mask, points, 1);
		const CRegion region = regionOf(mask);
		region.BuildConvexHull(hull);
		std::vector<cv::Point> vertices;
		for (const CPoint& vertex : hull) {
			vertices.push_back({vertex.x, vertex.y});
		}
		// With fewer than three vertices the hull encloses no area, so there is nothing useful to
		// compare.
		if (vertices.size() < 3) {
			continue;
		}
		const cv::RotatedRect reference = cv::minAreaRect(vertices);
		const Rgn::CRotatedRect ours = region.BuildMinimumAreaRotatedRect();
		const auto side = [](const CPoint& a, const CPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); };
		const double area = side(ours.Corners[0], ours.Corners[1]) * side(ours.Corners[1], ours.Corners[2]);
		const double perimeter = reference.size.width + reference.size.height;
		// Rounding the corners to whole pixels changes each side by less than 2, and (w + 2)(h +
		// 2) exceeds wh by 2(w + h) + 4. For sides 10 and 5 that is 84 against 50, a tolerance of
		// 34. The variable called perimeter holds w + h, half the real one.
		EXPECT_NEAR(area, reference.size.area(), 2 * perimeter + 4) << round;
		EXPECT_GE(area + 2 * perimeter + 4, reference.size.area()) << round;
	}
}

// The least-area rectangle the slow way: every fold of every hull edge's direction into [0, pi/2]
// taken in rising order, all vertices projected on each, the first of nearly equal angles kept.
Rgn::CRotatedRect bruteForceRotatedRect(const CArray<CPoint>& hull)
{
	constexpr double pi = std::numbers::pi;
	std::vector<double> angles;
	for (int i = 0; i < hull.Size(); i++) {
		const CPoint& from = hull[i];
		// The modulo closes the hull with the edge from the last vertex to the first. A single
		// vertex gives a zero edge, for which atan2 returns 0.
		const CPoint& to = hull[(i + 1) % hull.Size()];
		const double a = std::atan2(static_cast<double>(to.y - from.y), static_cast<double>(to.x - from.x));
		double best = pi;
		// A rectangle's frame repeats every quarter turn, so the four turns of the edge direction
		// are brought back into [-pi, pi] and the smallest non-negative one is taken. For a =
		// -3pi/4 the candidates become -3pi/4, 3pi/4, -pi/4 and pi/4, and pi/4 wins.
		for (double candidate : {a, a - pi / 2, a + pi / 2, a - pi}) {
			candidate = candidate < -pi  ? candidate + 2 * pi
			            : candidate > pi ? candidate - 2 * pi
			                             : candidate;
			if (candidate >= 0 && candidate < best) {
				best = candidate;
			}
		}
		angles.push_back(best);
	}
	// Rising order matters: the skip and the strict area comparison below both favour the angle
	// that comes first.
	std::sort(angles.begin(), angles.end());
	Rgn::CRotatedRect result;
	double bestArea = INT_MAX;
	// Lies beyond every folded angle, so the first one is never skipped.
	double reference = 2 * pi;
	for (const double t : angles) {
		// Skips angles within 0.1 degree of the best one so far, not of the last one tried;
		// reference moves only when the area improves.
		if (std::fabs(t - reference) <= pi * 0.1 / 180) {
			continue;
		}
		const double c = std::cos(t);
		const double s = std::sin(t);
		double minU = INT_MAX;
		double maxU = -INT_MAX;
		double minV = INT_MAX;
		double maxV = -INT_MAX;
		for (const CPoint& vertex : hull) {
			// u runs along the edge direction and v across it, so the four extremes bound the hull
			// in the turned frame.
			minU = std::min(minU, vertex.x * c + vertex.y * s);
			maxU = std::max(maxU, vertex.x * c + vertex.y * s);
			minV = std::min(minV, -vertex.x * s + vertex.y * c);
			maxV = std::max(maxV, -vertex.x * s + vertex.y * c);
		}
		const double area = (maxU - minU) * (maxV - minV);
		if (area < bestArea) {
			// At angle 0 this order gives the corners as the upright case above lists them,
			// starting from least x and greatest y.
			const double frame[4][2] = {{minU, maxV}, {minU, minV}, {maxU, minV}, {maxU, maxV}};
			for (int k = 0; k < 4; k++) {
				const double u = frame[k][0];
				const double v = frame[k][1];
				const auto rounded = [](double value) {
					// The cast cuts towards zero, so negative values need -0.5: 2.5 becomes 3 and
					// -2.5 becomes -3.
					return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
				};
				// Turns the corner back from the frame to image coordinates, the inverse of the
				// projection above.
				result.Corners[k] = {rounded(u * c - v * s), rounded(u * s + v * c)};
			}
			result.Angle = t * 180 / pi;
			bestArea = area;
			reference = t;
		}
	}
	return result;
}

TEST(BandedRegionGeometryTests, HullAndRotatedRectangleAgainstSlowReferences)
{
	// Filled polygons, tilted ellipses, scattered pixels and crossing lines; the hull against the
	// generic hull of the outline's points, the rectangle against projecting every vertex.
	std::mt19937 random(7);
	for (int round = 0; round < 400; round++) {
		// Size and shape are tied through the round number: polygons and scattered pixels fall on
		// even rounds and get 40, ellipses and lines fall on odd rounds and get 400.
		const int size = round % 2 == 0 ? 40 : 400;
		const auto coordinate = [&] { return static_cast<int>(random() % size); };
		cv::Mat1b mask(size, size, uchar{0});
		switch (round % 4) {
		case 0: {
			std::vector<cv::Point> points;
			for (int i = 0; i < 3 + static_cast<int>(random() % 20); i++) {
				points.push_back({coordinate(), coordinate()});
			}
			cv::fillConvexPoly(mask, points, 1);
			break;
		}
		case 1:
			cv::ellipse(mask, {size / 2, size / 2}, cv::Size(1 + coordinate() / 2, 1 + coordinate() / 2),
			            static_cast<double>(random() % 3600) / 10, 0, 360, 1, cv::FILLED);
			break;
		case 2:
			for (int i = 0; i < 1 + static_cast<int>(random() % 6); i++) {
				mask(coordinate(), coordinate()) = 1;
			}
			break;
		default:
			for (int i = 0; i < 1 + static_cast<int>(random() % 3); i++) {
				cv::line(mask, {coordinate(), coordinate()}, {coordinate(), coordinate()}, 1,
				         1 + random() % 3);
			}
		}
		const CRegion region = regionOf(mask);
		CArray<CPoint> hull;
		region.BuildConvexHull(hull);
		CArray<CPoint> left;
		CArray<CPoint> right;
		CArray<CPoint> outline;
		Image::GetRegionOrderedEndPoints(region, left, right);
		Image::BuildEndPointsBoundary(left, right, outline);
		const Cobalt::Geometry::CConvexPolygon expected =
		    Cobalt::Geometry::CConvexPolygon::ConstructFromPointsArray(outline.GetPtr(), outline.Size());
		ASSERT_EQ(hull.Size(), expected.Size()) << round;
		for (int i = 0; i < hull.Size(); i++) {
			// Compares position by position, so the start vertex and the direction of travel must
			// agree too, not just the set of vertices.
			ASSERT_EQ(hull[i], expected[i]) << round << ", vertex " << i;
		}
		const Rgn::CRotatedRect found = region.BuildMinimumAreaRotatedRect();
		const Rgn::CRotatedRect slow = bruteForceRotatedRect(hull);
		// No tolerance is allowed on the angle, so the folding, the 0.1 degree skip and the
		// conversion to degrees in the slow version must keep matching the region's results
		// exactly.
		ASSERT_EQ(found.Angle, slow.Angle) << round;
		for (int k = 0; k < 4; k++) {
			ASSERT_EQ(found.Corners[k], slow.Corners[k]) << round << ", corner " << k;
		}
	}
}

TEST(BandedRegionGeometryTests, ArchiveForm)
{
	CRegion region = regionOf(maskOf({"##..#", ".###.", "#...#"}));
	CRegion loaded;
	load(loaded, stored(region));
	EXPECT_TRUE(loaded == region);

	// Writes a one-rectangle array in the form load reads, which lets the test store rectangles
	// that no valid region would hold.
	const auto rectRecord = [](const CRect& rect) {
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive << CArray<CRect>{rect};
		archive.Close();
		return file.GetBuffer();
	};
	try {
		// Right is less than left here, which must be refused. FAIL is reached only if load
		// accepts the record.
		load(loaded, rectRecord({5, 0, 4, 1}));
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(0), L"region.bin");
	}
	EXPECT_TRUE(loaded == region); // unchanged by the failed load
	// A rectangle of zero width is accepted, but it adds no pixels.
	load(loaded, rectRecord({5, 0, 5, 1}));
	EXPECT_TRUE(loaded == CRegion());

	CArray<unsigned char> negative = rectRecord({0, 0, 1, 1});
	// Four 0xFF bytes read as -1 in a signed 32-bit integer, whatever the byte order.
	negative[0] = 0xFF;
	negative[1] = 0xFF;
	negative[2] = 0xFF;
	negative[3] = 0xFF;
	EXPECT_THROW(load(loaded, negative), LObj::CCheckError);
	const CArray<unsigned char> whole = stored(region);
	// Tries every proper prefix, from no bytes to one byte short of the whole. Any library
	// exception will do here, not only the check error expected above.
	for (int size = 0; size < whole.Size(); size++) {
		CArray<unsigned char> cut;
		for (int i = 0; i < size; i++) {
			cut.Add(whole[i]);
		}
		EXPECT_THROW(load(loaded, cut), LObj::CException) << size;
	}
}
