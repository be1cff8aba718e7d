#pragma once
// "Image.Analysis.IDReader.NaiveClassifier" learns nothing: the additional features of a hypothesis,
// one per class of the document model, are its class probabilities. It serves generators whose
// detector classifies text areas into the document's own field classes.

#include <ClassifierConfiguration.h>
#include <HypothesesClassifier.h>

#include <LObj/Archive.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

// "Image.Analysis.IDReader.NaiveClassifierData": nothing but its version.
class CNaiveClassifierData : public IHypothesesClassifierData
{
public:
	// "Image.Analysis.IDReader.NaiveClassifier".
	LObj::CUnicodeString GetClassifierClassName() const override;
	void Serialize(LObj::CArchive& archive) override;
};

class CNaiveClassifier : public IHypothesesClassifier
{
public:
	// Both take the class count of the configuration's model; the context is not used.
	void Initialize(const CClassifierConfiguration& configuration, CContext* context) override;
	void InitializeForTraining(const CClassifierConfiguration& configuration) override;
	// Every hypothesis must carry one additional feature per class, summing to 1 within 0.0001.
	void Classify(const CFieldHypotheses& hypotheses,
	              LObj::CArray<CFieldClassificationResult>& results) override;
	// The share of the dump's hypotheses whose best class is their own; nothing changes.
	Cobalt::CPair<double, double> Train(const CClassifierTrainingData& data) override;
	LObj::CPtr<IHypothesesClassifierData> StoreData() const override;
	void LoadData(const IHypothesesClassifierData* data) override;

	// -1 until initialised.
	int GetClassesCount() const { return classCount; }

private:
	int classCount = -1;
};

} // namespace Image::IDReader
