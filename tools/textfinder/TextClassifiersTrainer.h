#pragma once
// Training of the scene-text finder's two classifiers: the finder's own classifiable components of
// both polarities of a labelled image, each labelled by the glyphs under it, their region features,
// and gradient-boosted trees written as the two files the finder loads:
// "TextOnScenesConnectedComponents.icp" (a classifier wrapper with three answers: 0 text, 1 not
// text, 2 possibly text) and "TextOnScenesRegions.icp" (a binary pattern over the letter features,
// text against the rest).

#include <Image/Region.h>

#include <LObj/Array.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace TextClassifiers {

enum TAnswer
{
	A_Text = 0,
	A_NotText = 1,
	A_PossiblyText = 2,
};

constexpr const wchar_t* ComponentsClassifierName = L"TextOnScenesConnectedComponents.icp";
constexpr const wchar_t* RegionsClassifierName = L"TextOnScenesRegions.icp";

// The pixels of glyph k > 0 of a labelled image (CV_32S, 0 on the background) and the ink area of
// every glyph (index 0 unused).
struct CGlyphLabels
{
	cv::Mat Labels;
	std::vector<int> Areas;
};

// One glyph under most of the region and most of that glyph's ink covered: text; glyph pixels making a
// real share of the region otherwise (part of a glyph, or several): possibly text; else not text.
TAnswer AnswerOf(const Image::IRegion* region, const CGlyphLabels& glyphs);

// The feature ids of the components classifier: the letter features with the contrast, the gray
// level and the stroke widths that the finder reads of a classified candidate.
LObj::CArray<int> ComponentFeatureIds();
// The letter features, which the binary pattern reads.
LObj::CArray<int> LetterFeatureIds();

// The labelled components of images, with their features in both id lists.
struct CSamples
{
	std::vector<float> ComponentFeatures;
	std::vector<float> LetterFeatures;
	std::vector<TAnswer> Answers;
	int Counts[3] = {0, 0, 0};

	void Append(const CSamples& other);
};

// The components that the finder classifies on the gray image and on its inversion (extremal regions
// and the connected areas of the fast binarisation), labelled.
CSamples CollectSamples(const cv::Mat& gray, const CGlyphLabels& glyphs);

struct CTrainingParams
{
	int Iterations = 80;
	int MaxTreeDepth = 5;
	float LearningRate = 0.2f;
	// What the files describe of their training data.
	std::wstring Description = L"rendered scenes";
};

struct CTrainedClassifiers
{
	// The bytes of the two files.
	std::string ComponentsClassifier;
	std::string RegionsClassifier;
};

CTrainedClassifiers Train(const CSamples& samples, const CTrainingParams& params);

} // namespace TextClassifiers
