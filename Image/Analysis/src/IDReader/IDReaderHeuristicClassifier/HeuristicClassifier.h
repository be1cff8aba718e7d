#pragma once
// "Image.Analysis.IDReader.HeuristicClassifier" classifies hypotheses by their location alone: for
// each field of the document model it scores every hypothesis by the field's location model, drops
// those that overlap the field's hull too little, and selects the best one, or for a field of several
// lines or fragments every one close enough to the best.

#include "HeuristicClassifierData.h"

#include <ClassifierConfiguration.h>
#include <HypothesesClassifier.h>
#include <IDDocumentModel.h>
#include <IDReaderContext.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image::IDReader {

// The hypotheses the field selects, in index order, given their qualities for the field and their
// pages: a hypothesis on the field's page (or on none) scores OwnHeatScore - OtherHeatSum + the
// score offset and is suitable unless its overlap or inclusion falls below the minimum; the best is
// the first suitable one of the highest score above 0. `selected` must be empty.
void SelectHypotheses(const CFieldModel* field, const CHeuristicParameters& parameters,
                      const LObj::CArray<CHypothesisQuality>& qualities, const LObj::CArray<int>& pageIndices,
                      LObj::CArray<int>& selected);

class CHeuristicClassifier : public IHypothesesClassifier
{
public:
	void Initialize(const CClassifierConfiguration& configuration, CContext* context) override;
	void InitializeForTraining(const CClassifierConfiguration& configuration) override;
	// Fragments only; a hypothesis that several fields select is split evenly among them.
	void Classify(const CFieldHypotheses& hypotheses,
	              LObj::CArray<CFieldClassificationResult>& results) override;
	// The parameters of the grid that classify the most training hypotheses right (the first of
	// equals), searched from the defaults; two lines per combination go to the main log.
	Cobalt::CPair<double, double> Train(const CClassifierTrainingData& data) override;
	LObj::CPtr<IHypothesesClassifierData> StoreData() const override;
	void LoadData(const IHypothesesClassifierData* data) override;

	const CHeuristicParameters& GetParameters() const { return parameters; }

private:
	LObj::CPtr<const CDocumentModel> model;
	LObj::CPtr<CContext> context;
	CHeuristicParameters parameters;

	void setModel(const CClassifierConfiguration& configuration);
};

} // namespace Image::IDReader
