#include "TraceRecorder.h"

#include <BinaryLinearClassifierCVModels.h>
#include <BinarySvmCVModels.h>
#include <FeaturesSelectionCVModels.h>
#include <TasksModelsGenerator.h>

#include <FeaturesTransformingModel.h>

#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/Random.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Image;
using namespace TasksTestData;
using LObj::CPtr;

namespace {

// The generator as the model search fills it.
const CTasksModelsGenerator generator{10000, -1.0, -1, 1e-05, 10.0, 10, 0.001};

// The lines that hold the text.
std::vector<std::wstring> linesWith(const std::vector<std::wstring>& lines, const wchar_t* text)
{
	std::vector<std::wstring> found;
	for (const std::wstring& line : lines) {
		if (line.find(text) != std::wstring::npos) {
			found.push_back(line);
		}
	}
	return found;
}

// Three classes of 12 vectors each in 40 non-negative features, enough for every pipe's selection.
CPtr<KelpML::CMemoryProblem> smallThreeClassProblem()
{
	KelpML::CRandom random(3);
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(40, 3));
	for (int i = 0; i < 36; i++) {
		KelpML::CFloatVector vector(40);
		for (int f = 0; f < 40; f++) {
			vector[f] = static_cast<float>(random.Uniform(0.1, 1) + (f % 3 == i % 3 ? 1.5 : 0));
		}
		problem->Add(vector, 1, i % 3);
	}
	return problem;
}

} // namespace

TEST(ClassificationTasksTests, RbfTasksGridErrorWeightsOverGammas)
{
	for (const int task : {0, 3, 2}) {
		SCOPED_TRACE(task);
		const CPtr<ICrossValidationModels> candidates = generator.GenerateParams(task);
		ASSERT_NE(candidates, nullptr);
		EXPECT_TRUE(candidates->IsTraningModelBinary());
		LObj::CPointerArray<KelpML::ITrainingModel> grid;
		CTraceRecorder traces;
		candidates->GetGridSearchModels(grid);
		ASSERT_EQ(grid.Size(), 100);
		std::vector<std::wstring> expected;
		for (int e = 0; e < 10; e++) {
			for (int g = 0; g < 10; g++) {
				expected.push_back(Formatted(L"%d, err=%f gamma=%f\n", e * 10 + g, 1e-5 * std::pow(10, e),
				                             1e-5 * std::pow(10, g)));
			}
		}
		EXPECT_EQ(traces.Lines, expected);
	}
	EXPECT_EQ(generator.GenerateParams(4), nullptr);
	EXPECT_EQ(generator.GenerateParams(-1), nullptr);
}

TEST(ClassificationTasksTests, LinearSvmTaskPutsTheChiSquarePipesFirst)
{
	const CPtr<ICrossValidationModels> candidates = generator.GenerateParams(1);
	ASSERT_NE(candidates, nullptr);
	EXPECT_FALSE(candidates->IsTraningModelBinary());
	LObj::CPointerArray<KelpML::ITrainingModel> grid;
	CTraceRecorder traces;
	candidates->GetGridSearchModels(grid);
	ASSERT_EQ(grid.Size(), 189);
	for (int i = 0; i < grid.Size(); i++) {
		ASSERT_NE(dynamic_cast<CFeaturesTransformingTraniningModel*>(grid[i]), nullptr) << i;
	}
	const float quantiles[] = {0.1f, 0.35f, 0.6f, 0.85f};
	std::vector<std::wstring> expected;
	int number = 1;
	for (float first : quantiles) {
		for (float second : quantiles) {
			for (int k = 0; k < 9; k++) {
				expected.push_back(Formatted(L"%d : th1=%f th2=%f\n", number++, first, second));
			}
		}
	}
	for (float scale : {0.5f, 1.f, 1.5f, 2.f, 2.5f}) {
		for (int k = 0; k < 9; k++) {
			expected.push_back(Formatted(L"%d : scale=%f\n", number++, scale));
		}
	}
	std::vector<std::wstring> pipeLines = linesWith(traces.Lines, L" : ");
	EXPECT_EQ(pipeLines, expected);
	// Each pipe takes a fresh inner grid: the linear kernel's single gamma under 9 error weights.
	const std::vector<std::wstring> innerLines = linesWith(traces.Lines, L"gamma=");
	ASSERT_EQ(innerLines.size(), 21u * 9);
	for (int k = 0; k < 9; k++) {
		EXPECT_EQ(innerLines[k], Formatted(L"%d, err=%f gamma=%f\n", k, 1e-4 * std::pow(10, k), -1.0));
	}
}

TEST(ClassificationTasksTests, EveryCandidateOfEveryTaskTrains)
{
	const CPtr<KelpML::CMemoryProblem> problem = smallThreeClassProblem();
	CTraceRecorder quiet;
	for (const int task : {0, 1, 2, 3}) {
		SCOPED_TRACE(task);
		const CPtr<ICrossValidationModels> candidates = generator.GenerateParams(task);
		LObj::CPointerArray<KelpML::ITrainingModel> trainers;
		trainers.Add(candidates->GetDefaultModel());
		candidates->GetGridSearchModels(trainers);
		for (int i = 0; i < trainers.Size(); i++) {
			SCOPED_TRACE(i);
			KelpML::COneVersusAll oneVersusAll(*trainers[i]);
			KelpML::ITrainingModel& trainer =
			    candidates->IsTraningModelBinary() ? oneVersusAll : *trainers[i];
			const CPtr<KelpML::IModel> model = trainer.Train(*problem);
			ASSERT_EQ(model->GetClassCount(), 3);
			KelpML::CClassificationResult result;
			EXPECT_TRUE(model->Classify(problem->GetMatrix().GetRow(0), result));
		}
	}
}

TEST(ClassificationTasksTests, LinearClassifierGridAddsTheL2ModelAfterTheL1Values)
{
	const CPtr<ICrossValidationModels> candidates = generator.createFastConvNetFeaturesLinearClassifier();
	EXPECT_TRUE(candidates->IsTraningModelBinary());
	LObj::CPointerArray<KelpML::ITrainingModel> grid;
	CTraceRecorder traces;
	candidates->GetGridSearchModels(grid);
	ASSERT_EQ(grid.Size(), 20);
	std::vector<std::wstring> expected;
	int number = 0;
	for (int e = 0; e < 4; e++) {
		const double errorWeight = 0.001 * std::pow(10, e);
		for (int l = 0; l < 4; l++) {
			const float l1 = 0.001f * std::pow(10.f, static_cast<float>(l));
			expected.push_back(Formatted(L"%d, loss=%s, err=%f l1=%f (if zero then l2)\n", number++,
			                             "LogisticRegression", errorWeight, static_cast<double>(l1)));
		}
		expected.push_back(Formatted(L"%d, loss=%s, err=%f l1=%f (if zero then l2)\n", number++,
		                             "LogisticRegression", errorWeight, 0.0));
	}
	EXPECT_EQ(traces.Lines, expected);
}

TEST(ClassificationTasksTests, FeaturesSelectionNeedsAnInnerSetAndAKnownStrategy)
{
	const CLinearSpaceIterator<float> quantiles(0.1f, 0.25f, 4);
	EXPECT_THROW(CFeaturesSelectionCVModels(nullptr, 2, 0.001f, quantiles, quantiles), LObj::CInternalError);
	const CPtr<ICrossValidationModels> inner = generator.GenerateParams(0);
	CTraceRecorder quiet;
	const struct
	{
		int Strategy;
		int GridSize;
	} cases[] = {{0, 16 * 100}, {1, 5 * 100}, {2, 21 * 100}};
	for (const auto& item : cases) {
		LObj::CPointerArray<KelpML::ITrainingModel> grid;
		CFeaturesSelectionCVModels(inner.Ptr(), item.Strategy, 0.001f, quantiles, quantiles)
		    .GetGridSearchModels(grid);
		EXPECT_EQ(grid.Size(), item.GridSize) << item.Strategy;
	}
	LObj::CPointerArray<KelpML::ITrainingModel> grid;
	EXPECT_THROW(
	    CFeaturesSelectionCVModels(inner.Ptr(), 3, 0.001f, quantiles, quantiles).GetGridSearchModels(grid),
	    LObj::CInternalError);
}
