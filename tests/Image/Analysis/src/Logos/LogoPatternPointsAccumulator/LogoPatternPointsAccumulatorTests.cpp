/*
 * Feeds points to CLogoPatternPointsAccumulator and compares the pattern it gives with points
 * worked out by hand. A case table drives the main test: a case's Feed adds reference pairs and
 * loose points, then the test calls Finalize and CreatePattern, in that order, and compares the
 * points by index. Two further tests cover equal results for equal input and the calls that must
 * be refused. Helpers build binary or float descriptors whose distance from one another is known
 * in advance, so similarity limits can be hit exactly.
 */
#include "LogoPatternPointsAccumulator.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Image::CDescribedPoint;
using Image::CLogoPatternPointsAccumulator;
using CDescriptor = LObj::CPtr<const Image::IPointDescriptor>;
using CBits = std::bitset<512>;

// Bit j of the descriptor is bit j of the set.
CDescriptor binary(const CBits& bits)
{
	unsigned char bytes[64] = {};
	for (int j = 0; j < 512; j++) {
		if (bits[j]) {
			// The highest bit of a byte comes first: j = 10 goes to byte 1 as 0x80 >> 2 = 0x20.
			// bitsOf has to read in the same order.
			bytes[j / 8] |= static_cast<unsigned char>(0x80 >> (j % 8));
		}
	}
	const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
	descriptor->InitializeAsBinary(bytes, 64, 512);
	return CDescriptor(descriptor.Ptr());
}

CBits bitsOf(const Image::IPointDescriptor* descriptor)
{
	EXPECT_TRUE(descriptor->IsBinaryDescriptor());
	EXPECT_EQ(descriptor->GetBinaryDescriptorBitSize(), 512);
	CBits bits;
	for (int j = 0; j < 512; j++) {
		bits[j] = ((descriptor->GetBinaryDescriptorData()[j / 8] >> (7 - j % 8)) & 1) != 0;
	}
	return bits;
}

// The first `count` bits set.
CBits firstBits(int count)
{
	// Two such sets differ in exactly as many bits as their counts do, so firstBits(89) lies 89
	// bits from the empty set.
	CBits bits;
	for (int j = 0; j < count; j++) {
		bits[j] = true;
	}
	return bits;
}

CDescriptor floats(const std::vector<float>& values)
{
	const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return CDescriptor(descriptor.Ptr());
}

CDescribedPoint point(double x, double y, CDescriptor descriptor = binary(CBits()), double size = 10,
                      double angle = 1, int octave = 0, int id = 0)
{
	// With the defaults two points differ in place alone, so a case spells out just the property
	// it tests.
	CDescribedPoint p;
	p.Point = CFPoint(x, y);
	p.Size = size;
	p.Angle = angle;
	p.Octave = octave;
	p.Score = 10;
	p.Id = id;
	p.Descriptor = descriptor;
	return p;
}

// A cluster of the reference point (with that index) and one correspondence at the same place.
void addPair(CLogoPatternPointsAccumulator& accumulator, int index, const CDescribedPoint& reference)
{
	accumulator.AddCorrespondence(reference, index, reference);
}

// Octave and Id are the reference point's where one cluster makes the pattern point, and 0 where
// several clusters or loose points alone make it.
struct CExpectedPoint
{
	double X;
	double Y;
	int Octave;
	int Id;
};

struct CCase
{
	const char* Name;
	Image::TLogoPatternType Type;
	std::function<void(CLogoPatternPointsAccumulator&)> Feed;
	// In the order of the pattern's points, since the test compares by index; empty means that
	// CreatePattern must return null.
	std::vector<CExpectedPoint> Expected;
	// More about the pattern's points, when the case needs it.
	std::function<void(const LObj::CArray<CDescribedPoint>&)> Check;
};

const double TwoPi = 2 * std::numbers::pi;

double circularDistance(double a, double b)
{
	// Takes the shorter way round the circle: for 0.1 and 2 pi - 0.1 the plain difference is 2 pi
	// - 0.2, and the result is 0.2.
	const double d = std::fmod(std::abs(a - b), TwoPi);
	return std::min(d, TwoPi - d);
}

const CCase Cases[] = {
    {"no input", Image::LPT_BRISK, [](CLogoPatternPointsAccumulator&) {}, {}, {}},
    {"loose points: only a group of three",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     // The groups are fed interleaved, so membership has to come from place and not from
	     // order. The three kept points average to x = (100 + 101 + 100) / 3 and y = (100 + 100 +
	     // 101.5) / 3 = 100.5.
	     a.AddPoint(point(100, 100));
	     a.AddPoint(point(101, 100));
	     a.AddPoint(point(200, 200)); // two only: dropped
	     a.AddPoint(point(100, 101.5));
	     a.AddPoint(point(201, 200));
	     a.AddPoint(point(300, 300)); // alone: dropped
     },
     {{301.0 / 3, 100.5, 0, 0}},
     {}},
    {"a reference point and one correspondence",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     CBits first = firstBits(20);
	     CBits second = firstBits(10);
	     second[100] = true;
	     a.AddCorrespondence(point(10, 20, binary(first), 8, 0.5, 2, 77), 5,
	                         point(12, 21, binary(second), 12, 0.7, 1, 9));
     },
     {{11, 20.5, 2, 77}},
     [](const LObj::CArray<CDescribedPoint>& points) {
	     // A bit of the mean is set only where both members have it.
	     EXPECT_EQ(bitsOf(points[0].Descriptor.Ptr()), firstBits(10));
	     EXPECT_DOUBLE_EQ(points[0].Size, 10);
	     EXPECT_DOUBLE_EQ(points[0].Angle, 0.6);
     }},
    {"a majority of three sets a bit, one of three does not",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     a.AddCorrespondence(point(10, 10, binary(firstBits(6))), 0, point(10, 10, binary(firstBits(4))));
	     // The same index adds to the same cluster, giving three members. Bits 0 and 1 are set in
	     // three of them, 2 and 3 in two, 4 and 5 in one, so the first four remain.
	     a.AddCorrespondence(point(10, 10, binary(firstBits(6))), 0, point(10, 10, binary(firstBits(2))));
     },
     {{10, 10, 0, 0}},
     [](const LObj::CArray<CDescribedPoint>& points) {
	     EXPECT_EQ(bitsOf(points[0].Descriptor.Ptr()), firstBits(4));
     }},
    {"a later cluster 3 px to the left is linked",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     // This case and the next three pin the edge of the 3 px window: at exactly 3 px a later
	     // cluster is linked when it lies to the left or above, not when it lies to the right or
	     // below. Linked clusters give one point at the mean, (50 + 47) / 2 = 48.5, with octave
	     // and id 0.
	     addPair(a, 0, point(50, 50, binary(CBits()), 10, 1, 1, 1));
	     addPair(a, 1, point(47, 50, binary(CBits()), 10, 1, 2, 2));
     },
     {{48.5, 50, 0, 0}},
     {}},
    {"a later cluster 3 px above is linked",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     addPair(a, 0, point(50, 50, binary(CBits()), 10, 1, 1, 1));
	     addPair(a, 1, point(50, 47, binary(CBits()), 10, 1, 2, 2));
     },
     {{50, 48.5, 0, 0}},
     {}},
    {"a later cluster 3 px to the right is not linked",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     addPair(a, 0, point(50, 50, binary(CBits()), 10, 1, 1, 1));
	     addPair(a, 1, point(53, 50, binary(CBits()), 10, 1, 2, 2));
     },
     {{50, 50, 1, 1}, {53, 50, 2, 2}},
     {}},
    {"a later cluster 3 px below is not linked",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     addPair(a, 0, point(50, 50, binary(CBits()), 10, 1, 1, 1));
	     addPair(a, 1, point(50, 53, binary(CBits()), 10, 1, 2, 2));
     },
     {{50, 50, 1, 1}, {50, 53, 2, 2}},
     {}},
    {"overlapping cliques of 3 and 2: the larger wins, the other keeps its rest unchanged",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     // 104.4 is 2.4 from 102 but 3.4 from 101, so the cluster at 102 fits both this one and
	     // the group of 100, 101 and 102. The group takes it, and this cluster is left alone with
	     // its own octave and id.
	     addPair(a, 0, point(104.4, 100, binary(CBits()), 10, 1, 4, 40)); // similar to the third only
	     addPair(a, 1, point(100, 100, binary(CBits()), 10, 1, 1, 10));
	     addPair(a, 2, point(101, 100, binary(CBits()), 10, 1, 2, 20));
	     addPair(a, 3, point(102, 100, binary(CBits()), 10, 1, 3, 30));
     },
     {{101, 100, 0, 0}, {104.4, 100, 4, 40}},
     {}},
    {"descriptors 89 bits apart are similar, 90 apart are not",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     // The two pairs lie 50 px apart, so they cannot mix; one sits on the allowed side of the
	     // limit and the other just past it. The next case is laid out the same way.
	     addPair(a, 0, point(10, 10, binary(CBits())));
	     addPair(a, 1, point(10, 11, binary(firstBits(89))));
	     addPair(a, 2, point(60, 10, binary(CBits())));
	     addPair(a, 3, point(60, 11, binary(firstBits(90))));
     },
     {{10, 10.5, 0, 0}, {60, 10, 0, 0}, {60, 11, 0, 0}},
     {}},
    {"sizes 1.5 times apart are similar, 1.51 are not",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     addPair(a, 0, point(10, 10, binary(CBits()), 10));
	     addPair(a, 1, point(10, 11, binary(CBits()), 15));
	     addPair(a, 2, point(60, 10, binary(CBits()), 10));
	     addPair(a, 3, point(60, 11, binary(CBits()), 15.1));
     },
     {{10, 10.5, 0, 0}, {60, 10, 0, 0}, {60, 11, 0, 0}},
     {}},
    {"angles 0.1 and 2 pi - 0.1 are similar and average to 0",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     addPair(a, 0, point(10, 10, binary(CBits()), 10, 0.1));
	     // A plain mean of the two angles would be pi, the opposite direction, so averaging has to
	     // work round the circle.
	     addPair(a, 1, point(11, 10, binary(CBits()), 10, TwoPi - 0.1));
	     // 21 degrees apart: not similar.
	     addPair(a, 2, point(60, 10, binary(CBits()), 10, 0.1));
	     addPair(a, 3, point(61, 10, binary(CBits()), 10, 0.1 + 21 * std::numbers::pi / 180));
     },
     {{10.5, 10, 0, 0}, {60, 10, 0, 0}, {61, 10, 0, 0}},
     [](const LObj::CArray<CDescribedPoint>& points) {
	     // Rounding may leave the mean just above 0 or just below 2 pi; both are in range and near
	     // 0 on the circle, which a plain comparison with 0 would miss.
	     EXPECT_GE(points[0].Angle, 0);
	     EXPECT_LT(points[0].Angle, TwoPi);
	     EXPECT_NEAR(circularDistance(points[0].Angle, 0), 0, 1e-9);
     }},
    {"float descriptors average per position; L2 0.5 apart is not similar",
     Image::LPT_SIFT,
     [](CLogoPatternPointsAccumulator& a) {
	     a.AddCorrespondence(point(10, 10, floats({1, 2, 3})), 0, point(10, 10, floats({2, 0, 3.5f})));
	     // The reference counts once although it is passed twice: the third position is (3 + 3.5 +
	     // 1) / 3 = 2.5, where counting it twice would give 10.5 / 4 = 2.625.
	     a.AddCorrespondence(point(10, 10, floats({1, 2, 3})), 0, point(10, 10, floats({0, 1, 1})));
	     addPair(a, 1, point(60, 10, floats({1, 1, 1})));
	     addPair(a, 2, point(60, 11, floats({1, 1, 1.5f})));
	     addPair(a, 3, point(90, 10, floats({1, 1, 1})));
	     // Distance 0.49 is below the limit, so these two merge at y = 10.5, while the pair at x =
	     // 60 is exactly 0.5 apart and stays two points.
	     addPair(a, 4, point(90, 11, floats({1, 1, 1.49f})));
     },
     // The merged pair comes first: larger cliques are taken first.
     {{90, 10.5, 0, 0}, {10, 10, 0, 0}, {60, 10, 0, 0}, {60, 11, 0, 0}},
     [](const LObj::CArray<CDescribedPoint>& points) {
	     const Image::CDescriptorFloats& mean = points[1].Descriptor->GetDescriptorData();
	     ASSERT_EQ(points[1].Descriptor->GetDescriptorSize(), 3);
	     EXPECT_FLOAT_EQ(mean[0], 1);
	     EXPECT_FLOAT_EQ(mean[1], 1);
	     EXPECT_FLOAT_EQ(mean[2], 2.5f);
     }},
    {"a loose point joins the cluster it fits, which keeps the reference's octave and id",
     Image::LPT_BRISK,
     [](CLogoPatternPointsAccumulator& a) {
	     // The first loose point is 2.5 px from the centre and joins as third member, so x = (30 +
	     // 30 + 32.5) / 3 and y = (30 + 31 + 30.5) / 3 = 30.5.
	     a.AddCorrespondence(point(30, 30, binary(CBits()), 10, 1, 3, 33), 0, point(30, 31));
	     a.AddPoint(point(32.5, 30.5)); // within 3 px of the centre (30, 30.5)
	     a.AddPoint(point(36, 30));     // too far: loose, and alone
     },
     {{92.5 / 3, 30.5, 3, 33}},
     {}},
};

TEST(LogoPatternPointsAccumulatorTest, GroupsPointsIntoPatternPoints)
{
	for (const CCase& c : Cases) {
		SCOPED_TRACE(c.Name);
		// A new accumulator per case, because Finalize may be called only once and ends the adding
		// of points.
		CLogoPatternPointsAccumulator accumulator(c.Type);
		c.Feed(accumulator);
		accumulator.Finalize();
		const LObj::CPtr<Image::ILogoPattern> pattern = accumulator.CreatePattern(L"logo");
		if (c.Expected.empty()) {
			EXPECT_EQ(pattern, nullptr);
			continue;
		}
		ASSERT_NE(pattern, nullptr);
		EXPECT_EQ(pattern->GetPatternType(), c.Type);
		EXPECT_EQ(pattern->GetLogoId(), L"logo");
		const LObj::CArray<CDescribedPoint>& points = pattern->GetPatternPoints();
		ASSERT_EQ(points.Size(), static_cast<int>(c.Expected.size()));
		for (int i = 0; i < points.Size(); i++) {
			SCOPED_TRACE(i);
			EXPECT_NEAR(points[i].Point.x, c.Expected[i].X, 1e-9);
			EXPECT_NEAR(points[i].Point.y, c.Expected[i].Y, 1e-9);
			EXPECT_EQ(points[i].Octave, c.Expected[i].Octave);
			EXPECT_EQ(points[i].Id, c.Expected[i].Id);
			ASSERT_NE(points[i].Descriptor, nullptr);
		}
		if (c.Check) {
			c.Check(points);
		}
	}
}

// Equal inputs give equal patterns, and every pattern asked for is a new object of the same centres.
TEST(LogoPatternPointsAccumulatorTest, PatternsAreReproducible)
{
	const auto build = [](CLogoPatternPointsAccumulator& accumulator) {
		for (int i = 0; i < 300; i++) {
			const double x = (i * 37) % 97 * 1.3;
			const double y = (i * 53) % 89 * 1.1;
			CBits bits;
			// i stays below 512, so the descriptors of two inputs differ in 2 bits at most and
			// place decides the grouping.
			bits[i % 512] = true;
			if (i % 3 == 0) {
				accumulator.AddCorrespondence(point(x, y, binary(bits)), i % 40,
				                              point(x + 0.7, y - 0.4, binary(bits)));
			} else {
				accumulator.AddPoint(point(x + (i % 5) * 0.6, y, binary(bits)));
			}
		}
		accumulator.Finalize();
	};
	CLogoPatternPointsAccumulator first(Image::LPT_BRISK);
	CLogoPatternPointsAccumulator second(Image::LPT_BRISK);
	build(first);
	build(second);
	const LObj::CPtr<Image::ILogoPattern> a = first.CreatePattern(L"a");
	const LObj::CPtr<Image::ILogoPattern> again = first.CreatePattern(L"a");
	const LObj::CPtr<Image::ILogoPattern> b = second.CreatePattern(L"a");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, again);
	ASSERT_EQ(a->GetPatternPoints().Size(), b->GetPatternPoints().Size());
	for (int i = 0; i < a->GetPatternPoints().Size(); i++) {
		// Exact equality with no tolerance: the same input must run through the same arithmetic in
		// the same order.
		EXPECT_EQ(a->GetPatternPoints()[i].Point, b->GetPatternPoints()[i].Point);
		EXPECT_EQ(bitsOf(a->GetPatternPoints()[i].Descriptor.Ptr()),
		          bitsOf(b->GetPatternPoints()[i].Descriptor.Ptr()));
	}
}

TEST(LogoPatternPointsAccumulatorTest, RefusesBrokenContracts)
{
	const CDescribedPoint bits = point(1, 1, binary(CBits()));
	const CDescribedPoint values = point(1, 1, floats({1, 2}));
	const CDescribedPoint none = point(1, 1, CDescriptor());
	struct CContract
	{
		const char* Name;
		Image::TLogoPatternType Type;
		std::function<void(CLogoPatternPointsAccumulator&)> Call;
		// The condition expected to fail, handed to ExpectInternalError along with the call.
		const char* Check;
	};
	const CContract contracts[] = {
	    {"a point after Finalize", Image::LPT_BRISK,
	     [&](CLogoPatternPointsAccumulator& a) {
		     a.Finalize();
		     a.AddPoint(bits);
	     },
	     "!isFinalized"},
	    {"a correspondence after Finalize", Image::LPT_BRISK,
	     [&](CLogoPatternPointsAccumulator& a) {
		     a.Finalize();
		     a.AddCorrespondence(bits, 0, bits);
	     },
	     "!isFinalized"},
	    {"Finalize twice", Image::LPT_BRISK,
	     [](CLogoPatternPointsAccumulator& a) {
		     a.Finalize();
		     a.Finalize();
	     },
	     "!isFinalized"},
	    {"the pattern before Finalize", Image::LPT_BRISK,
	     [](CLogoPatternPointsAccumulator& a) { a.CreatePattern(L"x"); }, "isFinalized"},
	    {"a float descriptor for BRISK", Image::LPT_BRISK,
	     [&](CLogoPatternPointsAccumulator& a) { a.AddPoint(values); }, "IsBinaryDescriptor"},
	    {"a binary descriptor for SIFT", Image::LPT_SIFT,
	     [&](CLogoPatternPointsAccumulator& a) { a.AddPoint(bits); }, "IsBinaryDescriptor"},
	    {"a correspondence of another kind than its reference", Image::LPT_BRISK,
	     [&](CLogoPatternPointsAccumulator& a) { a.AddCorrespondence(bits, 0, values); },
	     "IsBinaryDescriptor"},
	    {"a missing descriptor", Image::LPT_SIFT, [&](CLogoPatternPointsAccumulator& a) { a.AddPoint(none); },
	     "Descriptor != nullptr"},
	    {"an unknown pattern type", static_cast<Image::TLogoPatternType>(5),
	     [&](CLogoPatternPointsAccumulator& a) { a.AddPoint(bits); }, "LPT_SIFT"},
	};
	for (const CContract& c : contracts) {
		SCOPED_TRACE(c.Name);
		// The constructor runs outside the expected-error call, so the unknown pattern type has to
		// be accepted here and refused at AddPoint.
		CLogoPatternPointsAccumulator accumulator(c.Type);
		TestSupport::ExpectInternalError([&] { c.Call(accumulator); }, c.Check);
	}

	// A refused point is not kept: the pattern has only the good points.
	CLogoPatternPointsAccumulator accumulator(Image::LPT_BRISK);
	// The reference alone would be acceptable; the pair is refused for its correspondence. The
	// good pair added afterwards shows that the accumulator can still be used after the exception.
	EXPECT_THROW(accumulator.AddCorrespondence(bits, 0, values), LObj::CInternalError);
	accumulator.AddCorrespondence(bits, 1, bits);
	accumulator.Finalize();
	const LObj::CPtr<Image::ILogoPattern> pattern = accumulator.CreatePattern(L"kept");
	ASSERT_NE(pattern, nullptr);
	EXPECT_EQ(pattern->GetPatternPoints().Size(), 1);
}

} // namespace
