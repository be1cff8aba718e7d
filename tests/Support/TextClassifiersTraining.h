#pragma once
// Small text classifiers of the scene-text finder, trained by the tests themselves on rendered
// scenes (SceneTexts.h): the finder's own candidates of both polarities (extremal regions and the
// connected areas of the fast binarisation) labelled by the glyphs under them, their region features
// and gradient-boosted trees. Written as the two files the finder loads,
// "TextOnScenesConnectedComponents.icp" (three answers: 0 text, 1 not text, 2 possibly text) and
// "TextOnScenesRegions.icp" (a binary pattern over the letter features). Trained once per process. Header
// only: its users link the finder's libraries (the region features, the MSER builder, the patterns manager
// and the binary classifier patterns) and SceneTexts.

#include <SceneTexts.h>
#include <TestImages.h>

#include <BWImageHelper.h>
#include <ClassifierWrapper.h>
#include <ImageServicesFacades.h>
#include <MSERBuilder.h>
#include <RegionFeaturesCalculator.h>

#include <Image/BinaryClassifierPatternImpl.h>

#include <KelpML/Classic/GradientBoost.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

enum TTextClassifierAnswer
{
	TCA_Text = 0,
	TCA_NotText = 1,
	TCA_PossiblyText = 2,
};

// One glyph under most of the region and most of that glyph covered: text; glyph pixels making a
// real share of it otherwise: possibly text; else not text.
inline int GlyphLabelOf(const Image::IRegion* region, const cv::Mat& glyphs,
                        const std::vector<int>& glyphAreas)
{
	std::map<int, int> counts;
	int total = 0;
	const LObj::CRect rect = region->GetBoundingRect();
	for (int y = rect.top; y < rect.bottom; y++) {
		for (const Image::CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				counts[glyphs.at<int>(y, x)]++;
				total++;
			}
		}
	}
	int best = 0;
	int bestCount = 0;
	for (const auto& [glyph, count] : counts) {
		if (glyph != 0 && count > bestCount) {
			best = glyph;
			bestCount = count;
		}
	}
	const int glyphPixels = total - counts[0];
	if (best != 0 && bestCount >= 0.8 * glyphAreas[best] && bestCount >= 0.7 * total) {
		return TCA_Text;
	}
	return glyphPixels >= 0.3 * total ? TCA_PossiblyText : TCA_NotText;
}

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

// The feature ids of the components classifier: the letter features with the gray level and the
// stroke widths that the finder reads.
inline LObj::CArray<int> TextClassifierFeatureIds()
{
	LObj::CArray<int> ids;
	Image::CRegionFeaturesCalculator::GetListOfFeatures(Image::RFS_Letters, ids);
	for (const int id : {1053, 1070, 1071, 1072}) {
		if (!ids.Has(id)) {
			ids.Add(id);
		}
	}
	return ids;
}

struct CTrainedTextClassifiers
{
	std::string ComponentsClassifier;
	std::string RegionsClassifier;
	// Labelled candidates per answer.
	int Counts[3] = {0, 0, 0};
};

template <class TWrite> std::string ArchiveBytes(const TWrite& write)
{
	LObj::CMemoryFile file(L"classifier.icp");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	write(archive);
	archive.Close();
	return std::string(file.GetBuffer().begin(), file.GetBuffer().end());
}

inline CTrainedTextClassifiers TrainTextClassifiers(uint64_t seed)
{
	const LObj::CArray<int> ids = TextClassifierFeatureIds();
	LObj::CArray<int> letterIds;
	Image::CRegionFeaturesCalculator::GetListOfFeatures(Image::RFS_Letters, letterIds);
	const LObj::CPtr<KelpML::CMemoryProblem> components(new KelpML::CMemoryProblem(ids.Size(), 3));
	const LObj::CPtr<KelpML::CMemoryProblem> regions(new KelpML::CMemoryProblem(letterIds.Size(), 2));
	CTrainedTextClassifiers trained;
	for (const CRenderedScene& scene : TrainingScenes(seed, 8)) {
		std::vector<int> glyphAreas(scene.GlyphCount + 1, 0);
		for (int y = 0; y < scene.Glyphs.rows; y++) {
			for (int x = 0; x < scene.Glyphs.cols; x++) {
				glyphAreas[scene.Glyphs.at<int>(y, x)]++;
			}
		}
		for (const bool dark : {true, false}) {
			const LObj::CPtr<Image::IImage> image =
			    TestImages::GrayImage(dark ? scene.Gray : 255 - scene.Gray);
			LObj::CArray<LObj::CPtr<const Image::IRegion>> candidates;
			Image::CMSERBuilder().BuildMSERs(image.Ptr(), {12, 10, 6}, candidates);
			LObj::CArray<LObj::CPtr<const Image::IRegion>> areas;
			Image::CBWImageHelper::ExtractConnectedAreas(Image::BinarizeFast(image.Ptr(), nullptr).Ptr(),
			                                             areas, Image::CBWImageHelper::CT_EightConnected);
			candidates.Add(areas);
			const LObj::CPtr<Image::CRegionFeaturesCalculator> calculator(
			    new Image::CRegionFeaturesCalculator);
			calculator->SetImage(image.Ptr());
			for (const LObj::CPtr<const Image::IRegion>& region : candidates) {
				const LObj::CRect rect = region->GetBoundingRect();
				if (rect.Width() > 200 || rect.Height() > 200 || (rect.Width() < 10 && rect.Height() < 10)) {
					continue;
				}
				const int label = GlyphLabelOf(region.Ptr(), scene.Glyphs, glyphAreas);
				trained.Counts[label]++;
				LObj::CArray<double> values;
				calculator->CalcFeatures(region.Ptr(), ids, values);
				KelpML::CFloatVector vector(ids.Size());
				for (int k = 0; k < ids.Size(); k++) {
					vector[k] = static_cast<float>(values[k]);
				}
				components->Add(vector, 1, label);
				LObj::CArray<double> letterValues;
				calculator->CalcFeatures(region.Ptr(), letterIds, letterValues);
				KelpML::CFloatVector letterVector(letterIds.Size());
				for (int k = 0; k < letterIds.Size(); k++) {
					letterVector[k] = static_cast<float>(letterValues[k]);
				}
				regions->Add(letterVector, 1, label == TCA_Text ? 1 : 0);
			}
		}
	}
	KelpML::CGradientBoost::CParams params;
	params.IterationsCount = 80;
	params.MaxTreeDepth = 5;
	params.LearningRate = 0.2f;
	const LObj::CPtr<KelpML::IModel> componentsModel = KelpML::CGradientBoost(params).Train(*components);
	const LObj::CPtr<KelpML::IModel> regionsModel = KelpML::CGradientBoost(params).Train(*regions);
	trained.ComponentsClassifier = ArchiveBytes([&](LObj::CArchive& archive) {
		Image::CClassifierWrapper(componentsModel.Ptr(), ids, 3, L"rendered letters and clutter")
		    .Serialize(archive);
	});
	trained.RegionsClassifier = ArchiveBytes([&](LObj::CArchive& archive) {
		const LObj::CPtr<Image::CBinaryClassifierPattern> pattern(new Image::CBinaryClassifierPattern(
		    1, L"text regions", L"rendered scenes", letterIds, regionsModel.Ptr()));
		archive.WriteObject(pattern.Ptr());
	});
	return trained;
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
