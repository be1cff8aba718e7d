#pragma once
// "Image.Analysis.IDReader.MlHypothesesClassifier" classifies hypotheses with a trained model of the
// learning library (gradient-boosted trees, one-versus-all boosting, linear or SVM): each hypothesis
// becomes the sparse feature vector of the features calculator, and the model's probabilities, one
// per class of the document model, are the hypothesis's.

#include <ClassifierConfiguration.h>
#include <HypothesesClassifier.h>
#include <HypothesisFeaturesCalculator.h>
#include <IDReaderContext.h>
#include <MLHypothesesClassifierData.h>

#include <KelpML/Classic/Model.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

#include <optional>

namespace Image::IDReader {

class CMLHypothesesClassifier : public IHypothesesClassifier
{
public:
	// The context must be given.
	void Initialize(const CClassifierConfiguration& configuration, CContext* context) override;
	// Drops any context.
	void InitializeForTraining(const CClassifierConfiguration& configuration) override;
	// Needs a context and the model and calculator of LoadData or Train.
	void Classify(const CFieldHypotheses& hypotheses,
	              LObj::CArray<CFieldClassificationResult>& results) override;
	// Trains the kind of classifier the data names (0 to 3), after a parameter search when asked;
	// the new model and the trainer's calculator replace the classifier's only when training
	// succeeds.
	Cobalt::CPair<double, double> Train(const CClassifierTrainingData& data) override;
	// The model and the calculator's feature layout; both must be there.
	LObj::CPtr<IHypothesesClassifierData> StoreData() const override;
	// Takes the data's model (none in new data) with a calculator of its layout, which must fit the
	// configuration's generators; a model must have the document model's classes. Refused data
	// leaves the classifier as it was.
	void LoadData(const IHypothesesClassifierData* data) override;

private:
	std::optional<CClassifierConfiguration> configuration;
	LObj::CPtr<KelpML::IModel> model;
	LObj::CPtr<CHypothesisFeaturesCalculator> calculator;
	LObj::CPtr<CContext> context;

	const CClassifierConfiguration& getConfiguration() const;
};

} // namespace Image::IDReader
