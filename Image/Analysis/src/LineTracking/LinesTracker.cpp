/*
 * Groups detected text areas into text lines and returns each line as indexes of the detected
 * objects. ClusterizeTextAreas splits the fragments between two basic directions and handles each
 * apart. Within a direction an angle map yields isolines, each fragment gets a histogram over
 * them, and fragments are chained per column and then merged, first within the columns and then
 * over the page. Both merges go through ClustUsingGroupDistribution. Groups hold indexes into the
 * context's fragments until localClustersToFinal turns them into object indexes.
 */
#include "LinesTracker.h"

#include "LinesTrackerAngleMapBuilder.h"
#include "LinesTrackerClusterization.h"
#include "LinesTrackerGroupClustering.h"
#include "LinesTrackerProjectionHistogram.h"

#include <AngleMapBuilder.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Image {

using namespace LineTrackerTextFragment;
using namespace LinesTrackerClusterization;
using Cobalt::Geometry::CFVector;
using CLines = LObj::CArray<LObj::CArray<int>>;

LOBJ_REGISTER_CLASS(CLinesTracker, L"Image.Analysis.LineTracker");

namespace LinesTrackerClusterization {

namespace {

using CBits = LObj::CDynamicBitSet<1>;

// The fragments of the input groups, one after the other.
LObj::CArray<int> joinedGroups(const CClusterizationContext& input, const LObj::CArray<int>& indexes)
{
	LObj::CArray<int> fragments;
	for (const int index : indexes) {
		fragments.Add(input.Groups[index]);
	}
	return fragments;
}

} // namespace

// Half the group count, held to 1 .. 10: 3 groups give 1 strip, 4 give 2, and 20 or more give 10.
int PageStripCount(int groups)
{
	const int count = std::min(groups / 2, 10);
	return count < 2 ? 1 : count;
}

// Merges clusters strip by strip, then clusters anew where the resulting groups share an input
// cluster. Results are appended to output, so one output can gather several calls. An input
// cluster that is in no strip reaches no output group, so the strips must cover them all.
void ClustUsingGroupDistribution(const CHistogramClusterizer& clusterizer,
                                 const CClusterizationContext& input, const CLines& strips,
                                 CClusterizationContext& output)
{
	LOBJ_CHECK(input.Clusters.Size() == input.Groups.Size());
	// Each strip on its own: the merged clusters and the input indexes each absorbed.
	LObj::CArray<CCluster> merged;
	CLines absorbed;
	for (const LObj::CArray<int>& strip : strips) {
		LObj::CArray<CCluster> local;
		for (const int index : strip) {
			local.Add(input.Clusters[index]);
		}
		// Clusterize leaves the merged clusters in local, while the returned positions refer to
		// local as it was passed, in the order of the strip. For strip 4, 7, 9 the positions 0, 2
		// mean input clusters 4 and 9.
		const CLines positions = clusterizer.Clusterize(local);
		LOBJ_CHECK(positions.Size() == local.Size());
		for (int r = 0; r < positions.Size(); r++) {
			LObj::CArray<int>& indexes = absorbed.Append();
			for (const int position : positions[r]) {
				indexes.Add(strip[position]);
			}
			merged.Add(std::move(local[r]));
		}
	}
	LOBJ_CHECK(merged.Size() == absorbed.Size());

	// Groups of overlapping strips that hold a common input cluster form one component. The pairs
	// that share one are merged in the order of a scan of all pairs (i before j), found through the
	// groups that hold each input cluster rather than by trying every pair.
	std::vector<std::vector<int>> holders(static_cast<size_t>(input.Groups.Size()));
	CDisjointSetUnion<CBits> components;
	for (int i = 0; i < absorbed.Size(); i++) {
		for (const int index : absorbed[i]) {
			holders[static_cast<size_t>(index)].push_back(i);
		}
		// Each group starts as a component whose bit set holds its own index; after the merges
		// below, the set of a representative lists the members.
		CBits self;
		self.Set(i);
		components.Add(self);
	}
	std::vector<int> partners;
	for (int i = 0; i < absorbed.Size(); i++) {
		partners.clear();
		for (const int index : absorbed[i]) {
			for (const int holder : holders[static_cast<size_t>(index)]) {
				// Takes each pair once, from its smaller index.
				if (holder > i) {
					partners.push_back(holder);
				}
			}
		}
		// Holders come input by input, so they may repeat and be out of order: 3, 1, 3 becomes 1,
		// 3, the order of the full scan.
		std::sort(partners.begin(), partners.end());
		partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
		for (const int j : partners) {
			components.Merge(i, j);
		}
	}
	CBits used;
	for (int k = 0; k < components.Size(); k++) {
		// A component of one group needs no second clustering and is left to the last loop.
		if (components.findRepresentative(k) != k || components.Data(k).Count() < 2) {
			continue;
		}
		const CBits& members = components.Data(k);
		std::vector<int> all;
		for (int member = members.FindNext(); member != LObj::NotFound;
		     member = members.FindNext(member + 1)) {
			all.insert(all.end(), absorbed[member].begin(), absorbed[member].end());
			used.Set(member);
		}
		// Groups of one component list their shared input clusters more than once; if the repeats
		// stayed, the same fragments would enter the result twice.
		std::sort(all.begin(), all.end());
		all.erase(std::unique(all.begin(), all.end()), all.end());
		LObj::CArray<int> indexes;
		LObj::CArray<CCluster> local;
		// The second clustering starts again from the input clusters, since the merged ones
		// overlap in what they absorbed.
		for (const int index : all) {
			indexes.Add(index);
			local.Add(input.Clusters[index]);
		}
		const CLines positions = clusterizer.Clusterize(local);
		for (int r = 0; r < positions.Size(); r++) {
			LObj::CArray<int> listed;
			for (const int position : positions[r]) {
				listed.Add(indexes[position]);
			}
			output.Groups.Add(joinedGroups(input, listed));
			output.Clusters.Add(std::move(local[r]));
		}
		LOBJ_CHECK(output.Clusters.Size() == output.Groups.Size());
	}
	// Groups that share nothing keep their clusters from the first stage. They follow the
	// components, so the output is not in strip order.
	for (int i = 0; i < absorbed.Size(); i++) {
		if (!used.Has(i)) {
			output.Groups.Add(joinedGroups(input, absorbed[i]));
			output.Clusters.Add(merged[i]);
		}
	}
	LOBJ_CHECK(output.Clusters.Size() == output.Groups.Size());
}

} // namespace LinesTrackerClusterization

void CLinesTracker::ClusterizeTextAreas(const CLineTrackerParams& params, const IDetectedObjects* objects,
                                        CLines& lines,
                                        const LObj::CArray<Cobalt::Geometry::CPolyline>& extra) const
{
	LOBJ_CHECK(objects != nullptr && objects->Count() > 0);
	LOBJ_CHECK(lines.IsEmpty());
	LObj::CArray<CTextFragment> fragments = CRAFTAreasToTextFragments(objects);
	CFVector first;
	CFVector second;
	// Without basic directions there is nothing to group along, so each object becomes a line of
	// its own.
	if (!EstimateBasicDirections(fragments, first, second)) {
		for (int i = 0; i < objects->Count(); i++) {
			lines.Append().Add(i);
		}
		return;
	}
	CLinesTrackingContext along;
	CLinesTrackingContext across;
	along.Direction = first;
	across.Direction = second;
	SplitFragmentsByAnchorDirection(first, std::move(fragments), along.Fragments, across.Fragments);
	SplitAdditionalLinesByAnchorDirection(first, extra, along.ExtraLines, across.ExtraLines);
	// One pass handles the direction with more fragments, the first one on a tie. Whole contexts
	// are swapped so that direction and extra lines stay with their fragments.
	if (params.OnePass && along.Fragments.Size() < across.Fragments.Size()) {
		std::swap(along, across);
	}
	CLines result;
	if (!along.Fragments.IsEmpty()) {
		// Has to come before the clustering, which takes the context as const and cannot prepare
		// it.
		along.NormalizeAndCalculateContext();
		result = clusterizeTextAreas(along, params);
	}
	if (!params.OnePass && !across.Fragments.IsEmpty()) {
		across.NormalizeAndCalculateContext();
		result.Add(clusterizeTextAreas(across, params));
	}
	lines = std::move(result);
}

// Clusters one direction, and does so a second time with links found from the first result when
// UseLinkSegments is set. Without a first map the result is empty, and the objects of this
// direction appear in no line.
CLines CLinesTracker::clusterizeTextAreas(const CLinesTrackingContext& context,
                                          const CLineTrackerParams& params) const
{
	if (context.Fragments.IsEmpty()) {
		return {};
	}
	LObj::CArray<Cobalt::Geometry::CSegment> sides;
	LObj::CArray<Cobalt::Geometry::CSegment> centralEdges;
	SelectSegmentsForMap(context.Fragments, sides, centralEdges);
	const CAngleMapBuilder builder(params, image.Ptr());
	const LObj::CPtr<IImage> map = builder.BuildAngleMap(sides, centralEdges, context);
	if (map == nullptr) {
		return {};
	}
	CLines lines;
	clusterizeTextAreas(context, map.Ptr(), params, lines);
	if (params.UseLinkSegments) {
		LObj::CArray<Cobalt::Geometry::CSegment> sideLinks;
		LObj::CArray<Cobalt::Geometry::CSegment> centralLinks;
		SelectLinkSegmentsForMap(context.Fragments, lines, context.Direction, sideLinks, centralLinks);
		// Links are added for a map of positive weight. The segments selected before stay in, so
		// the second map rests on both.
		if (params.CentralLinesMapWeight > 0 && !centralLinks.IsEmpty()) {
			centralEdges.Add(centralLinks);
		}
		if (params.BordersMapWeight > 0 && !sideLinks.IsEmpty()) {
			sides.Add(sideLinks);
		}
		const LObj::CPtr<IImage> linked = builder.BuildAngleMap(sides, centralEdges, context);
		// If there is no second map, the lines of the first pass stand. Otherwise they are cleared
		// first, because the callee requires an empty array.
		if (linked != nullptr) {
			lines.DeleteAll();
			clusterizeTextAreas(context, linked.Ptr(), params, lines);
		}
	}
	return localClustersToFinal(context.Fragments, lines);
}

void CLinesTracker::clusterizeTextAreas(const CLinesTrackingContext& context, const IImage* angleMap,
                                        const CLineTrackerParams& params, CLines& lines) const
{
	LOBJ_CHECK(angleMap != nullptr && lines.IsEmpty());
	const CFixedSizeMatrix distributions =
	    calculateDistributions(context.Fragments, angleMap, context.Direction);
	lines = globalClusters(context, localClusters(context, distributions, params), params);
}

CClusterizationContext CLinesTracker::localClusters(const CLinesTrackingContext& context,
                                                    const CFixedSizeMatrix& distributions,
                                                    const CLineTrackerParams& params) const
{
	const LObj::CArray<CTextFragment>& fragments = context.Fragments;
	const CFVector& direction = context.Direction;
	const bool horizontal = std::abs(direction.x) > std::abs(direction.y);
	const CLines columns = CColumnClusterizer(fragments).Clusterize();

	const CFastClusterizer chains(fragments, direction);
	const CStripClusterizer columnStrips(fragments, horizontal, 3);
	const CHistogramClusterizer columnClusterizer({params.MaxHistogramDistance, params.UseClusterGeometry});
	const ClustersCreator creator(fragments, distributions, direction);
	CClusterizationContext local;
	// Each column is chained and merged on its own, so no group made here crosses columns; local
	// gathers the groups of them all for globalClusters.
	for (const LObj::CArray<int>& column : columns) {
		if (column.IsEmpty()) {
			continue;
		}
		CClusterizationContext chained;
		chained.Groups = chains.Clusterize(column);
		chained.Clusters = creator.CreateClusters(chained.Groups);
		LOBJ_CHECK(chained.Clusters.Size() == chained.Groups.Size());
		ClustUsingGroupDistribution(columnClusterizer, chained, columnStrips.Clusterize(chained.Groups),
		                            local);
	}
	return local;
}

// Merges across columns with the same routine as within them, but with strips laid over all local
// groups and the distance limit multiplied by FinalDistanceFactor.
CLines CLinesTracker::globalClusters(const CLinesTrackingContext& context,
                                     const CClusterizationContext& local,
                                     const CLineTrackerParams& params) const
{
	const bool horizontal = std::abs(context.Direction.x) > std::abs(context.Direction.y);
	const CLines pageStrips =
	    CStripClusterizer(context.Fragments, horizontal, PageStripCount(local.Groups.Size()))
	        .Clusterize(local.Groups);
	const CHistogramClusterizer pageClusterizer(
	    {params.MaxHistogramDistance * params.FinalDistanceFactor, params.UseClusterGeometry});
	CClusterizationContext page;
	ClustUsingGroupDistribution(pageClusterizer, local, pageStrips, page);
	// A member of a local object is not moved implicitly, so without std::move the groups would be
	// copied.
	return std::move(page.Groups);
}

CFixedSizeMatrix CLinesTracker::calculateDistributions(const LObj::CArray<CTextFragment>& fragments,
                                                       const IImage* angleMap,
                                                       const CFVector& direction) const
{
	LOBJ_CHECK(!fragments.IsEmpty() && angleMap != nullptr);
	double meanHeight = 0;
	for (const CTextFragment& fragment : fragments) {
		meanHeight += fragment.Height();
	}
	meanHeight /= fragments.Size();
	LObj::CArray<LObj::CArray<LObj::CPoint>> isolines;
	// The isoline spacing follows the mean fragment height, so the histograms adapt to the size of
	// the text.
	MapsBuilder::BuildIsolines(angleMap, direction, meanHeight * isolineSpacingFactor, isolines, true);
	// Four values per isoline and four more: 10 isolines give 44 columns. This must match the
	// length of the histogram built below, which is checked for each fragment.
	const int columns = 4 * isolines.Size() + 4;
	CFixedSizeMatrix matrix(columns, fragments.Size());
	const int mapHeight = angleMap->GetImageInfo()->GetHeight();
	for (int i = 0; i < fragments.Size(); i++) {
		Cobalt::Geometry::CFPolygon corners;
		for (int c = 0; c < 4; c++) {
			const LObj::CPoint& corner = fragments[i].Quadrangle()[c];
			corners.Add(CFPoint(corner.x, corner.y));
		}
		CFixedSizeVector row = IsolineProjectionBuilding::BuildDistributionHistogram(
		    Cobalt::Geometry::CFFixedPolygon<4>(corners), isolines, 4, mapHeight);
		LOBJ_CHECK(row.Size() == columns);
		// Row i belongs to fragment i, the same index that the groups use.
		matrix.GetRow(i) = std::move(row);
	}
	return matrix;
}

// Splitting by direction gives the fragments new positions, so a fragment index is not an object
// index and has to be looked up. The order of lines, and of fragments within a line, is kept.
CLines CLinesTracker::localClustersToFinal(const LObj::CArray<CTextFragment>& fragments, const CLines& lines)
{
	CLines result;
	for (const LObj::CArray<int>& line : lines) {
		LObj::CArray<int>& objects = result.Append();
		for (const int fragment : line) {
			objects.Add(fragments[fragment].ObjectIndex());
		}
	}
	return result;
}

} // namespace Image
