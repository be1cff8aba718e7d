#pragma once
// Gradient boosting of regression trees, our own: second-order (Newton) boosting with histogram
// splits. Two classes get one ensemble (for class 1); more classes one ensemble per class, each for
// its class against the rest. A boosted classifier classifies with any prefix of its ensembles.

#include <KelpML/Classic/Random.h>
#include <KelpML/Classic/TrainingModel.h>

#include <LObj/TextStream.h>

namespace KelpML {

// A regression tree: node 0 is the root; a node with a feature sends a vector whose value of that
// feature is below the threshold to Left, else to Right; a leaf (feature -1) holds a value.
struct CRegressionTreeNode
{
	int Feature = -1;
	float Threshold = 0;
	int Left = -1;
	int Right = -1;
	double Value = 0;
};

class CRegressionTree
{
public:
	LObj::CArray<CRegressionTreeNode> Nodes;

	double Predict(const CFloatVectorDesc& data) const;
	// Loading checks that children follow their parent and features are not negative.
	void Serialize(LObj::CArchive& archive);
};

// A boosted classifier.
class IGradientBoostModel : public IModel
{
public:
	// Trees in each ensemble (the number of boosting iterations).
	virtual int GetTreeCount() const = 0;
	// results[t] is the classification with the first t + 1 trees of each ensemble; there are
	// GetTreeCount() of them (none for a model without trees).
	virtual bool ClassifyEx(const CFloatVectorDesc& data,
	                        LObj::CArray<CClassificationResult>& results) const = 0;
};

class CGradientBoost : public ITrainingModel, public IRegressionTrainingModel
{
public:
	// Losses of a score F against a target y (±1 for classification): exponential exp(-yF), binomial
	// log(1 + exp(-yF)), squared hinge max(0, 1 - yF)², L2 (F - y)² / 2. Probabilities of class 1
	// are the logistic function of F (of 2F for the exponential loss).
	enum TLossFunction
	{
		LF_Exponential = 0,
		LF_Binomial = 1,
		LF_SquaredHinge = 2,
		LF_L2 = 3,
	};
	// Both builders split on feature histograms of at most MaxBins bins.
	enum TBuilderType
	{
		GBTB_Full = 0,
		GBTB_FastHist = 1,
	};

	struct CParams
	{
		TLossFunction LossFunction = LF_Binomial;
		int IterationsCount = 100;
		float LearningRate = 0.1f;
		// Shares of the vectors and of the features that each tree sees; in (0, 1].
		float Subsample = 1.f;
		float Subfeature = 1.f;
		// The generator of those samples, not owned; null for one seeded with 0 per training.
		CRandom* Random = nullptr;
		int MaxTreeDepth = 10;
		// Nodes per tree; -1 for no limit.
		int MaxNodesCount = -1;
		float L1RegFactor = 0.f;
		float L2RegFactor = 1.f;
		// The least gain of a split.
		float PruneCriterionValue = 0.f;
		// Accepted; training runs on the caller's thread.
		int ThreadCount = 1;
		TBuilderType TreeBuilder = GBTB_Full;
		int MaxBins = 32;
		// The least Hessian weight of either side of a split.
		float MinSubsetWeight = 0.f;
		// Accepted; no effect.
		float DenseTreeBoostCoefficient = 0.f;
	};

	explicit CGradientBoost(const CParams& params) : params(params) {}

	// Writes a line per iteration; null for none.
	void SetLog(LObj::CTextStream* newLog) { log = newLog; }

	// An IGradientBoostModel; a problem of fewer than two classes or without vectors, or parameters
	// out of range, are the internal error.
	LObj::CPtr<IModel> Train(const IProblem& problem) override;
	// L2 loss only; starts from the weighted mean value.
	LObj::CPtr<IRegressionModel> TrainRegression(const IRegressionProblem& problem) override;

private:
	CParams params;
	LObj::CTextStream* log = nullptr;

	void checkParams() const;
};

} // namespace KelpML
