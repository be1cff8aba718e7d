#pragma once
// The support-vector trainer on libsvm (C-SVC). Class 1 is the positive side. A linear kernel gives
// a CLinearBinaryModel (the support vectors summed into one plane), the other kernels a
// CSvmBinaryModel that keeps its support vectors.

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/TrainingModel.h>

#include <LObj/TextStream.h>

#include <initializer_list>

// libsvm's problem, for the trainer's private part.
struct svm_problem;

namespace KelpML {

enum TKernelType
{
	KT_Undefined = 0,
	KT_Linear = 1,  // x · y
	KT_Poly = 2,    // (γ x · y + coeff0)^degree
	KT_RBF = 3,     // exp(-γ ‖x - y‖²)
	KT_Sigmoid = 4, // tanh(γ x · y + coeff0)
};

// A kernel with its parameters and its value for two vectors.
struct CSvmKernel
{
	TKernelType Type = KT_Linear;
	int Degree = 1;
	double Gamma = 1;
	double Coeff0 = 1;

	double Calculate(const CFloatVectorDesc& x, const CFloatVectorDesc& y) const;
};

// Σ αᵢ K(svᵢ, x) + free term; probabilities as a linear model's, of that distance. A distance that is
// not a number (overflowing kernel values of opposite signs) classifies as false, at even odds.
class CSvmBinaryModel : public IModel
{
public:
	CSvmBinaryModel() = default;
	CSvmBinaryModel(const CSvmKernel& kernel, LObj::CArray<CSparseFloatVector> vectors,
	                LObj::CArray<double> alphas, double freeTerm);

	int GetClassCount() const override { return 2; }
	bool Classify(const CFloatVectorDesc& data, CClassificationResult& result) const override;
	double Distance(const CFloatVectorDesc& data) const;
	const CSvmKernel& GetKernel() const { return kernel; }
	int GetSupportVectorCount() const { return vectors.Size(); }

	void Serialize(LObj::CArchive& archive) override;

private:
	CSvmKernel kernel;
	LObj::CArray<CSparseFloatVector> vectors;
	LObj::CArray<double> alphas;
	double freeTerm = 0;
};

class CSvm : public ITrainingModel, public IOneVersusAllTraining
{
public:
	struct CParams
	{
		TKernelType KernelType = KT_Linear;
		// C; above 0.
		double ErrorWeight = 1;
		// Accepted; libsvm keeps its own limit.
		int MaxIterations = 10000;
		int Degree = 1;
		double Gamma = 1;
		double Coeff0 = 1;
		// The stopping tolerance; above 0.
		double Tolerance = 0.1;
		bool DoShrinking = true;
		// Accepted; training runs on the caller's thread.
		int ThreadCount = 1;
		TMulticlassMode MulticlassMode = MM_OneVsAll;
	};

	explicit CSvm(const CParams& params) : params(params) {}

	void SetLog(LObj::CTextStream* newLog) { log = newLog; }

	// Two classes, or more with one-versus-all (a COneVersusAllModel). libsvm has no vector weights:
	// a problem whose weights differ is the internal error (a weight shared by every vector scales
	// the error weight). Parameters out of range are the internal error.
	LObj::CPtr<IModel> Train(const IProblem& problem) override;
	LObj::CArray<LObj::CPtr<IModel>> TrainEachClass(const IProblem& problem,
	                                                LObj::CTextStream* classLog) override;

private:
	CParams params;
	LObj::CTextStream* log = nullptr;

	void checkParams() const;
	CSvmKernel kernel() const { return {params.KernelType, params.Degree, params.Gamma, params.Coeff0}; }
	LObj::CArray<LObj::CPtr<IModel>> trainClasses(const IProblem& problem, int firstClass,
	                                              LObj::CTextStream* classLog);
	// The trained split as a model of each side given: 1 for class 1's, -1 for the opposite one.
	LObj::CArray<LObj::CPtr<IModel>> trainOne(const svm_problem& data, double weight, int featureCount,
	                                          std::initializer_list<double> sides) const;
};

} // namespace KelpML
