#pragma once
// The choice of a classical classifier's trainer for a classification task: the task's default
// trainer, or the best of the default and the task's grid by cross-validation on the training
// problem, with progress and results reported as text.

#include <CrossValidationModels.h>
#include <CrossValidationQuality.h>
#include <TasksModelsGenerator.h>

#include <LObj/Strings.h>

#include <memory>

namespace Image {

class CNoSmallClassesProblem;

// 0 unset, 1 the best of the grid by cross-validation, 2 the default trainer.
using TTrainingModelSearchType = int;

class IModelFinderCallback : public virtual LObj::IObject
{
public:
	// Progress in percent, 0 to 100.
	virtual void ReportMessage(int progress, const LObj::CUnicodeString& message) const = 0;
};

struct CTrainingModelFinderParams
{
	TTrainingModelSearchType SearchType = 0;
	LObj::CPtr<const KelpML::IProblem> Problem;
	// The number of cross-validation folds, and the fewest vectors a class needs to take part.
	int FoldCount = -1;
	LObj::CPtr<const IModelFinderCallback> Callback;

	CTrainingModelFinderParams() = default;
	CTrainingModelFinderParams(TTrainingModelSearchType searchType, const IModelFinderCallback* callback,
	                           const KelpML::IProblem* problem, int foldCount)
	    : SearchType(searchType), Problem(problem), FoldCount(foldCount), Callback(callback)
	{
	}

	bool IsValidForGridSearch() const { return Problem != nullptr && SearchType == 1; }
};

class CModelSearchResult
{
public:
	bool IsValid() const { return model != nullptr; }
	KelpML::ITrainingModel* GetModel() const { return model.get(); }
	// Hands the trainer over to the caller.
	KelpML::ITrainingModel* DetachModel() { return model.release(); }
	// The trainer is a two-class one, to be wrapped one versus all for more classes.
	bool IsBinary() const { return isBinary; }

	// Deletes the trainer held before.
	void Set(KelpML::ITrainingModel* newModel, bool binary)
	{
		model.reset(newModel);
		isBinary = binary;
	}

private:
	std::unique_ptr<KelpML::ITrainingModel> model;
	bool isBinary = false;
};

class CClassifierTrainingModelFinder
{
public:
	void Initialize(const CTrainingModelFinderParams& newParams);

	// The choice among the task's candidates; a task without candidates is the internal error.
	void GetTrainingModel(TCrossValidationTaskType task, CModelSearchResult& result) const;
	// The choice among the given candidates. An uninitialised finder or a search type other than 1
	// or 2 is the internal error. The trainer is returned untrained.
	void ChooseTrainingModel(const ICrossValidationModels& candidates, CModelSearchResult& result) const;

	// The summary of the trainer's stratified cross-validation on the view, scored by the weighted
	// F1 measure; a binary trainer is wrapped one versus all.
	static CCrossValidationQuality CrossValidate(KelpML::ITrainingModel* trainer,
	                                             const CNoSmallClassesProblem* view, int foldCount,
	                                             bool isBinary);

private:
	bool isInitialized = false;
	CTrainingModelFinderParams params;

	std::unique_ptr<KelpML::ITrainingModel> search(const ICrossValidationModels& candidates) const;
	void report(int progress, const LObj::CUnicodeString& message) const;
};

} // namespace Image
