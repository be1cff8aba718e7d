/*
 * Gathers described points in one coordinate frame and condenses them into the averaged points of
 * a logo pattern. Points tied to a reference point collect in that point's cluster, while loose
 * points wait in a separate list. Finalize then averages the clusters, merges those whose centres
 * are alike, attaches loose points to the merged clusters and groups what is left. Points can be
 * added only before Finalize, which runs once, and CreatePattern works only after it. All steps
 * share one similarity test on position, size, angle and descriptor, and the descriptors must be
 * of the kind that the pattern type demands.
 */
#include "LogoPatternPointsAccumulator.h"

#include "LogoPattern.h"

#include <CircularMean.h>

#include <KDTree.h>
#include <UndirectedGraph.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Image {

namespace {

using CPointVsClusterIndex = CLogoPatternPointsAccumulator::CPointVsClusterIndex;
using CCluster = CLogoPatternPointsAccumulator::CCluster;

constexpr int MaxDistance = CLogoPatternPointsAccumulator::MaxInClusterDistance;
// The larger size over the smaller: 10 and 15 are still similar, 10 and 16 are not.
constexpr double MaxSizeRatio = 1.5;
// Twenty degrees in radians, the unit of the points' angles.
constexpr double MaxAngleDifference = 20 * std::numbers::pi / 180;
// Descriptor distances of similar points stay below these.
constexpr int MaxHammingDistance = 90;
constexpr double MaxL2Distance = 0.5;
// Centres link only within a few pixels, so cliques stay small and the search never nears this.
constexpr int MaxCliqueSearchCalls = 2147483646;
// Loose points become pattern points only as groups of at least this many.
constexpr int MinLoosePointsInCluster = 3;

// The tree works on whole pixels, so the position is rounded; the exact distance is tested later
// in areFeaturePointsSimilar.
CPointVsClusterIndex entryOf(const CFPoint& point, int clusterIndex)
{
	return {static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)), clusterIndex};
}

// The half-open window [x − 3, x + 3) × [y − 3, y + 3) around a rounded position.
LObj::CRect windowAround(const CPointVsClusterIndex& entry)
{
	return LObj::CRect(entry.x - MaxDistance, entry.y - MaxDistance, entry.x + MaxDistance,
	                   entry.y + MaxDistance);
}

// Confirms that the tree returned only entries of the half-open window that was asked for.
void checkInWindow(const CPointVsClusterIndex& entry, const LObj::CRect& window)
{
	LOBJ_CHECK(entry.x >= window.left && entry.x < window.right && entry.y >= window.top &&
	           entry.y < window.bottom);
}

// The tree over the rounded centres of the clusters.
void buildCentresTree(const LObj::CArray<CCluster>& clusters, C2DTree<CPointVsClusterIndex>& tree)
{
	LObj::CArray<CPointVsClusterIndex> entries;
	entries.SetBufferSize(clusters.Size());
	for (int i = 0; i < clusters.Size(); i++) {
		// The index travels with the position, so that a hit leads back to its cluster.
		entries.Add(entryOf(clusters[i].Center.Point, i));
	}
	tree.Build(entries);
}

// Members of a clique, lowest first.
LObj::CArray<int> membersOf(const CMaxCliqueFinder::CVertexSet& clique)
{
	LObj::CArray<int> members;
	for (int v = clique.FindNext(0); v != LObj::NotFound; v = clique.FindNext(v + 1)) {
		members.Add(v);
	}
	return members;
}

} // namespace

// The point is both the centre and the first member, so it counts in later averages and in the
// cluster's size.
CLogoPatternPointsAccumulator::CCluster::CCluster(const CDescribedPoint& point) : Center(point)
{
	Points.Add(point);
}

// Clusters are found by the reference point's index, not its position. The first correspondence
// opens a cluster with two members, the reference point and the matched point; each later one adds
// a single member.
void CLogoPatternPointsAccumulator::AddCorrespondence(const CDescribedPoint& referencePoint,
                                                      int referencePointIndex, const CDescribedPoint& point)
{
	LOBJ_CHECK(!isFinalized);
	checkDescriptorKind(referencePoint);
	checkDescriptorKind(point);
	const int* known = referencePointClusters.Lookup(referencePointIndex);
	if (known == nullptr) {
		// The size is read before the cluster is added and is therefore its index. Until Finalize
		// the array only grows at its end, so stored indices stay valid.
		referencePointClusters.Set(referencePointIndex, clusters.Size());
		clusters.Add(CCluster(referencePoint));
		clusters.Last().Points.Add(point);
	} else {
		clusters[*known].Points.Add(point);
	}
}

void CLogoPatternPointsAccumulator::AddPoint(const CDescribedPoint& point)
{
	LOBJ_CHECK(!isFinalized);
	checkDescriptorKind(point);
	nonClusterizedPoints.Add(point);
}

// Checked before anything is stored, so that a refused point leaves the accumulator as it was.
void CLogoPatternPointsAccumulator::checkDescriptorKind(const CDescribedPoint& point) const
{
	LOBJ_CHECK(patternType == LPT_BRISK || patternType == LPT_SIFT);
	LOBJ_CHECK(point.Descriptor != nullptr);
	// BRISK descriptors are binary and SIFT ones are not, so a mismatch fails here and the
	// averages and distances never meet mixed kinds.
	LOBJ_CHECK(point.Descriptor->IsBinaryDescriptor() == (patternType == LPT_BRISK));
}

// The order matters: merging compares centres, which until the first loop are still the bare
// reference points. Loose points then join the merged clusters first, and only those that found
// none form groups of their own.
void CLogoPatternPointsAccumulator::Finalize()
{
	LOBJ_CHECK(!isFinalized);
	for (CCluster& cluster : clusters) {
		calculateClusterCenter(cluster);
	}
	mergeSimilarClusters();
	addNonClusterizedPointsToExistingClusters();
	clusterizeNonClusterizedPoints();
	isFinalized = true;
}

LObj::CPtr<ILogoPattern>
CLogoPatternPointsAccumulator::CreatePattern(const LObj::CUnicodeString& logoId) const
{
	LOBJ_CHECK(isFinalized);
	// With no cluster there is no pattern, and the caller gets null.
	if (mergedClusters.IsEmpty()) {
		return nullptr;
	}
	const LObj::CPtr<CLogoPattern> pattern(new CLogoPattern);
	pattern->SetPatternType(patternType);
	pattern->SetLogoId(logoId);
	LObj::CArray<CDescribedPoint> centres;
	centres.SetBufferSize(mergedClusters.Size());
	for (const CCluster& cluster : mergedClusters) {
		centres.Add(cluster.Center);
	}
	pattern->SetPatternPoints(centres);
	return LObj::CPtr<ILogoPattern>(pattern.Ptr());
}

// The means of the members' position, size and score and their circular mean angle (members without
// an angle count with −1); Octave and Id stay those the centre had.
void CLogoPatternPointsAccumulator::calculateClusterCenter(CCluster& cluster) const
{
	const int n = cluster.Points.Size();
	LOBJ_CHECK(n > 0);
	// A single member is taken over whole, with its angle and descriptor as they are.
	if (n == 1) {
		cluster.Center = cluster.Points[0];
		return;
	}
	double x = 0;
	double y = 0;
	double size = 0;
	double score = 0;
	double sines = 0;
	double cosines = 0;
	for (const CDescribedPoint& point : cluster.Points) {
		x += point.Point.x;
		y += point.Point.y;
		size += point.Size;
		score += point.Score;
		// Angles are summed as unit vectors because they wrap around: the plain mean of 350° and
		// 10° would be 180°, while the vectors point to 0°.
		sines += std::sin(point.Angle);
		cosines += std::cos(point.Angle);
	}
	CDescribedPoint& centre = cluster.Center;
	centre.Point = CFPoint(x / n, y / n);
	centre.Size = size / n;
	centre.Score = score / n;
	centre.Angle = CircularMeanAngle(sines, cosines);
	// The first member's kind decides for all, which checkDescriptorKind made sure of when the
	// points were added.
	centre.Descriptor = cluster.Points[0].Descriptor->IsBinaryDescriptor()
	                        ? calculateAverageBinaryDescriptor(cluster.Points)
	                        : calculateAverageNonBinaryDescriptor(cluster.Points);
}

void CLogoPatternPointsAccumulator::mergeSimilarClusters()
{
	// A minimum of one point drops no cluster for its size.
	mergeSimilarClusters(clusters, 1, mergedClusters);
}

// Links clusters with similar centres in a graph and turns its maximal cliques into merged
// clusters, so that all members of a group resemble each other and not just a neighbour in a
// chain. The output is emptied first and must not be the input.
void CLogoPatternPointsAccumulator::mergeSimilarClusters(const CClusters& input, int minPoints,
                                                         CClusters& output) const
{
	output.DeleteAll();
	if (input.IsEmpty()) {
		return;
	}
	C2DTree<CPointVsClusterIndex> tree;
	buildCentresTree(input, tree);
	CUndirectedGraph graph(input.Size());
	LObj::CArray<CPointVsClusterIndex> found;
	for (int i = 0; i < input.Size(); i++) {
		const LObj::CRect window = windowAround(entryOf(input[i].Center.Point, i));
		tree.FindPointsInRect(window, found);
		for (const CPointVsClusterIndex& entry : found) {
			checkInWindow(entry, window);
			const int j = entry.ClusterIndex;
			// The window also returns the cluster itself and meets each pair from both sides; j >
			// i leaves one edge per pair.
			if (j > i && areFeaturePointsSimilar(input[i].Center, input[j].Center)) {
				graph.AddEdge(i, j);
			}
		}
	}
	LObj::CArray<CMaxCliqueFinder::CVertexSet> cliques;
	CMaxCliqueFinder(graph).FindMaxCliques(cliques, MaxCliqueSearchCalls);
	LObj::CArray<LObj::CArray<int>> ordered;
	ordered.SetBufferSize(cliques.Size());
	for (const CMaxCliqueFinder::CVertexSet& clique : cliques) {
		ordered.Add(membersOf(clique));
	}
	// Larger cliques first; among equal ones, that of the lowest cluster index.
	std::sort(ordered.begin(), ordered.end(), [](const LObj::CArray<int>& a, const LObj::CArray<int>& b) {
		// The first member is the lowest index, because membersOf lists them in ascending order.
		return a.Size() != b.Size() ? a.Size() > b.Size() : a[0] < b[0];
	});

	LObj::CArray<bool> used;
	used.Add(false, input.Size());
	// Cliques can overlap, and a cluster goes to the first one that holds it. With {0, 1, 2}
	// before {2, 3}, the second group is left with cluster 3 alone.
	for (const LObj::CArray<int>& clique : ordered) {
		CCluster merged;
		int restSize = 0;
		int last = -1;
		for (int member : clique) {
			if (!used[member]) {
				used[member] = true;
				merged.Points.Add(input[member].Points);
				restSize++;
				last = member;
			}
		}
		// The minimum counts points, not clusters. Members of a group dropped here stay marked as
		// used and do not come up again in a later clique.
		if (restSize == 0 || merged.Points.Size() < minPoints) {
			continue;
		}
		// A lone cluster already has its centre, which is kept whole; a group is averaged over all
		// its points, so larger clusters weigh more.
		if (restSize == 1) {
			merged.Center = input[last].Center;
		} else {
			calculateClusterCenter(merged);
		}
		output.Add(std::move(merged));
	}
}

void CLogoPatternPointsAccumulator::addNonClusterizedPointsToExistingClusters()
{
	if (mergedClusters.IsEmpty() || nonClusterizedPoints.IsEmpty()) {
		return;
	}
	C2DTree<CPointVsClusterIndex> tree;
	buildCentresTree(mergedClusters, tree);
	// Every point is matched against the centres from before any attachment.
	LObj::CArray<int> assignments;
	assignments.Add(-1, nonClusterizedPoints.Size());
	LObj::CArray<CPointVsClusterIndex> found;
	for (int p = 0; p < nonClusterizedPoints.Size(); p++) {
		const CDescribedPoint& point = nonClusterizedPoints[p];
		// The index of −1 is only a filler, since the entry merely places the window.
		const LObj::CRect window = windowAround(entryOf(point.Point, -1));
		tree.FindPointsInRect(window, found);
		for (const CPointVsClusterIndex& entry : found) {
			checkInWindow(entry, window);
			if (areFeaturePointsSimilar(mergedClusters[entry.ClusterIndex].Center, point)) {
				// The first similar centre in the tree's order wins, which need not be the
				// nearest.
				assignments[p] = entry.ClusterIndex;
				break;
			}
		}
	}
	LObj::CArray<CDescribedPoint> remaining;
	LObj::CArray<bool> received;
	received.Add(false, mergedClusters.Size());
	for (int p = 0; p < nonClusterizedPoints.Size(); p++) {
		if (assignments[p] == -1) {
			remaining.Add(nonClusterizedPoints[p]);
		} else {
			mergedClusters[assignments[p]].Points.Add(nonClusterizedPoints[p]);
			received[assignments[p]] = true;
		}
	}
	// Only the points that found no cluster go on to clusterizeNonClusterizedPoints.
	nonClusterizedPoints = std::move(remaining);
	// Centres of clusters that received nothing are still valid and are not computed again.
	for (int c = 0; c < mergedClusters.Size(); c++) {
		if (received[c]) {
			calculateClusterCenter(mergedClusters[c]);
		}
	}
}

void CLogoPatternPointsAccumulator::clusterizeNonClusterizedPoints()
{
	if (nonClusterizedPoints.IsEmpty()) {
		return;
	}
	// Each point becomes a cluster of its own, so that the same merging serves loose points.
	// Groups of fewer than three are dropped, and the others are appended without being compared
	// with the clusters already there.
	CClusters singletons;
	singletons.SetBufferSize(nonClusterizedPoints.Size());
	for (const CDescribedPoint& point : nonClusterizedPoints) {
		singletons.Add(CCluster(point));
	}
	CClusters grouped;
	mergeSimilarClusters(singletons, MinLoosePointsInCluster, grouped);
	for (CCluster& cluster : grouped) {
		mergedClusters.Add(std::move(cluster));
	}
}

// Position, size and angle first: they reject most pairs before a descriptor distance is computed.
bool CLogoPatternPointsAccumulator::areFeaturePointsSimilar(const CDescribedPoint& first,
                                                            const CDescribedPoint& second) const
{
	const double dx = first.Point.x - second.Point.x;
	const double dy = first.Point.y - second.Point.y;
	// The search window is a square around rounded positions, while this is a circle around exact
	// ones: an offset of (−3, −3) lies in the window, but its squared length of 18 exceeds 9.
	if (dx * dx + dy * dy > MaxDistance * MaxDistance) {
		return false;
	}
	double ratio = first.Size / second.Size;
	if (ratio < 1) {
		ratio = 1 / ratio;
	}
	// Written as a negation so that a NaN ratio, as from two zero sizes, is refused too. One zero
	// size gives infinity and fails as well.
	if (!(ratio <= MaxSizeRatio)) {
		return false;
	}
	// Angles of 355° and 10° differ by 345°, which becomes 15° and passes. Two points with an
	// angle of −1 differ by 0.
	double angle = std::abs(first.Angle - second.Angle);
	if (angle > std::numbers::pi) {
		angle = 2 * std::numbers::pi - angle;
	}
	if (angle > MaxAngleDifference) {
		return false;
	}
	const IPointDescriptor* a = first.Descriptor.Ptr();
	const IPointDescriptor* b = second.Descriptor.Ptr();
	LOBJ_CHECK(a != nullptr && b != nullptr && a->IsBinaryDescriptor() == b->IsBinaryDescriptor());
	if (a->IsBinaryDescriptor()) {
		return HammingDistance(a, b) < MaxHammingDistance;
	}
	return std::sqrt(L2DistanceSquared(a, b)) < MaxL2Distance;
}

LObj::CPtr<const IPointDescriptor> CLogoPatternPointsAccumulator::calculateAverageBinaryDescriptor(
    const LObj::CArray<CDescribedPoint>& points) const
{
	LOBJ_CHECK(!points.IsEmpty());
	LObj::CArray<int> counters;
	// One counter per bit, with the length taken from the first member.
	counters.Add(0, points[0].Descriptor->GetBinaryDescriptorBitSize());
	for (const CDescribedPoint& point : points) {
		accumulateBitsFromDescriptor(point.Descriptor.Ptr(), counters);
	}
	// A bit needs a strict majority: at least three of five points, and also three of four, since
	// a tie of two clears it.
	return getBitsFromAccumulator(counters, points.Size() / 2);
}

LObj::CPtr<const IPointDescriptor> CLogoPatternPointsAccumulator::calculateAverageNonBinaryDescriptor(
    const LObj::CArray<CDescribedPoint>& points) const
{
	LOBJ_CHECK(!points.IsEmpty());
	const int size = points[0].Descriptor->GetDescriptorSize();
	LObj::CArray<double> sums;
	sums.Add(0.0, size);
	for (const CDescribedPoint& point : points) {
		const CDescriptorFloats& values = point.Descriptor->GetDescriptorData();
		// Checked before the values are read, because the loop below indexes them by the first
		// member's size.
		LOBJ_CHECK(point.Descriptor->GetDescriptorSize() == size);
		for (int i = 0; i < size; i++) {
			sums[i] += values[i];
		}
	}
	LObj::CArray<float> means;
	means.SetBufferSize(size);
	for (double sum : sums) {
		// The plain mean of each component; the result is not scaled back to unit length.
		means.Add(static_cast<float>(sum / points.Size()));
	}
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(means.GetPtr(), size);
	return LObj::CPtr<const IPointDescriptor>(descriptor.Ptr());
}

// Bit j of a descriptor is bit 7 − (j mod 8) of its byte j / 8.
void CLogoPatternPointsAccumulator::accumulateBitsFromDescriptor(const IPointDescriptor* descriptor,
                                                                 LObj::CArray<int>& counters) const
{
	const CDescriptorBytes& bytes = descriptor->GetBinaryDescriptorData();
	// A descriptor shorter than the first adds nothing to the remaining counters, and the extra
	// bits of a longer one are ignored.
	const int bits = std::min(descriptor->GetBinaryDescriptorBitSize(), counters.Size());
	for (int j = 0; j < bits; j++) {
		// Bit 10 is in byte 1, shifted down by 5.
		counters[j] += (bytes[j / 8] >> (7 - j % 8)) & 1;
	}
}

// A bit is set when more members than the threshold have it.
LObj::CPtr<const IPointDescriptor>
CLogoPatternPointsAccumulator::getBitsFromAccumulator(const LObj::CArray<int>& counters, int threshold) const
{
	LOBJ_CHECK(!counters.IsEmpty());
	LObj::CArray<unsigned char> bytes;
	// Rounded up to whole bytes: 12 bits take two, and the last four bits stay zero.
	bytes.Add(0, (counters.Size() + 7) / 8);
	for (int j = 0; j < counters.Size(); j++) {
		if (counters[j] > threshold) {
			// The same bit order as in accumulateBitsFromDescriptor: bit 10 sets 0x20 in byte 1.
			// If only one of the two changed, averaged descriptors would no longer compare with
			// their members.
			bytes[j / 8] |= static_cast<unsigned char>(0x80 >> (j % 8));
		}
	}
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsBinary(bytes.GetPtr(), bytes.Size(), counters.Size());
	return LObj::CPtr<const IPointDescriptor>(descriptor.Ptr());
}

} // namespace Image
