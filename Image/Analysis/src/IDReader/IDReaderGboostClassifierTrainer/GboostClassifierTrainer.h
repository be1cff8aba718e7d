#pragma once
// The gradient-boosting trainers of the machine-learned classifier: kind 0 boosts over all classes
// at once and chooses its number of trees by its own five-fold cross-validation, scored by the
// weighted F1 score of every ensemble size; kind 1 boosts one ensemble per class against the rest.
// Asked to tune, the multi-class trainer first searches six of its boosting parameters by
// differential evolution (each candidate scored by the cross-validated weighted F1 score of its best
// tree count), logging a line per candidate.

#include <MLClassifierTrainer.h>

#include <KelpML/Classic/DifferentialEvolution.h>
#include <KelpML/Classic/GradientBoost.h>

namespace Image::IDReader {

class CGboostClassifierTrainer : public CMLClassifierTrainer, public KelpML::IFunctionEvaluation
{
public:
	// Loss code 1, 100 trees, learning rate 0.1, subsample 0.3508, subfeature 0.7331, depth 3, no node
	// limit, L1 0, L2 1, prune criterion 0.7492, the logical processors' count of threads, tree builder
	// code 0, 32 bins.
	CGboostClassifierTrainer(const CClassifierConfiguration& configuration,
	                         const CClassifierTrainingData& data);

	// Differential evolution over the six searched parameters (population 60, at most 20
	// generations, 5 without a better best); the record then holds the best parameters found. The
	// training problem must hold at least 12 vectors (checked before anything is written). From
	// then on neither the cross-validation's progress nor the final training is announced.
	void FindBestParams() override;
	// The multi-class model of the record, its tree count cross-validated when the problem holds
	// at least 12 vectors.
	LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem* problem) override;

	// Loss code (integer 0 … 3), subsample and subfeature (reals 0 … 1), maximum depth (integer
	// 1 … 20), maximum node count (integer, -1), prune criterion (real 0 … 1).
	int NumberOfDimensions() const override { return searchedParamsCount; }
	const KelpML::IParamTraits& GetParamTraits(int dimension) const override;
	// Higher scores are better.
	const KelpML::IParamTraits& GetResultTraits() const override;
	KelpML::CFunctionParam GetMinConstraint(int dimension) const override;
	KelpML::CFunctionParam GetMaxConstraint(int dimension) const override;
	// Logs the candidate and returns the weighted F1 score of its best tree count in a five-fold
	// cross-validation of the training problem (0 when its models have no tree).
	KelpML::CFunctionParam Evaluate(const KelpML::CFunctionParamVector& vector) override;

	// For every ensemble size t = 1 … T of models trained on all parts but one (vector i in part
	// i mod partsCount), the score of every vector's result with the first t trees of its part's
	// model; the best tree count is the first of the highest scores, and `results` gets every
	// vector's result at that count. partsCount lies in [1, vector count / 2); both arrays start
	// empty. Models without trees leave all three empty (best count 0).
	void crossValidateTreeNumber(const KelpML::IProblem* problem, KelpML::CGradientBoost::CParams params,
	                             int partsCount, KelpML::TScore score, LObj::CArray<double>& qualities,
	                             int& bestTreeCount,
	                             LObj::CArray<KelpML::CClassificationResult>& results) const;
	// The record with the six searched parameters taken from the vector.
	KelpML::CGradientBoost::CParams extractParams(const KelpML::CFunctionParamVector& vector) const;

	const KelpML::CGradientBoost::CParams& GetParams() const { return params; }

private:
	static constexpr int searchedParamsCount = 6;

	KelpML::CGradientBoost::CParams params;
	// Cleared for good when a search starts.
	bool showProgress = true;
};

// One ensemble per class against the rest: depth 10, every vector and feature for every tree, no
// pruning, one thread. After a search it trains with the six parameters found in place of its own.
class COneVsAllGboostClassifierTrainer : public CGboostClassifierTrainer
{
public:
	COneVsAllGboostClassifierTrainer(const CClassifierConfiguration& configuration,
	                                 const CClassifierTrainingData& data);

	void FindBestParams() override;
	// The one-versus-all model, cross-validated for the report first.
	LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem* problem) override;

	const KelpML::CGradientBoost::CParams& GetOneVersusAllParams() const { return oneVersusAllParams; }

private:
	KelpML::CGradientBoost::CParams oneVersusAllParams;
};

} // namespace Image::IDReader
