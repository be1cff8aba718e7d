/*
 * Tests the geometric hashing of feature points: each point with enough neighbours gets one hash
 * for each subset of its nearest neighbours, built from quantized ratios. The helpers compute
 * subsets, neighbours and hashes a second time by slow, direct methods, and the main test compares
 * the calculator with them on random points. Other tests pin single steps: subset order,
 * quantization, ratios, ties and refused parameters. In the calculator, the points must be set
 * before an aimed point is chosen or a descriptor is requested.
 */
#include <GeometricHashDescriptorCalculator.h>
#include <InternalErrors.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

using TMethod = CGeometricHashDescriptorParams::TMethodType;
constexpr TMethod Affine = CGeometricHashDescriptorParams::MT_AffineRatio;
constexpr TMethod ScaleAndRotation = CGeometricHashDescriptorParams::MT_ScaleAndRotationRatio;

// Fills in the position alone, as float coordinates; whole numbers keep the rounding step out of
// the tests that use this helper.
LObj::CArray<CFeaturePoint> featurePoints(const std::vector<LObj::CPoint>& points)
{
	LObj::CArray<CFeaturePoint> result;
	for (const LObj::CPoint& point : points) {
		result.Append().Point = CFPoint(point.x, point.y);
	}
	return result;
}

CGeometricHashDescriptorParams params(int neighbours, int subset, int textSize,
                                      TMethod method = ScaleAndRotation)
{
	CGeometricHashDescriptorParams result;
	result.MethodType = method;
	result.NearestNeighborsCount = neighbours;
	result.SubsetSize = subset;
	result.TextSize = textSize;
	return result;
}

// Uses a new calculator for each call, so the points and settings of one case cannot reach the
// next.
CGeometricHashDescriptor describe(const std::vector<LObj::CPoint>& points,
                                  const CGeometricHashDescriptorParams& p)
{
	CGeometricHashDescriptorCalculator calculator;
	calculator.SetImageFeaturePoints(featurePoints(points));
	CGeometricHashDescriptor descriptor;
	calculator.GetDescriptor(p, descriptor);
	return descriptor;
}

// The conversion to unsigned char makes comparisons independent of whether the hash stores signed
// bytes.
std::vector<unsigned char> bytesOf(const CGeometricHash& hash)
{
	return {hash.begin(), hash.end()};
}

// The k-subsets of {0 … n−1} from bit masks, sorted as index lists.
std::vector<std::vector<int>> subsetsByBruteForce(int n, int k)
{
	std::vector<std::vector<int>> subsets;
	// Tries all 2^n masks, which is fine for the small n used here; n must stay below the bit
	// width of unsigned. For k = 0 mask 0 yields one empty subset.
	for (unsigned mask = 0; mask < (1u << n); mask++) {
		if (std::popcount(mask) != k) {
			continue;
		}
		std::vector<int>& subset = subsets.emplace_back();
		for (int i = 0; i < n; i++) {
			if ((mask & (1u << i)) != 0) {
				subset.push_back(i);
			}
		}
	}
	// Masks come out in a different order from index lists: {1, 2} is mask 6 and {0, 3} is mask 9,
	// yet {0, 3} must come first.
	std::sort(subsets.begin(), subsets.end());
	return subsets;
}

// The N nearest of the points in the first window of 10·s, 20·s, … that holds more than N of them
// (half-open squares), by distance, then by index; empty when none does.
std::vector<LObj::CPoint> neighboursByBruteForce(const std::vector<LObj::CPoint>& points, int aimed, int n,
                                                 int textSize)
{
	const LObj::CPoint a = points[aimed];
	for (int window = 1; window <= 10; window++) {
		const long h = 10L * window * textSize;
		std::vector<int> inside;
		for (int i = 0; i < static_cast<int>(points.size()); i++) {
			// Half-open on both axes: a point exactly h to the left of the aimed one is inside,
			// and one exactly h to the right is outside.
			if (points[i].x >= a.x - h && points[i].x < a.x + h && points[i].y >= a.y - h &&
			    points[i].y < a.y + h) {
				inside.push_back(i);
			}
		}
		// The aimed point lies in its own window, so n neighbours need at least n + 1 points
		// inside.
		if (static_cast<int>(inside.size()) <= n) {
			continue;
		}
		const auto distance = [&](int i) {
			const long dx = points[i].x - a.x;
			const long dy = points[i].y - a.y;
			return dx * dx + dy * dy;
		};
		// The stable sort keeps points at equal distance in index order, which is the tie rule
		// expected of the calculator.
		std::stable_sort(inside.begin(), inside.end(),
		                 [&](int i, int j) { return distance(i) < distance(j); });
		std::vector<LObj::CPoint> result;
		// Entry 0 is at distance 0 and is skipped as the aimed point. If a duplicate with a lower
		// index stands there instead, the aimed point appears in the result with the same
		// coordinates, so the list does not change.
		for (int i = 1; i <= n; i++) {
			result.push_back(points[inside[i]]);
		}
		return result;
	}
	return {};
}

// The scale-and-rotation hashes of one point, written straight from the definition.
std::vector<std::vector<unsigned char>> hashesByDefinition(const LObj::CPoint& a,
                                                           const std::vector<LObj::CPoint>& near, int subset)
{
	const auto ratio = [&](const LObj::CPoint& p, const LObj::CPoint& q) {
		// Both vectors start at the aimed point. If either has no length there is no angle to
		// take, and the ratio is defined as 0.
		const double px = p.x - a.x, py = p.y - a.y, qx = q.x - a.x, qy = q.y - a.y;
		const double dp = std::hypot(px, py), dq = std::hypot(qx, qy);
		if (dp == 0 || dq == 0) {
			return 0.0;
		}
		const double angle =
		    std::abs(std::atan2(px * qy - py * qx, px * qx + py * qy)) * 180 / std::numbers::pi;
		// The angle lies between 0 and 180 and the length quotient is at most 1, so the ratio
		// stays between 0 and 180. For (10, 0) and (0, 20) it is 90 · 0.5 = 45.
		return angle * std::min(dp / dq, dq / dp);
	};
	std::vector<std::vector<unsigned char>> hashes;
	for (const std::vector<int>& group : subsetsByBruteForce(static_cast<int>(near.size()), subset)) {
		std::vector<int> nibbles;
		for (const std::vector<int>& pair : subsetsByBruteForce(subset, 2)) {
			// Each level spans 11.25, so 45 falls in level 4. A ratio of 180 would give 16, and
			// the cap brings it back to 15.
			const int level = std::min(
			    15,
			    static_cast<int>(std::floor(16 * (ratio(near[group[pair[0]]], near[group[pair[1]]]) / 180))));
			// Level 0 becomes a full nibble, levels with a single bit set stay as they are, and
			// the rest become 0.
			nibbles.push_back(level == 0                                               ? 0xF
			                  : (level == 1 || level == 2 || level == 4 || level == 8) ? level
			                                                                           : 0);
		}
		std::vector<unsigned char>& hash = hashes.emplace_back();
		// The first nibble of a pair goes into the low half of the byte. With an odd count the
		// last high half is 0: the nibbles F, 1, 0 give the bytes 1F 00.
		for (size_t i = 0; i < nibbles.size(); i += 2) {
			hash.push_back(
			    static_cast<unsigned char>(nibbles[i] | (i + 1 < nibbles.size() ? nibbles[i + 1] << 4 : 0)));
		}
	}
	return hashes;
}

std::vector<LObj::CPoint> randomPoints(int count, int range, unsigned seed)
{
	std::mt19937 random(seed);
	// Both ends are included, so a coordinate can equal range, and two points may coincide.
	std::uniform_int_distribution<int> coordinate(0, range);
	std::vector<LObj::CPoint> points;
	for (int i = 0; i < count; i++) {
		points.emplace_back(coordinate(random), coordinate(random));
	}
	return points;
}

} // namespace

TEST(GeometricHashDescriptorTests, SubsetsInLexicographicOrder)
{
	// The list includes an empty subset (4, 0) and full sets (1, 1) and (4, 4), where there is one
	// subset and the search must stop after it.
	for (const auto& [n, k] : {std::pair{1, 1}, {4, 0}, {4, 4}, {5, 2}, {6, 5}, {7, 6}, {9, 4}}) {
		CNextSubSetFinder finder;
		finder.Initialize(n, k);
		std::vector<std::vector<int>> found;
		LObj::CArray<int> subset;
		// The first subset is already a result, so it is recorded before the finder is asked for
		// the next. The finder advances the same array in place and returns false once there are
		// no more.
		finder.FindFirstSubSet(subset);
		do {
			found.emplace_back(subset.begin(), subset.end());
		} while (finder.FindNextSubSet(subset));
		EXPECT_EQ(found, subsetsByBruteForce(n, k)) << n << " choose " << k;
	}
	CNextSubSetFinder finder;
	ExpectInternalError([&] { finder.Initialize(2, 3); }, "setSize >= subsetSize");
}

TEST(GeometricHashDescriptorTests, LevelsAndNibbles)
{
	struct CCase
	{
		TMethod Method;
		double Ratio;
		int Level;
	};
	// The scale-and-rotation range is 180 and the affine range 30, both cut into 16 levels: 11.25
	// and 1.875 are where level 1 begins. The ratio −1 must give −1, as rounding down does;
	// truncation would give 0.
	const CCase cases[] = {
	    {ScaleAndRotation, 45, 4},
	    {ScaleAndRotation, 0, 0},
	    {ScaleAndRotation, 11.25, 1},
	    {ScaleAndRotation, 11.2499, 0},
	    {ScaleAndRotation, 168.75, 15},
	    {ScaleAndRotation, 180, 15},
	    {ScaleAndRotation, -1, -1},
	    {Affine, 1.875, 1},
	    {Affine, 29.99, 15},
	    // q = 256 wraps to level 0, q = 200 to the byte −56.
	    {Affine, 480, 0},
	    {Affine, 375, -56},
	    // Beyond int32 (and NaN) the integer is INT_MIN, whose low byte is 0.
	    {Affine, 2147483648.0 * 30 / 16, 0},
	    {Affine, 1e30, 0},
	    {Affine, std::nan(""), 0},
	};
	for (const CCase& c : cases) {
		EXPECT_EQ(QuantizeGeometricHashRatio(c.Ratio, c.Method), c.Level) << c.Ratio;
	}

	// The negative levels that quantization can produce are included, and they must give an empty
	// nibble like the other levels without a pattern.
	const std::pair<int, int> patterns[] = {{0, 0xF}, {1, 1}, {2, 2}, {3, 0},  {4, 4},  {5, 0},
	                                        {7, 0},   {8, 8}, {9, 0}, {15, 0}, {-1, 0}, {-56, 0}};
	for (const auto& [level, pattern] : patterns) {
		CGeometricHash hash;
		int position = 0;
		AddGeometricHashLevel(level, position, hash);
		// The second call fills the high half of the same byte, so the byte is the pattern times
		// 0x11 and the position returns to 0.
		AddGeometricHashLevel(level, position, hash);
		EXPECT_EQ(bytesOf(hash), std::vector<unsigned char>{static_cast<unsigned char>(pattern * 0x11)})
		    << level;
		EXPECT_EQ(position, 0);
	}
	CGeometricHash hash;
	int position = 0;
	for (const int level : {0, 1, 3}) {
		AddGeometricHashLevel(level, position, hash);
	}
	EXPECT_EQ(bytesOf(hash), (std::vector<unsigned char>{0x1F, 0x00}));
	// Three nibbles leave the second byte half full; position 4 means that the next level goes
	// into its high half.
	EXPECT_EQ(position, 4);
}

// Checks the ratio functions on values worked out by hand. The affine ratio divides by areas, so
// its last case uses points that make the denominator 0, and the result must then be 0 and not
// infinity.
TEST(GeometricHashDescriptorTests, Ratios)
{
	CGeometricHashDescriptorCalculator calculator;
	calculator.SetImageFeaturePoints(featurePoints({{0, 0}, {10, 0}, {0, 20}}));
	calculator.SetAimedPoint(0);
	// The angle is 90° and the lengths are 10 and 20, so the ratio is 90 · 10 / 20.
	EXPECT_DOUBLE_EQ(calculator.GetScaleAndRotationRatio({10, 0}, {0, 20}), 45);
	EXPECT_EQ(QuantizeGeometricHashRatio(45, ScaleAndRotation), 4);
	EXPECT_DOUBLE_EQ(calculator.GetScaleAndRotationRatio({0, 0}, {0, 20}), 0);
	EXPECT_DOUBLE_EQ(calculator.GetScaleAndRotationRatio({-10, 0}, {10, 0}), 180);
	// With three points the valid indices are 0 … 2, and both neighbours of that range must be
	// refused.
	ExpectInternalError([&] { calculator.SetAimedPoint(3); }, "index < points.Size()");
	ExpectInternalError([&] { calculator.SetAimedPoint(-1); }, "index >= 0");

	// Area(p1 p2 p3) = 8, Area(p1 p4 p5) = 12, Area(p1 p2 p4) = 6, Area(p1 p3 p5) = 4.
	const LObj::CPoint p[] = {{0, 0}, {4, 0}, {0, 4}, {0, 3}, {2, 6}};
	// The expected value is 8 · 3 over 6 · 4, which is 1. The factor 3 is the area of p1 p4 p5,
	// from |0 · 6 − 3 · 2| / 2.
	EXPECT_DOUBLE_EQ(calculator.GetAffineRatio(p[0], p[1], p[2], p[3], p[4]), 8.0 * 3 / (6.0 * 4));
	// The ratio is unchanged by an affine map.
	const auto mapped = [](const LObj::CPoint& q) {
		// The determinant is 2 · 3 − 1 · 1 = 5, so every area grows five times and the factor
		// cancels between numerator and denominator.
		return LObj::CPoint(2 * q.x + q.y + 7, q.x + 3 * q.y - 5);
	};
	EXPECT_DOUBLE_EQ(
	    calculator.GetAffineRatio(mapped(p[0]), mapped(p[1]), mapped(p[2]), mapped(p[3]), mapped(p[4])), 1.0);
	// p1, p2 and p4 on one line.
	EXPECT_EQ(calculator.GetAffineRatio({0, 0}, {2, 2}, {0, 4}, {5, 5}, {3, 1}), 0);
}

TEST(GeometricHashDescriptorTests, HashesFollowTheDefinition)
{
	for (const unsigned seed : {1u, 2u, 3u}) {
		// A text size of 1 makes the windows matter: 10 … 100 pixels around each point.
		for (const int textSize : {1, 1000}) {
			const std::vector<LObj::CPoint> points = randomPoints(60, 300, seed);
			const CGeometricHashDescriptor descriptor = describe(points, params(7, 6, textSize));
			int described = 0;
			for (int i = 0; i < static_cast<int>(points.size()); i++) {
				// An empty list means that no window held enough points. The calculator has no
				// entry for such a point, so the counter below moves on for described points
				// alone.
				const std::vector<LObj::CPoint> near = neighboursByBruteForce(points, i, 7, textSize);
				if (near.empty()) {
					continue;
				}
				// Stops the test before the index runs past the end if the calculator described
				// fewer points than expected.
				ASSERT_LT(described, descriptor.Size());
				const CGeometricHashPointDescriptor& pointDescriptor = descriptor[described++];
				EXPECT_EQ(pointDescriptor.Point, points[i]);
				std::vector<std::vector<unsigned char>> hashes;
				for (const CGeometricHash& hash : pointDescriptor.Hashes) {
					hashes.push_back(bytesOf(hash));
				}
				EXPECT_EQ(hashes, hashesByDefinition(points[i], near, 6)) << "point " << i;
			}
			// The loop checks that nothing is missing; this checks that there are no extra
			// entries.
			EXPECT_EQ(described, descriptor.Size());
			// With text size 1000 the first window reaches 10000 pixels each way and covers the
			// whole area, so all 60 points must be described. With text size 1 at least one must
			// be.
			EXPECT_GT(described, textSize == 1 ? 0 : 59);
		}
	}
}

TEST(GeometricHashDescriptorTests, EquallyNearNeighboursByIndex)
{
	// Eight points at distance 5 from the centre: the first four in input order are taken.
	const std::vector<LObj::CPoint> points = {{5, 0},  {0, 0},   {3, 4},  {-4, 3}, {0, -5},
	                                          {4, -3}, {-3, -4}, {-5, 0}, {0, 5}};
	CGeometricHashDescriptorCalculator calculator;
	calculator.SetImageFeaturePoints(featurePoints(points));
	calculator.SetNearestNeighborsCount(4);
	// The first window then reaches 100 pixels each way and holds all nine points, so the choice
	// of four depends on the tie rule alone.
	calculator.SetTextSize(10);
	calculator.SetAimedPoint(1);
	LObj::CArray<LObj::CPoint> near;
	ASSERT_TRUE(calculator.GetNearestNeighbors(near));
	EXPECT_EQ(std::vector<LObj::CPoint>(near.begin(), near.end()),
	          (std::vector<LObj::CPoint>{{5, 0}, {3, 4}, {-4, 3}, {0, -5}}));
}

TEST(GeometricHashDescriptorTests, WhichPointsAreDescribed)
{
	const std::vector<LObj::CPoint> eight = randomPoints(8, 100, 7);
	const std::vector<LObj::CPoint> seven(eight.begin(), eight.begin() + 7);
	// Among seven points each has six others, one short of the seven neighbours requested, so none
	// is described. The eighth point makes it enough for all of them.
	EXPECT_TRUE(describe(seven, params(7, 6, 50)).IsEmpty());
	const CGeometricHashDescriptor all = describe(eight, params(7, 6, 50));
	ASSERT_EQ(all.Size(), 8);
	for (const CGeometricHashPointDescriptor& point : all) {
		// C(7, 6) = 7 subsets give seven hashes.
		ASSERT_EQ(point.Hashes.Size(), 7);
		for (const CGeometricHash& hash : point.Hashes) {
			// A subset of 6 has C(6, 2) = 15 pairs and so 15 nibbles, which take 8 bytes and leave
			// the last high half at 0.
			ASSERT_EQ(hash.Size(), 8);
			EXPECT_EQ(static_cast<unsigned char>(hash.Last()) >> 4, 0);
		}
	}
	// The affine method: C(6, 5) = 6 ratios, 3 bytes per hash.
	const CGeometricHashDescriptor affine = describe(eight, params(7, 6, 50, Affine));
	ASSERT_EQ(affine.Size(), 8);
	ASSERT_EQ(affine[0].Hashes.Size(), 7);
	EXPECT_EQ(affine[0].Hashes[0].Size(), 3);
	// A text size of 0 makes every window empty.
	EXPECT_TRUE(describe(eight, params(7, 6, 0)).IsEmpty());
	// A neighbour on the aimed point gives level 0 against every other one.
	const CGeometricHashDescriptor doubled = describe({{0, 0}, {0, 0}, {10, 0}}, params(2, 2, 10));
	ASSERT_EQ(doubled.Size(), 3);
	// Two neighbours form a single pair, so the hash is one nibble, F for level 0, in the low half
	// of one byte.
	EXPECT_EQ(bytesOf(doubled[0].Hashes[0]), std::vector<unsigned char>{0x0F});

	// Coordinates round half away from zero.
	LObj::CArray<CFeaturePoint> halves;
	for (const CFPoint& point : {CFPoint(-2.5, 2.5), CFPoint(2.4, -2.6), CFPoint(10.5, 0)}) {
		halves.Append().Point = point;
	}
	CGeometricHashDescriptorCalculator calculator;
	calculator.SetImageFeaturePoints(halves);
	CGeometricHashDescriptor rounded;
	calculator.GetDescriptor(params(2, 2, 10), rounded);
	ASSERT_EQ(rounded.Size(), 3);
	EXPECT_EQ(rounded[0].Point, LObj::CPoint(-3, 3));
	EXPECT_EQ(rounded[1].Point, LObj::CPoint(2, -3));
	EXPECT_EQ(rounded[2].Point, LObj::CPoint(11, 0));
	// A second point set replaces the first.
	calculator.SetImageFeaturePoints(featurePoints(seven));
	// Emptied first so that the size checked below counts the new points alone.
	rounded.DeleteAll();
	calculator.GetDescriptor(params(2, 2, 10), rounded);
	EXPECT_EQ(rounded.Size(), 7);
}

TEST(GeometricHashDescriptorTests, RefusedParameters)
{
	CGeometricHashDescriptorCalculator calculator;
	calculator.SetImageFeaturePoints(featurePoints(randomPoints(10, 100, 3)));
	CGeometricHashDescriptor descriptor;
	ExpectInternalError(
	    [&] { calculator.GetDescriptor(params(7, 6, 10, static_cast<TMethod>(2)), descriptor); },
	    "a known method");
	// The first set asks for a subset larger than the number of neighbours. The other two have
	// subsets too small for one ratio, which takes two points by scale and rotation and five by
	// the affine method.
	for (const CGeometricHashDescriptorParams& refused :
	     {params(5, 6, 10), params(7, 1, 10), params(7, 4, 10, Affine)}) {
		ExpectInternalError([&] { calculator.GetDescriptor(refused, descriptor); },
		                    "arity <= params.SubsetSize");
	}
	// None of the refused calls may leave a partial result behind.
	EXPECT_TRUE(descriptor.IsEmpty());
	// Creates the calculator by its registered name; the cast gives null if the object does not
	// implement the interface.
	const LObj::CPtr<LObj::IObject> created =
	    LObj::DoCreateObject(L"Image.Analysis.GeometricHashDescriptorCalculator");
	EXPECT_NE(dynamic_cast<IGeometricHashDescriptorCalculator*>(created.Ptr()), nullptr);
}
