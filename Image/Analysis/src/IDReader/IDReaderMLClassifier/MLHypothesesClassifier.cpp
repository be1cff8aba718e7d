/*
 * Runs a trained model over field hypotheses and also trains, stores and reloads that model. The
 * model and the features calculator form a pair: the calculator produces vectors in the layout the
 * model was trained on, so Train and LoadData replace both together. Either initializer must come
 * first, because training and loading read the configuration, but only Initialize supplies the
 * context that Classify needs. Classify sends each hypothesis through the calculator, then the
 * model, and wraps the probabilities as a result.
 */
#include "MLHypothesesClassifier.h"

#include <ClassifierTrainingData.h>
#include <ExperimentalClassifiersTrainers.h>
#include <GboostClassifierTrainer.h>
#include <MLClassifierTrainer.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <memory>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CMLHypothesesClassifier, L"Image.Analysis.IDReader.MlHypothesesClassifier");

namespace {

// The trainer of the kind the data names.
std::unique_ptr<CMLClassifierTrainer> createTrainer(const CClassifierConfiguration& configuration,
                                                    const CClassifierTrainingData& data)
{
	switch (data.GetClassifierKind()) {
	case HC_GradientBoosting:
		return std::make_unique<CGboostClassifierTrainer>(configuration, data);
	case HC_OneVersusAllGradientBoosting:
		return std::make_unique<COneVsAllGboostClassifierTrainer>(configuration, data);
	case HC_Linear:
		return std::make_unique<CLinearClassifierTrainer>(configuration, data);
	case HC_Svm:
		return std::make_unique<CSVMClassifierTrainer>(configuration, data);
	default:
		// A string literal is never null, so its negation is false and the check fails for any
		// kind without a case above.
		LOBJ_CHECK(!"a kind of the machine-learned classifier");
		return nullptr;
	}
}

} // namespace

void CMLHypothesesClassifier::Initialize(const CClassifierConfiguration& newConfiguration,
                                         CContext* newContext)
{
	LOBJ_CHECK(newContext != nullptr);
	configuration = newConfiguration;
	context = newContext;
}

void CMLHypothesesClassifier::InitializeForTraining(const CClassifierConfiguration& newConfiguration)
{
	configuration = newConfiguration;
	// Without a context Classify fails its check until Initialize supplies one.
	context = nullptr;
}

void CMLHypothesesClassifier::Classify(const CFieldHypotheses& hypotheses,
                                       LObj::CArray<CFieldClassificationResult>& results)
{
	// Results are appended, so starting empty keeps results[i] the answer for hypotheses[i], the
	// pairing that CModelMatcher indexes by.
	LOBJ_CHECK(results.IsEmpty());
	LOBJ_CHECK(model != nullptr && calculator != nullptr);
	LOBJ_CHECK(context != nullptr);
	results.SetBufferSize(hypotheses.Size());
	KelpML::CClassificationResult classification;
	CFieldClassificationResult::CProbabilities probabilities;
	for (const LObj::CPtr<const IFieldHypothesis>& hypothesis : hypotheses) {
		const bool isClassified =
		    model->Classify(calculator->CalculateFeatures(hypothesis.Ptr(), context.Ptr()), classification);
		LOBJ_CHECK(isClassified);
		// The array is reused between hypotheses; without clearing, the previous probabilities
		// would stay in front and shift the class indexes.
		probabilities.DeleteAll();
		for (const KelpML::CClassificationProbability& probability : classification.Probabilities) {
			probabilities.Add(probability.GetValue());
		}
		// The first class of the highest probability; none above 0 is the internal error.
		results.Add(CFieldClassificationResult(probabilities));
	}
}

Cobalt::CPair<double, double> CMLHypothesesClassifier::Train(const CClassifierTrainingData& data)
{
	const std::unique_ptr<CMLClassifierTrainer> trainer = createTrainer(getConfiguration(), data);
	// The search has to precede Train. The base trainer's FindBestParams raises the internal
	// error, so the flag suits only kinds whose trainer overrides it.
	if (data.ShouldTuneParameters()) {
		trainer->FindBestParams();
	}
	LObj::CPtr<KelpML::IModel> trained;
	const Cobalt::CPair<double, double> quality = trainer->Train(trained);
	model = std::move(trained);
	// The calculator is shared with the trainer and outlives it, as the trainer is destroyed on
	// return.
	calculator = trainer->GetFeaturesCalculator();
	return quality;
}

LObj::CPtr<IHypothesesClassifierData> CMLHypothesesClassifier::StoreData() const
{
	LOBJ_CHECK(model != nullptr);
	LOBJ_CHECK(calculator != nullptr);
	LObj::CPtr<CMLHypothesesClassifierData> data(new CMLHypothesesClassifierData);
	data->SetClassifierModel(model.Ptr());
	// The data object is also a feature layout, which the calculator fills in here beside the
	// model.
	calculator->StoreFeaturesInfo(data.Ptr());
	return data;
}

void CMLHypothesesClassifier::LoadData(const IHypothesesClassifierData* data)
{
	// The cast yields null for null data as well as for another classifier's data, so one check
	// refuses both.
	const CMLHypothesesClassifierData* mlData = dynamic_cast<const CMLHypothesesClassifierData*>(data);
	LOBJ_CHECK(mlData != nullptr);
	const CClassifierConfiguration& current = getConfiguration();
	// Built first: it refuses a layout that does not fit the generators.
	LObj::CPtr<CHypothesisFeaturesCalculator> loadedCalculator(
	    new CHypothesisFeaturesCalculator(current, mlData));
	const LObj::CPtr<KelpML::IModel>& loadedModel = mlData->GetClassifierModel();
	// The matcher reads one probability per class of the document model.
	LOBJ_CHECK(loadedModel == nullptr ||
	           loadedModel->GetClassCount() == current.GetDocumentModel()->GetClassesCount());
	// Nothing is assigned until every check has passed. A null model is accepted here, but
	// Classify and StoreData then refuse to run.
	model = loadedModel;
	calculator = std::move(loadedCalculator);
}

const CClassifierConfiguration& CMLHypothesesClassifier::getConfiguration() const
{
	// Dereferencing an empty optional is undefined, so use before either initializer is stopped
	// here.
	LOBJ_CHECK(configuration.has_value());
	return *configuration;
}

} // namespace Image::IDReader
