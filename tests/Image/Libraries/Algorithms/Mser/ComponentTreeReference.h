#pragma once
// The MSER tree of a small gray image computed the slow way, as a reference for the builder: at every
// threshold the connected components (4-connected, by flood fill) of the pixels at or below it, each
// component's branch history of areas, and a state chosen where its relative area growth is a local
// minimum over the history window. The nesting of the regions follows from the pixel sets alone.

#include <MSERTreeBuilder.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace MserTesting {

using TPixels = std::vector<std::pair<int, int>>; // (x, y), sorted

struct CMser
{
	TPixels Pixels;
	int Threshold = 0;
	double Variation = 0;
	int Parent = -1; // index of the smallest region that holds this one, -1 for a top-level region
};

class CComponentTreeReference
{
public:
	CComponentTreeReference(const std::vector<uint8_t>& gray, int width, int height,
	                        const Image::CMSERBuilderParams& params);

	const std::vector<CMser>& Msers() const { return msers; }
	// Two merging branches of equal area were born in the same bin: which comes first in the
	// builder's order depends on union-find roots, so the reference cannot tell the winner.
	bool IsAmbiguous() const { return isAmbiguous; }

private:
	struct CState
	{
		int Bin = 0;
		int Area = 0;
		int Label = -1; // the component's label at that bin; -1 for a state without pixels
	};
	struct CHistory
	{
		int BirthBin = 0;
		std::vector<CState> States; // newest first
	};

	const int width;
	const int height;
	const Image::CMSERBuilderParams params;
	// labels[b][pixel]: the component of the pixel among those of bins 0..b, -1 when above b.
	std::vector<std::vector<int>> labels;
	std::vector<CMser> msers;
	bool isAmbiguous = false;

	int label(const std::vector<uint8_t>& gray, int bin, std::vector<int>& areas);
	void addState(CHistory& history, const CState& state);
	void linkParents();
};

} // namespace MserTesting
