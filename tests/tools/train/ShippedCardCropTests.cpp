// The shipped card network and line classifier (models/) behind the Lantern ID crop, on rendered
// card scenes and pages that training never saw (textured tables; other seeds than training's).

#include <CardMatches.h>
#include <LanternIDCrop.h>
#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

TEST(ShippedCardCrop, FindsTheCardsOfHeldOutScenes)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const TextRender::CTextRenderer renderer;
	const Image::CLanternIDCrop crop;
	int cards = 0;
	int found = 0;
	for (uint64_t seed = 990000; seed < 990012; seed++) {
		const TextRender::CSample scene = renderer.Render(TextRender::TKind::IdCards, seed);
		LObj::CArray<LObj::CVector<LObj::CPoint, 4>> quadrangles;
		crop.FindBestCropHypothesis(TestImages::ColorImage(scene.Image).Ptr(), quadrangles);
		const CardMatches::CMatches matches = CardMatches::Match(quadrangles, scene.Cards);
		cards += static_cast<int>(scene.Cards.size());
		found += static_cast<int>(std::count(matches.CardFound.begin(), matches.CardFound.end(), true));
	}
	// The shipped pair finds about four in five cards of such scenes (models/README.md has its figures).
	EXPECT_GE(4 * found, 3 * cards) << found << " of " << cards << " cards found";
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

// A page of text holds no card: the crop gives no quadrangle on any of these upright rendered pages
// (seeds that training never used).
TEST(ShippedCardCrop, FindsNoCardOnPages)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const TextRender::CTextRenderer renderer;
	const Image::CLanternIDCrop crop;
	int claimed = 0;
	for (uint64_t seed = 4190000; seed < 4190020; seed++) {
		const TextRender::CSample page = renderer.Render(TextRender::TKind::Page, seed);
		LObj::CArray<LObj::CVector<LObj::CPoint, 4>> quadrangles;
		crop.FindBestCropHypothesis(TestImages::ColorImage(page.Image).Ptr(), quadrangles);
		claimed += quadrangles.Size() > 0 ? 1 : 0;
	}
	EXPECT_EQ(claimed, 0) << claimed << " of 20 pages given a card";
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

// A shipped line classifier cut short is an archive error when the crop first takes it, never a crash.
TEST(ShippedCardCrop, TruncatedLineClassifierIsAnArchiveError)
{
	const TestSupport::CTestFolder folder("ShippedCardCrop");
	const std::filesystem::path shipped =
	    std::filesystem::path(LObj::Utf8FromUnicode(ModelPackage::Folder())) /
	    "LanternIDCropLinesClassifier.imodel";
	const auto size = std::filesystem::file_size(shipped);
	const std::filesystem::path cut = folder.Root() / "LanternIDCropLinesClassifier.imodel";
	for (const auto kept : {size / 2, size - 1}) {
		std::filesystem::copy_file(shipped, cut, std::filesystem::copy_options::overwrite_existing);
		std::filesystem::resize_file(cut, kept);
		ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(folder.Root().string()));
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		try {
			Image::CImageAnalysisPatternsManager::GetObjectW()->GetLanternIDCropLinesClassifierModel();
			ADD_FAILURE() << "a classifier cut to " << kept << " bytes loaded";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
		}
	}
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

} // namespace
