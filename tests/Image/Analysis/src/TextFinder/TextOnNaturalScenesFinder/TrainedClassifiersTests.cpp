/*
 * Checks the finder with classifiers trained on rendered scenes, from loading the pattern files to
 * the letters accepted as text. The main test writes the trained files, renders a scene with words
 * in known places, and runs loading, candidate search, marking and letter building for both
 * classifiers, both segmentation methods and both polarities. The result is compared with the
 * scene's glyph masks, for glyphs missed and for text letters off the glyphs. A second test leaves
 * the files out and expects the error to name the one needed.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <PatternsFolder.h>
#include <SceneTexts.h>
#include <TestImages.h>
#include <TextClassifiersTraining.h>

#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;

// A held-out scene: dark words on a light texture above, light words on a dark block below.
TestSupport::CRenderedScene heldOutScene()
{
	// The test passes the same 480 by 360 to Begin, so a change of size here has to be made there
	// too.
	TestSupport::CRenderedScene scene = TestSupport::TexturedScene({480, 360}, 160, 245, 77);
	TestSupport::FillBlock(scene, {20, 210, 440, 120}, 35);
	TestSupport::DrawWord(scene, "STREET", {30, 80}, 1.6, 3, 25, false);
	TestSupport::DrawWord(scene, "MARKET", {260, 80}, 1.2, 2, 40, false);
	TestSupport::DrawWord(scene, "OPEN 24", {40, 160}, 1.0, 2, 15, false);
	TestSupport::DrawWord(scene, "HOTEL", {40, 290}, 1.8, 3, 225, true);
	TestSupport::DrawWord(scene, "PARK", {260, 290}, 1.4, 3, 240, true);
	return scene;
}

// The share of the polarity's glyphs that some text letter covers mostly.
double glyphsFoundAsText(const TestSupport::CRenderedScene& scene, const CAccess::CLetters& letters,
                         bool light)
{
	int glyphs = 0;
	int found = 0;
	for (const TestSupport::CRenderedWord& word : scene.Words) {
		if (word.IsLight != light) {
			continue;
		}
		for (const int glyph : word.Glyphs) {
			glyphs++;
			const cv::Mat mask = scene.Glyphs == glyph;
			const int area = cv::countNonZero(mask);
			for (const CPtr<const CTextLetter>& letter : letters) {
				// Drawn at the scene's size, because the pixelwise & below needs masks of equal
				// dimensions.
				const cv::Mat letterMask =
				    TestImages::ToMask(letter->Region.Ptr(), scene.Gray.cols, scene.Gray.rows);
				// A letter is not used up by a match: one region that joins two glyphs can count
				// for both, while the break keeps a glyph from being counted twice. A glyph of 200
				// pixels needs at least 140 of them covered.
				if (letter->Class == LC_Text && cv::countNonZero(letterMask & mask) >= 0.7 * area) {
					found++;
					break;
				}
			}
		}
	}
	// The scene must have glyphs of the asked polarity: with none, 0 / 0 gives NaN, and the
	// caller's comparison with 0.8 fails.
	return static_cast<double>(found) / glyphs;
}

TEST(TrainedClassifiersTests, TextLettersOfBothPolaritiesThroughEitherClassifier)
{
	// The patterns must be written before the first LoadClassifiers, and the folder object is kept
	// alive through all the cases.
	const TestSupport::CPatternsFolder folder("TrainedClassifiers");
	TestSupport::WriteTextClassifiers(folder.Root());
	const TestSupport::CTrainedTextClassifiers& trained = TestSupport::TrainedTextClassifiers();
	EXPECT_GT(trained.Counts[TestSupport::TCA_Text], 200);
	EXPECT_GT(trained.Counts[TestSupport::TCA_NotText], 200);

	const TestSupport::CRenderedScene scene = heldOutScene();
	const CPtr<IImage> gray = TestImages::GrayImage(scene.Gray);
	const CPtr<IImage> inverted = TestImages::GrayImage(255 - scene.Gray);
	struct CCase
	{
		bool UseOld;
		ITextOnNaturalScenesFinderParams::TSegmentationMethod Method;
		const wchar_t* Trace;
	};
	// The order matters: the first case of each classifier loads it and leaves a trace, and the
	// second, with a null trace, expects it to be in place already.
	const CCase cases[] = {
	    {false, ITextOnNaturalScenesFinderParams::SM_Mser,
	     L"Loaded classifier from 'TextOnScenesConnectedComponents.icp'"},
	    {false, ITextOnNaturalScenesFinderParams::SM_FastBinarization, nullptr},
	    {true, ITextOnNaturalScenesFinderParams::SM_Mser,
	     L"Loaded image binary classifier pattern from 'TextOnScenesRegions.icp'; patternId = 1, "
	     L"trainingBaseName = "
	     L"rendered scenes\n"},
	    {true, ITextOnNaturalScenesFinderParams::SM_FastBinarization, nullptr},
	};
	// Shared by all the cases, so that a classifier loaded for one is still there for the next.
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	for (const CCase& testCase : cases) {
		CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
		params->SetUseOldRegionsClassifier(testCase.UseOld);
		params->SetSegmentationMethod(testCase.Method);
		access.Begin(params.Ptr(), {480, 360});
		LObj::CUnicodeString traced;
		// The sink captures traced by reference, so the previous sink is put back before traced
		// goes out of scope; a later trace would otherwise write to a destroyed string.
		const LObj::TTraceSink previous =
		    LObj::SetTraceSink([&](const LObj::CUnicodeString& line) { traced += line; });
		access.LoadClassifiers();
		LObj::SetTraceSink(previous);
		if (testCase.Trace != nullptr) {
			// Position 0 means that the trace begins with the expected text; what follows it is
			// left open.
			EXPECT_EQ(traced.find(testCase.Trace), 0u) << LObj::Utf8FromUnicode(traced);
		} else {
			EXPECT_TRUE(traced.empty()) << "loaded once";
		}
		for (const bool light : {false, true}) {
			CAccess::CCandidates candidates;
			CAccess::CComponents components;
			// Light words are sought as dark shapes in the inverted picture, where a brightness of
			// 225 becomes 30.
			access.FindCandidates(light ? inverted.Ptr() : gray.Ptr(), candidates, components, !light);
			access.MarkPossiblyText(candidates);
			CAccess::CLetters letters;
			access.Letters(candidates, letters);
			const std::string name = std::string(testCase.UseOld ? "old" : "components") +
			                         " classifier, method " + std::to_string(testCase.Method) +
			                         (light ? ", light" : ", dark");
			// With one glyph to a letter, HOTEL and PARK make 9 light glyphs, so 8 must be found:
			// 7 of 9 is only 0.78.
			EXPECT_GE(glyphsFoundAsText(scene, letters, light), 0.8) << name;
			// The texture, the block's edges and the other polarity's letters are no text.
			int textOffGlyphs = 0;
			for (const CPtr<const CTextLetter>& letter : letters) {
				const cv::Mat mask =
				    TestImages::ToMask(letter->Region.Ptr(), scene.Gray.cols, scene.Gray.rows);
				// Stray means that fewer than half of the letter's pixels lie on glyphs: 49 of 100
				// is stray, 50 is not.
				if (letter->Class == LC_Text &&
				    cv::countNonZero(mask & (scene.Glyphs > 0)) < 0.5 * cv::countNonZero(mask)) {
					textOffGlyphs++;
				}
			}
			EXPECT_LE(textOffGlyphs, 1) << name;
			for (const CPtr<const CTextLetter>& letter : letters) {
				EXPECT_TRUE(letter->HasSupplementaryData) << name;
				EXPECT_GT(letter->StrokeWidth, 0) << name;
				EXPECT_EQ(letter->IsDark, !light) << name;
			}
		}
	}
}

TEST(TrainedClassifiersTests, MissingFilesNameThemselves)
{
	const TestSupport::CPatternsFolder folder("MissingClassifiers");
	for (const bool useOld : {false, true}) {
		CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
		params->SetUseOldRegionsClassifier(useOld);
		// A new finder for each case, so that nothing from the case before can stand in for the
		// absent file.
		CTextOnNaturalScenesFinder finder;
		CAccess access(finder);
		access.Begin(params.Ptr(), {100, 100});
		try {
			access.LoadClassifiers();
			// Reached only when loading returns normally. An exception of another type is not
			// caught below and fails the test by itself.
			ADD_FAILURE() << "nothing raised";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.FileName(),
			          useOld ? L"TextOnScenesRegions.icp" : L"TextOnScenesConnectedComponents.icp");
		}
	}
}

} // namespace
} // namespace Image
