#pragma once
// Trained classifiers of the classic learners and their results.

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace KelpML {

// A probability in [0, 1]; a value outside [-1e-6, 1 + 1e-6] is the internal error, values within
// that slack are clamped.
class CClassificationProbability
{
public:
	CClassificationProbability() = default;
	explicit CClassificationProbability(double value);

	double GetValue() const { return value; }

private:
	double value = 0;
};

struct CClassificationResult
{
	int PreferredClass = 0;
	// The probability that the vector belongs to none of the classes; 0 for the models here.
	CClassificationProbability ExceptionProbability;
	// One per class.
	LObj::CArray<CClassificationProbability> Probabilities;
};

class IModel : public virtual LObj::IObject
{
public:
	virtual int GetClassCount() const = 0;
	// Fills the result; false when the model cannot classify the vector.
	virtual bool Classify(const CFloatVectorDesc& data, CClassificationResult& result) const = 0;

	bool Classify(const CFloatVector& data, CClassificationResult& result) const
	{
		return Classify(data.GetDesc(), result);
	}
	bool Classify(const CSparseFloatVector& data, CClassificationResult& result) const
	{
		return Classify(data.GetDesc(), result);
	}
};

// A model that predicts a value.
class IRegressionModel : public virtual LObj::IObject
{
public:
	virtual double Predict(const CFloatVectorDesc& data) const = 0;

	double Predict(const CFloatVector& data) const { return Predict(data.GetDesc()); }
	double Predict(const CSparseFloatVector& data) const { return Predict(data.GetDesc()); }
};

// Two classes split by a plane: class 1 where weights · x + free term > 0.
class ILinearBinaryModel : public IModel
{
public:
	virtual const CFloatVector& GetWeights() const = 0;
	virtual double GetFreeTerm() const = 0;
};

// One binary model per class, each telling its class from all others.
class IOneVersusAllModel : public IModel
{
public:
	virtual const LObj::CArray<LObj::CPtr<IModel>>& GetModels() const = 0;
};

} // namespace KelpML
