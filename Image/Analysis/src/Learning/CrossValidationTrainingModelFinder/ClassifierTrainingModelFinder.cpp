/*
 * Picks the trainer for a classification task and hands it over untrained. Initialize must come
 * first; GetTrainingModel then generates the task's candidates and passes them to
 * ChooseTrainingModel, which takes the default trainer or runs the search. The search scores the
 * default and then each grid trainer on the same filtered view of the problem, keeping the best so
 * far. Ownership moves through unique pointers into the result object.
 */
#include "ClassifierTrainingModelFinder.h"

#include <MultiClassWeightedF1Score.h>
#include <NoSmallClassesProblem.h>

#include <KelpML/Classic/OneVersusAll.h>

#include <LObj/Format.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// The task models generator as the search fills it.
CTasksModelsGenerator searchGenerator()
{
	return CTasksModelsGenerator{10000, -1.0, -1, 1e-05, 10.0, 10, 0.001};
}

LObj::CUnicodeString summaryText(const wchar_t* format, const CCrossValidationQuality& quality)
{
	return LObj::Sprintf(format, quality.Mean(), quality.Max(), quality.Min());
}

LObj::CUnicodeString summaryText(const wchar_t* format, int index, const CCrossValidationQuality& quality)
{
	return LObj::Sprintf(format, index, quality.Mean(), quality.Max(), quality.Min());
}

} // namespace

void CClassifierTrainingModelFinder::Initialize(const CTrainingModelFinderParams& newParams)
{
	params = newParams;
	isInitialized = true;
}

void CClassifierTrainingModelFinder::GetTrainingModel(TCrossValidationTaskType task,
                                                      CModelSearchResult& result) const
{
	LOBJ_CHECK(isInitialized);
	const LObj::CPtr<ICrossValidationModels> candidates = searchGenerator().GenerateParams(task);
	LOBJ_CHECK(candidates != nullptr);
	ChooseTrainingModel(*candidates, result);
}

void CClassifierTrainingModelFinder::ChooseTrainingModel(const ICrossValidationModels& candidates,
                                                         CModelSearchResult& result) const
{
	LOBJ_CHECK(isInitialized);
	std::unique_ptr<KelpML::ITrainingModel> trainer;
	if (params.SearchType == 2) {
		trainer.reset(candidates.GetDefaultModel());
	} else {
		// An unset search type (0) stops here too; only 1 leads to the search.
		LOBJ_CHECK(params.SearchType == 1);
		trainer = search(candidates);
	}
	// The result takes ownership and deletes any trainer it held from an earlier call.
	result.Set(trainer.release(), candidates.IsTraningModelBinary());
}

CCrossValidationQuality CClassifierTrainingModelFinder::CrossValidate(KelpML::ITrainingModel* trainer,
                                                                      const CNoSmallClassesProblem* view,
                                                                      int foldCount, bool isBinary)
{
	LOBJ_CHECK(trainer != nullptr && view != nullptr);
	KelpML::COneVersusAll oneVersusAll(*trainer);
	// The wrapper is built in both cases but used only for a two-class trainer; a multi-class one
	// is validated directly.
	KelpML::ITrainingModel& used = isBinary ? oneVersusAll : *trainer;
	KelpML::CCrossValidationResult result;
	KelpML::CCrossValidation(used, view).Execute(foldCount, MultiClassWeightedF1Score, result, true);
	return CCrossValidationQuality(result);
}

std::unique_ptr<KelpML::ITrainingModel>
CClassifierTrainingModelFinder::search(const ICrossValidationModels& candidates) const
{
	// Needed only by the search: with search type 2 the problem may be null.
	LOBJ_CHECK(params.Problem != nullptr);
	float progress = 0;
	report(0, L"Starting cross-validation");
	const LObj::CPtr<CNoSmallClassesProblem> view(new CNoSmallClassesProblem(params.Problem.Ptr()));
	std::unique_ptr<KelpML::ITrainingModel> defaultModel(candidates.GetDefaultModel());
	// When the view cannot be initialised with this fold count, the default trainer is returned
	// unscored, and progress stays at 0.
	if (!view->Initialize(params.FoldCount)) {
		return defaultModel;
	}
	report(0, LObj::Sprintf(L"Before filter classes: %d, after filter %d", params.Problem->GetClassCount(),
	                        view->GetClassCount()));
	const bool isBinary = candidates.IsTraningModelBinary();
	// The default's score is the baseline for the grid. It is not counted as progress, which
	// covers grid trainers only.
	const CCrossValidationQuality defaultQuality =
	    CrossValidate(defaultModel.get(), view.Ptr(), params.FoldCount, isBinary);
	report(0, summaryText(L"Default result: mean=%f, max=%f, min=%f", defaultQuality));

	LObj::CPointerArray<KelpML::ITrainingModel> grid;
	candidates.GetGridSearchModels(grid);
	// Must precede the division by the grid size below.
	LOBJ_CHECK(!grid.IsEmpty());
	const float step = 100.f / grid.Size();
	CCrossValidationQuality best = defaultQuality;
	// -1 means that the default is still the best.
	int bestIndex = -1;
	for (int i = 0; i < grid.Size(); i++) {
		const CCrossValidationQuality quality =
		    CrossValidate(grid[i], view.Ptr(), params.FoldCount, isBinary);
		if (quality.IsBetter(best)) {
			best = quality;
			bestIndex = i;
		}
		// Advanced after the trainer is scored, so the report covers finished work. With 8
		// trainers the step is 12.5 and the reports read 13, 25, 38 and so on up to 100.
		progress += step;
		// Rounded up; the single-precision sum may pass 100 by a hair.
		report(std::min(100, static_cast<int>(std::ceil(progress))),
		       summaryText(L"Result %d: mean=%f, max=%f, min=%f", i, quality));
	}
	const int finalProgress = std::min(100, static_cast<int>(std::ceil(progress)));
	if (bestIndex == -1) {
		report(finalProgress, summaryText(L"Return default model, mean=%f, max=%f, min=%f", best));
		return defaultModel;
	}
	report(finalProgress, summaryText(L"Return %d model, mean=%f, max=%f, min=%f", bestIndex, best));
	// The winner is detached because the array owns its trainers and deletes the rest on return;
	// the default trainer goes with its unique pointer.
	return std::unique_ptr<KelpML::ITrainingModel>(grid.DetachAt(bestIndex));
}

void CClassifierTrainingModelFinder::report(int progress, const LObj::CUnicodeString& message) const
{
	// The callback is optional; without one the search runs silently.
	if (params.Callback != nullptr) {
		params.Callback->ReportMessage(progress, message);
	}
}

} // namespace Image
