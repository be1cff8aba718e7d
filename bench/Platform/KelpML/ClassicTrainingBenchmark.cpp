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
#include <string>
#include <vector>

namespace {

// Trains a linear and an RBF support-vector classifier on one shared synthetic set, through KelpML
// and through liblinear or libsvm. The set is built on the first call of data() and stays
// unchanged, so both sides of a pair read the same floats. Before any timing, sameClasses trains
// both models of a pair and compares their classes on the training vectors; the registered
// benchmarks then repeat the training for the clock. On the library side the conversion of floats
// to node rows is part of the timed work.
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
			// Classes alternate, 5000 vectors each. The centres lie 0.2 apart in each of 256
			// features, which is 0.2 * sqrt(256) = 3.2 standard deviations in all, so the blobs
			// overlap.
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
	// Room for the features, an optional bias node and the terminator of each row: 10000 * 258
	// nodes.
	nodes.reserve(static_cast<size_t>(vectorCount) * (featureCount + 2));
	// Row starts are kept as indices and become pointers only when the vector is complete, since
	// growth could move the nodes.
	std::vector<size_t> starts;
	for (int i = 0; i < vectorCount; i++) {
		starts.push_back(nodes.size());
		for (int j = 0; j < featureCount; j++) {
			nodes.push_back({j + indexBase, d.Values[i * featureCount + j]});
		}
		if (bias) {
			// Index 257, one past the last 1-based feature, in line with the featureCount + 1 that
			// CLiblinear gives as the problem's width.
			nodes.push_back({featureCount + 1, 1.0});
		}
		nodes.push_back({-1, 0.0});
	}
	rows.clear();
	for (size_t start : starts) {
		rows.push_back(nodes.data() + start);
	}
	// Returning the vector keeps its heap buffer, so the pointers in rows stay valid for the
	// caller's vector.
	return nodes;
}

LObj::CPtr<KelpML::IModel> oursLinear()
{
	KelpML::CLinear::CParams params;
	params.ErrorWeight = errorWeight;
	KelpML::CLinear linear(params);
	return linear.Train(*data().Problem);
}

// Class 1 becomes 1 and class 0 becomes -1, so sameClasses can read the class from the sign of a
// prediction.
std::vector<double> plusMinusClasses()
{
	std::vector<double> y;
	for (int c : data().Classes) {
		y.push_back(c == 1 ? 1 : -1);
	}
	return y;
}

// The library's model with the rows it was trained on (which it points into).
template <class TNode, class TModel> struct CLibraryModel
{
	std::vector<TNode> Nodes;
	std::vector<TNode*> Rows;
	std::vector<double> Classes;
	TModel* Model = nullptr;
};

struct CLiblinear : CLibraryModel<feature_node, model>
{
	CLiblinear()
	{
		set_print_string_function(quiet);
		Nodes = nodesOf<feature_node>(data(), 1, true, Rows);
		Classes = plusMinusClasses();
		problem prob{vectorCount, featureCount + 1, Classes.data(), Rows.data(), 1.0};
		parameter param{};
		param.solver_type = L2R_L2LOSS_SVC;
		param.eps = 0.01;
		param.C = errorWeight;
		Model = train(&prob, &param);
	}
	// Runs before the base's vectors are destroyed, so the model goes while its rows still exist.
	~CLiblinear() { free_and_destroy_model(&Model); }
	// A copy would free the same model twice, and its Rows would point into the source's Nodes.
	CLiblinear(const CLiblinear&) = delete;
	CLiblinear& operator=(const CLiblinear&) = delete;
	double Predict(int i) const { return predict(Model, Rows[i]); }
};

LObj::CPtr<KelpML::IModel> oursSvm()
{
	KelpML::CSvm::CParams params;
	params.KernelType = KelpML::KT_RBF;
	params.ErrorWeight = errorWeight;
	params.Gamma = gamma;
	// Equal to param.eps in CLibsvm; changing one alone would compare solvers that stop at
	// different points.
	params.Tolerance = 0.1;
	KelpML::CSvm svm(params);
	return svm.Train(*data().Problem);
}

struct CLibsvm : CLibraryModel<svm_node, svm_model>
{
	svm_problem Problem{};

	CLibsvm()
	{
		svm_set_print_string_function(quiet);
		Nodes = nodesOf<svm_node>(data(), 0, false, Rows);
		Classes = plusMinusClasses();
		Problem = {vectorCount, Classes.data(), Rows.data()};
		svm_parameter param{};
		param.svm_type = C_SVC;
		param.kernel_type = RBF;
		// The RBF kernel exp(-gamma * |u - v|^2) reads neither degree nor coef0.
		param.degree = 1;
		param.gamma = gamma;
		param.coef0 = 1;
		param.cache_size = 200;
		param.eps = 0.1;
		param.C = errorWeight;
		param.shrinking = 1;
		Model = svm_train(&Problem, &param);
	}
	~CLibsvm() { svm_free_and_destroy_model(&Model); }
	CLibsvm(const CLibsvm&) = delete;
	CLibsvm& operator=(const CLibsvm&) = delete;
	double Predict(int i) const { return svm_predict(Model, Rows[i]); }
};

void OursLinear(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursLinear());
	}
}

void Liblinear(benchmark::State& state)
{
	for (auto _ : state) {
		// Constructed and destroyed within each iteration, so building the rows, training and
		// freeing are all timed.
		const CLiblinear trained;
		benchmark::DoNotOptimize(trained.Model->w);
	}
}

void OursSvm(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursSvm());
	}
}

void Libsvm(benchmark::State& state)
{
	for (auto _ : state) {
		const CLibsvm trained;
		benchmark::DoNotOptimize(trained.Model->l);
	}
}

// Both models give the training vectors the same classes, all but a few near the boundary (the
// solvers stop at their tolerances, not at one optimum).
template <class TLibrary> std::string sameClasses(const LObj::CPtr<KelpML::IModel>& ours)
{
	const TLibrary library;
	int differ = 0;
	for (int i = 0; i < vectorCount; i++) {
		KelpML::CClassificationResult result;
		ours->Classify(
		    KelpML::CFloatVectorDesc{featureCount, nullptr, data().Values.data() + i * featureCount}, result);
		differ += (result.PreferredClass == 1) != (library.Predict(i) > 0) ? 1 : 0;
	}
	// One percent may differ: 100 of 10000 pass, 101 fail.
	return differ * 100 <= vectorCount ? "" : std::to_string(differ) + " training vectors classed apart";
}

// The function names are the keys of the pairs in main, and both sides of a pair need the same
// unit, since the ratio divides times expressed in it.
BENCHMARK(OursLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(Liblinear)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSvm)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Libsvm)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
	data();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"OursLinear", "Liblinear", [] { return sameClasses<CLiblinear>(oursLinear()); }},
	     {"OursSvm", "Libsvm", [] { return sameClasses<CLibsvm>(oursSvm()); }}},
	    "Training on 10^4 x 256, ours over the library called directly (goal: <= 1.1)");
}
