// The machine-learned classifier's trainers on one problem of 5,000 vectors made from synthetic
// hypotheses dumps (50 card images of 100 hypotheses, 5 fields: 7 classes, 39 features), each side
// single-threaded and building its own form of the data:
// - the multi-class boosting trainer's record (depth 3, 100 trees, 32 bins, its subsample,
//   subfeature and prune criterion) against xgboost's hist method with the same settings (softmax
//   over the classes, one tree per class and iteration, like ours);
// - the linear trainer's one-versus-all models against liblinear's own multi-class training with
//   the same solver, C and tolerance.
// Before timing, both sides' five-fold cross-validated weighted F1 scores (vector i in part i mod 5)
// are printed and compared.

#include <ExperimentalClassifiersTrainers.h>
#include <GboostClassifierTrainer.h>
#include <ProblemPart.h>

#include "MLTrainingDumps.h"
#include "ProblemLibraryRows.h"

#include <BenchmarkRatios.h>
#include <MultiClassWeightedF1Score.h>

#include <KelpML/Classic/OneVersusAll.h>

#include <benchmark/benchmark.h>
#include <linear.h>
#include <xgboost/c_api.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

constexpr int imageCount = 50;
constexpr int hypothesesPerImage = 100;
constexpr int fieldCount = 5;
constexpr int partsCount = 5;
// A class's mark in its feature, against noise of 1: the classes overlap, so that the scores say
// something about the learners.
constexpr double signal = 0.8;

struct CData
{
	CPtr<CDocumentModel> Model = IDReaderTests::MLTrainingModel(fieldCount);
	CPtr<CHypothesesDump> Dump = IDReaderTests::LabelledDump(
	    *Model, IDReaderTests::ClassesInTurn(imageCount, hypothesesPerImage, fieldCount + 2), 11, signal);
	LObj::CTextStream Log;
	CGboostClassifierTrainer Boosting{CClassifierConfiguration(Model.Ptr(), {}),
	                                  IDReaderTests::TrainingDataOf(Dump.Ptr(), Log, HC_GradientBoosting)};
	CLinearClassifierTrainer Linear{CClassifierConfiguration(Model.Ptr(), {}),
	                                IDReaderTests::TrainingDataOf(Dump.Ptr(), Log, HC_Linear)};
	const KelpML::IProblem& Problem = *Boosting.GetTrainingProblem();

	KelpML::CGradientBoost::CParams BoostParams() const
	{
		KelpML::CGradientBoost::CParams params = Boosting.GetParams();
		params.ThreadCount = 1;
		return params;
	}
	KelpML::CLinear::CParams LinearParams() const
	{
		KelpML::CLinear::CParams params = Linear.GetParams();
		params.ThreadCount = 1;
		return params;
	}
};

const CData& data()
{
	static const CData theData;
	return theData;
}

std::vector<int> allVectors()
{
	std::vector<int> indices;
	for (int i = 0; i < data().Problem.GetVectorCount(); i++) {
		indices.push_back(i);
	}
	return indices;
}

// The vectors of a part (or all others), in index order.
std::vector<int> partVectors(int part, bool isTest)
{
	std::vector<int> indices;
	for (int i = 0; i < data().Problem.GetVectorCount(); i++) {
		if ((i % partsCount == part) == isTest) {
			indices.push_back(i);
		}
	}
	return indices;
}

// A result of the given class probabilities, preferring the first of the highest.
KelpML::CClassificationResult resultOf(const float* probabilities, int classCount)
{
	KelpML::CClassificationResult result;
	for (int c = 0; c < classCount; c++) {
		result.Probabilities.Add(KelpML::CClassificationProbability(probabilities[c]));
		if (probabilities[c] > probabilities[result.PreferredClass]) {
			result.PreferredClass = c;
		}
	}
	return result;
}

// The weighted F1 score of every vector classified by a model trained without its part.
double crossValidatedF1(
    const std::function<void(const std::vector<int>& training, const std::vector<int>& test,
                             LObj::CArray<KelpML::CClassificationResult>& results)>& trainAndClassify)
{
	LObj::CArray<KelpML::CClassificationResult> results;
	results.SetSize(data().Problem.GetVectorCount());
	for (int part = 0; part < partsCount; part++) {
		trainAndClassify(partVectors(part, false), partVectors(part, true), results);
	}
	return Image::MultiClassWeightedF1Score(results, &data().Problem);
}

// Ours: the model trained on the problem's part, classifying the test vectors.
template <class TTrain> double oursCrossValidatedF1(const TTrain& train)
{
	return crossValidatedF1([&](const std::vector<int>&, const std::vector<int>& test,
	                            LObj::CArray<KelpML::CClassificationResult>& results) {
		const int part = test.front() % partsCount;
		const CPtr<CProblemPart> training(new CProblemPart(data().Problem, partsCount, part, false));
		const CPtr<KelpML::IModel> model = train(*training);
		for (const int i : test) {
			model->Classify(data().Problem.GetMatrix().GetRow(i), results[i]);
		}
	});
}

// ---------------------------------------------------------------------------------------------------
// Boosting.

CPtr<KelpML::IModel> oursBoosting(const KelpML::IProblem& problem)
{
	KelpML::CGradientBoost engine(data().BoostParams());
	return engine.Train(problem);
}

void check(int code)
{
	if (code != 0) {
		throw std::runtime_error(XGBGetLastError());
	}
}

// The rows as xgboost's dense matrix (every stored or left-out value a value, none missing).
std::vector<float> denseRows(const std::vector<int>& rows)
{
	const int width = data().Problem.GetFeatureCount();
	std::vector<float> dense(rows.size() * width, 0.f);
	for (size_t r = 0; r < rows.size(); r++) {
		const KelpML::CFloatVectorDesc row = data().Problem.GetMatrix().GetRow(rows[r]);
		for (int k = 0; k < row.Size; k++) {
			dense[r * width + row.Indexes[k]] = row.Values[k];
		}
	}
	return dense;
}

DMatrixHandle xgboostMatrix(const std::vector<int>& rows)
{
	const std::vector<float> dense = denseRows(rows);
	DMatrixHandle matrix = nullptr;
	check(XGDMatrixCreateFromMat(dense.data(), rows.size(), data().Problem.GetFeatureCount(), NAN, &matrix));
	std::vector<float> labels;
	for (const int i : rows) {
		labels.push_back(static_cast<float>(data().Problem.GetClass(i)));
	}
	check(XGDMatrixSetFloatInfo(matrix, "label", labels.data(), labels.size()));
	return matrix;
}

struct CXgboost
{
	DMatrixHandle Matrix = nullptr;
	BoosterHandle Booster = nullptr;

	explicit CXgboost(const std::vector<int>& rows) : Matrix(xgboostMatrix(rows))
	{
		const KelpML::CGradientBoost::CParams params = data().BoostParams();
		check(XGBoosterCreate(&Matrix, 1, &Booster));
		const std::vector<std::pair<std::string, std::string>> settings = {
		    {"tree_method", "hist"},
		    {"max_bin", std::to_string(params.MaxBins)},
		    {"max_depth", std::to_string(params.MaxTreeDepth)},
		    {"eta", std::to_string(params.LearningRate)},
		    {"subsample", std::to_string(params.Subsample)},
		    {"colsample_bytree", std::to_string(params.Subfeature)},
		    {"lambda", std::to_string(params.L2RegFactor)},
		    {"alpha", std::to_string(params.L1RegFactor)},
		    {"gamma", std::to_string(params.PruneCriterionValue)},
		    {"min_child_weight", std::to_string(params.MinSubsetWeight)},
		    {"objective", "multi:softprob"},
		    {"num_class", std::to_string(data().Problem.GetClassCount())},
		    {"nthread", "1"},
		    {"seed", "0"},
		    {"verbosity", "0"},
		};
		for (const auto& [name, value] : settings) {
			check(XGBoosterSetParam(Booster, name.c_str(), value.c_str()));
		}
		for (int iteration = 0; iteration < params.IterationsCount; iteration++) {
			check(XGBoosterUpdateOneIter(Booster, iteration, Matrix));
		}
	}
	~CXgboost()
	{
		XGBoosterFree(Booster);
		XGDMatrixFree(Matrix);
	}
	CXgboost(const CXgboost&) = delete;
	CXgboost& operator=(const CXgboost&) = delete;
};

double xgboostCrossValidatedF1()
{
	return crossValidatedF1([](const std::vector<int>& training, const std::vector<int>& test,
	                           LObj::CArray<KelpML::CClassificationResult>& results) {
		const CXgboost trained(training);
		const DMatrixHandle testMatrix = xgboostMatrix(test);
		bst_ulong length = 0;
		const float* probabilities = nullptr;
		check(XGBoosterPredict(trained.Booster, testMatrix, 0, 0, 0, &length, &probabilities));
		const int classCount = data().Problem.GetClassCount();
		for (size_t t = 0; t < test.size(); t++) {
			results[test[t]] = resultOf(probabilities + t * classCount, classCount);
		}
		XGDMatrixFree(testMatrix);
	});
}

// ---------------------------------------------------------------------------------------------------
// Linear.

CPtr<KelpML::IModel> oursLinear(const KelpML::IProblem& problem)
{
	KelpML::CLinear linear(data().LinearParams());
	KelpML::COneVersusAll oneVersusAll(linear);
	return oneVersusAll.Train(problem);
}

void quiet(const char*) {}

// liblinear's own one-versus-rest training of all classes.
struct CLiblinear
{
	IDReaderTests::CLibraryRows<feature_node> Data;
	model* Model = nullptr;

	explicit CLiblinear(const std::vector<int>& rows) : Data(data().Problem, rows, 1, true)
	{
		set_print_string_function(quiet);
		const problem prob{static_cast<int>(rows.size()), data().Problem.GetFeatureCount() + 1,
		                   Data.Classes.data(), Data.Rows.data(), 1.0};
		parameter param{};
		param.solver_type = L2R_L2LOSS_SVC;
		param.eps = 0.01;
		param.C = data().LinearParams().ErrorWeight;
		Model = train(&prob, &param);
	}
	~CLiblinear() { free_and_destroy_model(&Model); }
	CLiblinear(const CLiblinear&) = delete;
	CLiblinear& operator=(const CLiblinear&) = delete;
};

double liblinearCrossValidatedF1()
{
	return crossValidatedF1([](const std::vector<int>& training, const std::vector<int>& test,
	                           LObj::CArray<KelpML::CClassificationResult>& results) {
		const CLiblinear trained(training);
		const IDReaderTests::CLibraryRows<feature_node> testRows(data().Problem, test, 1, true);
		const int classCount = data().Problem.GetClassCount();
		std::vector<double> values(classCount);
		for (size_t t = 0; t < test.size(); t++) {
			predict_values(trained.Model, testRows.Rows[t], values.data());
			// liblinear's label order is its own: results are in class order.
			std::vector<float> byClass(classCount);
			for (int k = 0; k < classCount; k++) {
				byClass[trained.Model->label[k]] = static_cast<float>(1 / (1 + std::exp(-values[k])));
			}
			results[test[t]] = resultOf(byClass.data(), classCount);
		}
	});
}

// ---------------------------------------------------------------------------------------------------

void OursBoosting(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursBoosting(data().Problem));
	}
}

void XgboostHist(benchmark::State& state)
{
	const std::vector<int> rows = allVectors();
	for (auto _ : state) {
		const CXgboost trained(rows);
		benchmark::DoNotOptimize(trained.Booster);
	}
}

void OursLinear(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursLinear(data().Problem));
	}
}

void Liblinear(benchmark::State& state)
{
	const std::vector<int> rows = allVectors();
	for (auto _ : state) {
		const CLiblinear trained(rows);
		benchmark::DoNotOptimize(trained.Model->w);
	}
}

// Empty when the two scores lie within the tolerance; both are printed either way.
std::string closeScores(const char* what, double ours, double peer, double tolerance)
{
	std::printf("%s: cross-validated weighted F1 %.4f ours, %.4f peer\n", what, ours, peer);
	return std::fabs(ours - peer) <= tolerance
	           ? ""
	           : std::string(what) + ": the scores differ by more than " + std::to_string(tolerance);
}

BENCHMARK(OursBoosting)->Unit(benchmark::kMillisecond);
BENCHMARK(XgboostHist)->Unit(benchmark::kMillisecond);
BENCHMARK(OursLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(Liblinear)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	data();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"OursBoosting", "XgboostHist",
	      [] {
		      return closeScores("boosting", oursCrossValidatedF1(oursBoosting), xgboostCrossValidatedF1(),
		                         0.02);
	      }},
	     {"OursLinear", "Liblinear",
	      [] {
		      return closeScores("linear", oursCrossValidatedF1(oursLinear), liblinearCrossValidatedF1(),
		                         0.01);
	      }}},
	    "Training on 5,000 vectors of 39 features and 7 classes, one thread, ours over the peer's "
	    "(goals: boosting <= 2 with F1 within 0.02, linear <= 1.1)");
}
