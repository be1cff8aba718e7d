// Characters, their chains along the words and the text objects.
#include "CRAFTPostprocess.h"

#include "CRAFTPostprocessGeometry.h"
#include "DetectedCRAFTTextObject.h"

#include <BWImageHelper.h>
#include <Cobalt.ArrayExt.h>
#include <HistogramHelper.h>
#include <ImageServicesFacades.h>
#include <RasterLineSegmentIterator.h>

#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace Image {

using namespace Cobalt::Geometry;
using namespace CRAFTPostprocessGeometry;

namespace {

// Squared lengths are compared with this, which saves a square root.
constexpr double squaredPrecision = Precision * Precision;

CFVector vectorOf(const LObj::CPoint& from, const LObj::CPoint& to)
{
	// Converting before subtracting keeps the difference of distant coordinates from overflowing
	// an int.
	return {static_cast<double>(to.x) - from.x, static_cast<double>(to.y) - from.y};
}

double squaredLength(const CFVector& v)
{
	return v.x * v.x + v.y * v.y;
}

// Turned to point right or down (x + y >= 0), as every direction here is compared.
CFVector forward(const CFVector& v)
{
	return v.x + v.y < 0 ? v * -1 : v;
}

// Regions are shared between words, points and lines, so code that changes one works on a copy
// from here.
LObj::CPtr<IRegion> copyOf(const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	return region->Duplicate();
}

} // namespace

// The order matters. The global direction is the fallback for words without a clear direction of
// their own and must be known before lines are formed. adjustTextMap then replaces the region map
// and its binary form, from which findRegionPoints takes the characters.
LObj::CPtr<IDetectedObjects> CCRAFTPostProcessor::Process()
{
	LOBJ_CHECK(isPreprocessed);
	globalDirection = estimateGlobalDirection(words);
	adjustTextMap(words);
	LObj::CArray<CRegionPoint> points;
	findRegionPoints(bwRegionMap.Ptr(), points);
	return formTextAreas(words, points);
}

// Finds the dominant text direction by a vote of the most elongated words, whose own directions
// are the clearest. Each votes into a histogram of angles, and the unit vectors in and beside the
// fullest bin are summed. Without usable votes the result is horizontal.
CFVector
CCRAFTPostProcessor::estimateGlobalDirection(const LObj::CArray<LObj::CPtr<const IRegion>>& all) const
{
	// Words whose rotated rectangle has a side of zero length (one pixel thin) have no direction of
	// their own and are left out.
	LObj::CArray<const IRegion*> measured;
	LObj::CArray<double> elongations;
	for (const LObj::CPtr<const IRegion>& word : all) {
		CFPoint c[4];
		GetRotatedRectCorners(word->GetMinAreaRect(), c);
		const double a = squaredLength(CFVector(c[0], c[1]));
		const double b = squaredLength(CFVector(c[0], c[3]));
		if (std::min(a, b) > DBL_EPSILON) {
			measured.Add(word.Ptr());
			// Both lengths are squared, so this is the square of the side ratio, which sorts the
			// same way.
			elongations.Add(std::max(a, b) / std::min(a, b));
		}
	}
	LObj::CArray<int> order;
	Cobalt::GetSortingPermutation(elongations, LObj::Descending<double>(), order);
	const int count = measured.Size();
	// About two thirds of the words vote, but no fewer than 135 if there are that many: 300 words
	// give 198 voters, 100 words give all 100.
	const int selected = std::min(count, std::max(RoundHalfAwayFromZero(count * privateParams.SelectedShare),
	                                              privateParams.MinSelectedWords));

	constexpr int binCount = 20;
	CHistogramProcessor histogram(binCount);
	LObj::CArray<CFVector> directions[binCount];
	for (int i = 0; i < selected; i++) {
		// A ratio of 1 makes the method return the longer side's direction in every case, so
		// globalDirection, not yet set at this point, is not used.
		const CFVector d = calculateDefaultDirection(measured[order[i]], 1.0);
		if (squaredLength(d) < squaredPrecision) {
			continue;
		}
		const double angle = std::asin(CFVector::AngleSin(d, CFVector(1, 0)));
		// Each bin spans 9 degrees: an angle of 30 degrees falls into bin (90 + 30) / 9 = 13.
		// Exactly 90 degrees would give 20, hence the clamp to 19.
		const int bin = std::clamp(
		    static_cast<int>(std::floor((std::numbers::pi / 2 + angle) / (std::numbers::pi / binCount))), 0,
		    binCount - 1);
		histogram.Add(bin, 1);
		directions[bin].Add(d);
	}
	const int peak = std::max(histogram.FindPeak(1, 1, 1, true), 0);
	CFVector sum;
	// The neighbours are included so that directions lying across a bin border still count
	// together. The indices wrap, so peak 0 uses bins 19, 0 and 1.
	for (int bin : {(peak + binCount - 1) % binCount, peak, (peak + 1) % binCount}) {
		for (const CFVector& d : directions[bin]) {
			// Turned so that x + y > 0: unlike `forward`, a vector with x + y = 0 is negated here.
			const CFVector unit = d.Normalized();
			sum += unit.x + unit.y > 0 ? unit : unit * -1;
		}
	}
	return squaredLength(sum) < squaredPrecision ? CFVector(1, 0) : sum.Normalized();
}

// The sum and the difference of the two diagonals are twice the sides of the rectangle. The longer
// one is the direction, unless it is less than `ratio` times the shorter. A 30 x 10 word gives
// lengths 60 and 20 and, at ratio 1.5, keeps its own direction; a 12 x 10 word gives 24 and 20,
// and as 24 < 30 the global direction is used.
CFVector CCRAFTPostProcessor::calculateDefaultDirection(const IRegion* region, double ratio) const
{
	LOBJ_CHECK(region != nullptr);
	const CFixedPolygon<4> q = getRotatedRect(region);
	const CFVector diagonal = vectorOf(q[0], q[2]);
	const CFVector antidiagonal = vectorOf(q[3], q[1]);
	const CFVector s = forward(diagonal + antidiagonal);
	const CFVector t = forward(diagonal - antidiagonal);
	const double sLength = s.Length();
	const double tLength = t.Length();
	if (tLength > sLength) {
		return tLength < sLength * ratio ? globalDirection : t;
	}
	return sLength < tLength * ratio ? globalDirection : s;
}

// Rescales the region scores inside each word so that the word's median lands on the region
// threshold, which helps separate characters in words that are too bright or too faint throughout.
// It works on a copy and then replaces regionMap and bwRegionMap. The combined map is left alone,
// so word quality is still rated on the earlier scores.
void CCRAFTPostProcessor::adjustTextMap(const LObj::CArray<LObj::CPtr<const IRegion>>& all)
{
	const LObj::CPtr<IImage> copy = CreateImageServices()->CreateImage(regionMap.Ptr(), 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(copy->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	const int height = copy->GetImageInfo()->GetHeight();
	std::vector<uint8_t*> rows(height);
	for (int y = 0; y < height; y++) {
		rows[y] = writer->GetLineBuffer(y);
	}
	const uint8_t textScoreByte = TruncatedThresholdByte(params.MinTextScore);
	std::vector<uint8_t> values;
	for (const LObj::CPtr<const IRegion>& word : all) {
		values.clear();
		FindRun(word.Ptr(), [&](int y, int start, int end) {
			for (int x = start; x < end; x++) {
				// Zeros are left out so that background does not pull the median down, and so that
				// the median is a valid divisor below.
				if (rows[y][x] != 0) {
					values.push_back(rows[y][x]);
				}
			}
			return false;
		});
		if (values.empty()) {
			continue;
		}
		// The median of the values in descending order.
		const auto median = values.begin() + RoundHalfAwayFromZero((values.size() - 1) * 0.5);
		std::nth_element(values.begin(), median, values.end(), std::greater<>());
		// For a region threshold of 0.3 and a median of 153 the factor is 76.5 / 153 = 0.5.
		const double factor = 255 * params.RegionThreshold / *median;
		FindRun(word.Ptr(), [&](int y, int start, int end) {
			for (int x = start; x < end; x++) {
				uint8_t& value = rows[y][x];
				// A faint word is raised as a whole. In a bright word only values up to the text
				// score are dimmed, so its strong peaks keep their height.
				if (factor > 1 || value <= textScoreByte) {
					value = static_cast<uint8_t>(std::min(std::max(value * factor, 0.0), 255.0));
				}
			}
			return false;
		});
	}
	for (int y = 0; y < height; y++) {
		writer->CommitLine(y);
	}
	regionMap = copy;
	bwRegionMap = ConvertToBWImage(regionMap.Ptr(), TruncatedThresholdByte(params.RegionThreshold), nullptr);
}

// Each connected part that remains of the binary region map becomes one character. Shrinking and
// then growing the region removes specks and thin bridges, which would otherwise join neighbouring
// characters, while larger parts get back roughly their old size.
void CCRAFTPostProcessor::findRegionPoints(const IImage* map, LObj::CArray<CRegionPoint>& points) const
{
	LOBJ_CHECK(map != nullptr && points.IsEmpty());
	const LObj::CPtr<IRegion> opened = CBWImageHelper::FromImageToRegion(map)->Duplicate();
	opened->Inflate(-1, -1);
	opened->Inflate(1, 1);
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	// With four-connectivity, characters that touch only at a corner stay separate.
	opened->SplitToConnectedParts(static_cast<TRegionConnectivity>(privateParams.CharConnectivity), parts);
	points.SetBufferSize(parts.Size());
	for (const LObj::CPtr<IRegion>& part : parts) {
		points.Add(CRegionPoint(part));
	}
}

// Works in passes: characters are assigned to the pending words, each word is chained, and the
// pieces cut off are the pending words of the next pass. The same points serve each pass, so
// characters left out of one chain can be found again in a piece. Words without characters or
// without a reliable score are dropped.
LObj::CPtr<IDetectedObjects>
CCRAFTPostProcessor::formTextAreas(const LObj::CArray<LObj::CPtr<const IRegion>>& all,
                                   const LObj::CArray<CRegionPoint>& points) const
{
	const LObj::CPtr<IDetectedObjects> result =
	    LObj::CheckedCast<IDetectedObjects>(LObj::DoCreateObject(L"Image.Analysis.DetectedObjects"));
	LOBJ_CHECK(result != nullptr);
	LObj::CArray<LObj::CPtr<const IRegion>> pending;
	all.CopyTo(pending);
	while (!pending.IsEmpty()) {
		LObj::CArray<LObj::CArray<CRegionPoint>> lines;
		formLines(pending, points, lines);
		LObj::CArray<LObj::CPtr<const IRegion>> next;
		for (int i = 0; i < pending.Size(); i++) {
			const IRegion* word = pending[i].Ptr();
			LObj::CArray<CRegionPoint>& line = lines[i];
			if (line.IsEmpty() || !isWordReliable(word)) {
				continue;
			}
			LObj::CPtr<const IRegion> area = word;
			if (line.Size() >= 2) {
				LObj::CArray<LObj::CPtr<const IRegion>> splitParts;
				area = buildBaselines(line, word, splitParts);
				// The pieces are queued before the tests below, so they survive even when the
				// chain's own area is rejected.
				next.Add(splitParts);
				// A cut that leaves the whole word would come back forever.
				LOBJ_CHECK(splitParts.IsEmpty() || !area->IsEqual(word));
				// Merging or cutting can leave a single character; its area is then tested again,
				// since only the whole word has been judged so far.
				if (line.Size() <= 1 && !isWordReliable(area.Ptr())) {
					continue;
				}
			}
			const CFixedPolygon<4> quad = getRotatedRect(area.Ptr());
			// Very thin areas, or ones squeezed against the input's border by clamping, can have
			// coinciding corners and yield no text object.
			if (quad[0] == quad[1] || quad[1] == quad[2] || quad[2] == quad[3] || quad[3] == quad[0]) {
				continue;
			}
			CPolyline centralLine;
			for (const CRegionPoint& point : line) {
				centralLine.Add(point.Center);
			}
			improveLine(centralLine);
			result->Add(CreateCRAFTTextObject(quad, centralLine, estimateWordQuality(area.Ptr())).Ptr());
		}
		next.MoveTo(pending);
	}
	return result;
}

// Gives each point to at most one word, the first in the search order that contains both its
// centre and its whole region; a point that fits no word is skipped. lines[i] belongs to all[i]
// and stays empty for a word without characters.
void CCRAFTPostProcessor::formLines(const LObj::CArray<LObj::CPtr<const IRegion>>& all,
                                    const LObj::CArray<CRegionPoint>& points,
                                    LObj::CArray<LObj::CArray<CRegionPoint>>& lines) const
{
	LOBJ_CHECK(lines.IsEmpty());
	if (all.IsEmpty()) {
		return;
	}
	lines.SetSize(all.Size());
	LObj::CArray<int> tops;
	LObj::CArray<int> bottoms;
	LObj::CArray<int> byTop;
	for (int i = 0; i < all.Size(); i++) {
		const LObj::CRect rect = all[i]->GetBoundingRect();
		tops.Add(rect.top);
		bottoms.Add(rect.bottom);
		byTop.Add(i);
	}
	const LObj::Ascending<int> ascending;
	// Only tops and byTop are reordered together; bottoms keeps the order of the words and is
	// therefore read through byTop.
	Cobalt::SortParallelArrays(tops, byTop, &ascending);
	for (const CRegionPoint& point : points) {
		// The words that start at or above the centre, the lowest first.
		const int above =
		    static_cast<int>(std::upper_bound(tops.begin(), tops.end(), point.Center.y) - tops.begin());
		for (int k = above - 1; k >= 0; k--) {
			const int index = byTop[k];
			const IRegion* word = all[index].Ptr();
			if (bottoms[index] > point.Center.y && word->ContainsPoint(point.Center) &&
			    word->Contains(point.Region.Ptr())) {
				lines[index].Add(point);
				break;
			}
		}
	}
}

// Orders the points into a chain by repeatedly linking the best candidate to the last member. The
// first `chained` entries are the chain, the rest are candidates. If all are linked, the cropped
// word is returned and splitParts stays empty; if no candidate fits, the remaining points are cut
// off the array and resplitWord divides the word.
LObj::CPtr<const IRegion>
CCRAFTPostProcessor::buildBaselines(LObj::CArray<CRegionPoint>& points, const IRegion* word,
                                    LObj::CArray<LObj::CPtr<const IRegion>>& splitParts) const
{
	LOBJ_CHECK(word != nullptr && splitParts.IsEmpty());
	if (points.Size() <= 1) {
		return word;
	}
	// The chain grows to the right or downwards, so it starts at the point with the smallest x +
	// y.
	std::swap(points[0], points[findFirstPoint(points)]);
	const CFVector defaultDirection = calculateDefaultDirection(word, privateParams.DirectionRatio);
	for (int chained = 1; chained < points.Size(); chained++) {
		const LObj::CPoint last = points[chained - 1].Center;
		CFVector direction = defaultDirection;
		int64_t mergeLimit = privateParams.MinMergeDistance;
		if (chained >= 2) {
			// The direction spans up to two links, which smooths out jitter between single
			// characters: with five chained it runs from points[2] to points[4], with two from
			// points[0] to points[1].
			direction = vectorOf(points[std::max(chained, 3) - 3].Center, last);
			const double step = static_cast<double>(SquaredDistance(points[0].Center, last)) / (chained - 1);
			// The limit is a squared distance. If four chained points span 300 pixels, the step is
			// 90000 / 3 = 30000 and the limit 300, about 17 pixels; the minimum of 25 means 5
			// pixels.
			mergeLimit = std::max<int64_t>(RoundHalfAwayFromZero(step * privateParams.MergeDistanceFactor),
			                               privateParams.MinMergeDistance);
		}
		const bool hasDirection = squaredLength(direction) >= squaredPrecision;
		int best = -1;
		double bestDistance = DBL_MAX;
		for (int j = points.Size() - 1; j >= chained; j--) {
			const int64_t distance = SquaredDistance(last, points[j].Center);
			if (distance < mergeLimit) {
				// A candidate this close is taken as part of the last character. Only the region
				// grows; the centre stays, so `last` remains valid.
				LObj::CPtr<IRegion> merged = copyOf(points[chained - 1].Region.Ptr());
				merged->Union(points[j].Region.Ptr());
				points[chained - 1].Region = merged;
				points.DeleteAt(j);
				// Deleting entry j shifts the later ones down: a best of 6 becomes 5 when entry 4
				// goes. Walking backwards keeps the indices still to be visited valid.
				if (best > j) {
					best--;
				}
				continue;
			}
			const CFVector toCandidate = vectorOf(last, points[j].Center);
			const double cosine = hasDirection ? CFVector::AngleCosine(direction, toCandidate) : 0;
			// |cos · sin| · D: the candidate's distance from the direction's line, weighted.
			const double squaredCosine = cosine * cosine;
			// The distance is squared, so both angle and closeness count: 20 pixels at 10 degrees
			// gives about 68, 10 pixels at 20 degrees about 32, and the second wins.
			const double offset = std::sqrt(squaredCosine - squaredCosine * squaredCosine) * distance;
			// The link must bend by less than 30 degrees. Walking the segment is the costly test
			// and comes last. Without a direction the cosine is 0, so no candidate passes.
			if (offset < bestDistance && cosine > privateParams.MinLinkCosine &&
			    isIntersectionShareEnough(word, CSegment(last, points[j].Center))) {
				best = j;
				bestDistance = offset;
			}
		}
		// This is also reached when merging has used up the last candidates.
		if (best < 0) {
			points.SetSize(chained);
			return resplitWord(word, points, splitParts);
		}
		std::swap(points[chained], points[best]);
	}
	return cropRegion(word);
}

int CCRAFTPostProcessor::findFirstPoint(const LObj::CArray<CRegionPoint>& points)
{
	int first = 0;
	for (int i = 1; i < points.Size(); i++) {
		const LObj::CPoint& c = points[i].Center;
		const LObj::CPoint& f = points[first].Center;
		// Points (10, 50) and (40, 15) have sums 60 and 55, so the second comes first. On equal
		// sums the earlier entry stays.
		if (int64_t{c.x} + c.y < int64_t{f.x} + f.y) {
			first = i;
		}
	}
	return first;
}

bool CCRAFTPostProcessor::isIntersectionShareEnough(const IRegion* word, const CSegment& segment) const
{
	LOBJ_CHECK(word != nullptr);
	const LObj::CRect r = word->GetBoundingRect();
	const LObj::CPoint& a = segment.start;
	const LObj::CPoint& b = segment.end;
	// A quick rejection: if both ends lie beyond the same side of the bounding rectangle, no pixel
	// needs to be walked and the share counts as zero.
	const bool overlaps = (a.y >= r.top || b.y >= r.top) && (r.bottom >= a.y || r.bottom >= b.y) &&
	                      (a.x >= r.left || b.x >= r.left) && (r.right >= a.x || r.right >= b.x);
	if (!overlaps) {
		return privateParams.MinIntersectionShare <= 0;
	}
	int inside = 0;
	int total = 0;
	CRasterLineSegmentIterator walk(a, b);
	for (LObj::CPoint point = walk.GetCurrentPt(); !walk.IsBeyondEnd(); point = walk.Next()) {
		total++;
		inside += word->ContainsPoint(point) ? 1 : 0;
	}
	// The comparison is strict: 9 of 10 pixels inside are not enough, 19 of 20 are.
	return static_cast<double>(inside) / total > privateParams.MinIntersectionShare;
}

// Builds the area of the chain from its characters, widened, extended to the word's ends and
// closed to a convex hull, and subtracts it from the word. The reliable parts of the remainder go
// to splitParts for the next pass. The returned area may reach beyond the word's outline.
LObj::CPtr<const IRegion>
CCRAFTPostProcessor::resplitWord(const IRegion* word, LObj::CArray<CRegionPoint>& chain,
                                 LObj::CArray<LObj::CPtr<const IRegion>>& splitParts) const
{
	LOBJ_CHECK(word != nullptr && splitParts.IsEmpty() && !chain.IsEmpty());
	LObj::CPtr<IRegion> chainRegion = copyOf(chain[0].Region.Ptr());
	for (const CRegionPoint& point : chain) {
		chainRegion->Union(point.Region.Ptr());
	}
	CFPoint c[4];
	GetRotatedRectCorners(chainRegion->GetMinAreaRect(), c);
	const double a = PointDistance(c[0], c[1]) + DBL_EPSILON;
	const double b = PointDistance(c[1], c[2]) + DBL_EPSILON;
	const double area = static_cast<double>(chainRegion->GetArea());
	// The fraction equals the area divided by the longer side, a mean thickness. An area of 1200
	// in a 100 x 20 rectangle gives 12, whose root times 0.5 is 1.73, so the region grows by 2.
	// The epsilon added to the sides avoids division by zero for thin regions.
	const int inflation = static_cast<int>(
	    std::ceil(std::sqrt(area * std::min(a, b) / (a * b)) * privateParams.InflationFactor));
	chainRegion->Inflate(inflation, inflation);

	if (chain.Size() >= 2) {
		const LObj::CPoint first = chain[0].Center;
		const LObj::CPoint last = chain.Last().Center;
		// The search runs outwards from each end of the chain, for at most the chain's own length.
		// A single character gives no direction, hence the size test above.
		const LObj::CPoint u = lastPointInRegion(word, first, {first.x - last.x, first.y - last.y});
		const LObj::CPoint v = lastPointInRegion(word, last, {last.x - first.x, last.y - first.y});
		// The word's ends beyond the first and the last character join the chain.
		const auto addEnd = [&](const LObj::CPoint& end, int index) {
			// A 3 x 3 square around the end, clipped to the input, makes the hull reach it.
			LObj::CRect square(end.x - 1, end.y - 1, end.x + 2, end.y + 2);
			square.left = std::max(square.left, inputRect.left);
			square.top = std::max(square.top, inputRect.top);
			square.right = std::min(square.right, inputRect.right);
			square.bottom = std::min(square.bottom, inputRect.bottom);
			if (square.left < square.right && square.top < square.bottom) {
				chainRegion->AddRect(square);
			}
			// The added end has no region, so code that handles the chain after this may use only
			// its centre.
			chain.InsertAt(CRegionPoint(nullptr, end), index);
		};
		if (u != first) {
			addEnd(u, 0);
		}
		if (v != chain.Last().Center) {
			addEnd(v, chain.Size());
		}
	}
	LObj::CArray<LObj::CPoint> hull;
	// The hull fills the gaps between the characters. Cropping first keeps its corners within the
	// input.
	cropRegion(chainRegion.Ptr())->GetConvexHull(hull);
	chainRegion = CreateRegion();
	chainRegion->FromPolygon(hull.GetPtr(), hull.Size());

	const LObj::CPtr<IRegion> rest = copyOf(word);
	rest->Subtract(chainRegion.Ptr());
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	rest->SplitToConnectedParts(RC_EightConnected, parts);
	for (const LObj::CPtr<IRegion>& part : parts) {
		if (isWordReliable(part.Ptr())) {
			// Every pass of the word loop works on smaller words, so that it ends.
			LOBJ_CHECK(part->GetArea() < word->GetArea());
			splitParts.Add(part);
		}
	}
	return chainRegion;
}

// Walks from the point along the vector and returns the last pixel before the region is left or
// the walk ends. It stops at the first gap, even if the region continues behind it. A zero vector
// or a start outside the region returns the point itself, which resplitWord reads as no end to
// add.
LObj::CPoint CCRAFTPostProcessor::lastPointInRegion(const IRegion* region, const LObj::CPoint& point,
                                                    const LObj::CPoint& vector)
{
	LOBJ_CHECK(region != nullptr);
	if ((vector.x == 0 && vector.y == 0) || !region->ContainsPoint(point)) {
		return point;
	}
	CRasterLineSegmentIterator walk(point, {point.x + vector.x, point.y + vector.y});
	LObj::CPoint last = point;
	for (;;) {
		const LObj::CPoint next = walk.Next();
		if (walk.IsAtTheEnd() || !region->ContainsPoint(next)) {
			return last;
		}
		last = next;
	}
}

LObj::CPtr<IRegion> CCRAFTPostProcessor::cropRegion(const IRegion* region) const
{
	const LObj::CPtr<IRegion> cropped = copyOf(region);
	cropped->CropToRect(inputRect);
	return cropped;
}

void CCRAFTPostProcessor::improveLine(CPolyline& line)
{
	const int count = line.Size();
	if (count <= 1) {
		return;
	}
	LObj::CArray<LObj::CPoint> result;
	result.Add(line[0]);
	const auto append = [&result](const LObj::CPoint& point) {
		if (point != result.Last()) {
			result.Add(point);
		}
	};
	// Of six points, 1 and 2 are averaged, then 3 and 4. Of five, only 1 and 2 are, and the
	// unpaired point 3 is dropped; of three, the middle one is dropped.
	for (int k = 1; k + 2 < count; k += 2) {
		append(RoundPoint(CFPoint((static_cast<double>(line[k].x) + line[k + 1].x) / 2,
		                          (static_cast<double>(line[k].y) + line[k + 1].y) / 2)));
	}
	append(line[count - 1]);
	const int64_t dx = int64_t{line[count - 1].x} - line[0].x;
	const int64_t dy = int64_t{line[count - 1].y} - line[0].y;
	// Sorting is ascending along the axis with the larger extent, so a chain that ran leftwards or
	// upwards comes out reversed.
	if (std::llabs(dx) > std::llabs(dy)) {
		result.QuickSort(LObj::AscendingByMember<LObj::CPoint, int32_t, &LObj::CPoint::x>());
	} else {
		result.QuickSort(LObj::AscendingByMember<LObj::CPoint, int32_t, &LObj::CPoint::y>());
	}
	LOBJ_CHECK(result[0] != result.Last());
	line = CPolyline();
	line.Add(result);
}

// The mean combined score over the region's pixels, from 0 to 1. Rows are read without a bounds
// check, so the region must lie within the map; an empty region fails the check at the end.
double CCRAFTPostProcessor::estimateWordQuality(const IRegion* word) const
{
	LOBJ_CHECK(word != nullptr);
	const IGrayImageReader* reader = GrayReader(combinedMap.Ptr());
	double sum = 0;
	int64_t count = 0;
	FindRun(word, [&](int y, int start, int end) {
		const uint8_t* row = reader->GetLine(y);
		for (int x = start; x < end; x++) {
			sum += row[x] / 255.0;
		}
		reader->ReleaseLine(y);
		count += end - start;
		return false;
	});
	LOBJ_CHECK(count > 0);
	return sum / count;
}

} // namespace Image
