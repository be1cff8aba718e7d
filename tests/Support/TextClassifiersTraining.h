#pragma once
// Small text classifiers of the scene-text finder, trained by the tests themselves on rendered
// scenes (SceneTexts.h) with the trainer of the shipped ones (tools/textfinder): the finder's own
// candidates of both polarities labelled by the glyphs under them, their region features and
// gradient-boosted trees, written as the two files the finder loads. Trained once per process. Header
// only: its users link TextClassifiersTrainer and SceneTexts.

#include <SceneTexts.h>
#include <TextClassifiersTrainer.h>

#include <LObj/File.h>

#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

enum TTextClassifierAnswer
{
	TCA_Text = TextClassifiers::A_Text,
	TCA_NotText = TextClassifiers::A_NotText,
	TCA_PossiblyText = TextClassifiers::A_PossiblyText,
};

// The scenes the classifiers learn from: rows of dark words on light textures, light words on dark
// blocks, clutter; sizes from small to large.
inline std::vector<CRenderedScene> TrainingScenes(uint64_t seed, int count)
{
	std::vector<CRenderedScene> scenes;
	uint64_t state = seed;
	for (int i = 0; i < count; i++) {
		CRenderedScene scene = TexturedScene({480, 360}, 150, 250, seed * 1000 + i);
		DrawClutter(scene, 25, seed * 1000 + i + 500);
		const int darkGround = 20 + static_cast<int>(state % 40);
		FillBlock(scene, {20, 230, 440, 110}, darkGround);
		int y = 40;
		for (int row = 0; row < 4; row++) {
			const double scale = 0.5 + 0.35 * ((row + i) % 5);
			const int thickness = 1 + (row + i) % 3;
			const bool light = row == 3;
			if (light) {
				y = 290;
			}
			int x = 20 + (i * 13) % 40;
			for (int w = 0; w < 3 && x < 400; w++) {
				const std::string text = RandomWord(state, 3, 6);
				const int index =
				    DrawWord(scene, text, {x, y}, scale, thickness, light ? 235 : 10 + (w * 23) % 60, light);
				x = scene.Words[index].Box.br().x + static_cast<int>(25 * scale) + 10;
			}
			y += static_cast<int>(45 * scale) + 20;
		}
		scenes.push_back(std::move(scene));
	}
	return scenes;
}

struct CTrainedTextClassifiers
{
	std::string ComponentsClassifier;
	std::string RegionsClassifier;
	// Labelled candidates per answer.
	int Counts[3] = {0, 0, 0};
};

inline CTrainedTextClassifiers TrainTextClassifiers(uint64_t seed)
{
	TextClassifiers::CSamples samples;
	for (const CRenderedScene& scene : TrainingScenes(seed, 8)) {
		TextClassifiers::CGlyphLabels glyphs{scene.Glyphs, std::vector<int>(scene.GlyphCount + 1, 0)};
		for (int y = 0; y < scene.Glyphs.rows; y++) {
			for (int x = 0; x < scene.Glyphs.cols; x++) {
				glyphs.Areas[static_cast<size_t>(scene.Glyphs.at<int>(y, x))]++;
			}
		}
		samples.Append(TextClassifiers::CollectSamples(scene.Gray, glyphs));
	}
	const TextClassifiers::CTrainedClassifiers trained = TextClassifiers::Train(samples, {});
	CTrainedTextClassifiers result{trained.ComponentsClassifier, trained.RegionsClassifier};
	for (int i = 0; i < 3; i++) {
		result.Counts[i] = samples.Counts[i];
	}
	return result;
}

// Trained once per process with seed 1.
inline const CTrainedTextClassifiers& TrainedTextClassifiers()
{
	static const CTrainedTextClassifiers trained = TrainTextClassifiers(1);
	return trained;
}

// Writes both files into the folder (a patterns folder of the test).
inline void WriteTextClassifiers(const std::filesystem::path& folder)
{
	for (const auto& [name, bytes] :
	     {std::pair<const wchar_t*, const std::string*>{L"TextOnScenesConnectedComponents.icp",
	                                                    &TrainedTextClassifiers().ComponentsClassifier},
	      {L"TextOnScenesRegions.icp", &TrainedTextClassifiers().RegionsClassifier}}) {
		const std::filesystem::path path = folder / name;
		LObj::CFile file(LObj::CUnicodeString(path.wstring()), LObj::OF_CreateForWriting);
		file.Write(bytes->data(), static_cast<int>(bytes->size()));
		file.Close();
	}
}

} // namespace TestSupport
