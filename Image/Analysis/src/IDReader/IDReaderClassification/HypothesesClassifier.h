#pragma once
// The hypotheses classifier and its stored data: the classifier gives every field hypothesis a
// probability per class of the document model; its data, stored polymorphically in the model, names
// the classifier class that reads it.

#include "FieldClassificationResult.h"
#include "FieldHypotheses.h"

#include <Cobalt.Pair.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

class CClassifierConfiguration;
class CClassifierTrainingData;

class IHypothesesClassifierData : public virtual LObj::IObject
{
public:
	// The registered name of the classifier that reads this data.
	virtual LObj::CUnicodeString GetClassifierClassName() const = 0;
	void Serialize(LObj::CArchive& archive) override = 0;
};

class IHypothesesClassifier : public virtual LObj::IObject
{
public:
	// For reading: the configuration holds the document model and the generators.
	virtual void Initialize(const CClassifierConfiguration& configuration, CContext* context) = 0;
	// For training: no context.
	virtual void InitializeForTraining(const CClassifierConfiguration& configuration) = 0;
	// `results` must be empty; it receives one result per hypothesis, in their order.
	virtual void Classify(const CFieldHypotheses& hypotheses,
	                      LObj::CArray<CFieldClassificationResult>& results) = 0;
	// The accuracy reached on the training hypotheses, and 0.
	virtual Cobalt::CPair<double, double> Train(const CClassifierTrainingData& data) = 0;
	// A new data object holding what the classifier learnt.
	virtual LObj::CPtr<IHypothesesClassifierData> StoreData() const = 0;
	// Data of another class than the classifier's own is the internal error.
	virtual void LoadData(const IHypothesesClassifierData* data) = 0;
};

} // namespace Image::IDReader
