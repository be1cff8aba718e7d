#pragma once
// Calibrates a trained classifier on a labelled problem: for each precision per cent, the decision
// rule (threshold and ratio, on a grid of 101 ratios 0 .. 1 and 101 thresholds from 1/1.1 down to
// 1/11) that reached that precision on the problem with the largest coverage; among equal coverages
// the rule met first (smaller ratio, then larger threshold).

#include "CalibratedClassifierModel.h"

#include <KelpML/Classic/TrainingModel.h>

#include <LObj/Map.h>

namespace Image {

struct CClassProbabilityPair
{
	KelpML::CClassificationProbability Probability;
	int ClassIndex = -1;
};

class CCalibratedClassifierBuilder : public KelpML::ITrainingModel
{
public:
	// The training model is kept for reference only: the inner model is already trained.
	CCalibratedClassifierBuilder(const KelpML::IModel* model, const KelpML::ITrainingModel* trainingModel);

	// A CCalibratedClassifierModel over the inner model.
	LObj::CPtr<KelpML::IModel> Train(const KelpML::IProblem& problem) override;

private:
	const int ratioSteps = 100;
	const int thresholdSteps = 100;
	LObj::CPtr<const KelpML::IModel> model;
	const KelpML::ITrainingModel* trainingModel;
	// The top and second classes of each problem vector.
	LObj::CArray<LObj::CArray<CClassProbabilityPair>> trainsetConfidences;
	LObj::CMap<int, CDecisionRuleParams> thresholdsTable;
	// The problem of the last Train, the caller's.
	const KelpML::IProblem* problem = nullptr;

	void buildTrainsetConfidences();
	void buildThresholdsTable();
	// The rule's entry; returns its precision (0 when it accepts nothing).
	double createTableEntry(double threshold, double ratio, CDecisionRuleParams& entry) const;
	void computeStatisticsWithThresholds(double threshold, double ratio, int& correct, int& wrong) const;
};

} // namespace Image
