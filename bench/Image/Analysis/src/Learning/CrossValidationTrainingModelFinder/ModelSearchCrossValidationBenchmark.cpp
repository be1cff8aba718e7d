// One candidate's five-fold cross-validation as the model search runs it (an RBF support-vector
// trainer wrapped one versus all, on the small-class view, scored by the weighted F1 measure)
// against libsvm's svm_cross_validation with five folds, on 2,000 vectors of 64 features of two
// classes. The folds differ (libsvm shuffles), so the check before timing compares the accuracy of
// the out-of-fold predictions.

#include <ClassifierTrainingModelFinder.h>
#include <NoSmallClassesProblem.h>

#include <BenchmarkRatios.h>

#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/Random.h>
#include <KelpML/Classic/Svm.h>

#include <benchmark/benchmark.h>
#include <libsvm/svm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Draws one labelled data set and stores it in two layouts, a problem for the library and svm_node
// rows for libsvm, both held by a static that is built on first use. The program first
// cross-validates once on each side and returns 1 if the accuracies differ by more than 0.02, so
// timing starts only when the two agree. The constants here feed both sides, which keeps the
// sizes, folds, error weight and gamma the same.
constexpr int vectorCount = 2000;
constexpr int featureCount = 64;
constexpr int foldCount = 5;
constexpr double errorWeight = 10;
constexpr double gamma = 1.0 / featureCount;

void quiet(const char*) {}

struct CData
{
	LObj::CPtr<KelpML::CMemoryProblem> Problem{new KelpML::CMemoryProblem(featureCount, 2)};
	LObj::CPtr<Image::CNoSmallClassesProblem> View;
	std::vector<std::vector<svm_node>> Rows;
	std::vector<svm_node*> X;
	std::vector<double> Y;
	// Points into X and Y, and X points into Rows, so none of the three may grow and the struct
	// may not be copied once the constructor has run.
	svm_problem Data{};
	svm_parameter Param{};

	CData()
	{
		KelpML::CRandom random(23);
		for (int i = 0; i < vectorCount; i++) {
			const int classIndex = i % 2;
			KelpML::CFloatVector vector(featureCount);
			std::vector<svm_node>& row = Rows.emplace_back();
			for (int f = 0; f < featureCount; f++) {
				// Unit noise around means of 0.15 and -0.15 puts the class centres 0.3 * sqrt(64)
				// = 2.4 deviations apart, so the classes overlap and accuracy stays below one.
				vector[f] = static_cast<float>(random.Normal(classIndex == 1 ? 0.15 : -0.15, 1));
				row.push_back({f, vector[f]});
			}
			row.push_back({-1, 0});
			Problem->Add(vector, 1, classIndex);
			Y.push_back(classIndex == 1 ? 1 : -1);
		}
		View = new Image::CNoSmallClassesProblem(Problem.Ptr());
		View->Initialize(foldCount);
		// Row addresses are taken only now, because push_back can move a row's buffer while it
		// grows.
		for (auto& row : Rows) {
			X.push_back(row.data());
		}
		Data = {vectorCount, Y.data(), X.data()};
		Param.svm_type = C_SVC;
		Param.kernel_type = RBF;
		Param.gamma = gamma;
		Param.cache_size = 200;
		Param.eps = 0.001;
		Param.C = errorWeight;
		Param.shrinking = 1;
		svm_set_print_string_function(quiet);
	}
};

const CData& data()
{
	static const CData theData;
	return theData;
}

KelpML::CSvm::CParams svmParams()
{
	return {KelpML::KT_RBF, errorWeight, 10000, -1, gamma, -1, 0.001, true, 1, KelpML::MM_OneVsAll};
}

double libsvmAccuracy()
{
	const CData& d = data();
	std::vector<double> predicted(vectorCount);
	svm_cross_validation(&d.Data, &d.Param, foldCount, predicted.data());
	int right = 0;
	for (int i = 0; i < vectorCount; i++) {
		right += predicted[i] == d.Y[i] ? 1 : 0;
	}
	return static_cast<double>(right) / vectorCount;
}

// Wraps the trainer explicitly and asks for the accuracy score, since that is the figure
// libsvmAccuracy counts; the timed run goes through CrossValidate instead.
double oursAccuracy()
{
	const CData& d = data();
	KelpML::CSvm svm(svmParams());
	KelpML::COneVersusAll oneVersusAll(svm);
	KelpML::CCrossValidationResult result;
	KelpML::CCrossValidation(oneVersusAll, d.View.Ptr())
	    .Execute(foldCount, KelpML::AccuracyScore, result, true);
	return result.MeanSuccess();
}

void OursCrossValidation(benchmark::State& state)
{
	const CData& d = data();
	for (auto _ : state) {
		KelpML::CSvm svm(svmParams());
		benchmark::DoNotOptimize(
		    Image::CClassifierTrainingModelFinder::CrossValidate(&svm, d.View.Ptr(), foldCount, true));
	}
}

void LibsvmCrossValidation(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(libsvmAccuracy());
	}
}

// A fixed count adds /iterations:3 to the benchmark's name, so the names paired in main must
// change with it.
BENCHMARK(OursCrossValidation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LibsvmCrossValidation)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
	const double ours = oursAccuracy();
	const double peer = libsvmAccuracy();
	std::printf("out-of-fold accuracy: ours %.4f, libsvm %.4f\n", ours, peer);
	if (std::fabs(ours - peer) > 0.02) {
		std::fprintf(stderr, "the cross-validations disagree\n");
		return 1;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"OursCrossValidation/iterations:3", "LibsvmCrossValidation/iterations:3"}},
	    "Five-fold cross-validation of an RBF SVM, 2000 x 64, ours over libsvm (goal: <= 1.15)");
}
