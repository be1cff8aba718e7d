#pragma once
// Labelled hypotheses dumps for the machine-learned classifier's trainers: a document of one page
// with a few fields, and hypotheses whose location qualities tell their classes apart (a field's
// hypothesis scores high for its own field, a combined one overlaps the first field's hull, the
// others only carry noise), so that a linear model separates them.

#include <ClassifierConfiguration.h>
#include <ClassifierTrainingData.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>
#include <ReaderScenes.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <KelpML/Classic/Problem.h>

#include <LObj/TextStream.h>

#include <random>
#include <string>
#include <vector>

namespace IDReaderTests {

// Page 0 "card" with the fields "Field2" … of classes 2 … fieldCount + 1.
inline LObj::CPtr<Image::IDReader::CDocumentModel> MLTrainingModel(int fieldCount)
{
	using namespace Image::IDReader;
	LObj::CArray<LObj::CPtr<CFieldModel>> fields;
	for (int m = 2; m < fieldCount + 2; m++) {
		fields.Add(LObj::CPtr<CFieldModel>(
		    new CFieldModel(LObj::CUnicodeString(L"Field") + std::to_wstring(m).c_str(), 0, false, false)));
	}
	const LObj::CPtr<CPageModel> page(new CPageModel(L"card", fields));
	return LObj::CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

// A hypothesis of the class: noise in [0, 1) in every quality of every field, with the signal added
// to the own heat score of its field (a field class) or to the first field's hull overlap (class 1).
inline LObj::CPtr<CTestHypothesis> LabelledHypothesis(const Image::IDReader::CDocumentModel& model,
                                                      int classIndex, std::mt19937& random, double signal = 3)
{
	std::uniform_real_distribution<double> noise(0, 1);
	const float x = static_cast<float>(20 + 300 * noise(random));
	const float y = static_cast<float>(20 + 200 * noise(random));
	LObj::CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
	hypothesis->OnPage(0, {{x, y}, {x + 40, y}, {x + 40, y + 10}, {x, y + 10}});
	for (int m = 2; m < model.GetClassesCount(); m++) {
		Image::IDReader::CHypothesisQuality quality{noise(random), noise(random), noise(random),
		                                            noise(random), noise(random), noise(random)};
		quality.OwnHeatScore += m == classIndex ? signal : 0;
		quality.HullOverlap += m == 2 && classIndex == 1 ? signal : 0;
		hypothesis->WithQuality(model.GetFieldByClass(m).Ptr(), quality);
	}
	return hypothesis;
}

// One image per entry, each with hypotheses labelled with the entry's classes; all images share one
// context of a 400 × 250 page.
inline LObj::CPtr<Image::IDReader::CHypothesesDump>
LabelledDump(const Image::IDReader::CDocumentModel& model,
             const std::vector<std::vector<int>>& classesPerImage, unsigned seed = 1, double signal = 3)
{
	using namespace Image::IDReader;
	std::mt19937 random(seed);
	const LObj::CPtr<CHypothesesDump> dump(new CHypothesesDump);
	const LObj::CPtr<CContext> context =
	    ContextOf(TestImages::WhiteImage(400, 250).Ptr(), {{{0, 0}, {400, 0}, {400, 250}, {0, 250}}});
	for (const std::vector<int>& classes : classesPerImage) {
		CFieldHypotheses hypotheses;
		for (const int classIndex : classes) {
			hypotheses.Add(LObj::CPtr<const IFieldHypothesis>(
			    LabelledHypothesis(model, classIndex, random, signal).Ptr()));
		}
		const LObj::CPtr<CImageHypothesesDump> image(new CImageHypothesesDump(hypotheses, context.Ptr()));
		for (int j = 0; j < static_cast<int>(classes.size()); j++) {
			image->SetClass(j, classes[j]);
		}
		dump->AddInformation(image.Ptr());
	}
	return dump;
}

// `images` images of `perImage` hypotheses each, the classes taken in turn from 0 to classCount - 1.
inline std::vector<std::vector<int>> ClassesInTurn(int images, int perImage, int classCount)
{
	std::vector<std::vector<int>> classes(images);
	int next = 0;
	for (std::vector<int>& image : classes) {
		for (int j = 0; j < perImage; j++) {
			image.push_back(next++ % classCount);
		}
	}
	return classes;
}

// The training data of a kind over the dump, logging to the stream.
inline Image::IDReader::CClassifierTrainingData TrainingDataOf(const Image::IDReader::CHypothesesDump* dump,
                                                               LObj::CTextStream& log,
                                                               Image::IDReader::THypothesesClassifier kind,
                                                               bool tune = false)
{
	return Image::IDReader::CClassifierTrainingData(dump, &log, nullptr, kind, tune);
}

// What the stream holds, as UTF-8.
inline std::string LogText(const LObj::CTextStream& log)
{
	return std::string(log.GetText());
}

} // namespace IDReaderTests
