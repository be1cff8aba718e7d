/*
 * Groups blobs and corners into triplets and later joins the descriptors to them. Corners are
 * sorted into a grid, each blob gathers those that suit its scale and keeps the best few, and a
 * budget over all blobs cuts the weakest before the pairs become candidates. The descriptor step
 * then takes the distinct points out of the candidates and finds them again by rounded keys. The
 * steps depend on order: the budget compares the scores weighted by FindTopCornerPoints and needs
 * each blob's corners sorted by them.
 */
#include "TarfTriplets.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace Image {

namespace {

constexpr int CellSize = 20;
constexpr double PreferredCornerScale = 0.3;
constexpr double OverlapFactor = 0.5;
constexpr double CentroidSeparationSquared = 4;
constexpr double NearEqualDistanceDifference = 10;

double distance(const CFeaturePoint& a, const CFeaturePoint& b)
{
	return Cobalt::GeometryOld::GetDistanceBetweenPoints(a.Point, b.Point);
}

int roundToInt(double value)
{
	return static_cast<int>(std::lround(value));
}

// Keys compare whole thousandths, so 12.3456 and 12.3459 both become 12346 and count as the same
// value.
int32_t thousandths(double value)
{
	return static_cast<int32_t>(std::llround(1000 * value));
}

bool byScoreDescending(const CFeaturePoint& a, const CFeaturePoint& b)
{
	return a.Score > b.Score;
}

} // namespace

const CTarfTypeConstants& GetTarfTypeConstants(TTarfDetectorsAndDescriptorsTypes type)
{
	// The type's numeric value picks the row, so the rows must stay in the enum's order and the
	// range check must match their number.
	static const CTarfTypeConstants constants[] = {
	    {0.6, 0.5, 1.5, 0.2, 0.5}, {1.0, 0.3, 1.8, 0.7, 0.35}, {1.0, 0.3, 1.8, 0.7, 0.35},
	    {0.6, 0.5, 1.5, 0.2, 0.4}, {0.6, 0.5, 1.5, 0.2, 0.4},  {0.6, 0.5, 1.5, 0.2, 0.5},
	    {0.6, 0.5, 1.5, 0.2, 0.4},
	};
	LOBJ_CHECK(type >= 0 && type <= 6);
	return constants[type];
}

// Leaves the blob's best corners in descending score. Each score is multiplied by two Gaussian
// weights, one for the distance from the blob and one for the corner's scale. A corner at both
// preferred values keeps its score; one that is a sigma off in distance keeps about 0.61 of it, so
// 100 becomes about 61.
void FindTopCornerPoints(LObj::CArray<CFeaturePoint>& gathered, const CFeaturePoint& blob,
                         const CTarfGrouping& grouping)
{
	if (gathered.IsEmpty()) {
		return;
	}
	const CTarfTypeConstants& constants = GetTarfTypeConstants(grouping.Type);
	const double blobScale = grouping.BlobScale(blob);
	const double preferredDistance = constants.PreferredDistance * blobScale;
	// Both weights share this width. It is not 0 for corners gathered by CreateCandidateGroups,
	// because a blob of scale 0 has radius 0 and gathers none.
	const double sigma = constants.GaussianWidth * blobScale;
	const double preferredScale = PreferredCornerScale * blobScale;
	for (CFeaturePoint& corner : gathered) {
		const double d = (distance(blob, corner) - preferredDistance) / sigma;
		const double s = (grouping.CornerScale(corner) - preferredScale) / sigma;
		corner.Score = std::exp(-0.5 * d * d) * std::exp(-0.5 * s * s) * corner.Score;
	}
	std::sort(gathered.begin(), gathered.end(), byScoreDescending);
	LObj::CArray<CFeaturePoint> taken;
	// The strongest corner is taken first, and a later one is skipped if it lies too close to one
	// already taken. The limit is half the smaller scale: for scales 8 and 4 it is 2, so a
	// distance of 1.5 is refused and 2 is accepted. Skipped corners do not use up the count.
	for (const CFeaturePoint& corner : gathered) {
		if (taken.Size() >= grouping.TopCornerCount) {
			break;
		}
		const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const CFeaturePoint& other) {
			return distance(other, corner) <
			       OverlapFactor * std::min(grouping.CornerScale(other), grouping.CornerScale(corner));
		});
		if (!overlaps) {
			taken.Add(corner);
		}
	}
	gathered = std::move(taken);
}

// Finds one score threshold for all blobs and cuts the corners at or below it. Example: blobs with
// 4 and 3 corners make 6 + 3 = 9 pairs, and the budget is 5. If the weakest corner belongs to the
// first blob, 3 pairs go and 6 remain; if the next belongs to the second, 2 more go, and its score
// is the threshold with 4 pairs left.
double ApplyPairBudget(LObj::CArray<CBlobAndManyCornerPoints>& blobs, int budget)
{
	int64_t pairs = 0;
	std::vector<int> counts;
	for (const CBlobAndManyCornerPoints& blob : blobs) {
		const int64_t k = blob.Corners.Size();
		pairs += k * (k - 1) / 2;
		counts.push_back(blob.Corners.Size());
	}
	// Within the budget the threshold stays 0, and the cut below still removes corners whose
	// weighted score has sunk to 0.
	double threshold = 0;
	if (pairs > budget) {
		struct CEntry
		{
			double Score;
			int Blob;
		};
		std::vector<CEntry> entries;
		for (int b = 0; b < blobs.Size(); b++) {
			for (const CFeaturePoint& corner : blobs[b].Corners) {
				entries.push_back({corner.Score, b});
			}
		}
		std::sort(entries.begin(), entries.end(),
		          [](const CEntry& a, const CEntry& b) { return a.Score < b.Score; });
		for (const CEntry& entry : entries) {
			threshold = entry.Score;
			int& k = counts[entry.Blob];
			LOBJ_CHECK(k > 0);
			// A corner forms a pair with each of the k - 1 others its blob still has, so that many
			// pairs vanish with it.
			pairs -= k - 1;
			k--;
			if (pairs <= budget) {
				break;
			}
		}
	}
	for (CBlobAndManyCornerPoints& blob : blobs) {
		// Cutting at the first low score is right only because the corners are in descending
		// order. Other corners that equal the threshold go too, so the result can fall further
		// below the budget than the count above.
		const auto firstCut =
		    std::find_if(blob.Corners.begin(), blob.Corners.end(),
		                 [&](const CFeaturePoint& corner) { return corner.Score <= threshold; });
		blob.Corners.SetSize(static_cast<int>(firstCut - blob.Corners.begin()));
	}
	return threshold;
}

// Gives a triplet the same corner order whichever corner came first. If the distances to the blob
// differ by 10 or more, the nearer corner leads: 12 goes before 30. Otherwise the sign of the
// cross product decides: around a blob at 0, 0 the corners 10, 0 and 0, 10 give 100 and stay, the
// reverse gives -100 and is swapped. A cross product of 0 keeps the given order.
void FixCornerPointsOrder(CTarfCandidate& candidate)
{
	const CFeaturePoint& blob = candidate.Blob;
	const double da = distance(blob, candidate.Corner1);
	const double db = distance(blob, candidate.Corner2);
	bool swap = false;
	if (std::abs(da - db) >= NearEqualDistanceDifference) {
		swap = db < da;
	} else {
		const CFPoint a(candidate.Corner1.Point.x - blob.Point.x, candidate.Corner1.Point.y - blob.Point.y);
		const CFPoint b(candidate.Corner2.Point.x - blob.Point.x, candidate.Corner2.Point.y - blob.Point.y);
		swap = a.x * b.y - a.y * b.x < 0;
	}
	if (swap) {
		std::swap(candidate.Corner1, candidate.Corner2);
	}
}

// Makes a candidate of each pair of a blob's corners unless its centroid is closer than 2 pixels
// to one already accepted for that blob. With the blob at 0, 0 the corners 30, 0 and 0, 30 have
// the centroid 10, 10; replacing the first by 33, 0 moves it by 1 and is refused, 36, 0 moves it
// by 2 and is accepted. The stronger corners come first, so their pairs tend to claim a place.
// Fewer than two corners give nothing.
void CreateTriplets(const LObj::CArray<CBlobAndManyCornerPoints>& blobs,
                    LObj::CArray<CTarfCandidate>& candidates)
{
	for (const CBlobAndManyCornerPoints& blob : blobs) {
		const LObj::CArray<CFeaturePoint>& corners = blob.Corners;
		std::vector<CFPoint> centroids;
		for (int a = 0; a + 1 < corners.Size(); a++) {
			for (int b = a + 1; b < corners.Size(); b++) {
				const CFPoint centroid((blob.Blob.Point.x + corners[a].Point.x + corners[b].Point.x) / 3,
				                       (blob.Blob.Point.y + corners[a].Point.y + corners[b].Point.y) / 3);
				const bool near = std::any_of(centroids.begin(), centroids.end(), [&](const CFPoint& other) {
					return Cobalt::GeometryOld::GetSquaredDistanceBetweenPoints(other, centroid) <
					       CentroidSeparationSquared;
				});
				if (near) {
					continue;
				}
				centroids.push_back(centroid);
				CTarfCandidate candidate{blob.Blob, corners[a], corners[b]};
				FixCornerPointsOrder(candidate);
				candidates.Add(candidate);
			}
		}
	}
}

void CreateCandidateGroups(const LObj::CArray<CFeaturePoint>& blobs,
                           const LObj::CArray<CFeaturePoint>& corners, const LObj::CSize& size,
                           const CTarfGrouping& grouping, LObj::CArray<CTarfCandidate>& candidates)
{
	candidates.DeleteAll();
	if (blobs.IsEmpty() || corners.IsEmpty()) {
		return;
	}
	const CTarfTypeConstants& constants = GetTarfTypeConstants(grouping.Type);
	// Rounded up so that a partial cell at the edge counts: 100 pixels give 5 columns, 101 give 6.
	const int columns = (size.cx + CellSize - 1) / CellSize;
	const int rows = (size.cy + CellSize - 1) / CellSize;
	std::vector<std::vector<int>> cells(static_cast<size_t>(columns) * rows);
	for (int i = 0; i < corners.Size(); i++) {
		const int x = roundToInt(corners[i].Point.x);
		const int y = roundToInt(corners[i].Point.y);
		// The corners must round to places inside the image, as the cell index would otherwise be
		// wrong. The caller's border filter sees to that.
		LOBJ_CHECK(x >= 0 && y >= 0 && x / CellSize < columns && y / CellSize < rows);
		cells[(y / CellSize) * columns + x / CellSize].push_back(i);
	}

	LObj::CArray<CBlobAndManyCornerPoints> blobsWithCorners;
	for (const CFeaturePoint& blob : blobs) {
		const double blobScale = grouping.BlobScale(blob);
		const double radiusProduct = blobScale * constants.SearchRadius;
		// The radius is the product rounded up: 12.3 gives 13, 12 stays 12. Positions less than a
		// whole radius apart differ by at most that radius after rounding, so the cells visited
		// below hold every corner that can pass the distance test.
		int radius = static_cast<int>(radiusProduct);
		radius += radiusProduct > radius ? 1 : 0;
		const double largestCornerScale = blobScale * constants.LargestCornerScale;
		const int x0 = roundToInt(blob.Point.x);
		const int y0 = roundToInt(blob.Point.y);
		// The range is clamped to the image. A blob at x = 50 with radius 13 covers 37 to 63 and
		// so the columns 1 to 3.
		const int lastColumn = std::min(size.cx - 1, x0 + radius) / CellSize;
		const int lastRow = std::min(size.cy - 1, y0 + radius) / CellSize;
		LOBJ_CHECK(lastColumn < columns && lastRow < rows);
		CBlobAndManyCornerPoints& entry = blobsWithCorners.Append();
		entry.Blob = blob;
		for (int column = std::max(0, x0 - radius) / CellSize; column <= lastColumn; column++) {
			for (int row = std::max(0, y0 - radius) / CellSize; row <= lastRow; row++) {
				for (const int index : cells[row * columns + column]) {
					const CFeaturePoint& corner = corners[index];
					const double d = distance(blob, corner);
					const double cornerScale = grouping.CornerScale(corner);
					// The cells cover a square, so the true distance is tested again. The corner
					// must also stand off from the blob in proportion to its own scale and must
					// not be too large for the blob.
					if (d < radius && d >= constants.SmallestDistance * cornerScale &&
					    cornerScale <= largestCornerScale) {
						entry.Corners.Add(corner);
					}
				}
			}
		}
		FindTopCornerPoints(entry.Corners, blob, grouping);
	}
	ApplyPairBudget(blobsWithCorners, grouping.PairBudget);
	CreateTriplets(blobsWithCorners, candidates);
}

CHashableFeaturePointWithAngle::CHashableFeaturePointWithAngle(const CFeaturePoint& point)
    : X(thousandths(point.Point.x)), Y(thousandths(point.Point.y)), Angle(thousandths(point.Angle)),
      Size(thousandths(point.Size))
{
}

uint32_t CHashableFeaturePointWithAngle::Hash() const
{
	// The sums are unsigned because they may wrap, which is defined there but not for signed
	// numbers; negative coordinates and angles are handled in the same way.
	return ((static_cast<uint32_t>(X) * 33 + static_cast<uint32_t>(Y)) * 33 + static_cast<uint32_t>(Size)) *
	           33 +
	       static_cast<uint32_t>(Angle);
}

CHashableFeaturePointNoAngle::CHashableFeaturePointNoAngle(const CFeaturePoint& point)
    : X(thousandths(point.Point.x)), Y(thousandths(point.Point.y)), Size(thousandths(point.Size))
{
}

uint32_t CHashableFeaturePointNoAngle::Hash() const
{
	return (static_cast<uint32_t>(X) * 33 + static_cast<uint32_t>(Y)) * 33 + static_cast<uint32_t>(Size);
}

// Points keep the order of their first appearance, and blobs and corners are kept apart. The angle
// is part of the key, so a blob found with two orientations counts as two points.
void CollectDistinctPoints(const LObj::CArray<CTarfCandidate>& candidates, LObj::CArray<CFeaturePoint>& blobs,
                           LObj::CArray<CFeaturePoint>& corners)
{
	using TSeen =
	    std::unordered_map<CHashableFeaturePointWithAngle, int, CHashOf<CHashableFeaturePointWithAngle>>;
	TSeen seenBlobs;
	TSeen seenCorners;
	const auto addOnce = [](TSeen& seen, LObj::CArray<CFeaturePoint>& points, const CFeaturePoint& point) {
		if (seen.emplace(CHashableFeaturePointWithAngle(point), points.Size()).second) {
			points.Add(point);
		}
	};
	for (const CTarfCandidate& candidate : candidates) {
		addOnce(seenBlobs, blobs, candidate.Blob);
		addOnce(seenCorners, corners, candidate.Corner1);
		addOnce(seenCorners, corners, candidate.Corner2);
	}
}

// Appends a feature for each candidate whose points are found again in the described sets. The ids
// are indices into those sets, so features that share a point share its id.
void AssembleTarfFeatures(const LObj::CArray<CTarfCandidate>& candidates, const CDescribedPoints& blobs,
                          const CDescribedPoints& corners, double blobScaleFactor,
                          LObj::CArray<CTARFFeature>& features)
{
	LOBJ_CHECK(blobs.Points.Size() == blobs.Descriptors.Size() &&
	           corners.Points.Size() == corners.Descriptors.Size());
	std::unordered_map<CHashableFeaturePointNoAngle, int, CHashOf<CHashableFeaturePointNoAngle>> cornerIndex;
	for (int i = 0; i < corners.Points.Size(); i++) {
		// Corners are looked up without the angle, since the descriptor step may have set it. Two
		// corners with one place and size would then be ambiguous, and the check refuses them.
		const bool added = cornerIndex.emplace(CHashableFeaturePointNoAngle(corners.Points[i]), i).second;
		LOBJ_CHECK(added);
	}
	std::unordered_map<CHashableFeaturePointWithAngle, int, CHashOf<CHashableFeaturePointWithAngle>>
	    blobIndex;
	std::unordered_multimap<CHashableFeaturePointNoAngle, int, CHashOf<CHashableFeaturePointNoAngle>>
	    blobsAtPlace;
	for (int i = 0; i < blobs.Points.Size(); i++) {
		blobIndex[CHashableFeaturePointWithAngle(blobs.Points[i])] = i;
		blobsAtPlace.emplace(CHashableFeaturePointNoAngle(blobs.Points[i]), i);
	}
	const auto described = [](const CDescribedPoints& set, int index) {
		CDescribedPoint point;
		static_cast<CFeaturePoint&>(point) = set.Points[index];
		point.Descriptor = set.Descriptors[index];
		return point;
	};
	for (const CTarfCandidate& candidate : candidates) {
		const auto first = cornerIndex.find(CHashableFeaturePointNoAngle(candidate.Corner1));
		const auto second = cornerIndex.find(CHashableFeaturePointNoAngle(candidate.Corner2));
		// A corner that is no longer in the described set takes its candidate with it.
		if (first == cornerIndex.end() || second == cornerIndex.end()) {
			continue;
		}
		const auto append = [&](int blob) {
			CTARFFeature& feature = features.Append();
			feature.Blob = described(blobs, blob);
			feature.BlobId = blob;
			// The scale comes from the candidate's blob, as half its size times the factor: size
			// 12 with factor 1.5 gives 9.
			feature.BlobScale = candidate.Blob.Size * 0.5 * blobScaleFactor;
			feature.Corner1 = described(corners, first->second);
			feature.Corner1Id = first->second;
			feature.Corner2 = described(corners, second->second);
			feature.Corner2Id = second->second;
		};
		// A blob that already has an angle must match one described blob, angle included. A
		// negative angle means that none was set at detection, so each described blob at that
		// place and size gives a feature of its own: two orientations make two features from one
		// candidate.
		if (candidate.Blob.Angle >= 0) {
			const auto found = blobIndex.find(CHashableFeaturePointWithAngle(candidate.Blob));
			if (found != blobIndex.end()) {
				append(found->second);
			}
		} else {
			const auto [begin, end] = blobsAtPlace.equal_range(CHashableFeaturePointNoAngle(candidate.Blob));
			for (auto it = begin; it != end; ++it) {
				append(it->second);
			}
		}
	}
}

} // namespace Image
