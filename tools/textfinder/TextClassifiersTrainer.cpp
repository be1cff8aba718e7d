/*
 * Turns labelled images into two trained classifiers in serialised form. CollectSamples lets the
 * finder propose components in both polarities, has AnswerOf label them and stores a row of
 * features for each; Train arranges the rows as learning problems, boosts trees on them and
 * returns the archives as bytes. The lists of feature ids tie the steps together: their order is
 * the column order of the rows and is handed to the classifiers with the models, so collecting and
 * training must use the same lists.
 */
#include "TextClassifiersTrainer.h"

#include <ClassifierWrapper.h>
#include <RegionFeaturesCalculator.h>
#include <TestImages.h>
#include <TextOnNaturalScenesFinder.h>

#include <Image/BinaryClassifierPatternImpl.h>

#include <KelpML/Classic/GradientBoost.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <map>

namespace TextClassifiers {

namespace {

// Lets the callback write into an archive in memory. The archive is closed before the buffer is
// read, so that the bytes are taken only once writing is over.
template <class TWrite> std::string archiveBytes(const TWrite& write)
{
	LObj::CMemoryFile file(L"classifier.icp");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	write(archive);
	archive.Close();
	return std::string(file.GetBuffer().begin(), file.GetBuffer().end());
}

// The problem of the features in rows of the width, one column per feature.
LObj::CPtr<KelpML::CMemoryProblem> problemOf(const std::vector<float>& features, int width,
                                             const std::vector<TAnswer>& answers, bool textOrNot)
{
	const LObj::CPtr<KelpML::CMemoryProblem> problem(
	    new KelpML::CMemoryProblem(width, textOrNot ? 2 : 3, static_cast<int>(answers.size())));
	KelpML::CFloatVector row(width);
	for (size_t i = 0; i < answers.size(); i++) {
		for (int k = 0; k < width; k++) {
			// The rows lie one after another in a flat vector: with a width of 3, column 1 of row
			// 2 is element 7.
			row[k] = features[i * static_cast<size_t>(width) + static_cast<size_t>(k)];
		}
		// The two-class problem turns the numbering round: text is class 1, and both not text and
		// possibly text become 0. The three-class problem keeps the values of TAnswer.
		problem->Add(row, 1, textOrNot ? (answers[i] == A_Text ? 1 : 0) : answers[i]);
	}
	return problem;
}

} // namespace

// Counts the region's pixels per glyph and judges the glyph with the most. A region of 110 pixels
// with 90 on a glyph of area 100 is text, as 90 reaches both 80 and 77. Two joined glyphs of 100
// pixels each are only possibly text: 100 of 200 is below 0.7, but all the pixels are ink. The
// region must lie within the label image, whose rows are read without a bounds check.
TAnswer AnswerOf(const Image::IRegion* region, const CGlyphLabels& glyphs)
{
	std::map<int, int> counts;
	int total = 0;
	const LObj::CRect rect = region->GetBoundingRect();
	for (int y = rect.top; y < rect.bottom; y++) {
		const int* labels = glyphs.Labels.ptr<int>(y);
		// A row is a list of runs closed by a sentinel, each covering Start up to but not
		// including End.
		for (const Image::CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				counts[labels[x]]++;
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
	// The first share turns away fragments of a glyph, the second turns away regions that swallow
	// a glyph along with much else.
	if (best != 0 && bestCount >= 0.8 * glyphs.Areas[static_cast<size_t>(best)] && bestCount >= 0.7 * total) {
		return A_Text;
	}
	return glyphPixels >= 0.3 * total ? A_PossiblyText : A_NotText;
}

LObj::CArray<int> LetterFeatureIds()
{
	LObj::CArray<int> ids;
	Image::CRegionFeaturesCalculator::GetListOfFeatures(Image::RFS_Letters, ids);
	return ids;
}

LObj::CArray<int> ComponentFeatureIds()
{
	LObj::CArray<int> ids = LetterFeatureIds();
	// The extra ids go behind the letter features and only if they are missing, so the letter ids
	// stay a prefix and no column appears twice.
	for (const int id : {1050, 1053, 1070, 1071, 1072}) {
		if (!ids.Has(id)) {
			ids.Add(id);
		}
	}
	return ids;
}

// The vectors grow together, which keeps row i of both feature lists and answer i on the same
// component.
void CSamples::Append(const CSamples& other)
{
	ComponentFeatures.insert(ComponentFeatures.end(), other.ComponentFeatures.begin(),
	                         other.ComponentFeatures.end());
	LetterFeatures.insert(LetterFeatures.end(), other.LetterFeatures.begin(), other.LetterFeatures.end());
	Answers.insert(Answers.end(), other.Answers.begin(), other.Answers.end());
	for (int i = 0; i < 3; i++) {
		Counts[i] += other.Counts[i];
	}
}

CSamples CollectSamples(const cv::Mat& gray, const CGlyphLabels& glyphs)
{
	const LObj::CArray<int> ids = ComponentFeatureIds();
	const LObj::CArray<int> letterIds = LetterFeatureIds();
	// The letter features are a prefix of the component features.
	for (int k = 0; k < letterIds.Size(); k++) {
		LOBJ_CHECK(ids[k] == letterIds[k]);
	}
	CSamples samples;
	// The inverted pass offers light letters as dark ones. Inversion moves no pixel, so the same
	// glyph labels serve both passes.
	for (const bool dark : {true, false}) {
		const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(dark ? gray : 255 - gray);
		LObj::CArray<LObj::CPtr<const Image::IRegion>> candidates;
		for (const auto method : {Image::ITextOnNaturalScenesFinderParams::SM_Mser,
		                          Image::ITextOnNaturalScenesFinderParams::SM_FastBinarization}) {
			LObj::CArray<LObj::CPtr<const Image::IRegion>> found;
			Image::CTextOnNaturalScenesFinder::FindClassifiableComponents(image.Ptr(), method, found);
			// The components of both methods are kept without removing duplicates, so a letter
			// that both find gives two rows.
			candidates.Add(found);
		}
		const LObj::CPtr<Image::CRegionFeaturesCalculator> calculator(new Image::CRegionFeaturesCalculator);
		// The calculator gets the image of the current polarity, so that the features are measured
		// on the picture the component was found in.
		calculator->SetImage(image.Ptr());
		for (const LObj::CPtr<const Image::IRegion>& region : candidates) {
			const TAnswer answer = AnswerOf(region.Ptr(), glyphs);
			LObj::CArray<double> values;
			calculator->CalcFeatures(region.Ptr(), ids, values);
			for (int k = 0; k < ids.Size(); k++) {
				samples.ComponentFeatures.push_back(static_cast<float>(values[k]));
				// The features are calculated once per component; the leading ones go into both
				// lists, which the prefix check above makes valid.
				if (k < letterIds.Size()) {
					samples.LetterFeatures.push_back(static_cast<float>(values[k]));
				}
			}
			samples.Answers.push_back(answer);
			samples.Counts[answer]++;
		}
	}
	return samples;
}

// Both models share the boosting parameters and the answers but differ in columns and classes:
// three answers over the component features, two over the letter features.
CTrainedClassifiers Train(const CSamples& samples, const CTrainingParams& params)
{
	const LObj::CArray<int> ids = ComponentFeatureIds();
	const LObj::CArray<int> letterIds = LetterFeatureIds();
	KelpML::CGradientBoost::CParams boost;
	boost.IterationsCount = params.Iterations;
	boost.MaxTreeDepth = params.MaxTreeDepth;
	boost.LearningRate = params.LearningRate;
	const LObj::CPtr<KelpML::IModel> componentsModel = KelpML::CGradientBoost(boost).Train(
	    *problemOf(samples.ComponentFeatures, ids.Size(), samples.Answers, false));
	const LObj::CPtr<KelpML::IModel> regionsModel = KelpML::CGradientBoost(boost).Train(
	    *problemOf(samples.LetterFeatures, letterIds.Size(), samples.Answers, true));
	const LObj::CUnicodeString description(params.Description.c_str());
	CTrainedClassifiers trained;
	trained.ComponentsClassifier = archiveBytes([&](LObj::CArchive& archive) {
		// The ids passed here must be those of the training columns, in the same order, since the
		// model itself knows its features only by position.
		Image::CClassifierWrapper(componentsModel.Ptr(), ids, 3, description).Serialize(archive);
	});
	trained.RegionsClassifier = archiveBytes([&](LObj::CArchive& archive) {
		const LObj::CPtr<Image::CBinaryClassifierPattern> pattern(new Image::CBinaryClassifierPattern(
		    1, L"text regions", description, letterIds, regionsModel.Ptr()));
		archive.WriteObject(pattern.Ptr());
	});
	return trained;
}

} // namespace TextClassifiers
