/*
 * Turns labelled black-and-white pages into a pattern that holds representative thumbnails per
 * class. Initialize comes first and only once; AddImage then files one thumbnail per page under
 * its class, and Train reads the collected thumbnails without changing them. For a class, Train
 * splits the thumbnails into batches, matches the pairs of a batch through the shared processor,
 * groups the graph of good matches, aligns each group to a centre and averages it. Clusters from
 * different batches are not merged with one another; they are only sorted by size and cut to the
 * maximum.
 */
#include "ThumbnailImageClassifierTrainer.h"
#include "ThumbnailsCreateParamsArchive.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <cstdint>
#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CThumbnailImageClassifierTrainingParams, L"Image.ThumbnailImageClassifierTrainingParams");
LOBJ_REGISTER_CLASS(CThumbnailImageClassifierTrainer, L"Image.ThumbnailImageClassifierTrainer");

namespace {

// Comparing all pairs grows with the square of the batch, so a large class is split: 50 thumbnails
// take 1225 comparisons, 500 in one batch would take 124750.
constexpr int BatchSize = 50;
constexpr int CliqueCallBudget = 0x7FFFFFFE;
// The first round places the centre, the second its neighbours, the third the vertices two edges
// away.
constexpr int PositioningRounds = 3;

// These are the limits the processor's constructor checks, so a size that passes here passes
// there.
bool isValidSize(const CThumbnailsCreateParams& params)
{
	return params.ThumbnailSize.cx >= 10 && params.ThumbnailSize.cy >= 10 && params.Resolution >= 3;
}

// -1 stands for no limit; 0 is refused, as it would leave a class without thumbnails.
bool isValidMaximum(int maximum)
{
	return maximum == -1 || maximum >= 1;
}

using CVertexSet = CMaxCliqueFinder::CVertexSet;

// Largest sets first; equal sizes in no particular order.
struct CLargerSet
{
	bool Predicate(const CVertexSet& first, const CVertexSet& second) const
	{
		return first.Count() > second.Count();
	}
	bool IsEqual(const CVertexSet& first, const CVertexSet& second) const
	{
		return first.Count() == second.Count();
	}
	void Swap(CVertexSet& first, CVertexSet& second) const { std::swap(first, second); }
};

// Visits the members in ascending order; a negative result from FindNext ends the walk, so an
// empty set visits nothing.
template <class F> void forEachVertex(const CVertexSet& set, F&& visit)
{
	for (int v = set.FindNext(0); v >= 0; v = set.FindNext(v + 1)) {
		visit(v);
	}
}

// A merged cluster or a single thumbnail, with the number of pages behind it, which decides its
// rank in the pattern.
struct CClusterWithCounts
{
	LObj::CPtr<const CThumbnailImage> Thumbnail;
	int NumberOfConstituentImages = 0;
};

} // namespace

void CThumbnailImageClassifierTrainingParams::SetThumbnailsCreateParams(const CThumbnailsCreateParams& params)
{
	thumbnailsParams = params;
	LOBJ_CHECK(isValidSize(params));
}

void CThumbnailImageClassifierTrainingParams::SetMaxNumberOfThumbnailsPerClass(int maximum)
{
	maxThumbnailsPerClass = maximum;
	LOBJ_CHECK(isValidMaximum(maximum));
}

void CThumbnailImageClassifierTrainingParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		// Only modes 0 and 1 can be written; the check stands ahead of the first parameter.
		if (thumbnailsParams.Mode < 0 || thumbnailsParams.Mode > 1) {
			archive.ThrowBadArchive();
		}
		WriteThumbnailsCreateParams(archive, thumbnailsParams);
		archive << int32_t{maxThumbnailsPerClass};
		return;
	}
	// Both values go into locals and are assigned after the checks, which is what keeps the object
	// unchanged when a load fails.
	const CThumbnailsCreateParams read = ReadThumbnailsCreateParams(archive);
	int32_t maximum = -1;
	if (version >= 1) {
		archive >> maximum;
	}
	if (!isValidSize(read) || !isValidMaximum(maximum)) {
		archive.ThrowBadArchive();
	}
	thumbnailsParams = read;
	maxThumbnailsPerClass = maximum;
}

// All three limits are strict and have to hold together. A pair at the two lower ones, correlation
// 0.85 and overlap 0.7, has a confidence of only about 0.82, so a pair may be weak in one measure
// but not in both.
bool CThumbnailImageClassifierTrainer::canMergeThumnailsInOneCluster(double confidence, double correlation,
                                                                     double overlap)
{
	return confidence > 0.9 && correlation > 0.85 && overlap > 0.7;
}

void CThumbnailImageClassifierTrainer::Initialize(const IThumbnailImageClassifierTrainingParams* newParams)
{
	LOBJ_CHECK(!initialized && newParams != nullptr);
	// The processor is built before any member changes its state for good: if its constructor
	// refuses the parameters, initialized stays false.
	processor = new CThumbnailImageProcessor(newParams->GetThumbnailsCreateParams());
	params = newParams;
	initialized = true;
}

void CThumbnailImageClassifierTrainer::AddImage(const IImage* image, int classId)
{
	LOBJ_CHECK(initialized && image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_BlackAndWhite);
	// -1 is the id of a class pattern that was given none, so no page may carry it.
	LOBJ_CHECK(classId != -1);
	// The class entry comes with its first thumbnail: a page whose thumbnail fails leaves no empty
	// class behind to fail every later training.
	LObj::CPtr<const CThumbnailImage> thumbnail = processor->CreateImageThumbnail(image);
	trainingThumbnails.GetOrCreate(classId).Add(std::move(thumbnail));
}

LObj::CPtr<IThumbnailImageClassifierPattern>
CThumbnailImageClassifierTrainer::Train(const IThumbnailClassifierCallback* callback) const
{
	LOBJ_CHECK(initialized && !trainingThumbnails.IsEmpty());
	int total = 0;
	for (const auto& [classId, thumbnails] : trainingThumbnails) {
		total += thumbnails.Size();
	}
	const LObj::CPtr<CThumbnailImageClassifierPattern> pattern =
	    new CThumbnailImageClassifierPattern(params->GetThumbnailsCreateParams());
	// Progress counts thumbnails, not classes: classes of 10, 30 and 60 report 10, 40 and 100. A
	// class too small to move the rounded percentage causes no call.
	int done = 0;
	int reported = 0;
	for (const auto& [classId, thumbnails] : trainingThumbnails) {
		auto* classPattern = new CThumbnailImageClassifierSingleClassPattern(classId);
		pattern->ResultsByClassRW().Add(classPattern);
		trainOneClassPattern(thumbnails, classPattern);
		done += thumbnails.Size();
		const int progress = CThumbnailImageProcessor::Round(done * 100.0 / total);
		if (progress != reported && callback != nullptr) {
			callback->OnProgress(progress);
		}
		reported = progress;
	}
	return pattern.Ptr();
}

// Replaces the contents of out with the class's clusters, largest first.
void CThumbnailImageClassifierTrainer::trainOneClassPattern(
    const CThumbnails& thumbnails, CThumbnailImageClassifierSingleClassPattern* out) const
{
	const int count = thumbnails.Size();
	LOBJ_CHECK(count >= 1 && out != nullptr);
	out->ThumbnailsRW().DeleteAll();
	// Batches of about BatchSize: count / BatchSize rounded to nearest, at least one.
	const int batchCount = std::max(1, (count + BatchSize / 2) / BatchSize);
	LObj::CArray<CClusterWithCounts> clusters;
	for (int d = 0; d < batchCount; d++) {
		// Integer division spreads the remainder: 125 thumbnails make 3 batches, 0..41, 41..83 and
		// 83..125. None is empty, as there are never more batches than thumbnails.
		const int first = d * count / batchCount;
		const int last = (d + 1) * count / batchCount;
		LOBJ_CHECK(first < last);
		CThumbnails batch;
		for (int i = first; i < last; i++) {
			batch.Add(thumbnails[i]);
		}
		LObj::CArray<LObj::CArray<CAlignedImageThumbnail>> batchClusters;
		findClustersInBatchOfThumbnails(batch, batchClusters);
		for (const LObj::CArray<CAlignedImageThumbnail>& cluster : batchClusters) {
			// A lone thumbnail is kept as it is, because MergeThumbnails takes two or more.
			clusters.Add({cluster.Size() == 1 ? cluster[0].Thumbnail
			                                  : CThumbnailImageProcessor::MergeThumbnails(cluster),
			              cluster.Size()});
		}
	}
	LObj::doQuickSort(
	    clusters.GetPtr(), clusters.Size(),
	    LObj::DescendingByMember<CClusterWithCounts, int, &CClusterWithCounts::NumberOfConstituentImages>());
	const int maximum = params->GetMaxNumberOfThumbnailsPerClass();
	// With 8 clusters a maximum of 5 keeps the 5 largest; -1 keeps all 8.
	const int kept = maximum != -1 && maximum < clusters.Size() ? maximum : clusters.Size();
	for (int i = 0; i < kept; i++) {
		out->ThumbnailsRW().Add(clusters[i].Thumbnail);
	}
}

// Matches every pair of the batch once, at full size (mode 2), and records an edge and its shift
// for each pair that passes the edge rule. A thumbnail without edges forms a component, and so a
// cluster, of its own.
void CThumbnailImageClassifierTrainer::findClustersInBatchOfThumbnails(
    const CThumbnails& batch, LObj::CArray<LObj::CArray<CAlignedImageThumbnail>>& clusters) const
{
	const int n = batch.Size();
	LOBJ_CHECK(n >= 1);
	CUndirectedGraph graph(n);
	CShiftTable shifts;
	for (int i = 0; i < n; i++) {
		for (int j = i + 1; j < n; j++) {
			LObj::CPoint shift;
			double correlation = 0;
			double overlap = 0;
			const double confidence =
			    processor->GetMatchConfidence(batch[i].Ptr(), batch[j].Ptr(), 2, shift, correlation, overlap);
			if (canMergeThumnailsInOneCluster(confidence, correlation, overlap)) {
				graph.AddEdge(i, j);
				shifts.Set({i, j}, shift);
				// The reverse direction is the negated shift, so positions can later be spread
				// along an edge from either end.
				shifts.Set({j, i}, LObj::CPoint(-shift.x, -shift.y));
			}
		}
		// The zero shift to itself lets makeClusterOfThumbnails look up the centre like any other
		// vertex.
		shifts.Set({i, i}, LObj::CPoint(0, 0));
	}
	// The spectra serve only the comparisons of this batch, and the caches would otherwise keep
	// growing from batch to batch.
	processor->ClearAllCache();

	LObj::CArray<LObj::CArray<int>> components;
	graph.FindConnectedComponents(components);
	LObj::CArray<CDenselyConnectedComponentOfGraph> dense;
	for (const LObj::CArray<int>& component : components) {
		findDenselyConnectedComponents(graph, component, dense);
	}
	clusters.DeleteAll();
	for (const CDenselyConnectedComponentOfGraph& component : dense) {
		makeClusterOfThumbnails(batch, graph, shifts, component, clusters.Append());
	}
}

// Splits a connected component into groups whose members lie within two edges of a centre. With
// edges 0-1, 0-2, 1-2 and 2-3 the cliques are {0,1,2} and {2,3}, the groups {0,1,2} and {3}; 3 has
// a neighbour in the first group and joins it, which gives one result with centre 0.
void CThumbnailImageClassifierTrainer::findDenselyConnectedComponents(
    const CUndirectedGraph& graph, const LObj::CArray<int>& component,
    LObj::CArray<CDenselyConnectedComponentOfGraph>& out) const
{
	const int size = component.Size();
	LOBJ_CHECK(size >= 1);
	// The component on its own, vertex k standing for component[k].
	LObj::CMap<int, int> localIndex;
	for (int k = 0; k < size; k++) {
		localIndex.Set(component[k], k);
	}
	CUndirectedGraph local(size);
	for (int k = 0; k < size; k++) {
		for (const int neighbour : graph.GetNeighbourEdges(component[k])) {
			// The neighbour is in the map, since a connected component holds all neighbours of its
			// vertices. An edge shows up from both ends; k < l adds it once.
			const int l = localIndex.Get(neighbour);
			if (k < l) {
				local.AddEdge(k, l);
			}
		}
	}

	// Groups: the maximal cliques, largest first, each without the vertices of those before it.
	LObj::CArray<CVertexSet> cliques;
	CMaxCliqueFinder(local).FindMaxCliques(cliques, CliqueCallBudget);
	LObj::doQuickSort(cliques.GetPtr(), cliques.Size(), CLargerSet());
	LObj::CArray<CVertexSet> groups;
	CVertexSet covered;
	for (const CVertexSet& clique : cliques) {
		CVertexSet rest;
		forEachVertex(clique, [&](int v) {
			if (!covered.Has(v)) {
				rest.Set(v);
			}
		});
		if (!rest.IsEmpty()) {
			covered |= rest;
			groups.Add(std::move(rest));
		}
	}
	// Removing covered vertices can upset the order: a clique of 5 may shrink to 1 and fall behind
	// an untouched one of 3.
	LObj::doQuickSort(groups.GetPtr(), groups.Size(), CLargerSet());
	const int groupCount = groups.Size();
	LObj::CArray<int> groupOf;
	groupOf.SetSize(size);
	for (int g = 0; g < groupCount; g++) {
		forEachVertex(groups[g], [&](int v) { groupOf[v] = g; });
	}

	// A group next to which every member of another has a neighbour takes that one in, unless it
	// has joined a group itself; a group that took one in joins none.
	LObj::CArray<int> parent;
	parent.Add(-1, groupCount);
	CVertexSet used;
	for (int g = 0; g < groupCount; g++) {
		if (used.Has(g)) {
			continue;
		}
		CVertexSet candidates;
		for (int t = 0; t < groupCount; t++) {
			if (t != g) {
				candidates.Set(t);
			}
		}
		// Intersecting over the members leaves the groups in which every member of g has a
		// neighbour.
		forEachVertex(groups[g], [&](int x) {
			CVertexSet nextTo;
			for (const int neighbour : local.GetNeighbourEdges(x)) {
				nextTo.Set(groupOf[neighbour]);
			}
			candidates &= nextTo;
		});
		// The lowest index is the largest group available. Taking only a group without a parent,
		// and marking it used, keeps the joins one level deep.
		for (int t = candidates.FindNext(0); t >= 0; t = candidates.FindNext(t + 1)) {
			if (parent[t] == -1) {
				parent[g] = t;
				used.Set(t);
				break;
			}
		}
	}

	int roots = 0;
	for (int root = 0; root < groupCount; root++) {
		if (parent[root] != -1) {
			continue;
		}
		roots++;
		CDenselyConnectedComponentOfGraph& dense = out.Append();
		// Any vertex of the root group would be adjacent to the rest of that group; the lowest is
		// taken and translated back to a batch index.
		dense.Centre = component[groups[root].FindNext(0)];
		for (int g = 0; g < groupCount; g++) {
			if (g == root || parent[g] == root) {
				forEachVertex(groups[g], [&](int v) { dense.Vertices.Set(component[v]); });
			}
		}
	}
	LOBJ_CHECK(roots >= 1);
}

// Gives each thumbnail of the component its shift in the centre's frame by adding shifts along a
// path: centre to a by (2, 0) and a to b by (1, -1) puts b at (3, -1).
void CThumbnailImageClassifierTrainer::makeClusterOfThumbnails(
    const CThumbnails& batch, const CUndirectedGraph& graph, const CShiftTable& shifts,
    const CDenselyConnectedComponentOfGraph& component, LObj::CArray<CAlignedImageThumbnail>& cluster)
{
	// Positions in the centre's frame, spread from the centre along the graph's edges.
	struct CStep
	{
		int Vertex;
		int From;
		LObj::CPoint Base;
	};
	LObj::CMap<int, LObj::CPoint> positions;
	LObj::CArray<CStep> frontier = {{component.Centre, component.Centre, LObj::CPoint(0, 0)}};
	// Three rounds reach every vertex: a root group is part of a clique, so its members touch the
	// centre, and members of a joined group touch a member of the root group. Deeper joins would
	// need more rounds.
	for (int round = 0; round < PositioningRounds; round++) {
		LObj::CArray<CStep> next;
		for (const CStep& step : frontier) {
			// Several neighbours may queue the same vertex in one round; the first one fixes its
			// position.
			if (positions.Has(step.Vertex)) {
				continue;
			}
			const LObj::CPoint* shift = shifts.Lookup({step.From, step.Vertex});
			LOBJ_CHECK(shift != nullptr);
			const LObj::CPoint position(step.Base.x + shift->x, step.Base.y + shift->y);
			positions.Set(step.Vertex, position);
			for (const int neighbour : graph.GetNeighbourEdges(step.Vertex)) {
				if (component.Vertices.Has(neighbour) && !positions.Has(neighbour)) {
					next.Add({neighbour, step.Vertex, position});
				}
			}
		}
		frontier = std::move(next);
	}
	forEachVertex(component.Vertices, [&](int v) { LOBJ_CHECK(positions.Has(v)); });
	cluster.DeleteAll();
	for (const auto& [vertex, position] : positions) {
		cluster.Add({batch[vertex], position});
	}
}

} // namespace Image
