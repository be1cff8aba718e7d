// The shipped SOLO network (models/) behind the Lantern document instance segmentator, on rendered
// card scenes and card-free photographs that training never saw (textured tables; other seeds than
// training's).

#include <LanternDocumentInstanceSegmentator.h>
#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <TestImages.h>

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace {

using CInstances = LObj::CArray<LObj::CPtr<Image::ILanternDocumentInstance>>;

double maskIoU(const Image::IRegion& mask, const TextRender::CQuad& card)
{
	LObj::CPoint corners[4];
	for (int i = 0; i < 4; i++) {
		corners[i] = LObj::CPoint(static_cast<int>(std::lround(card[static_cast<size_t>(i)].x)),
		                          static_cast<int>(std::lround(card[static_cast<size_t>(i)].y)));
	}
	const LObj::CPtr<Image::IRegion> overlap = Image::CreateRegion();
	overlap->FromPolygon(corners, 4);
	const int64_t cardArea = overlap->GetArea();
	overlap->Intersect(&mask);
	const int64_t shared = overlap->GetArea();
	return static_cast<double>(shared) / static_cast<double>(cardArea + mask.GetArea() - shared);
}

class ShippedDocumentSegmentation : public testing::Test
{
protected:
	ShippedDocumentSegmentation()
	{
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		segmentator = std::make_unique<Image::CLanternDocumentInstanceSegmentator>();
	}
	~ShippedDocumentSegmentation() override
	{
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}

	CInstances segment(const TextRender::CSample& scene) const
	{
		return segmentator->FindDocumentInstances(TestImages::ColorImage(scene.Image).Ptr());
	}

	const TextRender::CTextRenderer renderer;
	// Made once the package serves its network.
	std::unique_ptr<Image::CLanternDocumentInstanceSegmentator> segmentator;
};

// A card is found when an instance's mask overlaps it by an IoU of at least 0.8; a touching pair is
// separated when both its cards are (by two instances, as no mask can match two cards at 0.8).
TEST_F(ShippedDocumentSegmentation, FindsTheCardsOfHeldOutScenesOneByOne)
{
	int cards = 0, found = 0, instances = 0, matched = 0, pairs = 0, separated = 0;
	for (uint64_t seed = 990100; seed < 990112; seed++) {
		const TextRender::CSample scene = renderer.Render(TextRender::TKind::IdCards, seed);
		const CInstances documents = segment(scene);
		std::vector<bool> cardFound(scene.Cards.size(), false);
		std::set<int> used;
		for (size_t c = 0; c < scene.Cards.size(); c++) {
			for (int i = 0; i < documents.Size(); i++) {
				if (maskIoU(*documents[i]->GetInstanceMask(), scene.Cards[c]) >= 0.8) {
					cardFound[c] = true;
					used.insert(i);
				}
			}
		}
		cards += static_cast<int>(scene.Cards.size());
		found += static_cast<int>(std::count(cardFound.begin(), cardFound.end(), true));
		instances += documents.Size();
		matched += static_cast<int>(used.size());
		for (const auto& [first, second] : scene.TouchingCards) {
			pairs++;
			separated += cardFound[static_cast<size_t>(first)] && cardFound[static_cast<size_t>(second)];
		}
	}
	// The floors the network is held to on its held-out photographs: recall and precision 0.9, pairs
	// 0.85 (it finds every card of these scenes; models/README.md has its held-out figures).
	EXPECT_GE(10 * found, 9 * cards) << found << " of " << cards << " cards found";
	EXPECT_GE(10 * matched, 9 * instances) << matched << " of " << instances << " instances match";
	EXPECT_GE(20 * separated, 17 * pairs) << separated << " of " << pairs << " pairs separated";
}

TEST_F(ShippedDocumentSegmentation, FindsNoDocumentOnPhotographsWithoutCards)
{
	for (uint64_t seed = 990200; seed < 990206; seed++) {
		SCOPED_TRACE(seed);
		EXPECT_EQ(segment(renderer.Render(TextRender::TKind::Photo, seed)).Size(), 0);
	}
}

} // namespace
