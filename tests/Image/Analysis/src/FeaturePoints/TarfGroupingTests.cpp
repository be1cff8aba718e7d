#include <InternalErrors.h>
#include <TarfTriplets.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

CFeaturePoint point(double x, double y, double size, double score = 1, double angle = -1)
{
	CFeaturePoint p;
	p.Point = CFPoint(x, y);
	p.Size = size;
	p.Score = score;
	p.Angle = angle;
	return p;
}

// Type 0, both scale factors 1: a blob of size 20 has scale 10, search radius 15, largest corner
// scale 6; a corner of size 4 has scale 2.
CTarfGrouping grouping()
{
	CTarfGrouping g;
	g.BlobScaleFactor = 1;
	g.CornerScaleFactor = 1;
	return g;
}

LObj::CPtr<const IPointDescriptor> descriptor(unsigned char byte)
{
	const LObj::CPtr<CPointDescriptor> made(new CPointDescriptor);
	made->InitializeAsBinary(&byte, 1, 8);
	return made;
}

} // namespace

TEST(TarfGroupingTests, SearchRadiusBoundary)
{
	for (const auto& [distance, triplets] : {std::pair{15.0, 0}, std::pair{14.99, 1}}) {
		SCOPED_TRACE(distance);
		const LObj::CArray<CFeaturePoint> blobs = {point(100, 100, 20)};
		const LObj::CArray<CFeaturePoint> corners = {point(105, 100, 4), point(100, 100 + distance, 4)};
		LObj::CArray<CTarfCandidate> candidates;
		CreateCandidateGroups(blobs, corners, LObj::CSize(300, 200), grouping(), candidates);
		EXPECT_EQ(candidates.Size(), triplets);
	}
	// Too near for the corner's scale (0.5 × 2 = 1 pixel), or too large a corner (scale 6.5 > 6).
	const LObj::CArray<CFeaturePoint> blobs = {point(100, 100, 20)};
	LObj::CArray<CTarfCandidate> candidates;
	CreateCandidateGroups(blobs, {point(105, 100, 4), point(100, 100.9, 4)}, LObj::CSize(300, 200),
	                      grouping(), candidates);
	EXPECT_TRUE(candidates.IsEmpty());
	CreateCandidateGroups(blobs, {point(105, 100, 4), point(100, 108, 13)}, LObj::CSize(300, 200), grouping(),
	                      candidates);
	EXPECT_TRUE(candidates.IsEmpty());
	CreateCandidateGroups(blobs, {point(105, 100, 4), point(100, 108, 12)}, LObj::CSize(300, 200), grouping(),
	                      candidates);
	EXPECT_EQ(candidates.Size(), 1);
	// Nine corners around one blob, seven of them nearer the preferred distance: those seven are
	// taken, giving at most 21 triplets.
	LObj::CArray<CFeaturePoint> ring;
	for (int i = 0; i < 7; i++) {
		ring.Add(point(100 + 12 * std::cos(i * 2 * M_PI / 7), 100 + 12 * std::sin(i * 2 * M_PI / 7), 4));
	}
	ring.Add(point(114.5, 100.5, 4));
	ring.Add(point(100.5, 85.5, 4));
	CreateCandidateGroups(blobs, ring, LObj::CSize(300, 200), grouping(), candidates);
	EXPECT_LE(candidates.Size(), 21);
	EXPECT_GE(candidates.Size(), 14);
	LObj::CArray<CFeaturePoint> usedBlobs;
	LObj::CArray<CFeaturePoint> usedCorners;
	CollectDistinctPoints(candidates, usedBlobs, usedCorners);
	EXPECT_EQ(usedCorners.Size(), 7);
	for (const CFeaturePoint& corner : usedCorners) {
		EXPECT_LT(Cobalt::GeometryOld::GetDistanceBetweenPoints(corner.Point, CFPoint(100, 100)), 12.01);
	}
}

TEST(TarfGroupingTests, TopCornersWeightAndOverlap)
{
	const CFeaturePoint blob = point(100, 100, 20);
	// At the preferred distance (5) and scale (3): the weight is the score itself.
	LObj::CArray<CFeaturePoint> corners = {point(105, 100, 6, 2)};
	FindTopCornerPoints(corners, blob, grouping());
	ASSERT_EQ(corners.Size(), 1);
	EXPECT_DOUBLE_EQ(corners[0].Score, 2);
	// One σ (2 pixels) off in distance: exp(−0.5).
	corners = {point(107, 100, 6, 2)};
	FindTopCornerPoints(corners, blob, grouping());
	EXPECT_DOUBLE_EQ(corners[0].Score, 2 * std::exp(-0.5));

	// Corners of scale 3 closer than 1.5 overlap: the stronger stays.
	for (const auto& [gap, kept] : {std::pair{1.49, 1}, std::pair{1.5, 2}}) {
		corners = {point(105, 100, 6, 1), point(105, 100 + gap, 6, 3)};
		FindTopCornerPoints(corners, blob, grouping());
		ASSERT_EQ(corners.Size(), kept) << gap;
		EXPECT_EQ(corners[0].Point, CFPoint(105, 100 + gap));
	}
	CTarfGrouping two = grouping();
	two.TopCornerCount = 2;
	corners = {point(95, 100, 6, 1), point(105, 100, 6, 3), point(100, 105, 6, 2)};
	FindTopCornerPoints(corners, blob, two);
	ASSERT_EQ(corners.Size(), 2);
	EXPECT_EQ(corners[0].Score, 3);
	EXPECT_EQ(corners[1].Score, 2);
}

TEST(TarfGroupingTests, PairBudgetCutsTheWeakestAndTheirTies)
{
	const auto blobsWith = [](std::initializer_list<std::initializer_list<double>> scores) {
		LObj::CArray<CBlobAndManyCornerPoints> blobs;
		for (const auto& list : scores) {
			CBlobAndManyCornerPoints& blob = blobs.Append();
			for (const double score : list) {
				blob.Corners.Add(point(0, 0, 1, score));
			}
		}
		return blobs;
	};
	const auto sizes = [](const LObj::CArray<CBlobAndManyCornerPoints>& blobs) {
		std::vector<int> result;
		for (const CBlobAndManyCornerPoints& blob : blobs) {
			result.push_back(blob.Corners.Size());
		}
		return result;
	};
	// P = 2 within a budget of 2: nothing is cut.
	LObj::CArray<CBlobAndManyCornerPoints> blobs = blobsWith({{5, 3}, {4, 3}});
	EXPECT_EQ(ApplyPairBudget(blobs, 2), 0);
	EXPECT_EQ(sizes(blobs), (std::vector<int>{2, 2}));
	// Budget 1: one corner of score 3 goes, and so does the other one of score 3.
	EXPECT_EQ(ApplyPairBudget(blobs, 1), 3);
	EXPECT_EQ(sizes(blobs), (std::vector<int>{1, 1}));
	// Single-corner blobs count in the walk: removing their corner frees no pair.
	blobs = blobsWith({{1}, {9, 8, 7}});
	EXPECT_EQ(ApplyPairBudget(blobs, 1), 7);
	EXPECT_EQ(sizes(blobs), (std::vector<int>{0, 2}));
}

TEST(TarfGroupingTests, CentroidsAndCornerOrder)
{
	for (const auto& [x, triplets] : {std::pair{5.7, 2}, std::pair{6.0, 3}}) {
		LObj::CArray<CBlobAndManyCornerPoints> blobs;
		CBlobAndManyCornerPoints& blob = blobs.Append();
		blob.Blob = point(0, 0, 20);
		blob.Corners = {point(30, 0, 4), point(0, 30, 4), point(x, 30, 4)};
		LObj::CArray<CTarfCandidate> candidates;
		CreateTriplets(blobs, candidates);
		EXPECT_EQ(candidates.Size(), triplets) << x;
	}

	struct CCase
	{
		CFeaturePoint A;
		CFeaturePoint B;
		bool Swapped;
	};
	const CCase cases[] = {
	    {point(20, 0, 4), point(0, 10, 4), true}, // 20 and 10: the nearer first, cross product aside
	    {point(0, 10, 4), point(20, 0, 4),
	     false}, // already nearer first, though the cross product is negative
	    {point(19.9, 0, 4), point(0, 10, 4), false}, // 19.9 and 10: by the cross product, 199 ≥ 0
	    {point(0, 10, 4), point(19.9, 0, 4), true},  // cross product −199
	};
	for (const CCase& c : cases) {
		CTarfCandidate candidate{point(0, 0, 20), c.A, c.B};
		FixCornerPointsOrder(candidate);
		EXPECT_EQ(candidate.Corner1.Point, (c.Swapped ? c.B : c.A).Point);
		EXPECT_EQ(candidate.Corner2.Point, (c.Swapped ? c.A : c.B).Point);
	}
}

TEST(TarfGroupingTests, DistinctPointsAndAssembly)
{
	const CFeaturePoint blob = point(50, 50, 20, 1, 0.5);
	const CFeaturePoint unoriented = point(80, 50, 20, 1, -1);
	const CFeaturePoint c1 = point(55, 50, 4);
	const CFeaturePoint c2 = point(50, 55, 4);
	const CFeaturePoint lost = point(45, 50, 4);
	const LObj::CArray<CTarfCandidate> candidates = {
	    {blob, c1, c2}, {blob, c1, lost}, {unoriented, c1, c2}, {blob, c2, c1}};
	LObj::CArray<CFeaturePoint> blobs;
	LObj::CArray<CFeaturePoint> corners;
	CollectDistinctPoints(candidates, blobs, corners);
	ASSERT_EQ(blobs.Size(), 2);
	ASSERT_EQ(corners.Size(), 3);
	EXPECT_EQ(corners[2].Point, lost.Point);

	// The description lost the third corner, gave the oriented blob a thousandth-pixel shift that the
	// keys do not see, and the unoriented blob two orientations.
	CDescribedPoints describedBlobs;
	CFeaturePoint shifted = blob;
	shifted.Point.x += 0.0004;
	CFeaturePoint turned1 = unoriented;
	turned1.Angle = 1;
	CFeaturePoint turned2 = unoriented;
	turned2.Angle = 2;
	describedBlobs.Points = {shifted, turned1, turned2};
	describedBlobs.Descriptors = {descriptor(1), descriptor(2), descriptor(3)};
	CDescribedPoints describedCorners;
	describedCorners.Points = {c1, c2};
	describedCorners.Descriptors = {descriptor(10), descriptor(11)};
	LObj::CArray<CTARFFeature> features;
	AssembleTarfFeatures(candidates, describedBlobs, describedCorners, 2.0, features);
	ASSERT_EQ(features.Size(), 4); // (blob), none, (turned1, turned2), (blob) with swapped corners
	EXPECT_EQ(features[0].BlobId, 0);
	EXPECT_EQ(features[0].Blob.Descriptor, describedBlobs.Descriptors[0]);
	EXPECT_EQ(features[0].BlobScale, 20 * 0.5 * 2.0);
	EXPECT_EQ(features[0].Corner1Id, 0);
	EXPECT_EQ(features[0].Corner2Id, 1);
	EXPECT_EQ(features[0].Corner2.Descriptor, describedCorners.Descriptors[1]);
	EXPECT_EQ(features[1].BlobId + features[2].BlobId, 3);
	EXPECT_NE(features[1].Blob.Angle, features[2].Blob.Angle);
	EXPECT_EQ(features[3].BlobId, 0);
	EXPECT_EQ(features[3].Corner1Id, 1);

	describedCorners.Points = {c1, c1};
	ExpectInternalError(
	    [&] { AssembleTarfFeatures(candidates, describedBlobs, describedCorners, 2.0, features); }, "added");
	EXPECT_EQ(CHashableFeaturePointWithAngle(blob).Hash(),
	          static_cast<uint32_t>(((50000u * 33 + 50000u) * 33 + 20000u) * 33 + 500u));
	// Keys far out wrap in unsigned arithmetic rather than overflow.
	EXPECT_NO_THROW(CHashableFeaturePointNoAngle(point(2e6, 2e6, 1e6)).Hash());
}
