/*
 * Reports the image pairs whose point matches agree on one planar transformation. For each image
 * pair of the grouped source, near-duplicate matches are pruned, the rest are rewritten as
 * positions in lists of distinct points, and the estimator narrows them to inliers. These give the
 * match count, the score and the point lists that the getters hand out until the next step of the
 * walk. A second, simpler walk hands out a ready list in sorted order without any verification.
 */
#include "MatchedImagesPairs.h"

#include <LObj/Map.h>

#include <algorithm>
#include <cstdlib>

namespace Image {

namespace {

constexpr int doubleCountDistance = 2;
constexpr int maxTransformationError = 3;
constexpr int hypothesesCount = 15;
// Applied twice: to the pairs before the estimation and to the inliers left after it.
constexpr int minInliers = 3;

struct CPointHash
{
	static size_t HashKey(const LObj::CPoint& point)
	{
		// Without the multiplication, every point with x equal to y would hash to 0. The casts to
		// unsigned also give negative coordinates a defined hash, which pruning needs when it
		// looks around a point near the image border.
		return static_cast<size_t>(static_cast<uint32_t>(point.x)) * 0x9E3779B1u ^
		       static_cast<uint32_t>(point.y);
	}
	static bool IsEqual(const LObj::CPoint& first, const LObj::CPoint& second) { return first == second; }
};

bool areNear(const LObj::CPoint& first, const LObj::CPoint& second)
{
	// A square neighbourhood with its edge included: (12, 8) is near (10, 10), (13, 10) is not.
	return std::abs(first.x - second.x) <= doubleCountDistance &&
	       std::abs(first.y - second.y) <= doubleCountDistance;
}

// The position of a point in a list of distinct points, appended with its weight when new.
int distinctPosition(const LObj::CPoint& point, double weight,
                     LObj::CMap<LObj::CPoint, int, CPointHash>& positions, LObj::CArray<CFPoint>& points,
                     LObj::CArray<LObj::CPoint>& integerPoints, LObj::CArray<double>& weights)
{
	// A point seen before keeps the weight of its first pair; the weight passed now is ignored.
	if (const int* known = positions.Lookup(point)) {
		return *known;
	}
	// The size before the append is the new point's index. The three arrays grow together, so this
	// one index serves them all.
	positions.Add(point, points.Size());
	points.Add(CFPoint(point.x, point.y));
	integerPoints.Add(point);
	weights.Add(weight);
	return points.Size() - 1;
}

} // namespace

CMatchedImagesPairs::CMatchedImagesPairs(IMatchedItemsPairsGroupedByImage* source) : source(source)
{
	LOBJ_CHECK(source != nullptr);
}

CMatchedImages CMatchedImagesPairs::GetNextMatchedImagesPair()
{
	while (!finished) {
		// Once the source runs out, finished stays set and further calls return an empty result
		// until Reset.
		finished = !source->ResetToNextImagePair();
		if (finished) {
			break;
		}
		LObj::CArray<CWeightedMatchedPoints> points;
		source->GetWeightedMatchedPoints(points);
		pruneDoubleCountedMatches(points);
		int inliers = 0;
		double score = 0;
		if (verifyByGeometry(points, inliers, score)) {
			CMatchedImages result;
			source->GetImageIds(result.ImageIdInIndex, result.ImageIdInQuery);
			result.MatchedPointsCount = inliers;
			result.Score = score;
			return result;
		}
	}
	return CMatchedImages();
}

void CMatchedImagesPairs::Reset()
{
	source->Reset();
	finished = false;
	hasTransformation = false;
	pointsInQuery.DeleteAll();
	pointsInIndex.DeleteAll();
}

void CMatchedImagesPairs::GetMatchedPointsOnImageInIndex(LObj::CArray<LObj::CPoint>& points) const
{
	// A failed image pair clears the lists, but GetNextMatchedImagesPair then goes on to a
	// verified one or to the end. With both conditions met, the lists therefore belong to the pair
	// it returned last.
	LOBJ_CHECK(!finished && hasTransformation);
	points = pointsInIndex;
}

void CMatchedImagesPairs::GetMatchedPointsOnImageInQuery(LObj::CArray<LObj::CPoint>& points) const
{
	LOBJ_CHECK(!finished && hasTransformation);
	points = pointsInQuery;
}

// Marks on the full list, then removes the marked pairs at once: a marked pair still takes part in the
// other comparisons. Of two near pairs the lighter goes, the later one on equal weights.
void CMatchedImagesPairs::pruneDoubleCountedMatches(LObj::CArray<CWeightedMatchedPoints>& points) const
{
	if (points.Size() < 2) {
		return;
	}
	// Several pairs may share an index point, so one key can hold several positions.
	LObj::CMap<LObj::CPoint, int, CPointHash> byIndexPoint;
	for (int i = 0; i < points.Size(); i++) {
		byIndexPoint.Add(points[i].PointInIndex, i);
	}
	LObj::CArray<bool> marked;
	marked.Add(false, points.Size());
	LObj::CArray<int> near;
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint& center = points[i].PointInIndex;
		// Looks up the 25 points around the index point instead of comparing with every other
		// pair; only the query side is left to test.
		for (int dy = -doubleCountDistance; dy <= doubleCountDistance; dy++) {
			for (int dx = -doubleCountDistance; dx <= doubleCountDistance; dx++) {
				byIndexPoint.GetAll(LObj::CPoint(center.x + dx, center.y + dy), near);
				for (const int j : near) {
					// Taking only later positions judges two pairs once and keeps a pair from
					// matching itself.
					if (j > i && areNear(points[i].PointInQuery, points[j].PointInQuery)) {
						// With weights 3, 2 and 1 in a chain where only neighbours are near, the
						// first marks the second and the second still marks the third, so one pair
						// is left.
						marked[points[j].Weight > points[i].Weight ? i : j] = true;
					}
				}
			}
		}
	}
	int kept = 0;
	for (int i = 0; i < points.Size(); i++) {
		if (!marked[i]) {
			points[kept++] = points[i];
		}
	}
	// The earliest of the heaviest pairs is never marked, so a list that had pairs does not become
	// empty here.
	points.SetSize(kept);
}

bool CMatchedImagesPairs::verifyByGeometry(const LObj::CArray<CWeightedMatchedPoints>& points, int& inliers,
                                           double& score)
{
	pointsInQuery.DeleteAll();
	pointsInIndex.DeleteAll();
	LOBJ_CHECK(!points.IsEmpty());
	inliers = 0;
	score = 0;
	if (points.Size() < minInliers) {
		return false;
	}
	LObj::CMap<LObj::CPoint, int, CPointHash> indexPositions;
	LObj::CMap<LObj::CPoint, int, CPointHash> queryPositions;
	LObj::CArray<CFPoint> indexPoints;
	LObj::CArray<CFPoint> queryPoints;
	LObj::CArray<LObj::CPoint> indexIntegerPoints;
	LObj::CArray<LObj::CPoint> queryIntegerPoints;
	LObj::CArray<double> indexWeights;
	LObj::CArray<double> queryWeights;
	LObj::CArray<CIndexPair> matches;
	for (const CWeightedMatchedPoints& pair : points) {
		// Matches refer to points by position: an index point matched to two query points is
		// stored once and gives the matches {0, 0} and {0, 1}.
		const int index = distinctPosition(pair.PointInIndex, pair.Weight, indexPositions, indexPoints,
		                                   indexIntegerPoints, indexWeights);
		const int query = distinctPosition(pair.PointInQuery, pair.Weight, queryPositions, queryPoints,
		                                   queryIntegerPoints, queryWeights);
		matches.Add({index, query});
	}
	CPlanarTransformationParams estimated;
	// The matches go in as all pairs and are counted afterwards as the inliers. The result lands
	// in a local, so a rejected image pair leaves the last verified transformation in place.
	const bool found = EstimatePlanarTransformationParameters(
	    indexPoints, queryPoints, maxTransformationError, hypothesesCount, matches, estimated);
	if (!found || matches.Size() < minInliers) {
		return false;
	}
	transformation = estimated;
	inliers = matches.Size();
	for (const CIndexPair& match : matches) {
		// Point weights of 0.8 and 0.4 add 0.6 to the score.
		score += (indexWeights[match.first] + queryWeights[match.second]) * 0.5;
		pointsInIndex.Add(indexIntegerPoints[match.first]);
		pointsInQuery.Add(queryIntegerPoints[match.second]);
	}
	hasTransformation = true;
	return true;
}

CSimpleMatchedImagesPairs::CSimpleMatchedImagesPairs(const LObj::CArray<CMatchedImages>& newPairs)
    : pairs(newPairs)
{
	std::sort(pairs.begin(), pairs.end(), [](const CMatchedImages& first, const CMatchedImages& second) {
		return first.ImageIdInQuery != second.ImageIdInQuery ? first.ImageIdInQuery < second.ImageIdInQuery
		                                                     : first.ImageIdInIndex < second.ImageIdInIndex;
	});
}

CMatchedImages CSimpleMatchedImagesPairs::GetNextMatchedImagesPair()
{
	// At the end the position stays put, so every further call returns an empty result.
	return position < pairs.Size() ? pairs[position++] : CMatchedImages();
}

} // namespace Image
