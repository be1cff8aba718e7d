/*
 * Three independent passes narrow down which fragments the costlier clustering has to compare. The
 * column pass works on pixel regions, the chain pass walks one column's fragments in order of
 * their left ends, and the strip pass sorts whole groups by position. Columns feed the chain pass
 * as index lists, while strips refer to positions in the group list they were given. Tolerances
 * scale with mean sizes taken over all fragments of the context, not over the column or group at
 * hand.
 */
#include "LinesTrackerClusterization.h"

#include <ImageServicesFacades.h>
#include <Quadrangle.h>

#include <Cobalt.ArrayExt.h>
#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Errors.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cmath>

namespace Image::LinesTrackerClusterization {

using Cobalt::Geometry::CFixedPolygon;
using LineTrackerTextFragment::CTextFragment;

namespace {

// Divides by the count, which is why the column and chain passes return early when there are no
// fragments.
double meanHeight(const CFragments& fragments)
{
	double sum = 0;
	for (const CTextFragment& fragment : fragments) {
		sum += fragment.Height();
	}
	return sum / fragments.Size();
}

double meanLength(const CFragments& fragments)
{
	double sum = 0;
	for (const CTextFragment& fragment : fragments) {
		sum += fragment.Length();
	}
	return sum / fragments.Size();
}

double sideLength(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

} // namespace

LObj::CArray<LObj::CArray<int>> CColumnClusterizer::Clusterize() const
{
	if (fragments.IsEmpty()) {
		return {};
	}
	LObj::CArray<LObj::CPtr<IRegion>> regions;
	LObj::CArray<LObj::CPoint> centres;
	for (const CTextFragment& fragment : fragments) {
		const CFixedPolygon<4>& q = fragment.Quadrangle();
		const LObj::CPoint corners[] = {q[0], q[1], q[2], q[3]};
		regions.Add(CreateRegion());
		regions.Last()->FromPolygon(corners, 4);
		// The midpoint of the diagonal Q0Q2, in whole pixels; it alone decides which column the
		// fragment belongs to.
		centres.Add(LObj::CPoint((q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2));
	}
	// United in pairs, round by round: adding each fragment to one growing union would copy the
	// union's runs once per fragment.
	for (int step = 1; step < regions.Size(); step *= 2) {
		// With five regions, step 1 unites 0 with 1 and 2 with 3, step 2 unites 0 with 2, and step
		// 4 unites 0 with 4, so region 0 ends up holding everything.
		for (int i = 0; i + step < regions.Size(); i += 2 * step) {
			regions[i]->Union(regions[i + step].Ptr());
		}
	}
	const LObj::CPtr<IRegion>& united = regions[0];
	const int height = static_cast<int>(std::lround(meanHeight(fragments)));
	// Growth is vertical only, so blocks side by side stay apart while lines above one another
	// join. A mean height of 20 gives 14 pixels.
	united->Inflate(0, static_cast<int>(std::lround(height * 0.7)));
	return splitByConnectedComponents(united.Ptr(), centres);
}

LObj::CArray<LObj::CArray<int>>
CColumnClusterizer::splitByConnectedComponents(const IRegion* region,
                                               const LObj::CArray<LObj::CPoint>& centres) const
{
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	region->GetSubRegions(0, parts);
	LObj::CArray<LObj::CArray<int>> columns;
	// Column p belongs to part p, so a part that holds no centre leaves an empty column, from
	// which the chain pass makes no chains.
	columns.SetSize(parts.Size());
	for (int i = 0; i < centres.Size(); i++) {
		for (int p = 0; p < parts.Size(); p++) {
			if (parts[p]->ContainsPoint(centres[i])) {
				columns[p].Add(i);
				break;
			}
		}
	}
	return columns;
}

LObj::CArray<CFastClusterizer::CFastClusterizationObject>
CFastClusterizer::collectObjects(const LObj::CArray<int>& indexes) const
{
	const double angle =
	    Cobalt::Geometry::CFVector::AngleInRadians(direction, Cobalt::Geometry::CFVector(1, 0));
	LObj::CArray<double> keys;
	LObj::CArray<CFastClusterizationObject> objects;
	for (const int index : indexes) {
		// Works on a copy, since the fragments are shared and must keep their unturned
		// quadrangles.
		CFixedPolygon<4> q(fragments[index].Quadrangle().Duplicate());
		// The left and right ends below are read from fixed corner numbers, so the corners must be
		// in normal order first.
		LOBJ_CHECK(NormalizeQuadrangle(q));
		// All quadrangles turn about the same origin, which keeps their coordinates comparable
		// with each other.
		q.Rotate(angle, LObj::CPoint(0, 0));
		CFastClusterizationObject object;
		object.Index = index;
		object.LeftX = (q[3].x + q[0].x) / 2.0;
		object.LeftY = (q[3].y + q[0].y) / 2.0;
		object.RightX = (q[1].x + q[2].x) / 2.0;
		object.RightY = (q[1].y + q[2].y) / 2.0;
		object.Height = (sideLength(q[3], q[0]) + sideLength(q[1], q[2])) / 2;
		keys.Add(object.LeftX);
		objects.Add(object);
	}
	const LObj::Ascending<double> ascending;
	// The chain search stops at the first object that starts too far right, which is only valid in
	// this order.
	Cobalt::SortParallelArrays(keys, objects, &ascending);
	return objects;
}

LObj::CArray<LObj::CArray<int>> CFastClusterizer::Clusterize(const LObj::CArray<int>& column) const
{
	LObj::CArray<LObj::CArray<int>> chains;
	if (fragments.IsEmpty()) {
		return chains;
	}
	LObj::CArray<CFastClusterizationObject> objects = collectObjects(column);
	// For a mean height of 20 and a mean length of 100 the tolerances are 6 and 30: a chain whose
	// last fragment ends at x = 200 can go on with one that starts between 200 and 230.
	const double verticalTolerance = verticalToleranceFactor * meanHeight(fragments);
	const double gapTolerance = gapFactor * meanLength(fragments);
	for (int i = 0; i < objects.Size(); i++) {
		if (objects[i].Used) {
			continue;
		}
		LObj::CArray<int>& chain = chains.Append();
		chain.Add(objects[i].Index);
		objects[i].Used = true;
		int current = i;
		for (int j = i + 1; j < objects.Size(); j++) {
			const double gap = objects[j].LeftX - objects[current].RightX;
			// Later objects start no further left, so none of them can be within reach either.
			if (gap > gapTolerance) {
				break;
			}
			// The first object that fits is taken, without looking for a better one. An object
			// that starts before the current end is passed over and can still open or join a later
			// chain.
			if (!objects[j].Used && gap >= 0 &&
			    std::abs(objects[j].LeftY - objects[current].RightY) <= verticalTolerance &&
			    std::abs(objects[j].Height - objects[current].Height) <= verticalTolerance) {
				chain.Add(objects[j].Index);
				objects[j].Used = true;
				// The gap and both tolerances are now measured from the fragment just added, so a
				// chain can follow a slowly drifting line.
				current = j;
			}
		}
	}
	return chains;
}

LObj::CArray<LObj::CArray<int>>
CStripClusterizer::Clusterize(const LObj::CArray<LObj::CArray<int>>& groups) const
{
	LObj::CArray<double> positions;
	for (const LObj::CArray<int>& group : groups) {
		double sum = 0;
		for (const int index : group) {
			const CFPoint centre =
			    Cobalt::Geometry::CFPolygon(fragments[index].Quadrangle().Polygon()).Center();
			sum += horizontal ? centre.y : centre.x;
		}
		// Groups must not be empty, as the mean divides by their size.
		positions.Add(sum / group.Size());
	}
	return doSplitIntoStrips(positions, 3 * meanHeight(fragments));
}

LObj::CArray<LObj::CArray<int>> CStripClusterizer::doSplitIntoStrips(const LObj::CArray<double>& positions,
                                                                     double threshold) const
{
	LObj::CArray<int> order;
	Cobalt::GetSortingPermutation(positions, LObj::Ascending<double>(), order);
	const int total = positions.Size();
	// At least 1, or the loop below would not advance. The division rounds down, so there can be
	// more strips than asked for: 10 groups with a count of 3 give runs of 3 and four strips. The
	// count itself must not be 0.
	const int size = std::max(1, total / count);
	LObj::CArray<LObj::CArray<int>> strips;
	for (int s = 0; s < total; s += size) {
		LObj::CArray<int>& strip = strips.Append();
		const double first = positions[order[s]];
		// Both extensions are measured from the run's first position. With positions 0, 10, 20,
		// 30, 40, 50, runs of 2 and a threshold of 15, the run 20, 30 gains 10 but not 40, which
		// is 20 away from its start.
		for (int t = s - 1; t >= 0 && first - positions[order[t]] <= threshold; t--) {
			strip.Add(order[t]);
		}
		const int end = std::min(s + size, total);
		for (int t = s; t < end; t++) {
			strip.Add(order[t]);
		}
		for (int t = end; t < total && positions[order[t]] - first <= threshold; t++) {
			strip.Add(order[t]);
		}
	}
	return strips;
}

} // namespace Image::LinesTrackerClusterization
