/*
 * Cross-validates a training model: the vectors are dealt into parts, and for each part a model is
 * trained on the others, then classifies and scores the part left out. Per-vector results are
 * stored under the vector's index in the whole problem, while models and scores are stored by part
 * number.
 */
#include <KelpML/Classic/CrossValidation.h>

#include "ProblemViews.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace KelpML {

// Results are matched to the problem's vectors by position. The score is the share of weight
// classified right: weights 1 and 3 with only the second right give 0.75. A total weight of 0
// gives 0.
double AccuracyScore(const LObj::CArray<CClassificationResult>& results, const IProblem* problem)
{
	LOBJ_CHECK(problem != nullptr && results.Size() == problem->GetVectorCount());
	double right = 0;
	double total = 0;
	for (int i = 0; i < results.Size(); i++) {
		const double weight = problem->GetVectorWeight(i);
		total += weight;
		if (results[i].PreferredClass == problem->GetClass(i)) {
			right += weight;
		}
	}
	return total > 0 ? right / total : 0;
}

double CCrossValidationResult::MeanSuccess() const
{
	return Success.IsEmpty() ? 0 : std::accumulate(Success.begin(), Success.end(), 0.0) / Success.Size();
}

CCrossValidation::CCrossValidation(ITrainingModel& trainingModel, const IProblem* problem)
    : trainingModel(trainingModel), problem(problem)
{
	LOBJ_CHECK(problem != nullptr);
}

void CCrossValidation::Execute(int partsCount, TScore score, CCrossValidationResult& results, bool stratified)
{
	const int count = problem->GetVectorCount();
	// At least two parts leave something to train on, and no more parts than vectors leaves no
	// part empty.
	LOBJ_CHECK(score != nullptr && partsCount >= 2 && partsCount <= count);
	std::vector<int> order(count);
	std::iota(order.begin(), order.end(), 0);
	if (stratified) {
		// Sorting by class before the round-robin deal spreads each class evenly. Classes 0, 1, 0,
		// 1 in two parts give order 0, 2, 1, 3, so each part gets one vector of each class.
		std::stable_sort(order.begin(), order.end(),
		                 [this](int a, int b) { return problem->GetClass(a) < problem->GetClass(b); });
	}
	results = CCrossValidationResult();
	results.ModelIndex.SetSize(count);
	results.Results.SetSize(count);
	for (int position = 0; position < count; position++) {
		results.ModelIndex[order[position]] = position % partsCount;
	}
	const CSparseFloatMatrixDesc matrix = problem->GetMatrix();
	for (int part = 0; part < partsCount; part++) {
		LObj::CArray<int> trainIndices;
		LObj::CArray<int> testIndices;
		for (int i = 0; i < count; i++) {
			(results.ModelIndex[i] == part ? testIndices : trainIndices).Add(i);
		}
		const LObj::CPtr<CSubProblem> trainPart(new CSubProblem(*problem, trainIndices));
		const LObj::CPtr<IModel> model = trainingModel.Train(*trainPart);
		LOBJ_CHECK(model != nullptr);
		LObj::CArray<CClassificationResult> partResults;
		for (int index : testIndices) {
			CClassificationResult& result = partResults.Append();
			LOBJ_CHECK(model->Classify(matrix.GetRow(index), result));
			results.Results[index] = result;
		}
		// Built from the same index list as partResults, so position k means the same vector in
		// both.
		const LObj::CPtr<CSubProblem> testPart(new CSubProblem(*problem, testIndices));
		results.Models.Add(model);
		results.Success.Add(score(partResults, testPart.Ptr()));
	}
}

} // namespace KelpML
