/*
 * Trains two-class support vector machines with libsvm and turns the results into this library's
 * own models. Train handles two classes directly and passes more to one-versus-all training, while
 * TrainEachClass gives a model for every class; both rest on trainClasses. That function sets the
 * targets of each class, converts the matrix at most once and lets trainOne run libsvm. A linear
 * kernel ends as one weight vector, the other kernels keep their support vectors.
 */
#include <KelpML/Classic/Svm.h>

#include "OneVersusRest.h"

#include <libsvm/svm.h>

#include <vector>

namespace KelpML {

namespace {

void silent(const char*) {}

// libsvm prints its progress unless told once, before any training, where to.
void quietLibsvm()
{
	// The initializer of a static local runs once, even with several threads; the comma expression
	// is there just to give it a value.
	static const bool quiet = (svm_set_print_string_function(silent), true);
	(void)quiet;
}

// The problem in libsvm's form, converted once: the stored elements and a terminator per row; the
// targets are set per training.
class CLibsvmProblem
{
public:
	explicit CLibsvmProblem(const CSparseFloatMatrixDesc& matrix)
	    : targets(matrix.Height), rows(matrix, 0, std::nullopt)
	{
		data.l = matrix.Height;
		data.y = targets.data();
		// data holds raw pointers into targets and rows, so neither may be resized while libsvm
		// uses it, and a copy of this object would still point into the original.
		data.x = rows.Rows();
	}

	const svm_problem& Data(const std::vector<double>& newTargets)
	{
		// Overwrites the buffer in place, since data.y already points to it; newTargets must not
		// be longer than the matrix is high.
		std::copy(newTargets.begin(), newTargets.end(), targets.begin());
		return data;
	}

private:
	std::vector<double> targets;
	CNodeRows<svm_node> rows;
	svm_problem data{};
};

struct CModelDeleter
{
	void operator()(svm_model* model) const { svm_free_and_destroy_model(&model); }
};

CSparseFloatVector sparseOf(const svm_node* node)
{
	CSparseFloatVector vector;
	for (; node->index != -1; node++) {
		vector.SetAt(node->index, static_cast<float>(node->value));
	}
	return vector;
}

} // namespace

void CSvm::checkParams() const
{
	LOBJ_CHECK(params.KernelType >= KT_Linear && params.KernelType <= KT_Sigmoid);
	LOBJ_CHECK(params.ErrorWeight > 0 && params.Tolerance > 0);
	// As libsvm: gamma only where the kernel uses it, the degree only for the polynomial.
	LOBJ_CHECK(params.KernelType == KT_Linear || params.Gamma >= 0);
	LOBJ_CHECK(params.KernelType != KT_Poly || params.Degree >= 0);
}

LObj::CPtr<IModel> CSvm::Train(const IProblem& problem)
{
	checkParams();
	return TrainTwoOrOneVersusAll(*this, problem, params.MulticlassMode, log,
	                              [&] { return trainClasses(problem, 1, nullptr)[0]; });
}

LObj::CArray<LObj::CPtr<IModel>> CSvm::TrainEachClass(const IProblem& problem, LObj::CTextStream* classLog)
{
	checkParams();
	return trainClasses(problem, 0, classLog);
}

LObj::CArray<LObj::CPtr<IModel>> CSvm::trainClasses(const IProblem& problem, int firstClass,
                                                    LObj::CTextStream* classLog)
{
	const int count = problem.GetVectorCount();
	// The weight reaches libsvm as a factor of its single C, so all vectors must share exactly the
	// same one. An empty problem takes 1 and ends in the constant model below.
	const double weight = count > 0 ? problem.GetVectorWeight(0) : 1;
	for (int i = 0; i < count; i++) {
		LOBJ_CHECK(problem.GetVectorWeight(i) == weight);
	}
	std::unique_ptr<CLibsvmProblem> converted;
	std::vector<double> targets(count);
	// The models of one class against the rest, seen from each side given (1: the class's own).
	const auto trainClass = [&](int classIndex, std::initializer_list<double> sides) {
		const int positives = SetOneVersusRestTargets(problem, classIndex, targets);
		// Zero weight is caught here too, because it would make C zero, which libsvm refuses. The
		// class then wins if it has any vectors.
		if (positives == 0 || positives == count || weight == 0) {
			// One class only: every vector gets it.
			LObj::CArray<LObj::CPtr<IModel>> constant;
			for (double side : sides) {
				// Without support vectors the distance is the free term alone. For a class with no
				// vectors, side 1 gives -1, so class 0 is always chosen, and side -1 gives 1.
				constant.Add(new CSvmBinaryModel(kernel(), {}, {}, side * (positives > 0 ? 1 : -1)));
			}
			return constant;
		}
		if (log != nullptr) {
			*log << "SVM: " << int32_t{count} << " vectors\r\n";
		}
		// Converted when the first class needs real training and reused by the later ones, for
		// which only the targets change.
		if (converted == nullptr) {
			converted = std::make_unique<CLibsvmProblem>(problem.GetMatrix());
		}
		return trainOne(converted->Data(targets), weight, problem.GetFeatureCount(), sides);
	};
	const auto logClass = [classLog](int classIndex) {
		if (classLog != nullptr) {
			*classLog << "One versus all: class " << int32_t{classIndex} << "\r\n";
		}
	};
	LObj::CArray<LObj::CPtr<IModel>> models;
	if (firstClass == 0 && problem.GetClassCount() == 2) {
		// Class 0 against the rest is class 1's split seen from the other side: one training.
		logClass(0);
		logClass(1);
		// The order of the sides is the order of the models: -1 first for class 0, then 1 for
		// class 1.
		return trainClass(1, {-1.0, 1.0});
	}
	// With two classes and firstClass 1 this runs once, which is why Train takes element 0.
	for (int classIndex = firstClass; classIndex < problem.GetClassCount(); classIndex++) {
		logClass(classIndex);
		models.Add(trainClass(classIndex, {1.0}));
	}
	return models;
}

LObj::CArray<LObj::CPtr<IModel>> CSvm::trainOne(const svm_problem& data, double weight, int featureCount,
                                                std::initializer_list<double> sides) const
{
	// Zeroed fields matter: they leave libsvm without per-class weights and without probability
	// estimates.
	svm_parameter param{};
	param.svm_type = C_SVC;
	param.kernel_type = params.KernelType == KT_Linear ? LINEAR
	                    : params.KernelType == KT_Poly ? POLY
	                    : params.KernelType == KT_RBF  ? RBF
	                                                   : SIGMOID;
	param.degree = params.Degree;
	param.gamma = params.Gamma;
	param.coef0 = params.Coeff0;
	param.cache_size = 200;
	param.eps = params.Tolerance;
	// An ErrorWeight of 10 and a vector weight of 0.5 train with C = 5.
	param.C = params.ErrorWeight * weight;
	param.shrinking = params.DoShrinking ? 1 : 0;
	// libsvm returns null for acceptable parameters and an error text otherwise.
	LOBJ_CHECK(svm_check_parameter(&data, &param) == nullptr);
	quietLibsvm();
	const std::unique_ptr<svm_model, CModelDeleter> trained(svm_train(&data, &param));
	LOBJ_CHECK(trained != nullptr && trained->nr_class == 2);
	// libsvm's decision is for its first label; ours for class 1.
	const double sign = trained->label[0] == 1 ? 1 : -1;
	LObj::CArray<CSparseFloatVector> vectors;
	LObj::CArray<double> alphas;
	for (int j = 0; j < trained->l; j++) {
		// libsvm's support vectors point into the nodes of the training problem, so they are
		// copied to outlive it.
		vectors.Add(sparseOf(trained->SV[j]));
		alphas.Add(sign * trained->sv_coef[0][j]);
	}
	// libsvm subtracts rho from the kernel sum, hence the minus. When its first label is -1, the
	// alphas and this term both change sign: rho 0.3 then gives a free term of 0.3.
	const double freeTerm = -sign * trained->rho[0];
	std::vector<double> plane;
	if (params.KernelType == KT_Linear) {
		plane.assign(featureCount, 0.0);
		for (int j = 0; j < trained->l; j++) {
			for (const svm_node* node = trained->SV[j]; node->index != -1; node++) {
				// For a linear kernel the weighted sum of dot products equals one dot product with
				// the weighted sum of the vectors. Alphas 0.5 and -0.5 on (2, 0) and (0, 2) give
				// the plane (1, -1). Node indexes were not shifted, so they address features
				// directly.
				plane[node->index] += alphas[j] * node->value;
			}
		}
	}
	LObj::CArray<LObj::CPtr<IModel>> models;
	for (double side : sides) {
		if (params.KernelType != KT_Linear) {
			LObj::CArray<double> sideAlphas;
			for (double alpha : alphas) {
				// Negating the alphas and the free term negates the distance, which gives the
				// opposite class's model without another training.
				sideAlphas.Add(side * alpha);
			}
			models.Add(new CSvmBinaryModel(kernel(), vectors, std::move(sideAlphas), side * freeTerm));
			continue;
		}
		CFloatVector weights(featureCount);
		for (int f = 0; f < weights.Size(); f++) {
			// The sum is kept in double and narrowed once, at the end, to limit rounding.
			weights[f] = static_cast<float>(side * plane[f]);
		}
		models.Add(new CLinearBinaryModel(std::move(weights), side * freeTerm));
	}
	return models;
}

} // namespace KelpML
