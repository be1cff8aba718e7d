// Training the linear and the support-vector trainers on 10^4 dense vectors of 256 features (two
// Gaussian blobs), against liblinear and libsvm called directly on the same floats, each building
// its own rows as a caller would. Prints our time over the library's: the wrappers' overhead.

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/Svm.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <libsvm/svm.h>
#include <linear.h>

#include <random>
#include <vector>

namespace {

constexpr int vectorCount = 10000;
constexpr int featureCount = 256;
constexpr double errorWeight = 1;
constexpr double gamma = 1.0 / featureCount;

struct CData
{
	std::vector<float> Values; // row-major
	std::vector<int> Classes;
	LObj::CPtr<KelpML::CMemoryProblem> Problem;

	CData()
	{
		std::mt19937 engine(17);
		std::normal_distribution<float> normal(0.f, 1.f);
		Problem = new KelpML::CMemoryProblem(featureCount, 2, vectorCount, vectorCount * featureCount);
		for (int i = 0; i < vectorCount; i++) {
			const int classIndex = i % 2;
			for (int j = 0; j < featureCount; j++) {
				Values.push_back(normal(engine) + (classIndex == 1 ? 0.1f : -0.1f));
			}
			Classes.push_back(classIndex);
			Problem->Add(KelpML::CFloatVectorDesc{featureCount, nullptr, Values.data() + i * featureCount}, 1,
			             classIndex);
		}
	}
};

const CData& data()
{
	static const CData theData;
	return theData;
}

void quiet(const char*) {}

// Rows of nodes from the dense floats, with a trailing extra node (the bias for liblinear) when
// asked, and the terminator.
template <class TNode>
std::vector<TNode> nodesOf(const CData& d, int indexBase, bool bias, std::vector<TNode*>& rows)
{
	std::vector<TNode> nodes;
	nodes.reserve(static_cast<size_t>(vectorCount) * (featureCount + 2));
	std::vector<size_t> starts;
	for (int i = 0; i < vectorCount; i++) {
		starts.push_back(nodes.size());
		for (int j = 0; j < featureCount; j++) {
			nodes.push_back({j + indexBase, d.Values[i * featureCount + j]});
		}
		if (bias) {
			nodes.push_back({featureCount + 1, 1.0});
		}
		nodes.push_back({-1, 0.0});
	}
	rows.clear();
	for (size_t start : starts) {
		rows.push_back(nodes.data() + start);
	}
	return nodes;
}

void OursLinear(benchmark::State& state)
{
	KelpML::CLinear::CParams params;
	params.ErrorWeight = errorWeight;
	for (auto _ : state) {
		KelpML::CLinear linear(params);
		benchmark::DoNotOptimize(linear.Train(*data().Problem));
	}
}

void Liblinear(benchmark::State& state)
{
	set_print_string_function(quiet);
	for (auto _ : state) {
		std::vector<feature_node*> rows;
		std::vector<feature_node> nodes = nodesOf<feature_node>(data(), 1, true, rows);
		std::vector<double> y;
		for (int c : data().Classes) {
			y.push_back(c == 1 ? 1 : -1);
		}
		problem prob{vectorCount, featureCount + 1, y.data(), rows.data(), 1.0};
		parameter param{};
		param.solver_type = L2R_L2LOSS_SVC;
		param.eps = 0.01;
		param.C = errorWeight;
		model* trained = train(&prob, &param);
		benchmark::DoNotOptimize(trained->w);
		free_and_destroy_model(&trained);
	}
}

void OursSvm(benchmark::State& state)
{
	KelpML::CSvm::CParams params;
	params.KernelType = KelpML::KT_RBF;
	params.ErrorWeight = errorWeight;
	params.Gamma = gamma;
	params.Tolerance = 0.1;
	for (auto _ : state) {
		KelpML::CSvm svm(params);
		benchmark::DoNotOptimize(svm.Train(*data().Problem));
	}
}

void Libsvm(benchmark::State& state)
{
	svm_set_print_string_function(quiet);
	for (auto _ : state) {
		std::vector<svm_node*> rows;
		std::vector<svm_node> nodes = nodesOf<svm_node>(data(), 0, false, rows);
		std::vector<double> y;
		for (int c : data().Classes) {
			y.push_back(c == 1 ? 1 : -1);
		}
		svm_problem prob{vectorCount, y.data(), rows.data()};
		svm_parameter param{};
		param.svm_type = C_SVC;
		param.kernel_type = RBF;
		param.degree = 1;
		param.gamma = gamma;
		param.coef0 = 1;
		param.cache_size = 200;
		param.eps = 0.1;
		param.C = errorWeight;
		param.shrinking = 1;
		svm_model* trained = svm_train(&prob, &param);
		benchmark::DoNotOptimize(trained->l);
		svm_free_and_destroy_model(&trained);
	}
}

BENCHMARK(OursLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(Liblinear)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSvm)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Libsvm)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
	data();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"OursLinear", "Liblinear"}, {"OursSvm/iterations:1", "Libsvm/iterations:1"}},
	    "Training on 10^4 x 256, ours over the library called directly (goal: <= 1.1)");
}
