/*
 * Checks how point matches are turned into verified image pairs, and how a ready list of image
 * pairs is walked. Matches are packed into point ids, grouped by image pair and handed to
 * CMatchedImagesPairs, which yields one pair at a time until an end marker. The transformation and
 * the matched points belong to the pair returned last, so they are asked for after
 * GetNextMatchedImagesPair and before the next step. The expected numbers follow from synthetic
 * matches with a known shift or similarity.
 */
#include <MatchedImagesPairs.h>
#include <MatchedItemsPairsInMemory.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

// One point match: query image and point, index image and point, weight.
struct CMatch
{
	int QueryImage;
	LObj::CPoint QueryPoint;
	int IndexImage;
	LObj::CPoint IndexPoint;
	float Weight = 1.f;
};

// Takes the matches through the whole chain: packed ids, an in-memory list, grouping by image and
// then verification. The matches may come in any order of images.
LObj::CPtr<CMatchedImagesPairs> verifiedPairsOf(const std::vector<CMatch>& matches)
{
	LObj::CArray<CMatchedItemsPair> pairs;
	for (const CMatch& match : matches) {
		pairs.Add({PackPointId(match.QueryImage, match.QueryPoint.x, match.QueryPoint.y, 0),
		           PackPointId(match.IndexImage, match.IndexPoint.x, match.IndexPoint.y, 0), match.Weight});
	}
	LObj::CPtr<CMatchedItemsPairsInMemory> list(new CMatchedItemsPairsInMemory());
	list->CopyFrom(pairs);
	LObj::CPtr<IMatchedItemsPairsGroupedByImage> grouped(new CMatchedImagesPairsInMemory(list.Ptr()));
	return LObj::CPtr<CMatchedImagesPairs>(new CMatchedImagesPairs(grouped.Ptr()));
}

// Matches of ten index points on a grid, each moved by (100, 50) into the query image.
std::vector<CMatch> shiftedGrid(int queryImage, int indexImage)
{
	std::vector<CMatch> matches;
	for (int i = 0; i < 10; i++) {
		// Grid points lie at least 100 pixels apart, so none of them can be taken for a double
		// count of another. For i = 6 the index point is (300, 570) and its query point (400,
		// 620).
		const LObj::CPoint index(200 + 100 * (i % 5), 300 + 150 * (i / 5) + 20 * i);
		matches.push_back({queryImage, LObj::CPoint(index.x + 100, index.y + 50), indexImage, index});
	}
	return matches;
}

// The score is the sum of the weights of the counted matches, so with the default weight of 1 it
// equals their number.
void expectPair(const CMatchedImages& pair, int query, int index, int points, double score)
{
	EXPECT_EQ(pair.ImageIdInQuery, query);
	EXPECT_EQ(pair.ImageIdInIndex, index);
	EXPECT_EQ(pair.MatchedPointsCount, points);
	EXPECT_DOUBLE_EQ(pair.Score, score);
}

} // namespace

TEST(MatchedImagesPairsTests, FewerThanThreeMatchesAreNeverReported)
{
	std::vector<CMatch> matches = {
	    {1, {10, 10}, 2, {20, 20}}, {1, {110, 10}, 2, {120, 20}}, {3, {5, 5}, 4, {6, 6}}};
	const auto pairs = verifiedPairsOf(matches);
	EXPECT_TRUE(pairs->GetNextMatchedImagesPair().IsEndMarker());
	EXPECT_TRUE(pairs->GetNextMatchedImagesPair().IsEndMarker());
	LObj::CArray<LObj::CPoint> points;
	ExpectInternalError([&] { pairs->GetMatchedPointsOnImageInIndex(points); }, "hasTransformation");
	CPlanarTransformationParams identity;
	// A scale other than 1 shows that the call overwrites the parameters with the identity even
	// when no pair was found.
	identity.Scale = 7;
	pairs->GetGeometricTransformation(identity);
	EXPECT_EQ(identity.Scale, 1);
	EXPECT_EQ(identity.Angle, 0);
	EXPECT_EQ(identity.ShiftX, 0);
	EXPECT_EQ(identity.ShiftY, 0);
}

// 14 matches under a similarity that maps the grid onto integers (a = 1.2, b = 0.9: scale 1.5, angle
// atan2(0.9, 1.2)) and 6 outliers.
TEST(MatchedImagesPairsTests, SimilarityWithOutliersGivesItsInliersAndTransformation)
{
	std::vector<CMatch> matches;
	for (int i = 0; i < 20; i++) {
		// Both coordinates are multiples of 10, so 1.2 and 0.9 times them are whole numbers and
		// lround only removes floating-point residue. For i = 1 the point (380, 110) maps to (456
		// - 99 + 1500, 342 + 132 + 100) = (1857, 574).
		const LObj::CPoint index(100 + 70 * (i % 5) * 4, 100 + 130 * (i / 5) * 2 + 10 * i);
		LObj::CPoint query(static_cast<int>(std::lround(1.2 * index.x - 0.9 * index.y + 1500)),
		                   static_cast<int>(std::lround(0.9 * index.x + 1.2 * index.y + 100)));
		// Hits i = 7, 8, 9, 17, 18 and 19. The displacement grows with i, so the outliers do not
		// share one shift.
		if (i % 10 >= 7) {
			query = LObj::CPoint(query.x + 300 + 40 * i, query.y - 250 + 30 * i);
		}
		matches.push_back({4, query, 9, index});
	}
	const auto pairs = verifiedPairsOf(matches);
	expectPair(pairs->GetNextMatchedImagesPair(), 4, 9, 14, 14.0);
	CPlanarTransformationParams params;
	pairs->GetGeometricTransformation(params);
	EXPECT_NEAR(params.Scale, 1.5, 0.01);
	EXPECT_NEAR(params.Angle, std::atan2(0.9, 1.2), 0.01);
	EXPECT_NEAR(params.ShiftX, 1500, 0.5);
	EXPECT_NEAR(params.ShiftY, 100, 0.5);
	LObj::CArray<LObj::CPoint> inIndex;
	LObj::CArray<LObj::CPoint> inQuery;
	pairs->GetMatchedPointsOnImageInIndex(inIndex);
	pairs->GetMatchedPointsOnImageInQuery(inQuery);
	ASSERT_EQ(inIndex.Size(), 14);
	ASSERT_EQ(inQuery.Size(), 14);
	for (int i = 0; i < 14; i++) {
		// Entries with the same index in the two arrays belong to the same match, so the known
		// similarity must take one to the other.
		EXPECT_NEAR(1.2 * inIndex[i].x - 0.9 * inIndex[i].y + 1500, inQuery[i].x, 1e-9);
	}
	EXPECT_EQ(pairs->GetNumberOfAlreadyScannedDescriptors(), pairs->GetTotalNumberOfDescriptors());

	for (int i = 0; i < 2; i++) {
		EXPECT_TRUE(pairs->GetNextMatchedImagesPair().IsEndMarker());
	}
	// Once the end marker has been returned there is no current pair, and its points can't be read
	// until Reset and another step.
	ExpectInternalError([&] { pairs->GetMatchedPointsOnImageInQuery(inQuery); }, "!finished");
	pairs->Reset();
	EXPECT_EQ(pairs->GetNumberOfAlreadyScannedDescriptors(), 0);
	expectPair(pairs->GetNextMatchedImagesPair(), 4, 9, 14, 14.0);
}

TEST(MatchedImagesPairsTests, ImagePairsComeInIndexThenQueryOrderAndFailuresAreSkipped)
{
	std::vector<CMatch> matches = shiftedGrid(5, 8);
	for (const CMatch& match : shiftedGrid(2, 8)) {
		matches.push_back(match);
	}
	for (const CMatch& match : shiftedGrid(1, 3)) {
		matches.push_back(match);
	}
	// A single match can't be verified. Its index image 7 falls between 3 and 8, so the iteration
	// has to step over it to reach the pair (2, 8).
	matches.push_back({6, {1, 1}, 7, {2, 2}});
	const auto pairs = verifiedPairsOf(matches);
	expectPair(pairs->GetNextMatchedImagesPair(), 1, 3, 10, 10.0);
	expectPair(pairs->GetNextMatchedImagesPair(), 2, 8, 10, 10.0);
	expectPair(pairs->GetNextMatchedImagesPair(), 5, 8, 10, 10.0);
	EXPECT_TRUE(pairs->GetNextMatchedImagesPair().IsEndMarker());
}

// A second match beside the grid's first: near in both images it counts the same match twice.
TEST(MatchedImagesPairsTests, DoubleCountedMatchesArePrunedKeepingTheHeavier)
{
	struct CCase
	{
		LObj::CPoint Offset;
		float FirstWeight;
		float SecondWeight;
		int Inliers;
		double Score;
		bool SecondKept;
	};
	const std::vector<CCase> cases = {
	    {{2, 2}, 1.f, 3.f, 10, 12.0, true},   // the first is lighter: it goes
	    {{2, 2}, 1.f, 0.5f, 10, 10.0, false}, // the second is lighter
	    {{2, -2}, 1.f, 1.f, 10, 10.0, false}, // equal weights: the later goes
	    {{3, 0}, 1.f, 3.f, 11, 13.0, true},   // 3 pixels apart: both stay
	    {{0, -3}, 1.f, 1.f, 11, 11.0, true},
	};
	for (const CCase& c : cases) {
		std::vector<CMatch> matches = shiftedGrid(1, 2);
		matches[0].Weight = c.FirstWeight;
		CMatch second = matches[0];
		// The same offset goes to both points, so the second match keeps the grid's shift of (100,
		// 50) and fits the transformation. Only the pruning can then remove it.
		second.IndexPoint = LObj::CPoint(second.IndexPoint.x + c.Offset.x, second.IndexPoint.y + c.Offset.y);
		second.QueryPoint = LObj::CPoint(second.QueryPoint.x + c.Offset.x, second.QueryPoint.y + c.Offset.y);
		second.Weight = c.SecondWeight;
		matches.push_back(second);
		const auto pairs = verifiedPairsOf(matches);
		// In the first case nine grid matches of weight 1 and the second of weight 3 give 10
		// matches and a score of 12. In the fourth all ten grid matches stay, giving 11 and 13.
		expectPair(pairs->GetNextMatchedImagesPair(), 1, 2, c.Inliers, c.Score);
		LObj::CArray<LObj::CPoint> inIndex;
		pairs->GetMatchedPointsOnImageInIndex(inIndex);
		EXPECT_EQ(inIndex.Has(second.IndexPoint), c.SecondKept) << c.Offset.x << ", " << c.Offset.y;
	}
	// Near in the index image only: both stay.
	std::vector<CMatch> matches = shiftedGrid(1, 2);
	CMatch second = matches[0];
	second.IndexPoint.x += 1;
	// This match moves by (149, 50) against the grid's (100, 50), so it does not fit the common
	// shift and ten of the eleven matches are counted.
	second.QueryPoint.x += 50;
	matches.push_back(second);
	EXPECT_EQ(verifiedPairsOf(matches)->GetNextMatchedImagesPair().MatchedPointsCount, 10);
}

TEST(MatchedImagesPairsTests, SimpleListIsSortedByQueryThenIndexImage)
{
	LObj::CArray<CMatchedImages> list;
	// The entries are added out of order. Here the query image is compared first, unlike the
	// verified pairs above, which come by index image first.
	list.Add({2, 5, 7, 0.5});
	list.Add({1, 9, 3, 0.25});
	list.Add({1, 3, 4, 1.0});
	CSimpleMatchedImagesPairs pairs(list);
	EXPECT_EQ(pairs.GetTotalNumberOfDescriptors(), 3);
	std::vector<std::tuple<int, int, int>> read;
	for (CMatchedImages pair = pairs.GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs.GetNextMatchedImagesPair()) {
		read.emplace_back(pair.ImageIdInQuery, pair.ImageIdInIndex, pair.MatchedPointsCount);
	}
	EXPECT_EQ(read, (std::vector<std::tuple<int, int, int>>{{1, 3, 4}, {1, 9, 3}, {2, 5, 7}}));
	EXPECT_EQ(pairs.GetNumberOfAlreadyScannedDescriptors(), 3);
	EXPECT_TRUE(pairs.GetNextMatchedImagesPair().IsEndMarker());
	pairs.Reset();
	EXPECT_EQ(pairs.GetNextMatchedImagesPair().ImageIdInIndex, 3);
}
