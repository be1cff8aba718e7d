/*
 * Checks the linear trainer against outside references: liblinear's decisions on the same data,
 * the known coefficients of a generated regression, and an equivalent problem with copied vectors.
 * For the comparison with liblinear, liblinearDecisions converts a problem to that library's
 * structures, trains and predicts, and the tests demand the same class for each test vector. The
 * remaining tests cover what the trainers build on: the in-memory problem with its checks, the
 * random generator with its stored state, and the probabilities a stored linear model gives.
 */
#include "ClassicTestData.h"

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/OneVersusAll.h>

#include <gtest/gtest.h>
#include <linear.h>

#include <cmath>
#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

namespace {

// liblinear reports its progress through a print callback, and an empty one keeps the test output
// short.
void quiet(const char*) {}

// liblinear called directly on the problem: rows with a bias feature of 1, the given solver; the
// predicted labels of the test problem's vectors, as class indices.
std::vector<int> liblinearDecisions(const IProblem& trainSet, const IProblem& test, int solver, double c,
                                    double eps, bool twoClassLabels)
{
	const int n = trainSet.GetFeatureCount();
	// liblinear numbers features from 1, wants them in ascending order and ends a row at index -1.
	// With n = 5, feature 0 becomes index 1 and the bias takes index 6, after all real features.
	const auto rowNodes = [n](const CFloatVectorDesc& row) {
		std::vector<feature_node> nodes;
		for (int k = 0; k < row.Size; k++) {
			nodes.push_back({row.Indexes[k] + 1, row.Values[k]});
		}
		nodes.push_back({n + 1, 1.0});
		nodes.push_back({-1, 0.0});
		return nodes;
	};
	std::vector<std::vector<feature_node>> rows;
	std::vector<feature_node*> x;
	std::vector<double> y;
	for (int i = 0; i < trainSet.GetVectorCount(); i++) {
		rows.push_back(rowNodes(trainSet.GetMatrix().GetRow(i)));
		// For two classes the labels are 1 and -1, and the sign of the prediction is turned back
		// into a class index below; otherwise the label is the class index itself.
		y.push_back(twoClassLabels ? (trainSet.GetClass(i) == 1 ? 1 : -1) : trainSet.GetClass(i));
	}
	for (auto& row : rows) {
		// These pointers lead into the buffers of rows, which therefore has to stay alive and
		// unchanged until the training is over.
		x.push_back(row.data());
	}
	// The feature count includes the bias feature that rowNodes has added to each row.
	problem prob{static_cast<int>(y.size()), n + 1, y.data(), x.data(), 1.0};
	// Zeroed first, so that the fields not set below mean no class weights and no starting
	// solution.
	parameter param{};
	param.solver_type = solver;
	param.eps = eps;
	param.C = c;
	set_print_string_function(quiet);
	model* trained = ::train(&prob, &param);
	std::vector<int> decisions;
	for (int i = 0; i < test.GetVectorCount(); i++) {
		// The temporary row lives until the end of the full expression, long enough for predict to
		// read it.
		const double label = predict(trained, rowNodes(test.GetMatrix().GetRow(i)).data());
		decisions.push_back(twoClassLabels ? (label > 0 ? 1 : 0) : static_cast<int>(label));
	}
	free_and_destroy_model(&trained);
	return decisions;
}

} // namespace

TEST(LinearTrainerTests, TwoClassesDecideAsLiblinear)
{
	const CPtr<CMemoryProblem> train = Blobs(400, 2, 1.5, 1, 5);
	const CPtr<CMemoryProblem> test = Blobs(400, 2, 1.5, 2, 5);
	struct CCase
	{
		TErrorFunction Function;
		float L1;
		int Solver;
	};
	// An L1 coefficient of 0 is paired with the L2-regularised solver of the same loss, and a
	// coefficient of 1 with the L1-regularised one.
	for (const CCase& c :
	     {CCase{EF_SquaredHinge, 0, L2R_L2LOSS_SVC}, CCase{EF_SquaredHinge, 1, L1R_L2LOSS_SVC},
	      CCase{EF_LogReg, 0, L2R_LR}, CCase{EF_LogReg, 1, L1R_LR}}) {
		CLinear::CParams params;
		params.Function = c.Function;
		params.L1Coeff = c.L1;
		// The same number goes to liblinear as C below; the two objectives match only while these
		// agree.
		params.ErrorWeight = 0.5;
		params.ThreadCount = 4;
		CLinear linear(params);
		const CPtr<IModel> model = linear.Train(*train);
		// Two classes give a single plane, not one model per class.
		ASSERT_NE(dynamic_cast<const ILinearBinaryModel*>(model.Ptr()), nullptr);
		const std::vector<int> ours = Decisions(*model, *test);
		EXPECT_EQ(ours, liblinearDecisions(*train, *test, c.Solver, 0.5, 0.01, true)) << c.Solver;
		// Agreement alone would also hold if both were equally wrong, so the decisions are
		// measured against the true centres too.
		EXPECT_GT(Accuracy(ours, *test), NearestCentreAccuracy(*test, 2, 1.5) - 0.02) << c.Solver;
		ExpectSameAfterReload(model, *test);
	}
}

TEST(LinearTrainerTests, ThreeClassesOneVersusAllDecideAsLiblinear)
{
	const CPtr<CMemoryProblem> train = Blobs(600, 3, 3, 3);
	const CPtr<CMemoryProblem> test = Blobs(600, 3, 3, 4);
	CLinear::CParams params;
	CLinear linear(params);
	// liblinear trains one class against the rest itself for more than two classes.
	const std::vector<int> reference = liblinearDecisions(*train, *test, L2R_L2LOSS_SVC, 1, 0.01, false);
	// Given three classes, the linear trainer makes the one versus all model by itself; the
	// explicit wrapper has to come to the same decisions.
	const CPtr<IModel> implicit = linear.Train(*train);
	COneVersusAll oneVersusAll(linear);
	LObj::CTextStream log;
	oneVersusAll.SetLog(&log);
	const CPtr<IModel> wrapped = oneVersusAll.Train(*train);
	for (const CPtr<IModel>& model : {implicit, wrapped}) {
		const auto* perClass = dynamic_cast<const IOneVersusAllModel*>(model.Ptr());
		ASSERT_NE(perClass, nullptr);
		EXPECT_EQ(perClass->GetModels().Size(), 3);
		EXPECT_EQ(Decisions(*model, *test), reference);
	}
	EXPECT_GT(Accuracy(reference, *test), NearestCentreAccuracy(*test, 3, 3) - 0.02);
	EXPECT_EQ(log.GetText(),
	          "One versus all: class 0\r\nOne versus all: class 1\r\nOne versus all: class 2\r\n");
	ExpectSameAfterReload(wrapped, *test);

	params.MulticlassMode = MM_SingleClassifier;
	// A single classifier for three classes is refused, not replaced by one versus all.
	EXPECT_THROW(CLinear(params).Train(*train), LObj::CInternalError);

	// Two classes one versus all: two mirrored planes, the binary model's decisions.
	const CPtr<CMemoryProblem> two = Blobs(200, 2, 1.5, 9);
	const CPtr<IModel> pair = oneVersusAll.Train(*two);
	ASSERT_EQ(dynamic_cast<const IOneVersusAllModel&>(*pair).GetModels().Size(), 2);
	// The test set has three classes, but only its vectors matter here: the two models are
	// compared with each other and not with the true classes.
	EXPECT_EQ(Decisions(*pair, *test), Decisions(*linear.Train(*two), *test));
	EXPECT_THROW(oneVersusAll.Train(CMemoryProblem(2, 1)), LObj::CInternalError);
}

// Our own solver (smoothed hinge, weighted vectors) against liblinear on the same objective: a
// vector of weight 2 counts as that vector twice.
TEST(LinearTrainerTests, WeightedVectorsCountAsCopies)
{
	const CPtr<CMemoryProblem> base = Blobs(300, 2, 1.5, 5, 3);
	CPtr<CMemoryProblem> weighted(new CMemoryProblem(3, 2));
	CPtr<CMemoryProblem> copied(new CMemoryProblem(3, 2));
	for (int i = 0; i < base->GetVectorCount(); i++) {
		// Every third vector counts twice: 300 weighted vectors against 400 plain ones, with the
		// same total weight of 400.
		const int times = i % 3 == 0 ? 2 : 1;
		weighted->Add(base->GetMatrix().GetRow(i), times, base->GetClass(i));
		for (int t = 0; t < times; t++) {
			copied->Add(base->GetMatrix().GetRow(i), 1, base->GetClass(i));
		}
	}
	for (TErrorFunction function : {EF_SquaredHinge, EF_LogReg}) {
		CLinear::CParams params;
		params.Function = function;
		params.Tolerance = 1e-4;
		params.MaxIterations = 20000;
		const CPtr<IModel> ours = CLinear(params).Train(*weighted);
		// The reference is solved more tightly, so that the remaining difference is mostly the
		// error of the weighted training.
		params.Tolerance = 1e-6;
		const CPtr<IModel> reference = CLinear(params).Train(*copied);
		const auto& a = dynamic_cast<const ILinearBinaryModel&>(*ours);
		const auto& b = dynamic_cast<const ILinearBinaryModel&>(*reference);
		for (int j = 0; j < 3; j++) {
			// The margin is absolute for small weights and relative for large ones: 0.002 around
			// 0, 0.01 around 4.
			EXPECT_NEAR(a.GetWeights()[j], b.GetWeights()[j], 2e-3 * (1 + std::fabs(b.GetWeights()[j])))
			    << function;
		}
		EXPECT_NEAR(a.GetFreeTerm(), b.GetFreeTerm(), 2e-3 * (1 + std::fabs(b.GetFreeTerm()))) << function;
	}
	// The smoothed hinge lies between the hinge and the squared hinge: as good on separable blobs.
	CLinear::CParams smoothed;
	smoothed.Function = EF_SmoothedHinge;
	const CPtr<IModel> model = CLinear(smoothed).Train(*base);
	const CPtr<CMemoryProblem> test = Blobs(400, 2, 1.5, 6, 3);
	EXPECT_GT(Accuracy(Decisions(*model, *test), *test), 0.9);
	// Repeats the check with the L1 regulariser, on the same training and test vectors.
	smoothed.L1Coeff = 1;
	EXPECT_GT(Accuracy(Decisions(*CLinear(smoothed).Train(*base), *test), *test), 0.9);
}

TEST(LinearTrainerTests, Regression)
{
	// value = 2·x0 - 3·x1 + 1 + small noise; features 2 to 5 carry nothing.
	CRandom random(7);
	CPtr<CMemoryRegressionProblem> problem(new CMemoryRegressionProblem(6));
	for (int i = 0; i < 500; i++) {
		CFloatVector vector(6);
		for (int j = 0; j < 6; j++) {
			vector[j] = static_cast<float>(random.Normal(0, 1));
		}
		problem->Add(vector, 1, 2 * vector[0] - 3 * vector[1] + 1 + random.Normal(0, 0.01));
	}
	CLinear::CParams params;
	params.Function = EF_L2_Regression;
	// The first pass trains without the L1 regulariser, the second with it; the known coefficients
	// have to come out both times.
	for (float l1 : {0.f, 1.f}) {
		params.L1Coeff = l1;
		params.MaxIterations = 5000;
		const CPtr<IRegressionModel> model = CLinear(params).TrainRegression(*problem);
		const auto& linear = dynamic_cast<const CLinearRegressionModel&>(*model);
		// The margin leaves room for the noise and for the pull of the regulariser towards 0.
		EXPECT_NEAR(linear.GetWeights()[0], 2, 1e-2) << l1;
		EXPECT_NEAR(linear.GetWeights()[1], -3, 1e-2) << l1;
		EXPECT_NEAR(linear.GetFreeTerm(), 1, 1e-2) << l1;
		for (int j = 2; j < 6; j++) {
			if (l1 > 0) {
				EXPECT_EQ(linear.GetWeights()[j], 0.f) << j; // the L1 regulariser drops useless features
			} else {
				EXPECT_NEAR(linear.GetWeights()[j], 0, 1e-2) << j;
			}
		}
		const CPtr<IRegressionModel> loaded = Load<IRegressionModel>(Store(model.Ptr()));
		ASSERT_NE(loaded, nullptr);
		const CFloatVectorDesc row = problem->GetMatrix().GetRow(3);
		EXPECT_EQ(loaded->Predict(row), model->Predict(row));
		// A regression record is not a classifier.
		EXPECT_THROW(Load<IModel>(Store(model.Ptr())), LObj::CCheckError);
	}
	// Each training method refuses the other's loss: a regression loss cannot train a classifier,
	// nor a classification loss a regression.
	EXPECT_THROW(CLinear(params).Train(*Blobs(10, 2, 1, 1)), LObj::CInternalError);
	params.Function = EF_LogReg;
	EXPECT_THROW(CLinear(params).TrainRegression(*problem), LObj::CInternalError);
}

TEST(LinearTrainerTests, DegenerateProblemsAndParameters)
{
	// Every vector of one class: the model gives that class everywhere.
	CPtr<CMemoryProblem> oneSided(new CMemoryProblem(2, 2));
	CFloatVector vector(2, 1.f);
	oneSided->Add(vector, 1, 1);
	// The same vector again in sparse form, so both ways of adding take part.
	oneSided->Add(vector.SparseVector(), 1, 1);
	const CPtr<IModel> model = CLinear(CLinear::CParams()).Train(*oneSided);
	CClassificationResult result;
	// This point lies far on the other side of the origin from the training vectors and still has
	// to get their class.
	ASSERT_TRUE(model->Classify(CFloatVector(2, -5.f), result));
	EXPECT_EQ(result.PreferredClass, 1);

	CLinear::CParams bad;
	bad.ErrorWeight = 0;
	EXPECT_THROW(CLinear(bad).Train(*oneSided), LObj::CInternalError);
	// This problem has a single class and no vectors.
	EXPECT_THROW(CLinear(CLinear::CParams()).Train(CMemoryProblem(2, 1)), LObj::CInternalError);
}

TEST(ProblemTests, MemoryProblemRowsAndChecks)
{
	CMemoryProblem problem(4, 3);
	CFloatVector dense(4);
	dense[1] = 2.f;
	dense[3] = -1.f;
	problem.Add(dense, 0.5, 2);
	CSparseFloatVector sparse;
	sparse.SetAt(0, 7.f);
	problem.Add(sparse, 1, 0);
	ASSERT_EQ(problem.GetVectorCount(), 2);
	const CFloatVectorDesc row = problem.GetMatrix().GetRow(0);
	// Of the row 0, 2, 0, -1 only indexes 1 and 3 are kept.
	ASSERT_EQ(row.Size, 2); // zeros of a dense row are not stored
	EXPECT_EQ(row.Indexes[1], 3);
	// GetValue takes a feature index, not a position in the stored row: position 1 holds -1.
	EXPECT_EQ(row.GetValue(1), 2.f);
	EXPECT_EQ(problem.GetMatrix().GetRow(1).GetValue(0), 7.f);
	EXPECT_EQ(problem.GetClass(0), 2);
	EXPECT_EQ(problem.GetVectorWeight(0), 0.5);
	EXPECT_EQ(problem.GetDiscretizationValue(0), 100);

	// With three classes the valid indexes are 0 to 2. The calls below try a negative weight, a
	// dense vector of 5 features and a sparse one with index 4, where 4 features allow at most
	// index 3.
	EXPECT_THROW(problem.Add(dense, 1, 3), LObj::CInternalError);
	EXPECT_THROW(problem.Add(dense, -1, 0), LObj::CInternalError);
	EXPECT_THROW(problem.Add(CFloatVector(5), 1, 0), LObj::CInternalError);
	sparse.SetAt(4, 1.f);
	EXPECT_THROW(problem.Add(sparse, 1, 0), LObj::CInternalError);
	// The refused vectors have left nothing behind.
	EXPECT_EQ(problem.GetVectorCount(), 2);
}

TEST(RandomTests, SequencesBoundsAndRawState)
{
	CRandom a(195948557);
	CRandom b(195948557);
	bool low = false;
	bool high = false;
	double sum = 0;
	double squares = 0;
	for (int i = 0; i < 5000; i++) {
		const int value = a.UniformInt(-3, 3);
		EXPECT_EQ(value, b.UniformInt(-3, 3));
		ASSERT_TRUE(value >= -3 && value <= 3);
		low |= value == -3;
		high |= value == 3; // the upper bound is reached
		const double normal = a.Normal(1, 2);
		// The result is not needed, but b has to make the same draws in the same order as a, or
		// the integers compared above would drift apart.
		b.Normal(1, 2);
		sum += normal;
		// Squared distance from the known mean of 1, so the root of the average estimates the
		// deviation of 2.
		squares += (normal - 1) * (normal - 1);
		const double uniform = a.Uniform(2, 3);
		b.Uniform(2, 3);
		ASSERT_TRUE(uniform >= 2 && uniform < 3);
	}
	EXPECT_TRUE(low && high);
	// The average of 5000 draws with deviation 2 has a standard error of about 0.028, so 0.1
	// leaves more than three of those.
	EXPECT_NEAR(sum / 5000, 1, 0.1);
	EXPECT_NEAR(std::sqrt(squares / 5000), 2, 0.1);
	EXPECT_NE(CRandom(1).Next(), CRandom(2).Next());

	// The raw state: 1026 words, the sequence goes on where it stopped.
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		a.Serialize(archive);
		archive.Close();
	}
	EXPECT_EQ(file.GetLength(), 1026 * 4);
	// Writing has left the position at the end of the file; loading has to start from the
	// beginning.
	file.SeekToBegin();
	// The seed is another one on purpose: the loaded state has to replace it completely.
	CRandom c(5);
	{
		LObj::CArchive archive(&file, LObj::CArchive::load);
		c.Serialize(archive);
	}
	// 3000 draws go well past the 1024 words of the block, so the refilling of the block is
	// compared as well.
	for (int i = 0; i < 3000; i++) {
		ASSERT_EQ(c.Next(), a.Next());
	}
	LObj::CArray<unsigned char> bytes = file.GetBuffer();
	// Changes the second byte of the word after the block; in little-endian order this alone makes
	// the position at least 32512.
	bytes[1024 * 4 + 1] = 0x7f; // a position far past the block
	LObj::CMemoryFile bad(bytes.GetPtr(), bytes.Size());
	LObj::CArchive archive(&bad, LObj::CArchive::load);
	EXPECT_THROW(c.Serialize(archive), LObj::CCheckError);
}

TEST(LinearTrainerTests, SigmoidOfTheDistance)
{
	const CPtr<CMemoryProblem> problem = Blobs(100, 2, 1.5, 8);
	CLinear::CParams params;
	// The first number multiplies the distance and the second is added: a distance of 1 gives 1 /
	// (1 + exp(-1.5)), about 0.82, for class 1.
	params.SigmoidCoefficients = {-2, 0.5};
	const CPtr<IModel> model = CLinear(params).Train(*problem);
	const auto& linear = dynamic_cast<const CLinearBinaryModel&>(*model);
	const CPtr<IModel> loaded = Load<IModel>(Store(model.Ptr()));
	const CFloatVectorDesc row = problem->GetMatrix().GetRow(0);
	CClassificationResult result;
	// The loaded model classifies while the distance comes from the trained one, so the
	// coefficients have to survive the archive.
	ASSERT_TRUE(loaded->Classify(row, result));
	EXPECT_NEAR(result.Probabilities[1].GetValue(), 1 / (1 + std::exp(-2 * linear.Distance(row) + 0.5)),
	            1e-12);

	// A record of the first version has no sigmoid: the logistic function of the distance.
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive << LObj::CString("KelpML.LinearBinaryModel");
		// Version 0 is followed only by the weights and the free term.
		archive.WriteSmallValue(0);
		CFloatVector weights(2, 1.f);
		weights.Serialize(archive);
		archive << 0.5;
		archive.Close();
	}
	const CPtr<IModel> first = Load<IModel>(file.GetBuffer());
	ASSERT_TRUE(first->Classify(CFloatVector(2, 1.f), result));
	// The distance is 1 + 1 + 0.5 = 2.5, which gives class 1 a probability of about 0.92.
	EXPECT_NEAR(result.Probabilities[1].GetValue(), 1 / (1 + std::exp(-2.5)), 1e-12);
}
