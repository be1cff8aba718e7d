/*
 * Tries a grid of acceptance rules on a labelled problem and returns the inner model joined with
 * the table of the best rules. Train classifies the vectors once and stores their two most
 * probable classes; the rules are then scored on these stored pairs, without running the model
 * again. The steps share the problem pointer, the pairs and the table, so they depend on the order
 * in which Train calls them.
 */
#include "CalibratedClassifierBuilder.h"

#include <cmath>

namespace Image {

CCalibratedClassifierBuilder::CCalibratedClassifierBuilder(const KelpML::IModel* model,
                                                           const KelpML::ITrainingModel* trainingModel)
    : model(model), trainingModel(trainingModel)
{
}

LObj::CPtr<KelpML::IModel> CCalibratedClassifierBuilder::Train(const KelpML::IProblem& trainingProblem)
{
	LOBJ_CHECK(model != nullptr);
	problem = &trainingProblem;
	buildTrainsetConfidences();
	buildThresholdsTable();
	return new CCalibratedClassifierModel(model.Ptr(),
	                                      new CDummyDecisionRuleValidationModel(thresholdsTable));
}

void CCalibratedClassifierBuilder::buildTrainsetConfidences()
{
	const KelpML::CSparseFloatMatrixDesc matrix = problem->GetMatrix();
	trainsetConfidences.DeleteAll();
	trainsetConfidences.SetSize(problem->GetVectorCount());
	for (int i = 0; i < trainsetConfidences.Size(); i++) {
		KelpML::CClassificationResult result;
		model->Classify(matrix.GetRow(i), result);
		CClassProbabilityPair top;
		CClassProbabilityPair second;
		for (int classIndex = 0; classIndex < result.Probabilities.Size(); classIndex++) {
			const KelpML::CClassificationProbability& probability = result.Probabilities[classIndex];
			// A new maximum pushes the old one down to second place: once 0.2 is on top, 0.7 moves
			// it to second, and 0.5 then replaces it there. The comparison is strict, so of two
			// equal maxima the lower class index stays on top.
			if (probability.GetValue() > top.Probability.GetValue()) {
				second = top;
				top = {probability, classIndex};
			} else if (probability.GetValue() > second.Probability.GetValue()) {
				second = {probability, classIndex};
			}
		}
		trainsetConfidences[i] = {top, second};
	}
}

void CCalibratedClassifierBuilder::buildThresholdsTable()
{
	thresholdsTable.DeleteAll();
	for (int i = 0; i <= ratioSteps; i++) {
		const float ratio = static_cast<float>(i) / static_cast<float>(ratioSteps);
		for (int j = 0; j <= thresholdSteps; j++) {
			// Steps evenly in the exponent from -1 to 1: j = 0 gives 1 / 1.1, about 0.909, j = 50
			// gives 1 / 2 and j = 100 gives 1 / 11, about 0.091.
			const double threshold = 1 / (std::pow(10.0, j / (thresholdSteps / 2.0) - 1) + 1);
			CDecisionRuleParams entry;
			// The fraction is cut to a whole per cent, so a precision of 0.957 is filed under 95
			// and competes with the other rules there.
			const int precision = static_cast<int>(createTableEntry(threshold, ratio, entry) * 100);
			CDecisionRuleParams* kept = thresholdsTable.Lookup(precision);
			if (kept == nullptr) {
				thresholdsTable.Add(precision, entry);
			} else if (entry.Coverage > kept->Coverage) {
				*kept = entry;
			}
		}
	}
}

double CCalibratedClassifierBuilder::createTableEntry(double threshold, double ratio,
                                                      CDecisionRuleParams& entry) const
{
	int correct = 0;
	int wrong = 0;
	computeStatisticsWithThresholds(threshold, ratio, correct, wrong);
	// Coverage counts correct acceptances over the whole problem, not acceptances as such: of 200
	// vectors, 90 accepted rightly and 10 wrongly give a coverage of 0.45 and a precision of 0.9.
	entry = {threshold, ratio, static_cast<double>(correct) / problem->GetVectorCount()};
	return correct + wrong == 0 ? 0.0 : static_cast<double>(correct) / (correct + wrong);
}

void CCalibratedClassifierBuilder::computeStatisticsWithThresholds(double threshold, double ratio,
                                                                   int& correct, int& wrong) const
{
	correct = 0;
	wrong = 0;
	for (int i = 0; i < trainsetConfidences.Size(); i++) {
		const CClassProbabilityPair& top = trainsetConfidences[i][0];
		const CClassProbabilityPair& second = trainsetConfidences[i][1];
		// A vector the rule rejects counts as neither correct nor wrong; it lowers the coverage
		// but leaves the precision alone.
		if (CDummyDecisionRuleValidationModel::isClassificationResultIsCorrect(
		        top.Probability.GetValue(), second.Probability.GetValue(), threshold, ratio)) {
			(top.ClassIndex == problem->GetClass(i) ? correct : wrong)++;
		}
	}
}

} // namespace Image
