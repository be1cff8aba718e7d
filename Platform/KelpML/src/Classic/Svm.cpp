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

// The problem in libsvm's form, converted once: the stored elements and a terminator per row.
class CLibsvmProblem
{
public:
	CLibsvmProblem(const IProblem& problem) : targets(problem.GetVectorCount())
	{
		const CSparseFloatMatrixDesc matrix = problem.GetMatrix();
		size_t total = 0;
		for (int i = 0; i < matrix.Height; i++) {
			total += matrix.PointerE[i] - matrix.PointerB[i] + 1;
			targets[i] = problem.GetClass(i) == 1 ? 1 : -1;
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

	const svm_problem& Data() const { return data; }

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

LObj::CPtr<IModel> CSvm::Train(const IProblem& problem)
{
	LOBJ_CHECK(params.KernelType >= KT_Linear && params.KernelType <= KT_Sigmoid);
	LOBJ_CHECK(params.ErrorWeight > 0 && params.Tolerance > 0 && params.Gamma >= 0 && params.Degree >= 0);
	const int classCount = problem.GetClassCount();
	LOBJ_CHECK(classCount >= 2);
	if (classCount > 2) {
		LOBJ_CHECK(params.MulticlassMode == MM_OneVsAll);
		COneVersusAll oneVersusAll(*this);
		oneVersusAll.SetLog(log);
		return oneVersusAll.Train(problem);
	}
	const int count = problem.GetVectorCount();
	const double weight = count > 0 ? problem.GetVectorWeight(0) : 1;
	int positives = 0;
	for (int i = 0; i < count; i++) {
		LOBJ_CHECK(problem.GetVectorWeight(i) == weight);
		positives += problem.GetClass(i) == 1 ? 1 : 0;
	}
	const CSvmKernel kernel{params.KernelType, params.Degree, params.Gamma, params.Coeff0};
	if (positives == 0 || positives == count || weight == 0) {
		// One class only: every vector gets it.
		return new CSvmBinaryModel(kernel, {}, {}, positives > 0 ? 1 : -1);
	}
	if (log != nullptr) {
		*log << "SVM: " << int32_t{count} << " vectors\r\n";
	}
	const CLibsvmProblem converted(problem);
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
	LOBJ_CHECK(svm_check_parameter(&converted.Data(), &param) == nullptr);
	quietLibsvm();
	const std::unique_ptr<svm_model, CModelDeleter> trained(svm_train(&converted.Data(), &param));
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
		return new CSvmBinaryModel(kernel, std::move(vectors), std::move(alphas), freeTerm);
	}
	std::vector<double> plane(problem.GetFeatureCount(), 0.0);
	for (int j = 0; j < trained->l; j++) {
		for (const svm_node* node = trained->SV[j]; node->index != -1; node++) {
			plane[node->index] += alphas[j] * node->value;
		}
	}
	CFloatVector weights(problem.GetFeatureCount());
	for (int f = 0; f < weights.Size(); f++) {
		weights[f] = static_cast<float>(plane[f]);
	}
	return new CLinearBinaryModel(std::move(weights), freeTerm);
}

} // namespace KelpML
