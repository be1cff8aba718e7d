/*
 * Finds maximally stable extremal regions the slow, direct way, as a reference for a builder. For
 * each threshold bin it labels the connected dark pixels afresh, follows the components through
 * the bins as histories of areas, and records a region where the relative growth has a local
 * minimum. When components merge, one history goes on and the others end. After the last bin,
 * regions are linked to the smallest one that contains them.
 */
#include "ComponentTreeReference.h"

#include <algorithm>
#include <map>

namespace MserTesting {

CComponentTreeReference::CComponentTreeReference(const std::vector<uint8_t>& gray, int width, int height,
                                                 const Image::CMSERBuilderParams& params)
    : width(width), height(height), params(params)
{
	// Rounds up so that gray 255 has a bin: a step of 5 gives 52 bins, and 255 / 5 = 51 is the
	// last.
	const int binCount = (params.ThresholdStep + 255) / params.ThresholdStep;
	std::vector<CHistory> histories;    // in the builder's order: by birth
	std::vector<int> historyOfLabel;    // previous bin's component label -> history index
	std::vector<int> firstPixelOfLabel; // previous bin's component label -> one of its pixels
	for (int bin = 0; bin < binCount; bin++) {
		std::vector<int> areas;
		const int count = label(gray, bin, areas);
		const std::vector<int>& current = labels[bin];
		// The branches that each component holds, in history order.
		std::vector<std::vector<int>> held(count);
		std::vector<std::pair<int, int>> ownership; // (history, component)
		for (size_t previous = 0; previous < historyOfLabel.size(); previous++) {
			// Components only grow from bin to bin, so one pixel of the old component is enough to
			// find the new one that holds it.
			ownership.push_back({historyOfLabel[previous], current[firstPixelOfLabel[previous]]});
		}
		std::sort(ownership.begin(), ownership.end());
		for (const auto& [history, component] : ownership) {
			held[component].push_back(history);
		}
		std::vector<bool> removed(histories.size(), false);
		std::vector<int> owner(count, -1);
		for (int component = 0; component < count; component++) {
			const CState state{bin, areas[component], component};
			const std::vector<int>& branches = held[component];
			if (branches.empty()) {
				histories.push_back({bin, {}});
				removed.push_back(false);
				addState(histories.back(), state);
				owner[component] = static_cast<int>(histories.size()) - 1;
				continue;
			}
			// The largest branch wins; the first in history order on a tie.
			int winner = branches.front();
			for (const int h : branches) {
				// The front state is still that of the previous bin, since addState runs later;
				// the areas compared are those before the merge.
				if (histories[h].States.front().Area > histories[winner].States.front().Area) {
					winner = h;
				}
			}
			for (const int h : branches) {
				if (h != winner &&
				    histories[h].States.front().Area == histories[winner].States.front().Area &&
				    histories[h].BirthBin == histories[winner].BirthBin) {
					// Area and birth bin are equal, so just the scan order within a bin has
					// decided the winner.
					isAmbiguous = true;
				}
			}
			for (const int h : branches) {
				// A losing branch also gets the merged area, which can complete a minimum at an
				// earlier bin, before it is dropped. Its label can be -1 because addState picks
				// index k + 1 or k + 2, not the front.
				addState(histories[h], h == winner ? state : CState{bin, state.Area, -1});
				removed[h] = h != winner;
			}
			owner[component] = winner;
		}
		// Drop the merged branches, keeping the order of the others.
		std::vector<int> newIndex(histories.size(), -1);
		std::vector<CHistory> kept;
		for (size_t h = 0; h < histories.size(); h++) {
			if (!removed[h]) {
				newIndex[h] = static_cast<int>(kept.size());
				kept.push_back(std::move(histories[h]));
			}
		}
		histories = std::move(kept);
		historyOfLabel.assign(count, -1);
		firstPixelOfLabel.assign(count, -1);
		for (int p = static_cast<int>(current.size()) - 1; p >= 0; p--) {
			if (current[p] >= 0) {
				firstPixelOfLabel[current[p]] = p;
			}
		}
		for (int component = 0; component < count; component++) {
			historyOfLabel[component] = newIndex[owner[component]];
		}
	}
	linkParents();
}

int CComponentTreeReference::label(const std::vector<uint8_t>& gray, int bin, std::vector<int>& areas)
{
	std::vector<int> result(gray.size(), -1);
	int count = 0;
	std::vector<int> stack;
	for (int start = 0; start < static_cast<int>(gray.size()); start++) {
		if (gray[start] / params.ThresholdStep > bin || result[start] >= 0) {
			continue;
		}
		// Marked when pushed, so that no pixel is stacked or counted twice.
		result[start] = count;
		areas.push_back(0);
		stack.push_back(start);
		while (!stack.empty()) {
			const int p = stack.back();
			stack.pop_back();
			areas[count]++;
			const int x = p % width;
			const int y = p / width;
			const std::pair<int, int> neighbours[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
			for (const auto& [nx, ny] : neighbours) {
				const int q = ny * width + nx;
				if (nx >= 0 && nx < width && ny >= 0 && ny < height && result[q] < 0 &&
				    gray[q] / params.ThresholdStep <= bin) {
					result[q] = count;
					stack.push_back(q);
				}
			}
		}
		count++;
	}
	labels.push_back(std::move(result));
	return count;
}

void CComponentTreeReference::addState(CHistory& history, const CState& state)
{
	const int k = params.Delta / params.ThresholdStep;
	// Three neighbouring variations, each reaching k states to both sides, need 2k + 3 states.
	// With Delta 10 and step 5, k is 2 and the window 7; newest first, the variations sit at 2, 3
	// and 4.
	const size_t window = 2 * k + 3;
	const bool wasFull = history.States.size() >= window;
	if (wasFull) {
		history.States.pop_back();
	}
	history.States.insert(history.States.begin(), state);
	if (history.States.size() != window) {
		return;
	}
	const auto variation = [&](int j) {
		const std::vector<CState>& s = history.States;
		return static_cast<double>(s[j - k].Area - s[j + k].Area) / (2.0 * params.Delta * s[j].Area);
	};
	const double newer = variation(k);
	const double middle = variation(k + 1);
	const double older = variation(k + 2);
	int chosen = -1;
	double chosenVariation = 0;
	// The oldest variation can win just when the window first fills, as it has no older neighbour
	// to beat. Otherwise the middle one must be below the newer and not above the older, so a run
	// of equal values yields its newest state.
	if (!wasFull && middle > older) {
		chosen = k + 2;
		chosenVariation = older;
	} else if (middle <= older && middle < newer) {
		chosen = k + 1;
		chosenVariation = middle;
	} else {
		return;
	}
	const CState& candidate = history.States[chosen];
	if (candidate.Area < params.MinRegionArea) {
		return;
	}
	CMser mser;
	mser.Threshold = candidate.Bin * params.ThresholdStep;
	mser.Variation = chosenVariation;
	const std::vector<int>& binLabels = labels[candidate.Bin];
	for (int p = 0; p < static_cast<int>(binLabels.size()); p++) {
		if (binLabels[p] == candidate.Label) {
			mser.Pixels.push_back({p % width, p / width});
		}
	}
	// The std::includes call in linkParents needs sorted pixels.
	std::sort(mser.Pixels.begin(), mser.Pixels.end());
	msers.push_back(std::move(mser));
}

void CComponentTreeReference::linkParents()
{
	// Regions are nested or apart. The parent is the smallest region holding this one; of equal pixel
	// sets the one taken at the higher threshold holds the other.
	std::vector<int> order(msers.size());
	for (size_t i = 0; i < order.size(); i++) {
		order[i] = static_cast<int>(i);
	}
	std::sort(order.begin(), order.end(), [&](int a, int b) {
		return std::pair(msers[a].Pixels.size(), msers[a].Threshold) <
		       std::pair(msers[b].Pixels.size(), msers[b].Threshold);
	});
	for (size_t i = 0; i < order.size(); i++) {
		const CMser& inner = msers[order[i]];
		// In order of size, the first region that contains this one is the smallest; starting
		// after i keeps a region from becoming its own parent.
		for (size_t j = i + 1; j < order.size(); j++) {
			const CMser& outer = msers[order[j]];
			if (std::includes(outer.Pixels.begin(), outer.Pixels.end(), inner.Pixels.begin(),
			                  inner.Pixels.end())) {
				msers[order[i]].Parent = order[j];
				break;
			}
		}
	}
}

} // namespace MserTesting
