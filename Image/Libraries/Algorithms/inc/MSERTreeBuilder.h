#pragma once
// The tree of maximally stable extremal regions of a gray image. Pixels are taken in rising gray
// order in bins of ThresholdStep levels; 4-connected components grow in a union-find; a component
// state whose relative area growth over ±Delta levels is a local minimum becomes an MSER. The MSERs
// are dark regions (pixels at or below a level, surrounded by brighter ones) linked by containment;
// placeholder nodes keep branches together while the tree grows and are gone from the result.

#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Object.h>
#include <LObj/Registry.h>
#include <LObj/Values.h>

#include <climits>
#include <list>
#include <memory>
#include <vector>

namespace Image {

struct CMSERBuilderParams
{
	int Delta = 12;
	int MinRegionArea = 10;
	int ThresholdStep = 6;
};

// A node of the MSER tree: a region (null for a placeholder) with the gray level it was taken at and
// its stability. Each node owns its ordered children.
class CMserRegion
{
public:
	CMserRegion() = default;
	CMserRegion(const CMserRegion&) = delete;
	CMserRegion& operator=(const CMserRegion&) = delete;
	virtual ~CMserRegion() = default;

	LObj::CPtr<const IRegion> Region;
	int Threshold = 0;
	double Variation = 0;
	// The child that continues the same branch (not owning).
	CMserRegion* MainChild = nullptr;

	bool IsPlaceholder() const { return Region == nullptr; }
	CMserRegion* GetParent() const { return parent; }
	int ChildCount() const { return static_cast<int>(children.size()); }
	const std::list<std::unique_ptr<CMserRegion>>& Children() const { return children; }

	CMserRegion* AddFirstChild(std::unique_ptr<CMserRegion> child);
	CMserRegion* AddLastChild(std::unique_ptr<CMserRegion> child);
	// Takes the node out of its parent's children; null parent: the node is a root already.
	std::unique_ptr<CMserRegion> Detach();
	// Puts the replacement where the child stands; returns the child, detached.
	std::unique_ptr<CMserRegion> ReplaceChild(CMserRegion* child, std::unique_ptr<CMserRegion> replacement);

private:
	using CChildren = std::list<std::unique_ptr<CMserRegion>>;
	CMserRegion* parent = nullptr;
	CChildren children;
	CChildren::iterator position; // in the parent's children

	CMserRegion* insert(CChildren::iterator where, std::unique_ptr<CMserRegion> child);
};

class CMSERTreeBuilder
{
public:
	explicit CMSERTreeBuilder(const CMSERBuilderParams& params);
	~CMSERTreeBuilder();

	static bool areParamsValid(const CMSERBuilderParams& params);

	// The tree of a gray image; the root is a placeholder whose children are the top-level MSERs.
	std::unique_ptr<CMserRegion> Process(const IImage* image);

private:
	// A horizontal run of pixels of row Y: linear indices, End exclusive.
	struct CStroke
	{
		int Start;
		int End;
		int Y;
	};
	// A run of a region being filled: row y, columns X0 to X1 - 1, and the row and columns of the run
	// next to it that it was found from (FromY -1 for the first).
	struct CRowRun
	{
		int Y;
		int X0;
		int X1;
		int FromY;
		int FromX0;
		int FromX1;
	};
	// A component of the pixels taken so far (the union-find set of Root, with the set's rank), with
	// the histories that met in it during the current bin.
	struct alignas(32) CComponent
	{
		int Seed = -1; // a pixel of it
		int Area = 0;
		int Root = -1;
		int Rank = 0;
		int FirstHistory = -1;
		int LastHistory = -1;
		int TouchedBin = -1;
		bool IsAlive = false;
	};
	// The branch of one component through the bins: the areas of the last 2k + 3 states
	// (k = Delta / step) in a ring, one per bin from the branch's birth to LastBin. A bin that
	// leaves the component unchanged is recorded when the branch is next needed (a component that
	// rests repeats its last state).
	struct CHistory
	{
		int64_t Order = 0; // birth order: earlier bins first, then lower roots
		bool IsAlive = false;
		int BirthThreshold = 0;
		// A pixel of the component at birth, so of every state of the branch: a state's pixels are
		// those of its bin or below 4-connected to it.
		int Seed = -1;
		int LastBin = -1;
		int Count = 0;
		int Newest = -1;
		int NextInGroup = -1;
		// Null while the branch holds no region yet: a placeholder at the birth threshold.
		std::unique_ptr<CMserRegion> SubTree;
	};

	int imageWidth = 0;
	int imageHeight = 0;
	const int delta;
	const int minRegionArea;
	const int thresholdStep;
	const int binsPerDelta; // k: the states on either side of the one whose variation is taken
	const int window;
	LObj::TModuleHandle module = nullptr;
	std::vector<std::vector<CStroke>> bins;
	std::vector<uint8_t> binOfPixel;
	std::vector<uint8_t> filled; // pixels of the region being filled, cleared after each
	// The union-find of the taken pixels: the parent of a pixel, or at a root its component.
	std::vector<int> parentOf;
	static constexpr int notTaken = -1;
	static constexpr int unplacedRoot = INT_MIN; // the root of a stroke being added
	static int rootOf(int component) { return -2 - component; }
	int componentAt(int root) const { return -2 - parentOf[root]; }
	std::vector<CComponent> components;
	std::vector<int> freeComponents;
	std::vector<int> touched;
	std::vector<int> newborn;
	std::vector<int> group;
	std::vector<CHistory> histories;
	std::vector<int> areas; // window slots per history
	std::vector<int> freeHistories;
	int64_t nextHistoryOrder = 0;
	std::vector<CRowRun> regionRuns;
	std::vector<CRowRun> sortedRuns;
	std::vector<int> rowStarts;
	std::vector<CRleStroke> regionRows;

	void preprocessImage(const IImage* image);
	std::unique_ptr<CMserRegion> buildConnectedAreasAndMsers();
	void addStroke(const CStroke& stroke, int bin);
	// The root of a taken pixel's set.
	int find(int pixel)
	{
		const int p = parentOf[pixel];
		if (p < 0) {
			return pixel;
		}
		return parentOf[p] < 0 ? p : findAndCompress(pixel);
	}
	// The root of a pixel two or more steps below it; the path then points at the root.
	int findAndCompress(int pixel);
	int newComponent(int root, int bin);
	void touch(int component, int bin);
	// Joins the set of root a, not the stroke's, with the stroke's (root and component, -1 while the
	// stroke is alone).
	void join(int a, int length, int bin, int& root, int& component);
	void mergeComponents(CComponent& winner, CComponent& lost);
	void updateRegionsAndFindMsers(int bin);
	void updateComponent(CComponent& component, int bin);
	int newHistory(int seed, int bin);
	// Records the unchanged bins of the history up to the given one.
	void catchUp(int history, int bin);
	void addRegionToHistory(int history, int area, int bin);
	LObj::CPtr<IRegion> regionOf(int seed, int area, int bin);
	// Moves the regions of a detached subtree, placeholders dropped, to the front of target's children.
	void compactAndAddSubTree(std::unique_ptr<CMserRegion> node, CMserRegion* target);
	std::vector<std::unique_ptr<CMserRegion>> pendingNodes;
};

} // namespace Image
