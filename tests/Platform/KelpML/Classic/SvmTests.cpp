/*
 * The SVM trainer is held to libsvm: both train on the same generated data with the same
 * parameters, and their predicted classes on a separate test set must be identical. params sets up
 * the trainer and libsvmDecisions runs the reference, so the tolerance and the kernel settings in
 * the two have to agree. The remaining tests cover refused parameters, the kernel formula on
 * sparse vectors, and stored models whose kernel is invalid or overflows.
 */
#include "ClassicTestData.h"

#include <KelpML/Classic/Svm.h>

#include <gtest/gtest.h>
#include <libsvm/svm.h>

#include <cmath>
#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

namespace {

// Replaces libsvm's print function, which would otherwise write training progress to the test
// output.
void quiet(const char*) {}

// libsvm called directly: C-SVC with the given kernel; the test vectors' predicted classes.
std::vector<int> libsvmDecisions(const IProblem& trainSet, const IProblem& test, int kernel, double c,
                                 double gamma)
{
	// Reads row.Indexes without a null check, so the rows passed in must be sparse ones.
	const auto rowNodes = [](const CFloatVectorDesc& row) {
		std::vector<svm_node> nodes;
		for (int k = 0; k < row.Size; k++) {
			nodes.push_back({row.Indexes[k], row.Values[k]});
		}
		// libsvm finds the end of a vector by index -1; without this node it would read past the
		// array.
		nodes.push_back({-1, 0.0});
		return nodes;
	};
	std::vector<std::vector<svm_node>> rows;
	std::vector<svm_node*> x;
	std::vector<double> y;
	for (int i = 0; i < trainSet.GetVectorCount(); i++) {
		rows.push_back(rowNodes(trainSet.GetMatrix().GetRow(i)));
		// Class 1 becomes +1 and any other class -1, which is why a positive prediction is turned
		// back into 1 below.
		y.push_back(trainSet.GetClass(i) == 1 ? 1 : -1);
	}
	// x points into the node arrays of rows, and the trained libsvm model keeps such pointers to
	// its support vectors. rows must therefore stay alive and unchanged until the last prediction.
	for (auto& row : rows) {
		x.push_back(row.data());
	}
	svm_problem prob{static_cast<int>(y.size()), y.data(), x.data()};
	svm_parameter param{};
	param.svm_type = C_SVC;
	param.kernel_type = kernel;
	// The degree applies to the polynomial kernel only; the tests pass LINEAR and RBF, so its
	// value has no effect.
	param.degree = 1;
	param.gamma = gamma;
	param.coef0 = 1;
	param.cache_size = 200;
	param.eps = 0.001;
	param.C = c;
	param.shrinking = 1;
	svm_set_print_string_function(quiet);
	svm_model* trained = svm_train(&prob, &param);
	std::vector<int> decisions;
	for (int i = 0; i < test.GetVectorCount(); i++) {
		decisions.push_back(svm_predict(trained, rowNodes(test.GetMatrix().GetRow(i)).data()) > 0 ? 1 : 0);
	}
	svm_free_and_destroy_model(&trained);
	return decisions;
}

CSvm::CParams params(TKernelType kernel, double c, double gamma)
{
	CSvm::CParams result;
	result.KernelType = kernel;
	result.ErrorWeight = c;
	result.Gamma = gamma;
	// Same stopping tolerance as param.eps in libsvmDecisions; with different ones the two solvers
	// could stop at different solutions and disagree near the boundary.
	result.Tolerance = 0.001;
	return result;
}

} // namespace

TEST(SvmTrainerTests, KernelsDecideAsLibsvm)
{
	struct CCase
	{
		TKernelType Kernel;
		int LibsvmKernel;
		CPtr<CMemoryProblem> Train;
		CPtr<CMemoryProblem> Test;
		double MinAccuracy;
	};
	// Blobs 3 deviations apart for the plane (Bayes ~93%); XOR for the RBF kernel, which no plane can
	// learn.
	const CCase cases[] = {{KT_Linear, LINEAR, Blobs(300, 2, 1.5, 11, 3), Blobs(300, 2, 1.5, 12, 3), 0.9},
	                       {KT_RBF, RBF, Xor(400, 13), Xor(400, 14), 0.95}};
	for (const CCase& c : cases) {
		CSvm svm(params(c.Kernel, 2, 2));
		const CPtr<IModel> model = svm.Train(*c.Train);
		// The linear kernel has to come back as a plane, while RBF has to keep its support
		// vectors. The reference cast throws if the model is of another type.
		if (c.Kernel == KT_Linear) {
			EXPECT_NE(dynamic_cast<const ILinearBinaryModel*>(model.Ptr()), nullptr);
		} else {
			EXPECT_GT(dynamic_cast<const CSvmBinaryModel&>(*model).GetSupportVectorCount(), 0);
		}
		const std::vector<int> ours = Decisions(*model, *c.Test);
		// The decisions must match one by one; similar accuracy is not enough.
		EXPECT_EQ(ours, libsvmDecisions(*c.Train, *c.Test, c.LibsvmKernel, 2, 2)) << c.Kernel;
		EXPECT_GT(Accuracy(ours, *c.Test), c.MinAccuracy) << c.Kernel;
		ExpectSameAfterReload(model, *c.Test);
	}
	// A plane on XOR is no better than chance.
	const CPtr<CMemoryProblem> xorTest = Xor(400, 14);
	// Same data and parameters as the RBF case above, so the kernel alone accounts for the lower
	// accuracy.
	EXPECT_LT(Accuracy(Decisions(*CSvm(params(KT_Linear, 2, 2)).Train(*Xor(400, 13)), *xorTest), *xorTest),
	          0.7);
}

TEST(SvmTrainerTests, ThreeClassesOneVersusAll)
{
	const CPtr<CMemoryProblem> train = Blobs(300, 3, 3, 15);
	const CPtr<CMemoryProblem> test = Blobs(300, 3, 3, 16);
	CSvm svm(params(KT_RBF, 1, 0.5));
	const CPtr<IModel> model = svm.Train(*train);
	ASSERT_EQ(model->GetClassCount(), 3);
	// Each class against the rest, as libsvm decides it for that class alone.
	const auto& perClass = dynamic_cast<const IOneVersusAllModel&>(*model);
	for (int c = 0; c < 3; c++) {
		CPtr<CMemoryProblem> binary(new CMemoryProblem(2, 2));
		for (int i = 0; i < train->GetVectorCount(); i++) {
			// Class c becomes label 1 and the other two become 0, so the reference's class 1 means
			// "belongs to c", as in the per-class model.
			binary->Add(train->GetMatrix().GetRow(i), 1, train->GetClass(i) == c ? 1 : 0);
		}
		EXPECT_EQ(Decisions(*perClass.GetModels()[c], *test), libsvmDecisions(*binary, *test, RBF, 1, 0.5))
		    << c;
	}
	// The three-class decision may fall at most two points below assigning each vector to its
	// nearest centre.
	EXPECT_GT(Accuracy(Decisions(*model, *test), *test), NearestCentreAccuracy(*test, 3, 3) - 0.02);
	ExpectSameAfterReload(model, *test);
}

TEST(SvmTrainerTests, RefusedInput)
{
	CPtr<CMemoryProblem> weighted(new CMemoryProblem(2, 2));
	weighted->Add(CFloatVector(2, 1.f), 1, 0);
	// The second vector weighs 2 against 1 for the first; both classes are present, so the weights
	// are what the trainer refuses.
	weighted->Add(CFloatVector(2, -1.f), 2, 1);
	EXPECT_THROW(CSvm(params(KT_RBF, 1, 1)).Train(*weighted), LObj::CInternalError);
	EXPECT_THROW(CSvm(params(KT_Undefined, 1, 1)).Train(*Xor(10, 1)), LObj::CInternalError);
	EXPECT_THROW(CSvm(params(KT_RBF, 0, 1)).Train(*Xor(10, 1)), LObj::CInternalError);

	// A stored kernel type that does not exist.
	const CPtr<IModel> model = CSvm(params(KT_RBF, 1, 1)).Train(*Xor(20, 1));
	LObj::CArray<unsigned char> bytes = Store(model.Ptr());
	const int kernelAt = 4 + 21 + 1; // name length, "KelpML.SvmBinaryModel", version
	// Confirms the computed offset, 26, before the byte is overwritten; if the layout changed, the
	// test would otherwise damage some other field.
	ASSERT_EQ(bytes[kernelAt], KT_RBF);
	bytes[kernelAt] = 9;
	EXPECT_THROW(Load<IModel>(bytes), LObj::CCheckError);
}

TEST(SvmTrainerTests, KernelParametersAreCheckedWhereTheKernelUsesThem)
{
	// A bad value matters only to a kernel that uses it. Linear ignores gamma and degree, RBF and
	// sigmoid check gamma alone, and the polynomial kernel checks both: degree -1 passes with RBF
	// but not with KT_Poly.
	const struct
	{
		TKernelType Kernel;
		double Gamma;
		int Degree;
		bool Accepted;
	} cases[] = {
	    {KT_Linear, -1, -1, true},  {KT_RBF, 0.5, -1, true}, {KT_Sigmoid, 0.5, -1, true},
	    {KT_Poly, 0.5, -1, false},  {KT_RBF, -1, 1, false},  {KT_Poly, -1, 2, false},
	    {KT_Sigmoid, -1, 1, false},
	};
	for (const auto& item : cases) {
		SCOPED_TRACE(testing::Message()
		             << item.Kernel << " gamma " << item.Gamma << " degree " << item.Degree);
		CSvm::CParams settings = params(item.Kernel, 1, item.Gamma);
		settings.Degree = item.Degree;
		if (item.Accepted) {
			EXPECT_EQ(CSvm(settings).Train(*Xor(40, 3))->GetClassCount(), 2);
		} else {
			EXPECT_THROW(CSvm(settings).Train(*Xor(40, 3)), LObj::CInternalError);
		}
	}
}

TEST(SvmTrainerTests, TwoClassesEachAgainstTheRestFromOneTraining)
{
	const CPtr<CMemoryProblem> train = Xor(200, 21);
	const CPtr<CMemoryProblem> test = Xor(200, 22);
	CSvm svm(params(KT_RBF, 2, 1));
	// Two classes still give two models here, one per class, where Train gives a single binary
	// model.
	const LObj::CArray<CPtr<IModel>> models = svm.TrainEachClass(*train, nullptr);
	ASSERT_EQ(models.Size(), 2);
	// Class 0 against the rest as libsvm decides it with the labels swapped.
	CPtr<CMemoryProblem> swapped(new CMemoryProblem(2, 2));
	for (int i = 0; i < train->GetVectorCount(); i++) {
		swapped->Add(train->GetMatrix().GetRow(i), 1, 1 - train->GetClass(i));
	}
	EXPECT_EQ(Decisions(*models[0], *test), libsvmDecisions(*swapped, *test, RBF, 2, 1));
	EXPECT_EQ(Decisions(*models[1], *test), libsvmDecisions(*train, *test, RBF, 2, 1));
}

TEST(SvmTrainerTests, RbfKernelOfSparseVectors)
{
	CSparseFloatVector x;
	x.SetAt(0, 1.5f);
	x.SetAt(3, -2.f);
	x.SetAt(7, 0.5f);
	CSparseFloatVector y;
	y.SetAt(3, 1.f);
	y.SetAt(5, 2.f);
	const CSvmKernel kernel{KT_RBF, 1, 0.25, 0};
	// (1.5)² + (-2 - 1)² + 2² + 0.5².
	EXPECT_DOUBLE_EQ(kernel.Calculate(x.GetDesc(), y.GetDesc()), std::exp(-0.25 * (2.25 + 9 + 4 + 0.25)));
	// Against a zero vector the squared distance is just x's own squared length: 2.25 + 4 + 0.25 =
	// 6.5.
	EXPECT_DOUBLE_EQ(kernel.Calculate(x.GetDesc(), CFloatVector(8).GetDesc()),
	                 std::exp(-0.25 * (2.25 + 4 + 0.25)));
	// The distance of a vector to itself is exactly 0 and exp(0) is exactly 1, so no tolerance is
	// needed.
	EXPECT_EQ(kernel.Calculate(y.GetDesc(), y.GetDesc()), 1.0);
}

// A polynomial kernel of a high degree overflows: support vectors of opposite weights cancel into
// NaN, which gets no decision but a valid result; a degree or gamma the trainer refuses is not read.
TEST(SvmModelTests, OverflowingKernelsAndRefusedParameters)
{
	// Both support vectors are 2 at feature 0. For the query 1 the kernel is (1 * 2 * 1 +
	// 1)^1000000, which overflows to infinity, and the weights 1 and -1 turn the sum into infinity
	// minus infinity, a NaN.
	LObj::CArray<CSparseFloatVector> vectors;
	for (int i = 0; i < 2; i++) {
		CSparseFloatVector vector;
		vector.SetAt(0, 2.f);
		vectors.Add(vector);
	}
	const CPtr<CSvmBinaryModel> model(
	    new CSvmBinaryModel({KT_Poly, 1000000, 1, 1}, vectors, LObj::CArray<double>{1.0, -1.0}, 0));
	CSparseFloatVector query;
	query.SetAt(0, 1.f);
	CClassificationResult result;
	// No decision is reported through the return value, but the probabilities are still filled, at
	// an even 0.5.
	EXPECT_FALSE(model->Classify(query.GetDesc(), result));
	ASSERT_EQ(result.Probabilities.Size(), 2);
	EXPECT_EQ(result.Probabilities[1].GetValue(), 0.5);

	const struct
	{
		CSvmKernel Kernel;
		bool Read;
	} kernels[] = {
	    {{KT_Poly, 1000000, 1, 1}, true}, {{KT_Poly, -1, 1, 1}, false},    {{KT_RBF, 1, -0.5, 0}, false},
	    {{KT_Linear, -1, -1, 0}, true},   {{KT_Sigmoid, 1, -1, 0}, false},
	};
	for (const auto& item : kernels) {
		// The constructor takes any of these kernels without complaint, so a refusal comes from
		// the archive round trip. The huge degree is valid to read even though it overflows in
		// use.
		const CPtr<LObj::IObject> stored(new CSvmBinaryModel(item.Kernel, vectors, {1.0, -1.0}, 0));
		if (item.Read) {
			EXPECT_NO_THROW(Load<IModel>(Store(stored))) << item.Kernel.Type;
		} else {
			try {
				Load<IModel>(Store(stored));
				ADD_FAILURE() << "read kernel " << item.Kernel.Type << " degree " << item.Kernel.Degree;
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
			}
		}
	}
}
