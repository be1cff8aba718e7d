#pragma once
// The base of the machine-learned classifier's trainers: it turns the labelled hypotheses dump into a
// classification problem of the learning library (one sparse feature vector per hypothesis, of
// weight 1, labelled with the hypothesis's class), has the derived trainer build a model of it, and
// writes the quality reports (accuracy, weighted F1 score, confusion matrix) to the main log.
//
// The learning library's codes that the trainers pass (codes of the trainer configuration on the
// left):
//   boosting loss 0 … 3            CGradientBoost::LF_Exponential, LF_Binomial, LF_SquaredHinge, LF_L2
//   boosting tree builder 0        CGradientBoost::GBTB_Full
//   linear loss 0                  EF_SquaredHinge
//   SVM kernel 1                   KT_Linear (degree 1, γ 1.0, free term 1.0: CSvm::CParams' defaults)
//   multi-class mode 1             MM_OneVsAll
// Thread counts are passed as the object library reports logical processors; the learning library
// accepts them and trains on the caller's thread.

#include <ClassifierConfiguration.h>
#include <ClassifierTrainingData.h>
#include <IDDocumentModel.h>

#include <Cobalt.Pair.h>

#include <KelpML/Classic/CrossValidation.h>
#include <KelpML/Classic/Model.h>
#include <KelpML/Classic/Problem.h>
#include <KelpML/Classic/TrainingModel.h>
#include <KelpML/Classic/VariableMatrix.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/TextStream.h>

namespace Image::IDReader {

class CHypothesisFeaturesCalculator;

class CMLClassifierTrainer
{
public:
	// Copies the training data, builds the features calculator from the configuration, writes
	// "Calculating features" and builds the training problem. A dump without any hypothesis is the
	// internal error, raised before anything is written.
	CMLClassifierTrainer(const CClassifierConfiguration& configuration, const CClassifierTrainingData& data);
	virtual ~CMLClassifierTrainer();
	CMLClassifierTrainer(const CMLClassifierTrainer&) = delete;
	CMLClassifierTrainer& operator=(const CMLClassifierTrainer&) = delete;

	// Searches the training parameters before Train; only the gradient-boosting trainers can (the
	// internal error here).
	virtual void FindBestParams();
	// A model of the problem (not null).
	virtual LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem* problem) = 0;

	// Writes "Training", trains on the training problem, reports the model's quality on it as
	// "train" and stores the model. Returns (the accuracy on the training problem, 0). A model that
	// the problem gives no vector of some classes never prefers them.
	Cobalt::CPair<double, double> Train(LObj::CPtr<KelpML::IModel>& model);

	// The learning library's cross-validation of the trainer (5 parts in index order) reported as
	// "cross validation".
	virtual void LogCrossValidationQuality(const KelpML::IProblem* problem,
	                                       KelpML::ITrainingModel& trainer) const;
	virtual void EvalAndLogQuality(const KelpML::IProblem* problem, const KelpML::IModel* model,
	                               const wchar_t* name) const;
	// "Quality report for: name", the accuracy, the weighted F1 score (DigitsCount decimals, trailing
	// zeros dropped) and the confusion matrix as a table ("Empty" without results), lines ended by
	// "\r\n". results[i] belongs to vector i of the problem.
	virtual void LogQuality(const KelpML::IProblem* problem,
	                        const LObj::CArray<KelpML::CClassificationResult>& results,
	                        const wchar_t* name) const;
	virtual double Accuracy(const KelpML::IProblem* problem, const KelpML::IModel* model) const;
	virtual double Accuracy(const LObj::CArray<KelpML::CClassificationResult>& results,
	                        const KelpML::IProblem* problem) const;
	virtual double WeightedF1Score(const KelpML::IProblem* problem, const KelpML::IModel* model) const;
	virtual double WeightedF1Score(const LObj::CArray<KelpML::CClassificationResult>& results,
	                               const KelpML::IProblem* problem) const;
	// Square, of the results' class count (0 without results): row the true class, column the
	// preferred one.
	virtual void ConfusionMatrix(const KelpML::IProblem* problem, const KelpML::IModel* model,
	                             KelpML::CVariableMatrix<int>& matrix) const;
	virtual void ConfusionMatrix(const LObj::CArray<KelpML::CClassificationResult>& results,
	                             const KelpML::IProblem* problem, KelpML::CVariableMatrix<int>& matrix) const;
	// One result per vector of the problem, in order, appended to the empty array.
	virtual void Predict(const KelpML::IProblem* problem, const KelpML::IModel* model,
	                     LObj::CArray<KelpML::CClassificationResult>& results) const;

	// The decimals of the reports' quality figures: log10(vector count) / 2 rounded half away from
	// zero, plus 1; 1 for a problem without vectors.
	int DigitsCount(const KelpML::IProblem* problem) const;

	const KelpML::IProblem* GetTrainingProblem() const { return trainingProblem.Ptr(); }
	// The calculator the problem's vectors were made with; the classifier keeps it with the model.
	LObj::CPtr<CHypothesisFeaturesCalculator> GetFeaturesCalculator() const;

protected:
	const CDocumentModel* GetDocumentModel() const { return documentModel.Ptr(); }
	LObj::CTextStream& MainLog() const { return *trainingData.GetMainLog(); }
	// Null when none was given.
	LObj::CTextStream* VerboseLog() const { return trainingData.GetVerboseLog(); }
	// The one-versus-all wrapper of the two-class trainer (the verbose log its log) cross-validated
	// for the report, then trained on the whole problem. The caller gives the inner trainer its log.
	LObj::CPtr<KelpML::IModel> TrainOneVersusAll(const KelpML::IProblem* problem,
	                                             KelpML::ITrainingModel& inner);

private:
	LObj::CPtr<CHypothesisFeaturesCalculator> featuresCalculator;
	LObj::CPtr<const CDocumentModel> documentModel;
	CClassifierTrainingData trainingData;
	LObj::CPtr<KelpML::IProblem> trainingProblem;

	LObj::CPtr<KelpML::IProblem> createProblem(const CHypothesesDump& dump) const;
};

} // namespace Image::IDReader
