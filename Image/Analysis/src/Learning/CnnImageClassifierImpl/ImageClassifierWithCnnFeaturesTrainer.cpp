/*
 * Gathers labelled feature vectors, chooses a training model and trains the classifier that goes
 * into the returned model. Initialize fixes the strategy, builds the extractor and picks a first
 * training model; samples then come in as images or as ready features, and buildTrainingSet turns
 * them into a problem when one is needed. FindBestClassifierParams may replace the training model
 * by one chosen on the samples before TrainModel uses it. Labels, weights and vectors are tied
 * together by class index and images by position, so Initialize resets them together.
 */
#include "ImageClassifierWithCnnFeaturesTrainer.h"

#include "CnnFeaturesExtractorWrapper.h"
#include "ModelForClassifierWithCnnFeatures.h"

#include <CnnRotatedImagesFeatures.h>
#include <DistoredImagesFeaturesProblem.h>
#include <ImageAnalysis.CnnArchitectures.h>
#include <ImageServicesFacades.h>

#include <KelpML/Classic/OneVersusAll.h>

#include <LObj/Registry.h>

#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CImageClassifierModelWithCnnFeaturesTrainer,
                    L"Image.ImageClassifierWithCnnFeaturesTrainer");

namespace {

struct CStrategySettings
{
	// A reference, so the name object must outlive the table in settingsOf.
	const LObj::CUnicodeString& Architecture;
	TCrossValidationTaskType Task;
};

// The strategy's number is the row index, so the rows must stay in the order of the values 0, 1
// and 2: strategy 1 gives FastConvolutionalNet with task 1. AddImage and TrainModel drop the
// result and use the call for its range check.
const CStrategySettings& settingsOf(IImageClassifierWithCnnFeaturesTrainerParams::TTrainerStrategy strategy)
{
	static const CStrategySettings settings[] = {
	    {ResNet50Compressed, 3}, {FastConvolutionalNet, 1}, {ResNet18, 2}};
	LOBJ_CHECK(strategy >= 0 && strategy < 3);
	return settings[strategy];
}

// Classes smaller than this take no part in the cross-validated search.
constexpr int searchClassSizeLimit = 5;

} // namespace

CImageClassifierModelWithCnnFeaturesTrainer::CTrainingModelFinderCallback::CTrainingModelFinderCallback(
    const IImageClassifierTrainerCallback* callback, double start, double end)
    : callback(callback), start(start), end(end)
{
	LOBJ_CHECK(callback != nullptr);
	LOBJ_CHECK(start >= 0 && start < end);
}

void CImageClassifierModelWithCnnFeaturesTrainer::CTrainingModelFinderCallback::ReportMessage(
    int percent, const LObj::CUnicodeString& text) const
{
	// With start 20 and end 60, 33 percent gives 0.33 * 40 + 20 = 33.2, reported as 33.
	const double value = percent / 100.0 * (end - start) + start;
	callback->ReportInfo(static_cast<int>(std::floor(value)), text);
}

void CImageClassifierModelWithCnnFeaturesTrainer::Initialize(
    const IImageClassifierWithCnnFeaturesTrainerParams* params)
{
	const auto* typed = dynamic_cast<const CImageClassifierModelWithCnnFeaturesTrainerParams*>(params);
	LOBJ_CHECK(typed != nullptr);
	// Set before the calls below, which look up the task and the architecture by strategy.
	strategy = typed->GetTrainerStrategy();
	rotations = typed->GetEnable90DegreesRotations();
	minimalClassSize = typed->GetMinimalClassSizeForPreciseMode();
	// A new extractor on each call, so models returned earlier keep the one they were trained
	// with.
	extractor =
	    FacadesDetail::CreateByName<CCnnFeaturesExtractor>(L"Image.Analysis.CnnFeaturesExtractorClass");
	// Fills searchResult without any samples, so TrainModel has a training model to check and use
	// even if FindBestClassifierParams is not called.
	chooseTrainingModel(2, nullptr, nullptr);
	extractor->Initialize(settingsOf(strategy).Architecture);
	extractor->SetExtractorType(FET_WholeImage);
	labels.DeleteAll();
	images.DeleteAll();
	labeledVectors.DeleteAll();
	classWeights.DeleteAll();
}

void CImageClassifierModelWithCnnFeaturesTrainer::AddImage(const IImage* image, int label)
{
	LOBJ_CHECK(extractor != nullptr);
	settingsOf(strategy);
	// Features first: a failure leaves the samples as they were.
	LObj::CArray<KelpML::CSparseFloatVector> vectors;
	vectors.Add(extractor->ExtractFeatures(image));
	// Rotated vectors are added under the fast strategy alone; under the precise one they would
	// break the pairing of images and vectors.
	if (rotations && strategy == IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans) {
		CCnnRotatedImagesFeatures().GetRotatedImagesFeatures(image, extractor.Ptr(), vectors);
	}
	const int classIndex = classIndexOf(label);
	// One image for the one vector added below, at the same position in both arrays. TrainModel
	// checks that the sizes agree.
	if (strategy == IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans) {
		images.Add(LObj::CPtr<const IImage>(image));
	}
	for (const KelpML::CSparseFloatVector& vector : vectors) {
		addVector(vector, classIndex);
	}
}

void CImageClassifierModelWithCnnFeaturesTrainer::SetClassWeight(int label, double weight)
{
	LOBJ_CHECK(weight > 0);
	// The label must have come with a sample already, since its class index is given out there.
	// The weight is looked up when a training set is built, so it also covers samples added before
	// this call.
	const int* classIndex = labels.Lookup(label);
	LOBJ_CHECK(classIndex != nullptr);
	classWeights.Set(*classIndex, weight);
}

LObj::CPtr<IImageCnnFeaturesCalculator>
CImageClassifierModelWithCnnFeaturesTrainer::GetImageCnnFeaturesCalculator() const
{
	// The calculator shares the trainer's extractor, so the two must not extract at the same time.
	// Before Initialize the wrapper's null check fails.
	return new CCnnFeaturesExtractorWrapper(extractor.Ptr());
}

void CImageClassifierModelWithCnnFeaturesTrainer::AddImageFeatures(const LObj::CArray<double>& features,
                                                                   int label)
{
	LOBJ_CHECK(extractor != nullptr);
	// The precise strategy needs the image behind each vector, and bare features have none.
	LOBJ_CHECK(features.Size() == extractor->GetFeatureVectorSize() &&
	           strategy != IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans);
	KelpML::CSparseFloatVector vector;
	for (int i = 0; i < features.Size(); i++) {
		vector.SetAt(i, static_cast<float>(features[i]));
	}
	addVector(vector, classIndexOf(label));
}

void CImageClassifierModelWithCnnFeaturesTrainer::FindBestClassifierParams(
    const IImageClassifierTrainerCallback* callback)
{
	const LObj::CPtr<KelpML::CMemoryProblem> problem = buildTrainingSet();
	// The progress object refuses a null callback, so without one the search runs with no progress
	// reports. The search fills the whole range from 0 to 100.
	const LObj::CPtr<const IModelFinderCallback> progress =
	    callback != nullptr ? new CTrainingModelFinderCallback(callback, 0, 100) : nullptr;
	chooseTrainingModel(1, problem.Ptr(), progress.Ptr());
}

LObj::CPtr<IImageClassifierModelWithCnnFeatures>
CImageClassifierModelWithCnnFeaturesTrainer::TrainModel(const IImageClassifierTrainerCallback* /*callback*/)
{
	LOBJ_CHECK(searchResult.IsValid());
	settingsOf(strategy);
	// Built anew, so samples and weights set after the parameter search count too.
	LObj::CPtr<const KelpML::IProblem> problem = buildTrainingSet();
	if (strategy == IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans) {
		LOBJ_CHECK(images.Size() == labeledVectors.Size());
		problem = new CDistoredImagesFeaturesProblem(extractor.Ptr(), images, problem.Ptr(), minimalClassSize,
		                                             rotations);
	}
	LObj::CPtr<KelpML::IModel> model;
	// A binary training model tells just two classes apart, so it is trained once per class
	// against the rest; the classifier later scores such a model class by class.
	if (searchResult.IsBinary()) {
		model = KelpML::COneVersusAll(*searchResult.GetModel()).Train(*problem);
	} else {
		model = searchResult.GetModel()->Train(*problem);
	}
	// The map is turned round for the classifier, which knows class indices alone: labels 7 -> 0
	// and 3 -> 1 become 0 -> 7 and 1 -> 3. Indices are unique, so no entry is lost.
	LObj::CMap<int, int> userLabels;
	for (const auto& [label, classIndex] : labels) {
		userLabels.Set(classIndex, label);
	}
	// The model shares the extractor with the trainer, so neither may extract while the other
	// does.
	return new CModelForClassifierWithCnnFeatures(model.Ptr(), extractor.Ptr(), userLabels);
}

int CImageClassifierModelWithCnnFeaturesTrainer::classIndexOf(int label)
{
	if (const int* known = labels.Lookup(label)) {
		return *known;
	}
	// The size before the insertion is the next free index, which keeps the indices running from 0
	// without gaps.
	const int classIndex = labels.Size();
	labels.Add(label, classIndex);
	return classIndex;
}

void CImageClassifierModelWithCnnFeaturesTrainer::addVector(const KelpML::CSparseFloatVector& features,
                                                            int classIndex)
{
	labeledVectors.Add(CLabeledObjectWithFeatures{features, classIndex});
}

LObj::CPtr<KelpML::CMemoryProblem> CImageClassifierModelWithCnnFeaturesTrainer::buildTrainingSet() const
{
	LOBJ_CHECK(extractor != nullptr);
	int classCount = 0;
	for (const CLabeledObjectWithFeatures& vector : labeledVectors) {
		classCount = std::max(classCount, vector.ClassIndex + 1);
	}
	// Holds because a label gets its index just before its first vector is added. A label without
	// vectors at the end of the range would fail here.
	LOBJ_CHECK(classCount == labels.Size());
	LObj::CPtr<KelpML::CMemoryProblem> problem =
	    new KelpML::CMemoryProblem(extractor->GetFeatureVectorSize(), classCount, 0, 0);
	for (const CLabeledObjectWithFeatures& vector : labeledVectors) {
		const double* weight = classWeights.Lookup(vector.ClassIndex);
		problem->Add(vector.Features, weight != nullptr ? *weight : 1.0, vector.ClassIndex);
	}
	return problem;
}

void CImageClassifierModelWithCnnFeaturesTrainer::chooseTrainingModel(TTrainingModelSearchType searchType,
                                                                      const KelpML::IProblem* problem,
                                                                      const IModelFinderCallback* callback)
{
	// The limit applies to a search over samples; -1 is passed when there is no problem to count
	// classes in.
	const int classSizeLimit = problem != nullptr ? searchClassSizeLimit : -1;
	modelFinder.Initialize(CTrainingModelFinderParams(searchType, callback, problem, classSizeLimit));
	modelFinder.GetTrainingModel(settingsOf(strategy).Task, searchResult);
}

} // namespace Image
