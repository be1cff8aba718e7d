#include <MSERBuilder.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Image;
using LObj::CPtr;

namespace {

constexpr CMSERBuilderParams textFinderParams{12, 10, 6};

// A gray image whose pixel (x, y) is level(x, y).
CPtr<IImage> grayImage(int width, int height, const std::function<uint8_t(int, int)>& level)
{
	const CPtr<IImageServices> services =
	    LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	CPtr<IImage> image = services->CreateGrayImage(width, height, 300, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(image->GetWriter());
	for (int y = 0; y < height; y++) {
		uint8_t* line = writer->GetLineBuffer(y);
		for (int x = 0; x < width; x++) {
			line[x] = level(x, y);
		}
		writer->CommitLine(y);
	}
	return image;
}

LObj::CArray<CPtr<const IRegion>> msers(const IImage* image)
{
	LObj::CArray<CPtr<const IRegion>> regions;
	CMSERBuilder().BuildMSERs(image, textFinderParams, regions);
	return regions;
}

CPtr<IRegion> newRegion()
{
	return LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region"));
}

} // namespace

TEST(MserTests, BlackSquareOnWhite)
{
	const CPtr<IImage> image =
	    grayImage(40, 30, [](int x, int y) { return x >= 10 && x < 20 && y >= 5 && y < 15 ? 0 : 255; });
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

TEST(MserTests, UniformImageGivesNothingAndReleasesEarlierContent)
{
	const CPtr<IImage> image = grayImage(20, 20, [](int, int) { return 128; });
	EXPECT_EQ(CMSERTreeBuilder(textFinderParams).Process(image.Ptr())->ChildCount(), 0);
	LObj::CArray<CPtr<const IRegion>> regions;
	CPtr<IRegion> earlier = newRegion();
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
	const CPtr<IImage> image = grayImage(200, 160, level);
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

TEST(MserTests, LargePhotoLikeImage)
{
	std::mt19937 random(2);
	std::vector<uint8_t> pixels(4000 * 3000);
	for (size_t i = 0; i < pixels.size(); i++) {
		const int x = static_cast<int>(i % 4000);
		const int y = static_cast<int>(i / 4000);
		const int shape = ((x / 97) + (y / 61)) % 3 == 0 ? 60 : 190;
		pixels[i] = static_cast<uint8_t>(std::clamp(shape + static_cast<int>(random() % 41) - 20, 0, 255));
	}
	const CPtr<IImage> image = grayImage(4000, 3000, [&](int x, int y) { return pixels[y * 4000 + x]; });
	const auto regions = msers(image.Ptr());
	EXPECT_FALSE(regions.IsEmpty());
}

TEST(MserTests, PrunerPenaltiesAndSelection)
{
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(640, 480)).GetMaxSide(), 320);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(640, 480)).GetMaxArea(), 92160);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(150, 100)).GetMaxSide(), 100);
	EXPECT_EQ(CMSERTreePruner(LObj::CSize(150, 100)).GetMaxArea(), 10000);

	const CPtr<IRegion> line = newRegion();
	line->SetRect({0, 0, 10, 1});
	EXPECT_EQ(CMSERTreePruner::calculateAspectRatio(line.Ptr()), 0);
	const CPtr<IRegion> pixel = newRegion();
	pixel->SetRect({3, 3, 4, 4});
	EXPECT_EQ(CMSERTreePruner::calculateAspectRatio(pixel.Ptr()), 1);
	const CPtr<IRegion> square = newRegion();
	square->SetRect({0, 0, 5, 5});
	EXPECT_NEAR(CMSERTreePruner::calculateAspectRatio(square.Ptr()), 1, 1e-12);
	const CPtr<IRegion> bar = newRegion();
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
	const CPtr<IRegion> wide = newRegion();
	wide->SetRect({0, 0, 200, 200}); // twice MaxSide, four times MaxArea
	node.Region = wide.Ptr();
	EXPECT_NEAR(pruner.calculateAdjustedVariance(&node), 0.1 + 0.2 + 3 * 0.2, 1e-12);

	// A chain of three nested regions (variations 0.5, 0.2, 0.2 outer to inner) reduces to the middle.
	const auto regionNode = [&](int side, double variation) {
		auto result = std::make_unique<CMserRegion>();
		CPtr<IRegion> region = newRegion();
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

	EXPECT_THROW(CMSERTreeBuilder(CMSERBuilderParams{5, 10, 6}), LObj::CInternalError);
	EXPECT_FALSE(CMSERTreeBuilder::areParamsValid({0, 10, 0}));
}
