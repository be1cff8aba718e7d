#include <MSERTreeBuilder.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace Image {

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

// --- pixels of one bin, as runs ---

void CMSERTreeBuilder::CStrokesOnImage::Initialize(int imageWidth, int imageHeight)
{
	width = imageWidth;
	height = imageHeight;
	strokes.clear();
	isFinalized = false;
	lastPixel = -1;
	rowEnd = -1;
}

void CMSERTreeBuilder::CStrokesOnImage::AddPixel(int index)
{
	if (index < rowEnd) {
		if (index == lastPixel + 1) {
			currentStroke.End++;
		} else {
			strokes.push_back(currentStroke);
			currentStroke = {index, index + 1};
		}
	} else {
		if (rowEnd != -1) {
			strokes.push_back(currentStroke);
		}
		currentStroke = {index, index + 1};
		rowEnd = (index / width + 1) * width;
	}
	lastPixel = index;
}

void CMSERTreeBuilder::CStrokesOnImage::Finalize()
{
	if (lastPixel != -1) {
		strokes.push_back(currentStroke);
	}
	isFinalized = true;
}

const std::vector<CMSERTreeBuilder::CStrokeOnImage>& CMSERTreeBuilder::CStrokesOnImage::GetStrokes() const
{
	LOBJ_CHECK(isFinalized);
	return strokes;
}

// --- pixel sets ---

LObj::CPtr<IRegion> CMSERTreeBuilder::CRegionAsPixelsSet::GetRegion() const
{
	LObj::CPtr<IRegion> region =
	    LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(region != nullptr);
	if (SinglePixels.empty() && Strokes.empty()) {
		return region;
	}
	int lowest = INT_MAX;
	int highest = INT_MIN;
	for (const int pixel : SinglePixels) {
		lowest = std::min(lowest, pixel / Width);
		highest = std::max(highest, pixel / Width);
	}
	for (const CStrokeOnImage& stroke : Strokes) {
		lowest = std::min(lowest, stroke.Start / Width);
		highest = std::max(highest, stroke.Start / Width);
	}
	LObj::CArray<LObj::CDynamicBitSet<>> rows;
	rows.SetSize(highest - lowest + 1);
	for (const int pixel : SinglePixels) {
		rows[pixel / Width - lowest].Set(pixel % Width);
	}
	for (const CStrokeOnImage& stroke : Strokes) {
		const int x = stroke.Start % Width;
		const int length = stroke.End - stroke.Start;
		LOBJ_CHECK(x + length <= Width);
		LObj::CDynamicBitSet<>& row = rows[stroke.Start / Width - lowest];
		for (int i = 0; i < length; i++) {
			row.Set(x + i);
		}
	}
	region->FromBitRows(rows, {0, lowest});
	return region;
}

// --- the builder ---

CMSERTreeBuilder::CMSERTreeBuilder(const CMSERBuilderParams& params)
    : delta(params.Delta), minRegionArea(params.MinRegionArea), thresholdStep(params.ThresholdStep)
{
	LOBJ_CHECK(areParamsValid(params));
}

CMSERTreeBuilder::~CMSERTreeBuilder() = default;

bool CMSERTreeBuilder::areParamsValid(const CMSERBuilderParams& params)
{
	return params.ThresholdStep > 0 && params.Delta >= params.ThresholdStep &&
	       params.Delta % params.ThresholdStep == 0;
}

LObj::CPoint CMSERTreeBuilder::getPixelCoordinates(int index) const
{
	return {index % imageWidth, index / imageWidth};
}

std::unique_ptr<CMserRegion> CMSERTreeBuilder::Process(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info != nullptr);
	imageWidth = info->GetWidth();
	imageHeight = info->GetHeight();
	preprocessImage(image);
	return buildConnectedAreasAndMsers();
}

void CMSERTreeBuilder::preprocessImage(const IImage* image)
{
	bins.resize((thresholdStep + 255) / thresholdStep);
	for (CStrokesOnImage& bin : bins) {
		bin.Initialize(imageWidth, imageHeight);
	}
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	for (int y = 0; y < imageHeight; y++) {
		const uint8_t* line = reader->GetLine(y);
		const int rowStart = y * imageWidth;
		for (int x = 0; x < imageWidth; x++) {
			bins[line[x] / thresholdStep].AddPixel(rowStart + x);
		}
		reader->ReleaseLine(y);
	}
	for (CStrokesOnImage& bin : bins) {
		bin.Finalize();
	}
}

std::unique_ptr<CMserRegion> CMSERTreeBuilder::buildConnectedAreasAndMsers()
{
	const int n = imageWidth * imageHeight;
	components.Initialize(n);
	regionStates.clear();
	regionStates.resize(n);
	activeRoots.DeleteAll();
	activeRegionsCount = 0;
	histories.clear();

	for (int b = 0; b < static_cast<int>(bins.size()); b++) {
		const int threshold = b * thresholdStep;
		for (const CStrokeOnImage& stroke : bins[b].GetStrokes()) {
			const int length = stroke.End - stroke.Start;
			int root = components.MakeSet(stroke.Start, length);
			bool merged = false;
			const int y = stroke.Start / imageWidth;
			const int x = stroke.Start % imageWidth;
			const auto mergeWith = [&](int neighbour) {
				if (merged) {
					mergeExistingRegion(root, neighbour);
				} else {
					merged = mergeNewStroke(root, stroke, neighbour);
				}
			};
			if (x > 0) {
				merged = mergeNewStroke(root, stroke, stroke.Start - 1);
			}
			if (x + length < imageWidth) {
				mergeWith(stroke.End);
			}
			if (y > 0) {
				for (int p = stroke.Start - imageWidth; p < stroke.End - imageWidth; p++) {
					mergeWith(p);
				}
			}
			if (y < imageHeight - 1) {
				for (int p = stroke.Start + imageWidth; p < stroke.End + imageWidth; p++) {
					mergeWith(p);
				}
			}
			if (!merged) {
				activeRoots.Set(root);
				activeRegionsCount++;
				auto state = std::make_unique<CRegionState>();
				state->Threshold = threshold;
				state->Area = length;
				state->RootPixel = root;
				state->Pixels = new CRegionAsPixelsSet(imageWidth, imageHeight);
				state->Pixels->Strokes.push_back(stroke);
				regionStates[root] = std::move(state);
			}
		}
		updateRegionsAndFindMsers(threshold);
	}

	auto tree = std::make_unique<CMserRegion>();
	for (const std::unique_ptr<CRegionHistory>& history : histories) {
		LOBJ_CHECK(history->SubTree != nullptr);
		compactAndAddSubTree(std::move(history->SubTree), tree.get());
	}
	regionStates.clear();
	return tree;
}

bool CMSERTreeBuilder::mergeNewStroke(int& root, const CStrokeOnImage& stroke, int neighbourPixel)
{
	const int a = components.Find(neighbourPixel);
	if (a == -2 || a == root) {
		return false;
	}
	const int r = components.Union(a, root);
	const int length = stroke.End - stroke.Start;
	if (length == 1) {
		CRegionState& state = *regionStates[r];
		state.Pixels->SinglePixels.push_back(stroke.Start);
		state.Area++;
	} else {
		if (r == root) {
			regionStates[r] = std::move(regionStates[a]);
			activeRoots.Reset(a);
			activeRoots.Set(r);
		}
		CRegionState& state = *regionStates[r];
		state.Pixels->Strokes.push_back(stroke);
		state.Area += length;
	}
	root = r;
	return true;
}

bool CMSERTreeBuilder::mergeExistingRegion(int& root, int neighbourPixel)
{
	const int a = components.Find(neighbourPixel);
	if (a == -2 || a == root) {
		return false;
	}
	const int r = components.Union(a, root);
	const int loser = r == root ? a : root;
	activeRoots.Reset(loser);
	activeRegionsCount--;
	CRegionState& winner = *regionStates[r];
	const CRegionState& lost = *regionStates[loser];
	winner.Pixels->SinglePixels.insert(winner.Pixels->SinglePixels.end(), lost.Pixels->SinglePixels.begin(),
	                                   lost.Pixels->SinglePixels.end());
	winner.Pixels->Strokes.insert(winner.Pixels->Strokes.end(), lost.Pixels->Strokes.begin(),
	                              lost.Pixels->Strokes.end());
	winner.Area += lost.Area;
	regionStates[loser].reset();
	root = r;
	return true;
}

void CMSERTreeBuilder::updateRegionsAndFindMsers(int threshold)
{
	// Which histories each current component holds now.
	std::map<int, std::vector<int>> historiesOfRoot;
	for (int i = 0; i < static_cast<int>(histories.size()); i++) {
		const int owner = components.Find(histories[i]->States.front().RootPixel);
		LOBJ_CHECK(owner != -2);
		historiesOfRoot[owner].push_back(i);
	}
	std::vector<bool> deleted(histories.size(), false);
	const size_t historiesBefore = histories.size();
	int visited = 0;
	for (int d = activeRoots.FindNext(0); d != LObj::NotFound; d = activeRoots.FindNext(d + 1)) {
		visited++;
		LOBJ_CHECK(regionStates[d] != nullptr);
		CRegionState& state = *regionStates[d];
		state.Threshold = threshold;
		state.RootPixel = d;
		const auto found = historiesOfRoot.find(d);
		if (found == historiesOfRoot.end()) {
			auto history = std::make_unique<CRegionHistory>();
			history->SubTree = std::make_unique<CMserRegion>();
			history->SubTree->Threshold = threshold;
			addRegionToHistory(*history, state, true);
			histories.push_back(std::move(history));
			continue;
		}
		const std::vector<int>& list = found->second;
		if (list.size() == 1) {
			addRegionToHistory(*histories[list[0]], state, true);
			continue;
		}
		// Components merged in this bin: the branch that had the largest area goes on.
		int winner = -1;
		for (const int h : list) {
			if (winner < 0 || histories[h]->States.front().Area > histories[winner]->States.front().Area) {
				winner = h;
			}
		}
		LOBJ_CHECK(winner >= 0);
		for (const int h : list) {
			addRegionToHistory(*histories[h], state, h == winner);
		}
		auto joint = std::make_unique<CMserRegion>();
		joint->Threshold = threshold;
		for (const int h : list) {
			LOBJ_CHECK(histories[h]->SubTree != nullptr);
			if (h == winner) {
				joint->MainChild = joint->AddFirstChild(std::move(histories[h]->SubTree));
			} else {
				compactAndAddSubTree(std::move(histories[h]->SubTree), joint.get());
				deleted[h] = true;
			}
		}
		histories[winner]->SubTree = std::move(joint);
	}
	LOBJ_CHECK(visited == activeRegionsCount);
	size_t kept = 0;
	for (size_t i = 0; i < histories.size(); i++) {
		if (i >= historiesBefore || !deleted[i]) {
			histories[kept++] = std::move(histories[i]);
		}
	}
	histories.resize(kept);
	LOBJ_CHECK(static_cast<int>(histories.size()) == activeRegionsCount);
}

void CMSERTreeBuilder::addRegionToHistory(CRegionHistory& history, const CRegionState& state,
                                          bool copyPixels) const
{
	const int k = delta / thresholdStep;
	LOBJ_CHECK(k >= 1);
	const size_t window = 2 * k + 3;
	const bool wasFull = history.States.size() >= window;
	if (wasFull) {
		history.States.resize(window - 1);
	}
	CRegionState copy;
	copy.Threshold = state.Threshold;
	copy.Area = state.Area;
	copy.RootPixel = state.RootPixel;
	if (copyPixels) {
		LOBJ_CHECK(state.Pixels != nullptr);
		copy.Pixels = new CRegionAsPixelsSet(*state.Pixels);
	}
	history.States.insert(history.States.begin(), std::move(copy));
	if (history.States.size() != window) {
		return;
	}
	const std::vector<CRegionState>& states = history.States;
	const auto variation = [&](int j) {
		const double value =
		    static_cast<double>(states[j - k].Area - states[j + k].Area) / (2.0 * delta * states[j].Area);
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
	const CRegionState& chosen = states[candidate];
	LOBJ_CHECK(chosen.Pixels != nullptr);
	auto mser = std::make_unique<CMserRegion>();
	LObj::CPtr<IRegion> region = chosen.Pixels->GetRegion();
	if (region->GetArea() < minRegionArea) {
		return;
	}
	mser->Region = region.Ptr();
	mser->Threshold = chosen.Threshold;
	mser->Variation = candidateVariation;

	CMserRegion* top = history.SubTree.get();
	LOBJ_CHECK(top != nullptr);
	if (!top->IsPlaceholder()) {
		mser->MainChild = mser->AddFirstChild(std::move(history.SubTree));
		history.SubTree = std::move(mser);
	} else if (top->Threshold <= chosen.Threshold) {
		std::unique_ptr<CMserRegion> placeholder = std::move(history.SubTree);
		CMserRegion* target = mser.get();
		history.SubTree = std::move(mser);
		compactAndAddSubTree(std::move(placeholder), target);
	} else {
		// Down the main chain to the first node that is no placeholder above the candidate's level.
		CMserRegion* parent = top;
		CMserRegion* node = top->MainChild;
		std::vector<const CMserRegion*> passed{top};
		while (true) {
			LOBJ_CHECK(node != nullptr);
			LOBJ_CHECK(std::find(passed.begin(), passed.end(), node) == passed.end());
			if (!node->IsPlaceholder() || node->Threshold <= chosen.Threshold) {
				break;
			}
			passed.push_back(node);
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

void CMSERTreeBuilder::compactAndAddSubTree(std::unique_ptr<CMserRegion> node, CMserRegion* target)
{
	// Depth first, children in order, with an explicit stack: trees can be deep.
	std::vector<std::unique_ptr<CMserRegion>> pending;
	pending.push_back(std::move(node));
	while (!pending.empty()) {
		std::unique_ptr<CMserRegion> current = std::move(pending.back());
		pending.pop_back();
		if (!current->IsPlaceholder()) {
			target->AddFirstChild(std::move(current));
			continue;
		}
		std::vector<std::unique_ptr<CMserRegion>> children;
		while (current->ChildCount() > 0) {
			CMserRegion* child = current->Children().front().get();
			LOBJ_CHECK(!(child->IsPlaceholder() && child->ChildCount() > 0 && child != current->MainChild));
			children.push_back(child->Detach());
		}
		for (auto child = children.rbegin(); child != children.rend(); ++child) {
			pending.push_back(std::move(*child));
		}
	}
}

} // namespace Image
