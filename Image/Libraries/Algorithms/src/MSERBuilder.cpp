/*
 * Turns a gray image into a list of stable regions in which none is nested in another taken from
 * the same branch. BuildMSERs gets a tree of nested candidates from the tree builder and hands it
 * to the pruner, which works in two passes. The first collapses every unbranched chain to its best
 * node, scored by variation plus penalties for elongated or oversized regions. The second goes up
 * the reduced tree and keeps either a node or what was selected below it, whichever holds the
 * lowest score.
 */
#include <MSERBuilder.h>

#include <LinearAlgebra.h>

#include <cfloat>
#include <cmath>

namespace Image {

namespace {

constexpr double largestFinite = DBL_MAX;

// The largest of a region's bounding sides.
int longerSide(const LObj::CRect& rect)
{
	return std::max(rect.Width(), rect.Height());
}

} // namespace

// The limits scale with the image but have floors: 640 x 480 gives a side of 320 and an area of
// 92160, while 100 x 100 gives 100 and 10000.
CMSERTreePruner::CMSERTreePruner(const LObj::CSize& imageSize)
    : maxSide(std::max(100, std::max(imageSize.cx, imageSize.cy) / 2)),
      maxArea(std::max(10000, static_cast<int>(std::lround(
                                  0.3 * static_cast<int32_t>(int64_t{imageSize.cx} * imageSize.cy)))))
{
}

void CMSERTreePruner::PruneMserTree(const CMserRegion* root, LObj::CPointerArray<const CMserRegion>& result)
{
	buildReducedTree(root);
	result.DeleteAll();
	LOBJ_CHECK(reducedTree != nullptr && reducedTree->IsPlaceholder());
	// The root holds no region, so selection starts at its children and each of them is decided
	// independently.
	for (const std::unique_ptr<CMserRegion>& child : reducedTree->Children()) {
		LObj::CArray<const CMserRegion*> selected;
		accumulateNodesRecursively(child.get(), selected);
		for (const CMserRegion* node : selected) {
			// The selected nodes belong to reducedTree, which the next call replaces, so the
			// result gets nodes of its own, without children or variation.
			auto copy = std::make_unique<CMserRegion>();
			copy->Region = node->Region;
			copy->Threshold = node->Threshold;
			result.Add(std::unique_ptr<const CMserRegion>(copy.release()));
		}
	}
}

void CMSERTreePruner::buildReducedTree(const CMserRegion* root)
{
	LOBJ_CHECK(root != nullptr && root->IsPlaceholder());
	auto reduced = std::make_unique<CMserRegion>();
	for (const std::unique_ptr<CMserRegion>& child : root->Children()) {
		reduced->AddLastChild(reduceNodesRecursively(child.get()));
	}
	reducedTree = std::move(reduced);
}

// The recursion follows branching only: an unbranched chain of nested regions is walked in a loop.
std::unique_ptr<CMserRegion> CMSERTreePruner::reduceNodesRecursively(const CMserRegion* node) const
{
	LOBJ_CHECK(node != nullptr);
	auto reduced = std::make_unique<CMserRegion>();
	double best = largestFinite;
	for (;;) {
		const double adjusted = calculateAdjustedVariance(node);
		// The strict comparison keeps the node nearest the root on a tie: scores 0.30, 0.12, 0.12
		// down a chain keep the second.
		if (adjusted < best) {
			reduced->Region = node->Region;
			reduced->Threshold = node->Threshold;
			reduced->Variation = adjusted;
			best = adjusted;
		}
		// The walk stops at a leaf or a branching, so a reduced node has either no children or at
		// least two, which accumulateNodesRecursively checks.
		if (node->ChildCount() != 1) {
			break;
		}
		node = node->Children().front().get();
	}
	for (const std::unique_ptr<CMserRegion>& child : node->Children()) {
		reduced->AddLastChild(reduceNodesRecursively(child.get()));
	}
	return reduced;
}

double CMSERTreePruner::accumulateNodesRecursively(const CMserRegion* node,
                                                   LObj::CArray<const CMserRegion*>& list)
{
	LOBJ_CHECK(node->ChildCount() != 1);
	if (node->ChildCount() == 0) {
		list.Add(node);
		return node->Variation;
	}
	// Kept apart from the caller's list so that the whole selection below can be dropped if this
	// node wins.
	LObj::CArray<const CMserRegion*> descendants;
	double best = largestFinite;
	for (const std::unique_ptr<CMserRegion>& child : node->Children()) {
		best = std::min(best, accumulateNodesRecursively(child.get(), descendants));
	}
	// One better descendant is enough to reject the node, and a tie favours the node. With 0.2
	// here and children at 0.1 and 0.5, both children stay and 0.1 is returned.
	if (node->Variation > best) {
		list.Add(descendants);
		return best;
	}
	list.Add(node);
	return node->Variation;
}

double CMSERTreePruner::calculateAdjustedVariance(const CMserRegion* node) const
{
	LOBJ_CHECK(node != nullptr && node->Region != nullptr);
	double adjusted = node->Variation;
	const double ratio = calculateAspectRatio(node->Region.Ptr());
	// Penalties add up: a ratio of 0.4 costs 0.01, a side twice the limit 0.2, and an area 1.5
	// times the limit 0.1.
	if (ratio < 0.6) {
		adjusted += (0.6 - ratio) * 0.05;
	}
	const double side = static_cast<double>(longerSide(node->Region->GetBoundingRect())) / maxSide;
	if (side >= 1) {
		adjusted += (side - 1) * 0.2;
	}
	const double area = static_cast<double>(node->Region->GetArea()) / maxArea;
	if (area >= 1) {
		adjusted += (area - 1) * 0.2;
	}
	return adjusted;
}

// Compares the spread of the pixels along their two principal axes, taken from the covariance of
// their coordinates: near 1 for a compact shape, 0 for a single row of several pixels.
double CMSERTreePruner::calculateAspectRatio(const IRegion* region)
{
	LOBJ_CHECK(region != nullptr && !region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	const double area = static_cast<double>(region->GetArea());
	int64_t sumX = 0;
	int64_t sumY = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const int64_t length = run->End - run->Start;
			// Sum of the columns in the half-open run: [3, 6) gives (3 + 6 - 1) * 3 / 2 = 12. The
			// product is always even, so the division is exact.
			sumX += (int64_t{run->Start} + run->End - 1) * length / 2;
			sumY += length * y;
		}
	}
	const double meanX = sumX / area;
	const double meanY = sumY / area;
	double m00 = 0;
	double m11 = 0;
	double m01 = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const double length = run->End - run->Start;
			const double dx = run->Start - meanX;
			const double dy = y - meanY;
			// Closed form of the sum of (dx + i) squared for i from 0 to length - 1, dx being the
			// offset of the run's first pixel. Length 3 and dx -1 give 3 * (1 - 2 + 10 / 6) = 2,
			// the same as 1 + 0 + 1.
			m00 += length * (dx * dx + (length - 1) * dx + (2 * length - 1) * (length - 1) / 6);
			m11 += length * dy * dy;
			m01 += (length * (length - 1) / 2 + length * dx) * dy;
		}
	}
	CSquareRealMatrix<double> moments(2);
	moments(0, 0) = m00 / area;
	moments(1, 1) = m11 / area;
	moments(0, 1) = m01 / area;
	moments(1, 0) = m01 / area;
	LObj::CArray<double> eigenvalues;
	CLinearAlgebraMethods::EigenvaluesSymm2x2(moments, eigenvalues);
	LOBJ_CHECK(eigenvalues.Size() == 2 && eigenvalues[0] >= 0 && eigenvalues[1] >= 0);
	const double larger = std::sqrt(std::max(eigenvalues[0], eigenvalues[1]));
	const double smaller = std::sqrt(std::min(eigenvalues[0], eigenvalues[1]));
	// A single pixel has no spread on either axis; it counts as round, which avoids dividing zero
	// by zero.
	return larger > 1e-15 ? smaller / larger : 1;
}

void CMSERBuilder::BuildMSERs(const IImage* image, const CMSERBuilderParams& params,
                              LObj::CArray<LObj::CPtr<const IRegion>>& regions) const
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const std::unique_ptr<CMserRegion> tree = CMSERTreeBuilder(params).Process(image);
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info != nullptr);
	CMSERTreePruner pruner(LObj::CSize(info->GetWidth(), info->GetHeight()));
	LObj::CPointerArray<const CMserRegion> pruned;
	pruner.PruneMserTree(tree.get(), pruned);
	regions.DeleteAll();
	for (int i = 0; i < pruned.Size(); i++) {
		regions.Add(pruned[i]->Region);
	}
}

} // namespace Image
