/*
 * Assigns field classes to hypotheses from location qualities alone. Classify asks every
 * hypothesis for its quality against each field, lets SelectHypotheses choose per field, and then
 * turns the choices around into a list of fields per hypothesis. Initialize must come before
 * Classify, which needs a context, while InitializeForTraining is enough for Train. Training and
 * LoadData both replace the parameters that Classify uses and StoreData saves.
 */
#include "HeuristicClassifier.h"
#include "HeuristicParameterSearch.h"

#include <ClassifierTrainingData.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CHeuristicClassifier, L"Image.Analysis.IDReader.HeuristicClassifier");

void SelectHypotheses(const CFieldModel* field, const CHeuristicParameters& parameters,
                      const LObj::CArray<CHypothesisQuality>& qualities, const LObj::CArray<int>& pageIndices,
                      LObj::CArray<int>& selected)
{
	LOBJ_CHECK(field != nullptr);
	LOBJ_CHECK(selected.IsEmpty());
	LOBJ_CHECK(qualities.Size() == pageIndices.Size());
	const int count = qualities.Size();
	LObj::CArray<double> scores;
	// Hypotheses of other pages keep score 0 and stay unsuitable, so the second pass skips them
	// without another page test.
	scores.Add(0.0, count);
	LObj::CArray<bool> isSuitable;
	isSuitable.Add(false, count);
	int best = -1;
	double bestScore = 0;
	for (int k = 0; k < count; k++) {
		if (pageIndices[k] != -1 && pageIndices[k] != field->GetPageIndex()) {
			continue;
		}
		const CHypothesisQuality& quality = qualities[k];
		// With the default offset of 35, an own score of 10 and an other sum of 20 give 25.
		scores[k] = quality.OwnHeatScore - quality.OtherHeatSum + parameters.ScoreOffset;
		// A value equal to its minimum still passes.
		isSuitable[k] = !(parameters.MinimalOverlap > quality.HullOverlap ||
		                  parameters.MinimalInclusion > quality.HullInclusion);
		// Starting from 0, a field whose suitable hypotheses all score 0 or less selects nothing.
		if (isSuitable[k] && scores[k] > bestScore) {
			best = k;
			bestScore = scores[k];
		}
	}
	if (best < 0) {
		return;
	}
	if (!field->IsMultiLine() && !field->IsMultiFragment()) {
		selected.Add(best);
		return;
	}
	for (int k = 0; k < count; k++) {
		// With a best score of 50 and a relative score of 0.4, others must score above 20; exactly
		// 20 is not enough.
		if (isSuitable[k] && scores[k] > parameters.RelativeScore * bestScore) {
			selected.Add(k);
		}
	}
}

void CHeuristicClassifier::setModel(const CClassifierConfiguration& configuration)
{
	model = configuration.GetDocumentModel();
}

void CHeuristicClassifier::Initialize(const CClassifierConfiguration& configuration, CContext* newContext)
{
	setModel(configuration);
	context = newContext;
}

void CHeuristicClassifier::InitializeForTraining(const CClassifierConfiguration& configuration)
{
	setModel(configuration);
	// Without a context Classify fails its check, so Initialize must be called before classifying.
	context = nullptr;
}

void CHeuristicClassifier::Classify(const CFieldHypotheses& hypotheses,
                                    LObj::CArray<CFieldClassificationResult>& results)
{
	LOBJ_CHECK(results.IsEmpty());
	LOBJ_CHECK(context != nullptr);
	LOBJ_CHECK(model != nullptr);
	const int count = hypotheses.Size();
	LObj::CArray<int> pageIndices;
	for (const LObj::CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
		pageIndices.Add(hypothesis->GetPageIndex());
	}
	LObj::CArray<LObj::CArray<int>> classLists;
	classLists.SetSize(count);
	const int classCount = model->GetClassesCount();
	LObj::CArray<CHypothesisQuality> qualities;
	LObj::CArray<int> selected;
	// Field classes start at 2; class 0 is the result for a hypothesis that no field selects.
	for (int m = 2; m < classCount; m++) {
		const LObj::CPtr<const CFieldModel> field = model->GetFieldByClass(m);
		qualities.DeleteAll();
		for (const LObj::CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
			LOBJ_CHECK(hypothesis->IsFragment());
			qualities.Add(hypothesis->EstimateQuality(field.Ptr(), context.Ptr()));
		}
		// SelectHypotheses requires an empty list, and the qualities must line up with the page
		// indices again for the next field.
		selected.DeleteAll();
		SelectHypotheses(field.Ptr(), parameters, qualities, pageIndices, selected);
		for (const int k : selected) {
			classLists[k].Add(m);
		}
	}
	// The classes were listed in increasing order: a split's best class is the lowest.
	for (const LObj::CArray<int>& classes : classLists) {
		if (classes.Size() <= 1) {
			results.Add(CFieldClassificationResult(classes.IsEmpty() ? 0 : classes[0], classCount));
		} else {
			results.Add(CFieldClassificationResult(classes, classCount));
		}
	}
}

Cobalt::CPair<double, double> CHeuristicClassifier::Train(const CClassifierTrainingData& data)
{
	LOBJ_CHECK(data.GetClassifierKind() == HC_Heuristic);
	LOBJ_CHECK(model != nullptr);
	CHeuristicParameters best;
	const double accuracy = CHeuristicParameterSearch(*model, *data.GetDump()).Run(*data.GetMainLog(), best);
	// Assigned only after the search has returned, so an exception in it leaves the old parameters
	// in place.
	parameters = best;
	return Cobalt::CPair<double, double>(accuracy, 0.0);
}

LObj::CPtr<IHypothesesClassifierData> CHeuristicClassifier::StoreData() const
{
	return LObj::CPtr<IHypothesesClassifierData>(new CHeuristicClassifierData(parameters));
}

void CHeuristicClassifier::LoadData(const IHypothesesClassifierData* data)
{
	// The cast yields null both for null and for data of another class, so one check rejects both.
	const auto* heuristicData = dynamic_cast<const CHeuristicClassifierData*>(data);
	LOBJ_CHECK(heuristicData != nullptr);
	parameters = heuristicData->GetParameters();
}

} // namespace Image::IDReader
