#pragma once
// The tree of maximally stable extremal regions of a gray image. Pixels are taken in rising gray
// order in bins of ThresholdStep levels; 4-connected components grow in a union-find; a component
// state whose relative area growth over ±Delta levels is a local minimum becomes an MSER. The MSERs
// are dark regions (pixels at or below a level, surrounded by brighter ones) linked by containment;
// placeholder nodes keep branches together while the tree grows and are gone from the result.

#include <DisjointSetUnion.h>

#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/BitSet.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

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

	// A horizontal run of pixels of one row: linear indices, End exclusive.
	struct CStrokeOnImage
	{
		int Start;
		int End;
	};

	// The pixels of one gray bin as runs, collected in raster order.
	class CStrokesOnImage
	{
	public:
		void Initialize(int width, int height);
		void AddPixel(int index);
		void Finalize();
		const std::vector<CStrokeOnImage>& GetStrokes() const;

	private:
		int width = 0;
		int height = 0;
		std::vector<CStrokeOnImage> strokes;
		bool isFinalized = false;
		int lastPixel = -1;
		int rowEnd = -1;
		CStrokeOnImage currentStroke{0, 0};
	};

	// The pixels of a component: single pixels and whole runs, only ever appended to.
	class CRegionAsPixelsSet : public LObj::IObject
	{
	public:
		CRegionAsPixelsSet(int width, int height) : Width(width), Height(height) {}

		int Width;
		int Height;
		std::vector<int> SinglePixels;
		std::vector<CStrokeOnImage> Strokes;

		LObj::CPtr<IRegion> GetRegion() const;
	};

private:
	struct CRegionState
	{
		int Threshold = 0;
		int Area = 0;
		int RootPixel = -1;
		LObj::CPtr<CRegionAsPixelsSet> Pixels;
	};
	struct CRegionHistory
	{
		std::vector<CRegionState> States; // newest first
		std::unique_ptr<CMserRegion> SubTree;
	};

	int imageWidth = 0;
	int imageHeight = 0;
	const int delta;
	const int minRegionArea;
	const int thresholdStep;
	std::vector<CStrokesOnImage> bins;
	CDisjointSetUnion components;
	std::vector<std::unique_ptr<CRegionHistory>> histories;
	std::vector<std::unique_ptr<CRegionState>> regionStates;
	int activeRegionsCount = 0;
	LObj::CDynamicBitSet<1> activeRoots;

	void preprocessImage(const IImage* image);
	std::unique_ptr<CMserRegion> buildConnectedAreasAndMsers();
	bool mergeNewStroke(int& root, const CStrokeOnImage& stroke, int neighbourPixel);
	bool mergeExistingRegion(int& root, int neighbourPixel);
	void updateRegionsAndFindMsers(int threshold);
	void addRegionToHistory(CRegionHistory& history, const CRegionState& state, bool copyPixels) const;
	// Moves the regions of a detached subtree, placeholders dropped, to the front of target's children.
	static void compactAndAddSubTree(std::unique_ptr<CMserRegion> node, CMserRegion* target);
	LObj::CPoint getPixelCoordinates(int index) const;
};

} // namespace Image
