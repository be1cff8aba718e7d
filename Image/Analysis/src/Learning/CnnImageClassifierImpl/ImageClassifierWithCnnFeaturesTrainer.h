#pragma once
// The CNN-feature classifier trainer ("Image.ImageClassifierWithCnnFeaturesTrainer"). Labels get
// class indices 0, 1, 2, … in the order they are first seen; features are computed as samples are
// added. The strategy fixes the network and the candidates' task: "CompressedMobile" ResNet 50
// compressed (task 3), "FastScans" Fast ConvNet (task 1; with rotations each image adds its three
// quarter turns too), "PreciseScans" ResNet 18 (task 2; trained on a set whose small classes are
// widened by distorted copies).

#include "ImageClassifierWithCnnFeaturesTrainerParams.h"

#include <ClassifierTrainingModelFinder.h>
#include <CnnFeaturesExtractor.h>

#include <KelpML/Classic/Problem.h>

#include <LObj/Map.h>

namespace Image {

class CImageClassifierModelWithCnnFeaturesTrainer : public IImageClassifierWithCnnFeaturesTrainer
{
public:
	// Hands the model search's progress on to the caller, scaled into [start, end] and rounded down.
	class CTrainingModelFinderCallback : public IModelFinderCallback
	{
	public:
		CTrainingModelFinderCallback(const IImageClassifierTrainerCallback* callback, double start,
		                             double end);
		void ReportMessage(int percent, const LObj::CUnicodeString& text) const override;

	private:
		LObj::CPtr<const IImageClassifierTrainerCallback> callback;
		double start;
		double end;
	};

	void Initialize(const IImageClassifierWithCnnFeaturesTrainerParams* params) override;
	void AddImage(const IImage* image, int label) override;
	void SetClassWeight(int label, double weight) override;
	LObj::CPtr<IImageCnnFeaturesCalculator> GetImageCnnFeaturesCalculator() const override;
	void AddImageFeatures(const LObj::CArray<double>& features, int label) override;
	void FindBestClassifierParams(const IImageClassifierTrainerCallback* callback) override;
	LObj::CPtr<IImageClassifierModelWithCnnFeatures>
	TrainModel(const IImageClassifierTrainerCallback* callback) override;

	// The labelled vectors so far.
	int GetVectorCount() const { return labeledVectors.Size(); }

private:
	using TTrainerStrategy = IImageClassifierWithCnnFeaturesTrainerParams::TTrainerStrategy;

	struct CLabeledObjectWithFeatures
	{
		KelpML::CSparseFloatVector Features;
		int ClassIndex = 0;
	};

	TTrainerStrategy strategy = IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans;
	bool rotations = false;
	int minimalClassSize = 10;
	// Class index -> weight, for the classes given one.
	LObj::CMap<int, double> classWeights;
	LObj::CArray<CLabeledObjectWithFeatures> labeledVectors;
	LObj::CPtr<CCnnFeaturesExtractor> extractor;
	// User label -> class index.
	LObj::CMap<int, int> labels;
	CClassifierTrainingModelFinder modelFinder;
	CModelSearchResult searchResult;
	// The images of the precise strategy, one per labelled vector.
	LObj::CArray<LObj::CPtr<const IImage>> images;

	int classIndexOf(int label);
	void addVector(const KelpML::CSparseFloatVector& features, int classIndex);
	// The labelled vectors with their classes' weights.
	LObj::CPtr<KelpML::CMemoryProblem> buildTrainingSet() const;
	void chooseTrainingModel(TTrainingModelSearchType searchType, const KelpML::IProblem* problem,
	                         const IModelFinderCallback* callback);
};

} // namespace Image
