#include <MSERTreeBuilder.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Image {

namespace {

// The first x in [from, to) whose pixel is free (its bin at most limit and not yet filled) when
// wanted is true, or not free when it is false; to when there is none.
int findFree(const uint8_t* levels, const uint8_t* filled, int from, int to, uint8_t limit, bool wanted)
{
	int x = from;
#if defined(__SSE2__)
	const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
	const __m128i zero = _mm_setzero_si128();
	for (; x + 16 <= to; x += 16) {
		const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + x));
		const __m128i taken = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filled + x));
		const __m128i isFree =
		    _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(level, limits), limits), _mm_cmpeq_epi8(taken, zero));
		const int mask = _mm_movemask_epi8(isFree) ^ (wanted ? 0 : 0xFFFF);
		if (mask != 0) {
			return x + __builtin_ctz(static_cast<unsigned>(mask));
		}
	}
#endif
	for (; x < to; x++) {
		if ((levels[x] <= limit && filled[x] == 0) == wanted) {
			return x;
		}
	}
	return to;
}

} // namespace

// --- the tree node ---

CMserRegion* CMserRegion::insert(CChildren::iterator where, std::unique_ptr<CMserRegion> child)
{
	LOBJ_CHECK(child != nullptr && child->parent == nullptr);
	CMserRegion* added = child.get();
	added->position = children.insert(where, std::move(child));
	added->parent = this;
	return added;
}

CMserRegion* CMserRegion::AddFirstChild(std::unique_ptr<CMserRegion> child)
{
	return insert(children.begin(), std::move(child));
}

CMserRegion* CMserRegion::AddLastChild(std::unique_ptr<CMserRegion> child)
{
	return insert(children.end(), std::move(child));
}

std::unique_ptr<CMserRegion> CMserRegion::Detach()
{
	LOBJ_CHECK(parent != nullptr);
	std::unique_ptr<CMserRegion> self = std::move(*position);
	parent->children.erase(position);
	if (parent->MainChild == this) {
		parent->MainChild = nullptr;
	}
	parent = nullptr;
	return self;
}

std::unique_ptr<CMserRegion> CMserRegion::ReplaceChild(CMserRegion* child,
                                                       std::unique_ptr<CMserRegion> replacement)
{
	LOBJ_CHECK(child != nullptr && child->parent == this);
	const CChildren::iterator where = std::next(child->position);
	std::unique_ptr<CMserRegion> detached = child->Detach();
	insert(where, std::move(replacement));
	return detached;
}

// --- the builder ---

CMSERTreeBuilder::CMSERTreeBuilder(const CMSERBuilderParams& params)
    : delta(params.Delta), minRegionArea(params.MinRegionArea), thresholdStep(params.ThresholdStep),
      binsPerDelta(areParamsValid(params) ? params.Delta / params.ThresholdStep : 0),
      window(2 * binsPerDelta + 3)
{
	LOBJ_CHECK(areParamsValid(params));
}

CMSERTreeBuilder::~CMSERTreeBuilder() = default;

bool CMSERTreeBuilder::areParamsValid(const CMSERBuilderParams& params)
{
	return params.ThresholdStep > 0 && params.Delta >= params.ThresholdStep &&
	       params.Delta % params.ThresholdStep == 0;
}

std::unique_ptr<CMserRegion> CMSERTreeBuilder::Process(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info != nullptr);
	imageWidth = info->GetWidth();
	imageHeight = info->GetHeight();
	module = LObj::GetCurrentModuleHandle();
	preprocessImage(image);
	return buildConnectedAreasAndMsers();
}

// Each bin gets the maximal runs of its pixels, in raster order.
void CMSERTreeBuilder::preprocessImage(const IImage* image)
{
	uint8_t binOfLevel[256];
	for (int level = 0; level < 256; level++) {
		binOfLevel[level] = static_cast<uint8_t>(level / thresholdStep);
	}
	// The bin of every pixel and the number of runs of each bin, then the runs.
	std::vector<int> runCounts((thresholdStep + 255) / thresholdStep, 0);
	binOfPixel.resize(static_cast<size_t>(imageWidth) * imageHeight);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	for (int y = 0; y < imageHeight; y++) {
		const uint8_t* line = reader->GetLine(y);
		uint8_t* rowBins = binOfPixel.data() + static_cast<size_t>(y) * imageWidth;
		for (int x = 0; x < imageWidth; x++) {
			rowBins[x] = binOfLevel[line[x]];
		}
		reader->ReleaseLine(y);
		runCounts[rowBins[0]]++;
		for (int x = 1; x < imageWidth; x++) {
			runCounts[rowBins[x]] += rowBins[x] != rowBins[x - 1];
		}
	}
	bins.resize(runCounts.size());
	for (size_t b = 0; b < bins.size(); b++) {
		bins[b].clear();
		bins[b].reserve(runCounts[b]);
	}
	for (int y = 0; y < imageHeight; y++) {
		const int rowStart = y * imageWidth;
		const uint8_t* rowBins = binOfPixel.data() + rowStart;
		for (int x = 0; x < imageWidth;) {
			const uint8_t bin = rowBins[x];
			const int start = x;
			for (x++; x < imageWidth && rowBins[x] == bin; x++) {
			}
			bins[bin].push_back({rowStart + start, rowStart + x, y});
		}
	}
}

std::unique_ptr<CMserRegion> CMSERTreeBuilder::buildConnectedAreasAndMsers()
{
	const int n = imageWidth * imageHeight;
	parentOf.assign(n, notTaken);
	filled.assign(n, 0);
	components.clear();
	freeComponents.clear();
	histories.clear();
	areas.clear();
	freeHistories.clear();
	nextHistoryOrder = 0;

	const int binCount = static_cast<int>(bins.size());
	for (int b = 0; b < binCount; b++) {
		touched.clear();
		for (const CStroke& stroke : bins[b]) {
			addStroke(stroke, b);
		}
		updateRegionsAndFindMsers(b);
	}

	// The branches left record the bins up to the last one, in birth order.
	std::vector<int> remaining;
	for (int h = 0; h < static_cast<int>(histories.size()); h++) {
		if (histories[h].IsAlive) {
			remaining.push_back(h);
		}
	}
	std::sort(remaining.begin(), remaining.end(),
	          [&](int a, int b) { return histories[a].Order < histories[b].Order; });
	auto tree = std::make_unique<CMserRegion>();
	for (const int h : remaining) {
		catchUp(h, binCount - 1);
		if (histories[h].SubTree != nullptr) {
			compactAndAddSubTree(std::move(histories[h].SubTree), tree.get());
		}
	}
	histories.clear();
	return tree;
}

// The stroke joins its left and right neighbours and the runs of taken pixels above and below it.
// Two taken pixels side by side are in one set already, so each run of them needs one look-up.
void CMSERTreeBuilder::addStroke(const CStroke& stroke, int bin)
{
	const int length = stroke.End - stroke.Start;
	int* parents = parentOf.data();
	parents[stroke.Start] = unplacedRoot;
	for (int p = stroke.Start + 1; p < stroke.End; p++) {
		parents[p] = stroke.Start;
	}
	int root = stroke.Start;
	int component = -1;
	const auto mergeWith = [&](int neighbour) {
		const int a = find(neighbour);
		if (a != root) {
			join(a, length, bin, root, component);
		}
	};
	// Taken pixels are those of lower bins, and of this bin those before the stroke in raster order:
	// the row above, never the stroke's row or the one below.
	const uint8_t* levels = binOfPixel.data();
	const int y = stroke.Y;
	const int x = stroke.Start - y * imageWidth;
	if (x > 0 && levels[stroke.Start - 1] < bin) {
		mergeWith(stroke.Start - 1);
	}
	if (x + length < imageWidth && levels[stroke.End] < bin) {
		mergeWith(stroke.End);
	}
	const auto mergeWithRow = [&](int from, int to, int highestTaken) {
		bool previousTaken = false;
		for (int p = from; p < to; p++) {
			const bool taken = levels[p] <= highestTaken;
			if (taken && !previousTaken) {
				mergeWith(p);
			}
			previousTaken = taken;
		}
	};
	if (y > 0) {
		mergeWithRow(stroke.Start - imageWidth, stroke.End - imageWidth, bin);
	}
	if (y < imageHeight - 1) {
		mergeWithRow(stroke.Start + imageWidth, stroke.End + imageWidth, bin - 1);
	}
	if (component < 0) {
		component = newComponent(root, bin);
		CComponent& born = components[component];
		born.Seed = stroke.Start;
		born.Area = length;
		born.Rank = length > 1 ? 1 : 0;
		parents[root] = rootOf(component);
	}
}

// Sets are joined by rank, the first argument's root staying on equal ranks: the neighbour's set,
// then the stroke's.
void CMSERTreeBuilder::join(int a, int length, int bin, int& root, int& component)
{
	int* parents = parentOf.data();
	const int other = componentAt(a);
	CComponent& joined = components[other];
	if (component < 0) {
		// The stroke alone, of rank 1 when longer than a pixel.
		const int strokeRank = length > 1 ? 1 : 0;
		if (joined.Rank < strokeRank) {
			parents[a] = root;
			parents[root] = rootOf(other);
			joined.Root = root;
			joined.Rank = strokeRank;
		} else {
			parents[root] = a;
			joined.Rank += joined.Rank == strokeRank;
			root = a;
		}
		joined.Area += length;
		component = other;
		touch(other, bin);
		return;
	}
	CComponent& own = components[component];
	int winner = component;
	int loser = other;
	if (joined.Rank < own.Rank) {
		parents[a] = root;
	} else {
		parents[root] = a;
		joined.Rank += joined.Rank == own.Rank;
		root = a;
		std::swap(winner, loser);
	}
	mergeComponents(components[winner], components[loser]);
	touch(winner, bin);
	touch(loser, bin);
	component = winner;
}

int CMSERTreeBuilder::findAndCompress(int pixel)
{
	int* parents = parentOf.data();
	int root = parents[parents[pixel]];
	while (parents[root] >= 0) {
		root = parents[root];
	}
	for (int i = pixel; i != root;) {
		const int next = parents[i];
		parents[i] = root;
		i = next;
	}
	return root;
}

int CMSERTreeBuilder::newComponent(int root, int bin)
{
	int component = 0;
	if (freeComponents.empty()) {
		component = static_cast<int>(components.size());
		components.emplace_back();
	} else {
		component = freeComponents.back();
		freeComponents.pop_back();
		components[component] = CComponent();
	}
	components[component].Root = root;
	components[component].IsAlive = true;
	touch(component, bin);
	return component;
}

void CMSERTreeBuilder::touch(int component, int bin)
{
	if (components[component].TouchedBin != bin) {
		components[component].TouchedBin = bin;
		touched.push_back(component);
	}
}

void CMSERTreeBuilder::mergeComponents(CComponent& winner, CComponent& lost)
{
	winner.Area += lost.Area;
	if (lost.FirstHistory >= 0) {
		if (winner.LastHistory >= 0) {
			histories[winner.LastHistory].NextInGroup = lost.FirstHistory;
		} else {
			winner.FirstHistory = lost.FirstHistory;
		}
		winner.LastHistory = lost.LastHistory;
	}
	lost.IsAlive = false;
}

// Only the components that changed in the bin are visited: those that rest record it later.
void CMSERTreeBuilder::updateRegionsAndFindMsers(int bin)
{
	newborn.clear();
	// The records of later components are fetched ahead: they lie anywhere in memory.
	constexpr size_t ahead = 8;
	for (size_t i = 0; i < touched.size(); i++) {
		if (i + 2 * ahead < touched.size()) {
			__builtin_prefetch(&components[touched[i + 2 * ahead]]);
		}
		if (i + ahead < touched.size()) {
			const int h = components[touched[i + ahead]].FirstHistory;
			if (h >= 0) {
				__builtin_prefetch(&histories[h]);
				__builtin_prefetch(&areas[static_cast<size_t>(h) * window]);
				__builtin_prefetch(&areas[static_cast<size_t>(h) * window + window - 1]);
			}
		}
		const int component = touched[i];
		CComponent& changed = components[component];
		if (!changed.IsAlive) {
			freeComponents.push_back(component);
		} else if (changed.FirstHistory < 0) {
			newborn.push_back(component);
		} else {
			updateComponent(changed, bin);
		}
	}
	// New branches are born in the order of their roots.
	std::sort(newborn.begin(), newborn.end(),
	          [&](int a, int b) { return components[a].Root < components[b].Root; });
	for (const int component : newborn) {
		CComponent& born = components[component];
		const int h = newHistory(born.Seed, bin);
		born.FirstHistory = born.LastHistory = h;
		addRegionToHistory(h, born.Area, bin);
	}
}

void CMSERTreeBuilder::updateComponent(CComponent& component, int bin)
{
	group.clear();
	for (int h = component.FirstHistory; h >= 0; h = histories[h].NextInGroup) {
		group.push_back(h);
		catchUp(h, bin - 1);
	}
	if (group.size() == 1) {
		addRegionToHistory(group[0], component.Area, bin);
		return;
	}
	std::sort(group.begin(), group.end(),
	          [&](int a, int b) { return histories[a].Order < histories[b].Order; });
	// Components merged in this bin: the branch that had the largest area goes on.
	const auto newestArea = [&](int h) { return areas[h * window + histories[h].Newest]; };
	int winner = -1;
	for (const int h : group) {
		if (winner < 0 || newestArea(h) > newestArea(winner)) {
			winner = h;
		}
	}
	LOBJ_CHECK(winner >= 0);
	for (const int h : group) {
		addRegionToHistory(h, component.Area, bin);
	}
	auto joint = std::make_unique<CMserRegion>();
	joint->Threshold = bin * thresholdStep;
	for (const int h : group) {
		CHistory& history = histories[h];
		if (h == winner) {
			if (history.SubTree == nullptr) {
				history.SubTree = std::make_unique<CMserRegion>();
				history.SubTree->Threshold = history.BirthThreshold;
			}
			joint->MainChild = joint->AddFirstChild(std::move(history.SubTree));
		} else {
			if (history.SubTree != nullptr) {
				compactAndAddSubTree(std::move(history.SubTree), joint.get());
			}
			history.IsAlive = false;
			freeHistories.push_back(h);
		}
	}
	histories[winner].SubTree = std::move(joint);
	histories[winner].NextInGroup = -1;
	component.FirstHistory = component.LastHistory = winner;
}

int CMSERTreeBuilder::newHistory(int seed, int bin)
{
	int h = 0;
	if (freeHistories.empty()) {
		h = static_cast<int>(histories.size());
		histories.emplace_back();
		areas.resize(areas.size() + window);
	} else {
		h = freeHistories.back();
		freeHistories.pop_back();
	}
	CHistory& history = histories[h];
	history.Order = nextHistoryOrder++;
	history.LastBin = bin - 1;
	history.Count = 0;
	history.Newest = window - 1;
	history.NextInGroup = -1;
	history.IsAlive = true;
	history.BirthThreshold = bin * thresholdStep;
	history.Seed = seed;
	history.SubTree = nullptr;
	return h;
}

void CMSERTreeBuilder::catchUp(int h, int bin)
{
	const int resting = bin - histories[h].LastBin;
	if (resting <= 0) {
		return;
	}
	CHistory& history = histories[h];
	int* ring = &areas[h * window];
	const int last = ring[history.Newest];
	// Once the window holds nothing but the resting state, further repeats change nothing; repeats
	// that leave the window short of full are only stored.
	int recorded = std::min(resting, window);
	for (; recorded > 0 && history.Count + 1 < window; recorded--) {
		history.Newest = history.Newest + 1 == window ? 0 : history.Newest + 1;
		ring[history.Newest] = last;
		history.Count++;
		history.LastBin++;
	}
	for (; recorded > 0; recorded--) {
		addRegionToHistory(h, last, history.LastBin + 1);
	}
	history.LastBin = bin;
}

void CMSERTreeBuilder::addRegionToHistory(int h, int newArea, int bin)
{
	const int k = binsPerDelta;
	CHistory& history = histories[h];
	LOBJ_CHECK(history.LastBin == bin - 1);
	const bool wasFull = history.Count >= window;
	int* ring = &areas[h * window];
	history.Newest = history.Newest + 1 == window ? 0 : history.Newest + 1;
	ring[history.Newest] = newArea;
	history.LastBin = bin;
	history.Count = std::min(history.Count + 1, window);
	if (history.Count != window) {
		return;
	}
	// States back to back from the newest one: the one of bin - j.
	const auto area = [&](int j) {
		const int slot = history.Newest - j;
		return ring[slot < 0 ? slot + window : slot];
	};
	const auto variation = [&](int j) {
		const double value = static_cast<double>(area(j - k) - area(j + k)) / (2.0 * delta * area(j));
		LOBJ_CHECK(value >= 0 && !std::isnan(value));
		return value;
	};
	const double newer = variation(k);
	const double middle = variation(k + 1);
	const double older = variation(k + 2);
	int candidate = -1;
	double candidateVariation = 0;
	if (!wasFull && middle > older) {
		candidate = k + 2;
		candidateVariation = older;
	} else if (middle <= older && middle < newer) {
		candidate = k + 1;
		candidateVariation = middle;
	} else {
		return;
	}
	const int chosenSlot =
	    history.Newest - candidate < 0 ? history.Newest - candidate + window : history.Newest - candidate;
	const int chosenArea = ring[chosenSlot];
	const int chosenThreshold = (bin - candidate) * thresholdStep;
	if (chosenArea < minRegionArea) {
		return;
	}
	auto mser = std::make_unique<CMserRegion>();
	mser->Region = regionOf(history.Seed, chosenArea, bin - candidate).Ptr();
	mser->Threshold = chosenThreshold;
	mser->Variation = candidateVariation;

	CMserRegion* top = history.SubTree.get();
	if (top == nullptr) {
		// The states go no further back than the branch's birth.
		LOBJ_CHECK(history.BirthThreshold <= chosenThreshold);
		history.SubTree = std::move(mser);
	} else if (!top->IsPlaceholder()) {
		mser->MainChild = mser->AddFirstChild(std::move(history.SubTree));
		history.SubTree = std::move(mser);
	} else if (top->Threshold <= chosenThreshold) {
		std::unique_ptr<CMserRegion> placeholder = std::move(history.SubTree);
		CMserRegion* target = mser.get();
		history.SubTree = std::move(mser);
		compactAndAddSubTree(std::move(placeholder), target);
	} else {
		// Down the main chain to the first node that is no placeholder above the candidate's level.
		CMserRegion* parent = top;
		CMserRegion* node = top->MainChild;
		while (true) {
			LOBJ_CHECK(node != nullptr);
			if (!node->IsPlaceholder() || node->Threshold <= chosenThreshold) {
				break;
			}
			parent = node;
			node = node->MainChild;
		}
		LOBJ_CHECK(node->GetParent() == parent);
		CMserRegion* target = mser.get();
		std::unique_ptr<CMserRegion> replaced = parent->ReplaceChild(node, std::move(mser));
		parent->MainChild = target;
		compactAndAddSubTree(std::move(replaced), target);
	}
}

// The region of a state: a scan-line fill from its seed over the pixels of its bin or below, its
// runs then sorted by row and column.
LObj::CPtr<IRegion> CMSERTreeBuilder::regionOf(int seed, int area, int bin)
{
	LObj::CPtr<IRegion> region = LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region", module));
	LOBJ_CHECK(region != nullptr && seed >= 0);
	const uint8_t* levels = binOfPixel.data();
	uint8_t* taken = filled.data();
	const int width = imageWidth;
	const auto limit = static_cast<uint8_t>(bin);
	// The widest run of free pixels through (x, y), taken; found from the run `from` of a next row.
	const auto takeRun = [levels, taken, width, limit, this](int y, int x, const CRowRun* from) {
		const uint8_t* levelRow = levels + y * width;
		uint8_t* takenRow = taken + y * width;
		int x0 = x;
		while (x0 > 0 && levelRow[x0 - 1] <= limit && takenRow[x0 - 1] == 0) {
			x0--;
		}
		const int x1 = findFree(levelRow, takenRow, x + 1, width, limit, false);
		std::memset(takenRow + x0, 1, x1 - x0);
		regionRuns.push_back({y, x0, x1, from != nullptr ? from->Y : -1, from != nullptr ? from->X0 : 0,
		                      from != nullptr ? from->X1 : 0});
		return x1;
	};
	// The free pixels of row y from x0 to x1 - 1 start runs found from `from`.
	const auto scan = [&](int y, int x0, int x1, const CRowRun& from) {
		const uint8_t* levelRow = levels + y * width;
		const uint8_t* takenRow = taken + y * width;
		for (int x = findFree(levelRow, takenRow, x0, x1, limit, true); x < x1;
		     x = findFree(levelRow, takenRow, x, x1, limit, true)) {
			x = takeRun(y, x, &from);
		}
	};
	regionRuns.clear();
	takeRun(seed / width, seed % width, nullptr);
	int lowest = regionRuns[0].Y;
	int highest = lowest;
	for (size_t i = 0; i < regionRuns.size(); i++) {
		const CRowRun run = regionRuns[i];
		lowest = std::min(lowest, run.Y);
		highest = std::max(highest, run.Y);
		for (const int y : {run.Y - 1, run.Y + 1}) {
			if (y < 0 || y >= imageHeight) {
				continue;
			}
			if (y != run.FromY) {
				scan(y, run.X0, run.X1, run);
				continue;
			}
			// The run it was found from covers its own columns of that row.
			scan(y, run.X0, std::min(run.X1, run.FromX0), run);
			scan(y, std::max(run.X0, run.FromX1), run.X1, run);
		}
	}
	int filledArea = 0;
	for (const CRowRun& run : regionRuns) {
		std::memset(taken + run.Y * width + run.X0, 0, run.X1 - run.X0);
		filledArea += run.X1 - run.X0;
	}
	LOBJ_CHECK(filledArea == area);
	// Counting sort by row, then each row by column.
	const int rowCount = highest - lowest + 1;
	rowStarts.assign(rowCount + 1, 0);
	for (const CRowRun& run : regionRuns) {
		rowStarts[run.Y - lowest + 1]++;
	}
	for (int y = 0; y < rowCount; y++) {
		rowStarts[y + 1] += rowStarts[y];
	}
	sortedRuns.resize(regionRuns.size());
	for (const CRowRun& run : regionRuns) {
		sortedRuns[rowStarts[run.Y - lowest]++] = run;
	}
	regionRows.clear();
	for (int y = 0, begin = 0; y < rowCount; y++) {
		const int end = rowStarts[y];
		std::sort(sortedRuns.begin() + begin, sortedRuns.begin() + end,
		          [](const CRowRun& a, const CRowRun& b) { return a.X0 < b.X0; });
		for (int i = begin; i < end; i++) {
			regionRows.push_back(
			    {static_cast<int16_t>(sortedRuns[i].X0), static_cast<int16_t>(sortedRuns[i].X1)});
		}
		regionRows.push_back(CRleStroke::Sentinel);
		begin = end;
	}
	region->FromRLELines(regionRows.data(), rowCount, {0, lowest});
	return region;
}

void CMSERTreeBuilder::compactAndAddSubTree(std::unique_ptr<CMserRegion> node, CMserRegion* target)
{
	if (!node->IsPlaceholder()) {
		target->AddFirstChild(std::move(node));
		return;
	}
	// Depth first, children in order, with an explicit stack: trees can be deep.
	LOBJ_CHECK(pendingNodes.empty());
	pendingNodes.push_back(std::move(node));
	while (!pendingNodes.empty()) {
		std::unique_ptr<CMserRegion> current = std::move(pendingNodes.back());
		pendingNodes.pop_back();
		if (!current->IsPlaceholder()) {
			target->AddFirstChild(std::move(current));
			continue;
		}
		// The last child first, so that the first one comes off the stack first.
		while (current->ChildCount() > 0) {
			CMserRegion* child = current->Children().back().get();
			LOBJ_CHECK(!(child->IsPlaceholder() && child->ChildCount() > 0 && child != current->MainChild));
			pendingNodes.push_back(child->Detach());
		}
	}
}

} // namespace Image
