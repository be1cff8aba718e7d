// The voting stage of the logo finder: the matches of one pattern, freed of repeats and of pairs whose
// descriptors are not really close, vote for their size ratio and rotation in a 5 × 36 histogram, which
// is cut into clusters of consistent scale and rotation around its maxima.

#include "LogoFinder.h"

#include <CircularMean.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace Image {

namespace {

// These two sizes have to agree with the dimensions of CHistogram in the header, which spells out
// 5 and 36 itself; the loops, clamps and angle wrapping below all rely on them. 36 bins of 10
// degrees cover the full turn.
constexpr int ScaleBins = 5;
constexpr int AngleBins = 36;
// Both limits are exclusive: a Hamming distance of 89 passes and 90 does not, and an L2 distance
// of exactly 0.5 is refused.
constexpr int MaxHammingDistance = 90;
constexpr double MaxL2Distance = 0.5;

// The position of a packed point with its duplicate counter dropped.
uint32_t positionOf(uint32_t packedPoint)
{
	return packedPoint >> 8;
}

} // namespace

// Keeps the first match of each pair of positions, in input order. A point filed several times at
// one position under different counters would otherwise vote several times for the same
// correspondence and inflate its histogram cell.
void CLogoFinder::selectUniqueMatches(const LObj::CArray<CMatchedPackedPoints>& matches,
                                      LObj::CArray<CMatchedPackedPoints>& unique)
{
	unique.DeleteAll();
	LObj::CHashTable<uint64_t> seen;
	for (const CMatchedPackedPoints& match : matches) {
		// The pattern position fills the upper half and the page position the lower, so two
		// matches share a key only when both positions agree.
		const uint64_t key =
		    static_cast<uint64_t>(positionOf(match.PointInIndex)) << 32 | positionOf(match.PointInQuery);
		if (seen.Add(key)) {
			unique.Add(match);
		}
	}
}

// Looks up both ends of each match in the forward indices and keeps the pairs whose descriptors
// are close by actual distance, since sharing hash keys in the LSH index only suggests similarity.
// The order of the surviving matches is unchanged.
void CLogoFinder::verifyMatches(LObj::CArray<CMatchedPackedPoints>& matches, int patternId, int imageId,
                                const CForwardIndex& patternIndex, const CForwardIndex& imageIndex) const
{
	LObj::CArray<CMatchedPackedPoints> kept;
	for (const CMatchedPackedPoints& match : matches) {
		const CDescribedPoint& pattern =
		    patternIndex.Get(PointIdFromPackedPoint(patternId, match.PointInIndex));
		const CDescribedPoint& page = imageIndex.Get(PointIdFromPackedPoint(imageId, match.PointInQuery));
		if (doDescriptorsMatch(pattern.Descriptor.Ptr(), page.Descriptor.Ptr())) {
			kept.Add(match);
		}
	}
	matches = std::move(kept);
}

bool CLogoFinder::doDescriptorsMatch(const IPointDescriptor* pattern, const IPointDescriptor* page)
{
	LOBJ_CHECK(pattern != nullptr && page != nullptr);
	// The distance is chosen by the pattern's descriptor alone, so the page's must be of the same
	// kind.
	LOBJ_CHECK(pattern->IsBinaryDescriptor() == page->IsBinaryDescriptor());
	if (pattern->IsBinaryDescriptor()) {
		return HammingDistance(pattern, page) < MaxHammingDistance;
	}
	return std::sqrt(L2DistanceSquared(pattern, page)) < MaxL2Distance;
}

void CLogoFinder::buildMatchedPoints2DHistogram(const LObj::CArray<CMatchedPackedPoints>& matches,
                                                int patternId, int imageId, const CForwardIndex& patternIndex,
                                                const CForwardIndex& imageIndex, CHistogram& histogram) const
{
	// Counts start afresh, so a matrix the caller has used before does not carry its votes over.
	histogram = CHistogram();
	for (const CMatchedPackedPoints& match : matches) {
		int scale = 0;
		int angle = 0;
		calculateHistoIndices(patternIndex.Get(PointIdFromPackedPoint(patternId, match.PointInIndex)),
		                      imageIndex.Get(PointIdFromPackedPoint(imageId, match.PointInQuery)), scale,
		                      angle);
		histogram(scale, angle)++;
	}
}

// Angle bins of 10 degrees of the pattern angle minus the page angle; scale bins of the ratio pattern
// size over page size: below 0.95, then steps of 0.5 up to 2.45 and above.
void CLogoFinder::calculateHistoIndices(const CFeaturePoint& pattern, const CFeaturePoint& page,
                                        int& scaleBin, int& angleBin)
{
	double difference = pattern.Angle - page.Angle;
	// Brings a negative difference into the full turn: 10 degrees minus 350 gives -340, which
	// becomes 20 and falls into bin 2.
	if (difference < 0) {
		difference += 2 * std::numbers::pi;
	}
	// Rounding to whole degrees comes before the division, so 9.6 degrees counts as 10 and lands
	// in bin 1. The clamp catches the top end: 359.7 degrees rounds to 360, which would be bin 36,
	// and stays in bin 35.
	angleBin = std::clamp(roundHalfAway(difference * 180 / std::numbers::pi) / 10, 0, AngleBins - 1);
	// The ratio is taken in rounded tenths: 1.2 gives (12 - 5) / 5 = 1, and 2.6 gives (26 - 5) / 5
	// = 4. Ratios of 2.95 and more would go past the last bin and are clamped into it, as very
	// small ones are into bin 0.
	scaleBin = std::clamp((roundHalfAway(pattern.Size / page.Size * 10) - 5) / 5, 0, ScaleBins - 1);
}

// Peels clusters off greedily: take the highest unclaimed cell, gather its neighbourhood, claim
// it, repeat. The histogram itself is never changed; the claimed set alone keeps clusters
// disjoint. The first neighbourhood with too few matches ends the search, and lower peaks are not
// tried.
void CLogoFinder::find2DHistogramClusters(const CHistogram& histogram,
                                          LObj::CArray<C2DHistogramCluster>& clusters) const
{
	clusters.DeleteAll();
	CCells claimed;
	int firstMaximum = 0;
	LObj::CPoint cell;
	findHistoMaximum(histogram, firstMaximum, cell, claimed);
	if (firstMaximum == 0) {
		return;
	}
	C2DHistogramCluster cluster;
	if (!find2DClusterAtPoint(histogram, cell, 1, 1, cluster, claimed)) {
		return;
	}
	clusters.Add(std::move(cluster));
	// Later peaks need at least half the first one's count, rounded down: after a peak of 9, a
	// peak of 4 still counts. The floor of 1 matters after a first peak of 1, where half is 0: an
	// exhausted histogram would otherwise pass with the cell (-1, -1).
	const int least = std::max(1, firstMaximum / 2);
	for (;;) {
		int maximum = 0;
		findHistoMaximum(histogram, maximum, cell, claimed);
		if (maximum < least) {
			return;
		}
		C2DHistogramCluster next;
		if (!find2DClusterAtPoint(histogram, cell, 1, 1, next, claimed)) {
			return;
		}
		clusters.Add(std::move(next));
	}
}

// The first unclaimed cell, scale bins first, whose count exceeds all before it; 0 when none counts.
void CLogoFinder::findHistoMaximum(const CHistogram& histogram, int& maximum, LObj::CPoint& cell,
                                   const CCells& claimed)
{
	maximum = 0;
	cell = LObj::CPoint(-1, -1);
	for (int scale = 0; scale < ScaleBins; scale++) {
		for (int angle = 0; angle < AngleBins; angle++) {
			if (histogram(scale, angle) > maximum && !claimed.Has(LObj::CPoint(scale, angle))) {
				maximum = histogram(scale, angle);
				cell = LObj::CPoint(scale, angle);
			}
		}
	}
}

// The unclaimed cells within the radii around the centre (angles wrap around); accepted, and claimed,
// when they hold at least the minimal number of matches.
bool CLogoFinder::find2DClusterAtPoint(const CHistogram& histogram, const LObj::CPoint& centre,
                                       int scaleRadius, int angleRadius, C2DHistogramCluster& cluster,
                                       CCells& claimed) const
{
	// The centre comes from findHistoMaximum, which skips claimed cells. An accepted cluster
	// therefore claims at least one new cell, which guarantees that the caller's loop ends.
	LOBJ_CHECK(!claimed.Has(centre));
	cluster.Cells.DeleteAll();
	for (int scale = std::max(0, centre.x - scaleRadius);
	     scale <= std::min(ScaleBins - 1, centre.x + scaleRadius); scale++) {
		for (int offset = -angleRadius; offset <= angleRadius; offset++) {
			// Adding AngleBins before the second remainder handles negative values: centre 0 with
			// offset -1 gives -1, then 35, so rotations just either side of zero share a cluster.
			// Scale bins do not wrap and are cut off at the ends instead.
			const LObj::CPoint cell(scale, ((centre.y + offset) % AngleBins + AngleBins) % AngleBins);
			if (!claimed.Has(cell)) {
				cluster.Cells.Add(cell);
			}
		}
	}
	cluster.PointsCount = calculateNumberOfPointsIn2DHistoCluster(histogram, cluster.Cells);
	// A refusal leaves the claimed set untouched, although the cluster has already been filled.
	if (cluster.PointsCount < currentParams.MinMatchesCount) {
		return false;
	}
	for (const LObj::CPoint& cell : cluster.Cells) {
		claimed.Add(cell);
	}
	return true;
}

int CLogoFinder::calculateNumberOfPointsIn2DHistoCluster(const CHistogram& histogram, const CCells& cells)
{
	int count = 0;
	for (const LObj::CPoint& cell : cells) {
		count += histogram(cell.x, cell.y);
	}
	return count;
}

// Sorts the matches into their clusters by computing each one's bin again, so it needs the same
// matches and indices the histogram was built from. Matches whose cell no cluster claimed are
// dropped.
void CLogoFinder::extractClusterizedMatches(const LObj::CArray<CMatchedPackedPoints>& matches,
                                            const LObj::CArray<C2DHistogramCluster>& clusters, int patternId,
                                            int imageId, const CForwardIndex& patternIndex,
                                            const CForwardIndex& imageIndex,
                                            LObj::CArray<CClusterMatches>& result) const
{
	result.DeleteAll();
	result.SetSize(clusters.Size());
	LObj::CArray<double> sines;
	LObj::CArray<double> cosines;
	sines.Add(0.0, clusters.Size());
	cosines.Add(0.0, clusters.Size());
	for (const CMatchedPackedPoints& match : matches) {
		const CDescribedPoint& pattern =
		    patternIndex.Get(PointIdFromPackedPoint(patternId, match.PointInIndex));
		const CDescribedPoint& page = imageIndex.Get(PointIdFromPackedPoint(imageId, match.PointInQuery));
		int scale = 0;
		int angle = 0;
		calculateHistoIndices(pattern, page, scale, angle);
		for (int c = 0; c < clusters.Size(); c++) {
			if (!clusters[c].Cells.Has(LObj::CPoint(scale, angle))) {
				continue;
			}
			CClusterMatches& cluster = result[c];
			cluster.Matches.Add(CMatchedPoints{PointFromPackedPoint(match.PointInIndex),
			                                   PointFromPackedPoint(match.PointInQuery)});
			// Scale holds a running sum until the last loop divides it. Ratio and angle are page
			// relative to pattern, the reverse of the binning, because the verification projects
			// the pattern onto the page.
			cluster.Scale += page.Size / pattern.Size;
			// Angles are averaged through their sines and cosines, as a plain mean fails at the
			// wrap: 350 and 10 degrees would give 180 instead of 0.
			sines[c] += std::sin(page.Angle - pattern.Angle);
			cosines[c] += std::cos(page.Angle - pattern.Angle);
			// Clusters share no cells, so the first hit is the only one.
			break;
		}
	}
	for (int c = 0; c < clusters.Size(); c++) {
		CClusterMatches& cluster = result[c];
		// A differing count means that the matches are not those that voted; the check for
		// emptiness also protects the division below.
		LOBJ_CHECK(!cluster.Matches.IsEmpty() && cluster.Matches.Size() == clusters[c].PointsCount);
		cluster.Scale /= cluster.Matches.Size();
		cluster.Angle = CircularMeanAngle(sines[c], cosines[c]);
	}
}

// Bin (scale c / 5, angle r / 5) at row r and column c, as a share of the greatest count.
LObj::CPtr<IImage> CLogoFinder::build2DHistoImage(const CHistogram& histogram)
{
	constexpr int Block = 5;
	int greatest = 0;
	for (int scale = 0; scale < ScaleBins; scale++) {
		for (int angle = 0; angle < AngleBins; angle++) {
			greatest = std::max(greatest, histogram(scale, angle));
		}
	}
	const LObj::CPtr<IImage> image =
	    CreateImageServices()->CreateGrayImage(ScaleBins * Block, AngleBins * Block, 100, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(image->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int row = 0; row < AngleBins * Block; row++) {
		uint8_t* line = writer->GetLineBuffer(row);
		for (int column = 0; column < ScaleBins * Block; column++) {
			const int count = histogram(column / Block, row / Block);
			// An empty histogram gives a black image instead of a division by zero. Otherwise the
			// greatest count maps to 255: 3 out of 8 gives 95.6, stored as 96.
			line[column] = greatest == 0
			                   ? 0
			                   : static_cast<uint8_t>(std::min(
			                         255, roundHalfAway(static_cast<double>(count) * 255 / greatest)));
		}
		writer->CommitLine(row);
	}
	return image;
}

// Appends a table to the text without clearing it, one row per angle bin and one column per scale
// bin.
void CLogoFinder::build2DHistoDescription(const CHistogram& histogram, LObj::CString& text)
{
	int greatest = 0;
	for (int scale = 0; scale < ScaleBins; scale++) {
		for (int angle = 0; angle < AngleBins; angle++) {
			greatest = std::max(greatest, histogram(scale, angle));
		}
	}
	char line[128];
	std::snprintf(line, sizeof(line), "max histo value = %d\n", greatest);
	text += line;
	std::snprintf(line, sizeof(line), "\t\t\t\t\t%.1f - %.1f, step:%.1f\n", 0.5, 3.0, 0.5);
	text += line;
	for (int angle = 0; angle < AngleBins; angle++) {
		// The labels are nominal: because degrees are rounded before binning, 9.6 degrees is
		// counted in the row 10 - 20.
		std::snprintf(line, sizeof(line), "%d - %d:", 10 * angle, 10 * angle + 10);
		text += line;
		for (int scale = 0; scale < ScaleBins; scale++) {
			std::snprintf(line, sizeof(line), " \t%d", histogram(scale, angle));
			text += line;
		}
		text += "\n";
	}
}

} // namespace Image
