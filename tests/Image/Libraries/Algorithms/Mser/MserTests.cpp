#include "ComponentTreeReference.h"

#include <MSERBuilder.h>

#include <Image/ImageServices.h>
#include <InternalErrors.h>
#include <LObj/Registry.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

using namespace Image;
using LObj::CPtr;

namespace {

constexpr CMSERBuilderParams textFinderParams{12, 10, 6};

using TestImages::GrayImage;

CPtr<IImage> GrayImage(int width, int height, const std::vector<uint8_t>& pixels)
{
	return GrayImage(width, height, [&](int x, int y) { return pixels[y * width + x]; });
}

// The builder's tree as the reference describes it: every node below the root, with its parent.
std::vector<MserTesting::CMser> builderMsers(const CMserRegion& root, const LObj::CPoint& offset = {0, 0})
{
	std::vector<MserTesting::CMser> result;
	const std::function<void(const CMserRegion&, int)> visit = [&](const CMserRegion& node, int parent) {
		EXPECT_FALSE(node.IsPlaceholder());
		MserTesting::CMser mser;
		mser.Threshold = node.Threshold;
		mser.Variation = node.Variation;
		mser.Parent = parent;
		const LObj::CRect bounds = node.Region->GetBoundingRect();
		for (int y = bounds.top; y < bounds.bottom; y++) {
			for (int x = bounds.left; x < bounds.right; x++) {
				if (node.Region->ContainsPoint({x, y})) {
					mser.Pixels.push_back({x + offset.x, y + offset.y});
				}
			}
		}
		std::sort(mser.Pixels.begin(), mser.Pixels.end());
		result.push_back(std::move(mser));
		const int index = static_cast<int>(result.size()) - 1;
		for (const auto& child : node.Children()) {
			visit(*child, index);
		}
	};
	EXPECT_TRUE(root.IsPlaceholder());
	for (const auto& child : root.Children()) {
		visit(*child, -1);
	}
	return result;
}

// Regions in a comparable form: pixels, threshold, variation and the parent's pixels and threshold,
// sorted. Only regions taken below the cut count, and a parent at or above it counts as none.
using TKey = std::tuple<MserTesting::TPixels, int, double, MserTesting::TPixels, int>;
std::vector<TKey> keysOf(const std::vector<MserTesting::CMser>& msers, int cut = 256)
{
	std::vector<TKey> keys;
	for (const MserTesting::CMser& mser : msers) {
		if (mser.Threshold >= cut) {
			continue;
		}
		const bool hasParent = mser.Parent >= 0 && msers[mser.Parent].Threshold < cut;
		keys.emplace_back(mser.Pixels, mser.Threshold, mser.Variation,
		                  hasParent ? msers[mser.Parent].Pixels : MserTesting::TPixels(),
		                  hasParent ? msers[mser.Parent].Threshold : -1);
	}
	std::sort(keys.begin(), keys.end());
	return keys;
}

LObj::CArray<CPtr<const IRegion>> msers(const IImage* image)
{
	LObj::CArray<CPtr<const IRegion>> regions;
	CMSERBuilder().BuildMSERs(image, textFinderParams, regions);
	return regions;
}

} // namespace

TEST(MserTests, BlackSquareOnWhite)
{
	const CPtr<IImage> image =
	    GrayImage(40, 30, [](int x, int y) { return x >= 10 && x < 20 && y >= 5 && y < 15 ? 0 : 255; });
	const std::unique_ptr<CMserRegion> tree = CMSERTreeBuilder(textFinderParams).Process(image.Ptr());
	ASSERT_TRUE(tree->IsPlaceholder());
	ASSERT_EQ(tree->ChildCount(), 1);
	const CMserRegion& square = *tree->Children().front();
	EXPECT_EQ(square.Threshold, 234);
	EXPECT_EQ(square.Variation, 0);
	EXPECT_EQ(square.Region->GetArea(), 100);
	EXPECT_EQ(square.Region->GetBoundingRect(), LObj::CRect(10, 5, 20, 15));
	EXPECT_EQ(square.ChildCount(), 0);

	const auto regions = msers(image.Ptr());
	ASSERT_EQ(regions.Size(), 1);
	EXPECT_EQ(regions[0]->GetArea(), 100);
}

// Components born in one bin start their histories in the order of their roots, not of their first
// pixels: blob A starts with a single pixel at (10, 5), but the run of ten below it takes over as its
// root (index 245), after blob B's root, its first run at (25, 5) (index 225). The regions reach the
// tree's root in the order of their histories: B, then A.
TEST(MserTests, BranchesOfOneBinAreBornInTheOrderOfTheirRoots)
{
	const CPtr<IImage> image = GrayImage(40, 30, [](int x, int y) {
		const bool a = (x >= 5 && x < 15 && y >= 6 && y < 16) || (x == 10 && y == 5);
		const bool b = x >= 25 && x < 35 && y >= 5 && y < 15;
		return a || b ? 0 : 255;
	});
	const std::unique_ptr<CMserRegion> tree = CMSERTreeBuilder(textFinderParams).Process(image.Ptr());
	ASSERT_EQ(tree->ChildCount(), 2);
	EXPECT_EQ(tree->Children().front()->Region->GetBoundingRect(), LObj::CRect(25, 5, 35, 15));
	EXPECT_EQ(tree->Children().back()->Region->GetBoundingRect(), LObj::CRect(5, 5, 15, 16));
}

TEST(MserTests, UniformImageGivesNothingAndReleasesEarlierContent)
{
	const CPtr<IImage> image = GrayImage(20, 20, [](int, int) { return 128; });
	EXPECT_EQ(CMSERTreeBuilder(textFinderParams).Process(image.Ptr())->ChildCount(), 0);
	LObj::CArray<CPtr<const IRegion>> regions;
	CPtr<IRegion> earlier = TestImages::EmptyRegion();
	regions.Add(CPtr<const IRegion>(earlier.Ptr()));
	EXPECT_EQ(earlier->RefCount(), 2);
	CMSERBuilder().BuildMSERs(image.Ptr(), textFinderParams, regions);
	EXPECT_TRUE(regions.IsEmpty());
	EXPECT_EQ(earlier->RefCount(), 1);
}

TEST(MserTests, SeparatedBlobsGiveOneRegionEachReproducibly)
{
	// Twenty glyph-like blobs (a bar with a cross bar) on a noisy bright background, in a 5 × 4 grid.
	std::mt19937 random(8);
	std::vector<uint8_t> noise(200 * 160);
	for (auto& value : noise) {
		value = static_cast<uint8_t>(225 + random() % 20);
	}
	const auto level = [&](int x, int y) -> uint8_t {
		const int cx = x % 40;
		const int cy = y % 40;
		const bool stem = cx >= 17 && cx < 23 && cy >= 8 && cy < 32;
		const bool bar = cx >= 10 && cx < 30 && cy >= 18 && cy < 23;
		return stem || bar ? static_cast<uint8_t>(20 + (x + y) % 10) : noise[y * 200 + x];
	};
	const CPtr<IImage> image = GrayImage(200, 160, level);
	const auto first = msers(image.Ptr());
	ASSERT_EQ(first.Size(), 20);
	std::vector<bool> found(20, false);
	for (const auto& region : first) {
		const LObj::CRect bounds = region->GetBoundingRect();
		const int cell = (bounds.top / 40) * 5 + bounds.left / 40;
		EXPECT_EQ(bounds, LObj::CRect(bounds.left / 40 * 40 + 10, bounds.top / 40 * 40 + 8,
		                              bounds.left / 40 * 40 + 30, bounds.top / 40 * 40 + 32));
		EXPECT_FALSE(found[cell]);
		found[cell] = true;
	}
	// Non-nested, and the same on a second run.
	for (int i = 0; i < first.Size(); i++) {
		for (int j = 0; j < first.Size(); j++) {
			EXPECT_TRUE(i == j || !first[i]->Overlaps(first[j].Ptr()));
		}
	}
	const auto second = msers(image.Ptr());
	ASSERT_EQ(second.Size(), first.Size());
	for (int i = 0; i < first.Size(); i++) {
		EXPECT_TRUE(first[i]->IsEqual(second[i].Ptr()));
	}
}

TEST(MserTests, ConnectivityTiesAndTheAreaBound)
{
	struct CCase
	{
		const char* Name;
		int Width;
		std::vector<uint8_t> Pixels;
		CMSERBuilderParams Params;
		std::vector<MserTesting::TPixels> Regions;
	};
	constexpr uint8_t W = 255;
	const CCase cases[] = {
	    // Two squares that touch only at a corner stay two components.
	    {"diagonal contact",
	     6,
	     {W, W, W, W,  W,  W, //
	      W, 0, 0, W,  W,  W, //
	      W, 0, 0, W,  W,  W, //
	      W, W, W, 10, 10, W, //
	      W, W, W, 10, 10, W, //
	      W, W, W, W,  W,  W},
	     {1, 1, 1},
	     {{{1, 1}, {1, 2}, {2, 1}, {2, 2}}, {{3, 3}, {3, 4}, {4, 3}, {4, 4}}}},
	    // Branches of equal area merge at level 3: the older one (level 0) goes on, so its pair of
	    // pixels becomes a region; the younger one's history ends before its window fills.
	    {"equal areas merge",
	     7,
	     {W, W, W, W, W, W, W, //
	      0, 0, 3, 1, 1, W, W, //
	      W, W, W, W, W, W, W},
	     {1, 1, 1},
	     {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}}},
	    // A region of exactly the smallest area is kept, one pixel less is not.
	    {"smallest area kept",
	     5,
	     {W, W, W, W, W, //
	      W, 0, 0, 0, W, //
	      W, 0, 0, 0, W, //
	      W, 0, 0, 0, W, //
	      W, W, W, W, W},
	     {1, 9, 1},
	     {{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}}},
	    {"below the smallest area",
	     5,
	     {W, W, W, W, W, //
	      W, 0, 0, 0, W, //
	      W, 0, 0, 0, W, //
	      W, 0, 0, 0, W, //
	      W, W, W, W, W},
	     {1, 10, 1},
	     {}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const int height = static_cast<int>(c.Pixels.size()) / c.Width;
		const CPtr<IImage> image = GrayImage(c.Width, height, c.Pixels);
		const std::vector<MserTesting::CMser> found =
		    builderMsers(*CMSERTreeBuilder(c.Params).Process(image.Ptr()));
		std::vector<MserTesting::TPixels> regions;
		for (const MserTesting::CMser& mser : found) {
			regions.push_back(mser.Pixels);
		}
		std::sort(regions.begin(), regions.end());
		std::vector<MserTesting::TPixels> expected = c.Regions;
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(regions, expected);
		const MserTesting::CComponentTreeReference reference(c.Pixels, c.Width, height, c.Params);
		ASSERT_FALSE(reference.IsAmbiguous());
		EXPECT_EQ(keysOf(found), keysOf(reference.Msers()));
	}
}

TEST(MserTests, TreeIsTheComponentTreeOfEveryThreshold)
{
	// Small images of three kinds (independent levels, a few levels, smooth ramps with noise) under
	// several parameter sets, against the component trees found by flood fill at every threshold.
	const CMSERBuilderParams parameterSets[] = {{1, 1, 1}, {2, 2, 1}, {4, 3, 2}, {6, 2, 3}, textFinderParams};
	std::mt19937 random(17);
	int compared = 0;
	int withRegions = 0;
	int skipped = 0;
	for (const CMSERBuilderParams& params : parameterSets) {
		CMSERTreeBuilder builder(params);
		for (int trial = 0; trial < 300; trial++) {
			const int width = 3 + static_cast<int>(random() % 12);
			const int height = 3 + static_cast<int>(random() % 12);
			std::vector<uint8_t> pixels(width * height);
			const int kind = trial % 3;
			const int corners[4] = {static_cast<int>(random() % 256), static_cast<int>(random() % 256),
			                        static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
			for (int y = 0; y < height; y++) {
				for (int x = 0; x < width; x++) {
					int level = 0;
					if (kind == 0) {
						level = static_cast<int>(random() % 256);
					} else if (kind == 1) {
						level = static_cast<int>(random() % 4) * 70;
					} else {
						const double u = static_cast<double>(x) / (width - 1);
						const double v = static_cast<double>(y) / (height - 1);
						const double ramp = (1 - u) * (1 - v) * corners[0] + u * (1 - v) * corners[1] +
						                    (1 - u) * v * corners[2] + u * v * corners[3];
						level =
						    std::clamp(static_cast<int>(ramp) + static_cast<int>(random() % 31) - 15, 0, 255);
					}
					pixels[y * width + x] = static_cast<uint8_t>(level);
				}
			}
			const MserTesting::CComponentTreeReference reference(pixels, width, height, params);
			if (reference.IsAmbiguous()) {
				skipped++;
				continue;
			}
			const CPtr<IImage> image = GrayImage(width, height, pixels);
			const std::vector<TKey> found = keysOf(builderMsers(*builder.Process(image.Ptr())));
			ASSERT_EQ(found, keysOf(reference.Msers()))
			    << "params " << params.Delta << "/" << params.MinRegionArea << "/" << params.ThresholdStep
			    << ", trial " << trial;
			compared++;
			withRegions += !found.empty();
		}
	}
	EXPECT_GT(compared, 1000);
	EXPECT_GT(withRegions, 500);
	EXPECT_LT(skipped, 500);
}

TEST(MserTests, RegionsOfSeparatedQuartersAreThoseOfEachQuarter)
{
	// A photo-like 801 × 601 image split into four quarters by a white cross: below the level where
	// the cross joins them (and the window of levels that the join reaches back), every region and its
	// nesting is what the builder finds in each quarter alone.
	constexpr int quarterWidth = 400;
	constexpr int quarterHeight = 300;
	constexpr int width = 2 * quarterWidth + 1;
	constexpr int height = 2 * quarterHeight + 1;
	std::mt19937 random(2);
	std::vector<uint8_t> pixels(width * height);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const int shape = ((x / 37) + (y / 23)) % 3 == 0 ? 60 : 150;
			const bool cross = x == quarterWidth || y == quarterHeight;
			pixels[y * width + x] =
			    cross ? 255 : static_cast<uint8_t>(shape + static_cast<int>(random() % 41) - 20);
		}
	}
	const auto level = [&](int x, int y) { return pixels[y * width + x]; };
	// The cross joins in the last bin; the window of the history reaches k + 2 bins further back.
	const int k = textFinderParams.Delta / textFinderParams.ThresholdStep;
	const int cut = (255 / textFinderParams.ThresholdStep - k - 2) * textFinderParams.ThresholdStep;
	CMSERTreeBuilder builder(textFinderParams);
	const std::vector<TKey> whole =
	    keysOf(builderMsers(*builder.Process(GrayImage(width, height, level).Ptr())), cut);
	std::vector<TKey> quarters;
	for (const LObj::CPoint origin :
	     {LObj::CPoint(0, 0), LObj::CPoint(quarterWidth + 1, 0), LObj::CPoint(0, quarterHeight + 1),
	      LObj::CPoint(quarterWidth + 1, quarterHeight + 1)}) {
		const CPtr<IImage> quarter = GrayImage(
		    quarterWidth, quarterHeight, [&](int x, int y) { return level(x + origin.x, y + origin.y); });
		const std::vector<TKey> found = keysOf(builderMsers(*builder.Process(quarter.Ptr()), origin), cut);
		EXPECT_FALSE(found.empty());
		quarters.insert(quarters.end(), found.begin(), found.end());
	}
	std::sort(quarters.begin(), quarters.end());
	EXPECT_GT(whole.size(), 100u);
	EXPECT_EQ(whole, quarters);
}

TEST(MserTests, PrunerPenaltiesAndSelection)
{
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(640, 480)).GetMaxSide(), 320);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(640, 480)).GetMaxArea(), 92160);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(150, 100)).GetMaxSide(), 100);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(150, 100)).GetMaxArea(), 10000);

	const CPtr<IRegion> line = TestImages::EmptyRegion();
	line->SetRect({0, 0, 10, 1});
	EXPECT_EQ(CMSERTreePruner::calculateAspectRatio(line.Ptr()), 0);
	const CPtr<IRegion> pixel = TestImages::EmptyRegion();
	pixel->SetRect({3, 3, 4, 4});
	EXPECT_EQ(CMSERTreePruner::calculateAspectRatio(pixel.Ptr()), 1);
	const CPtr<IRegion> square = TestImages::EmptyRegion();
	square->SetRect({0, 0, 5, 5});
	EXPECT_NEAR(CMSERTreePruner::calculateAspectRatio(square.Ptr()), 1, 1e-12);
	const CPtr<IRegion> bar = TestImages::EmptyRegion();
	bar->SetRect({0, 0, 40, 2}); // minor/major of a 40 × 2 block
	const double ratio = CMSERTreePruner::calculateAspectRatio(bar.Ptr());
	EXPECT_NEAR(ratio, std::sqrt((4.0 - 1) / (1600.0 - 1)), 1e-9);

	CMSERTreePruner pruner(LObj::CSize(150, 100));
	CMserRegion node;
	node.Region = square.Ptr();
	node.Variation = 0.1;
	EXPECT_NEAR(pruner.calculateAdjustedVariance(&node), 0.1, 1e-12);
	node.Region = bar.Ptr();
	EXPECT_NEAR(pruner.calculateAdjustedVariance(&node), 0.1 + (0.6 - ratio) * 0.05, 1e-12);
	const CPtr<IRegion> wide = TestImages::EmptyRegion();
	wide->SetRect({0, 0, 200, 200}); // twice MaxSide, four times MaxArea
	node.Region = wide.Ptr();
	EXPECT_NEAR(pruner.calculateAdjustedVariance(&node), 0.1 + 0.2 + 3 * 0.2, 1e-12);

	// A chain of three nested regions (variations 0.5, 0.2, 0.2 outer to inner) reduces to the middle.
	const auto regionNode = [&](int side, double variation) {
		auto result = std::make_unique<CMserRegion>();
		CPtr<IRegion> region = TestImages::EmptyRegion();
		region->SetRect({0, 0, side, side});
		result->Region = region.Ptr();
		result->Variation = variation;
		result->Threshold = side;
		return result;
	};
	auto root = std::make_unique<CMserRegion>();
	CMserRegion* outer = root->AddFirstChild(regionNode(30, 0.5));
	CMserRegion* middle = outer->AddFirstChild(regionNode(20, 0.2));
	middle->AddFirstChild(regionNode(10, 0.2));
	LObj::CPointerArray<const CMserRegion> result;
	pruner.PruneMserTree(root.get(), result);
	ASSERT_EQ(result.Size(), 1);
	EXPECT_EQ(result[0]->Threshold, 20);
	EXPECT_EQ(result[0]->Variation, 0);

	// A parent as stable as its best descendant is selected instead of the two children.
	auto tie = std::make_unique<CMserRegion>();
	CMserRegion* parent = tie->AddFirstChild(regionNode(30, 0.2));
	parent->AddLastChild(regionNode(10, 0.2));
	parent->AddLastChild(regionNode(12, 0.3));
	pruner.PruneMserTree(tie.get(), result);
	ASSERT_EQ(result.Size(), 1);
	EXPECT_EQ(result[0]->Threshold, 30);
	// A strictly more stable child wins; siblings come in child order.
	parent->AddLastChild(regionNode(14, 0.05));
	pruner.PruneMserTree(tie.get(), result);
	ASSERT_EQ(result.Size(), 3);
	EXPECT_EQ(result[0]->Threshold, 10);
	EXPECT_EQ(result[2]->Threshold, 14);

	TestSupport::ExpectInternalError(
	    [] {
		    CMSERTreeBuilder(CMSERBuilderParams{5, 10, 6});
	    },
	    "areParamsValid");
	EXPECT_FALSE(CMSERTreeBuilder::areParamsValid({0, 10, 0}));
}
