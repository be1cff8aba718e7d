#pragma once
// The linear models: a binary plane, and the one-versus-all combination of binary models that makes
// a multi-class classifier of them. Both serialise in a versioned form of their own and are
// registered as "KelpML.LinearBinaryModel" and "KelpML.OneVersusAllModel"; and the linear regression,
// "KelpML.LinearRegressionModel".

#include <KelpML/Classic/Model.h>

namespace KelpML {

// A sigmoid 1 / (1 + exp(A·d + B)) of a distance d; A = B = 0 stands for none set, which is the
// logistic function of d (A = -1, B = 0).
struct CSigmoid
{
	double A = 0;
	double B = 0;

	bool IsSet() const { return A != 0 || B != 0; }
	double Of(double distance) const;
};

// Probabilities: class 1 gets the sigmoid of the signed distance, class 0 the rest.
class CLinearBinaryModel : public ILinearBinaryModel
{
public:
	CLinearBinaryModel() = default;
	CLinearBinaryModel(CFloatVector weights, double freeTerm, const CSigmoid& sigmoid = CSigmoid());

	int GetClassCount() const override { return 2; }
	bool Classify(const CFloatVectorDesc& data, CClassificationResult& result) const override;
	const CFloatVector& GetWeights() const override { return weights; }
	double GetFreeTerm() const override { return freeTerm; }
	// weights · x + free term.
	double Distance(const CFloatVectorDesc& data) const { return DotProduct(weights, data) + freeTerm; }
	const CSigmoid& GetSigmoid() const { return sigmoid; }

	// Version 1 adds the sigmoid; version 0 reads as none set.
	void Serialize(LObj::CArchive& archive) override;

private:
	CFloatVector weights;
	double freeTerm = 0;
	CSigmoid sigmoid;
};

// Class i's probability is its model's probability of class 1, normalised over the classes; the
// preferred class is the most probable one (the first of equals).
class COneVersusAllModel : public IOneVersusAllModel
{
public:
	COneVersusAllModel() = default;
	// At least two models, each of two classes.
	explicit COneVersusAllModel(LObj::CArray<LObj::CPtr<IModel>> models);

	int GetClassCount() const override { return models.Size(); }
	bool Classify(const CFloatVectorDesc& data, CClassificationResult& result) const override;
	const LObj::CArray<LObj::CPtr<IModel>>& GetModels() const override { return models; }

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CArray<LObj::CPtr<IModel>> models;
};

// Predicts weights · x + free term.
class CLinearRegressionModel : public IRegressionModel
{
public:
	CLinearRegressionModel() = default;
	CLinearRegressionModel(CFloatVector weights, double freeTerm);

	const CFloatVector& GetWeights() const { return weights; }
	double GetFreeTerm() const { return freeTerm; }
	double Predict(const CFloatVectorDesc& data) const override
	{
		return DotProduct(weights, data) + freeTerm;
	}

	void Serialize(LObj::CArchive& archive) override;

private:
	CFloatVector weights;
	double freeTerm = 0;
};

} // namespace KelpML
