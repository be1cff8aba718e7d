#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/Svm.h>

#include <libsvm/svm.h>

#include <vector>

namespace KelpML {

namespace {

void silent(const char*) {}

// libsvm prints its progress unless told once, before any training, where to.
void quietLibsvm()
{
	static const bool quiet = (svm_set_print_string_function(silent), true);
	(void)quiet;
}

// The problem in libsvm's form, converted once: the stored elements and a terminator per row; the
// targets are set per training.
class CLibsvmProblem
{
public:
	explicit CLibsvmProblem(const CSparseFloatMatrixDesc& matrix) : targets(matrix.Height)
	{
		size_t total = 0;
		for (int i = 0; i < matrix.Height; i++) {
			total += matrix.PointerE[i] - matrix.PointerB[i] + 1;
		}
		nodes.resize(total);
		rows.resize(matrix.Height);
		svm_node* node = nodes.data();
		for (int i = 0; i < matrix.Height; i++) {
			rows[i] = node;
			const CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				*node++ = {row.Indexes[k], row.Values[k]};
			}
			*node++ = {-1, 0.0};
		}
		data.l = matrix.Height;
		data.y = targets.data();
		data.x = rows.data();
	}

	const svm_problem& Data(const std::vector<double>& newTargets)
	{
		std::copy(newTargets.begin(), newTargets.end(), targets.begin());
		return data;
	}

private:
	std::vector<double> targets;
	std::vector<svm_node> nodes;
	std::vector<svm_node*> rows;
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
	LOBJ_CHECK(params.ErrorWeight > 0 && params.Tolerance > 0 && params.Gamma >= 0 && params.Degree >= 0);
}

LObj::CPtr<IModel> CSvm::Train(const IProblem& problem)
{
	checkParams();
	const int classCount = problem.GetClassCount();
	LOBJ_CHECK(classCount >= 2);
	if (classCount > 2) {
		LOBJ_CHECK(params.MulticlassMode == MM_OneVsAll);
		COneVersusAll oneVersusAll(*this);
		oneVersusAll.SetLog(log);
		return oneVersusAll.Train(problem);
	}
	return trainClasses(problem, 1, nullptr)[0];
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
	const double weight = count > 0 ? problem.GetVectorWeight(0) : 1;
	for (int i = 0; i < count; i++) {
		LOBJ_CHECK(problem.GetVectorWeight(i) == weight);
	}
	std::unique_ptr<CLibsvmProblem> converted;
	LObj::CArray<LObj::CPtr<IModel>> models;
	std::vector<double> targets(count);
	for (int classIndex = firstClass; classIndex < problem.GetClassCount(); classIndex++) {
		if (classLog != nullptr) {
			*classLog << "One versus all: class " << int32_t{classIndex} << "\r\n";
		}
		int positives = 0;
		for (int i = 0; i < count; i++) {
			targets[i] = problem.GetClass(i) == classIndex ? 1 : -1;
			positives += targets[i] > 0 ? 1 : 0;
		}
		if (positives == 0 || positives == count || weight == 0) {
			// One class only: every vector gets it.
			models.Add(new CSvmBinaryModel(kernel(), {}, {}, positives > 0 ? 1 : -1));
			continue;
		}
		if (log != nullptr) {
			*log << "SVM: " << int32_t{count} << " vectors\r\n";
		}
		if (converted == nullptr) {
			converted = std::make_unique<CLibsvmProblem>(problem.GetMatrix());
		}
		models.Add(trainOne(converted->Data(targets), weight, problem.GetFeatureCount()));
	}
	return models;
}

LObj::CPtr<IModel> CSvm::trainOne(const svm_problem& data, double weight, int featureCount) const
{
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
	param.C = params.ErrorWeight * weight;
	param.shrinking = params.DoShrinking ? 1 : 0;
	LOBJ_CHECK(svm_check_parameter(&data, &param) == nullptr);
	quietLibsvm();
	const std::unique_ptr<svm_model, CModelDeleter> trained(svm_train(&data, &param));
	LOBJ_CHECK(trained != nullptr && trained->nr_class == 2);
	// libsvm's decision is for its first label; ours for class 1.
	const double sign = trained->label[0] == 1 ? 1 : -1;
	LObj::CArray<CSparseFloatVector> vectors;
	LObj::CArray<double> alphas;
	for (int j = 0; j < trained->l; j++) {
		vectors.Add(sparseOf(trained->SV[j]));
		alphas.Add(sign * trained->sv_coef[0][j]);
	}
	const double freeTerm = -sign * trained->rho[0];
	if (params.KernelType != KT_Linear) {
		return new CSvmBinaryModel(kernel(), std::move(vectors), std::move(alphas), freeTerm);
	}
	std::vector<double> plane(featureCount, 0.0);
	for (int j = 0; j < trained->l; j++) {
		for (const svm_node* node = trained->SV[j]; node->index != -1; node++) {
			plane[node->index] += alphas[j] * node->value;
		}
	}
	CFloatVector weights(featureCount);
	for (int f = 0; f < weights.Size(); f++) {
		weights[f] = static_cast<float>(plane[f]);
	}
	return new CLinearBinaryModel(std::move(weights), freeTerm);
}

} // namespace KelpML
