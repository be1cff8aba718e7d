#include "ClassicTestData.h"

#include <KelpML/Classic/CrossValidation.h>
#include <KelpML/Classic/Linear.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

namespace {

// A linear trainer that remembers the problems it saw.
class CRecordingTrainer : public ITrainingModel
{
public:
	std::vector<std::vector<float>> Seen; // first feature of every training vector, per training

	CPtr<IModel> Train(const IProblem& problem) override
	{
		Seen.emplace_back();
		for (int i = 0; i < problem.GetVectorCount(); i++) {
			Seen.back().push_back(problem.GetMatrix().GetRow(i).GetValue(0));
		}
		return linear.Train(problem);
	}

private:
	CLinear linear{CLinear::CParams()};
};

// A custom score: the part's share of class 1, so that the parts' make-up shows.
double classOneShare(const LObj::CArray<CClassificationResult>& results, const IProblem* problem)
{
	EXPECT_EQ(results.Size(), problem->GetVectorCount());
	int ones = 0;
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		ones += problem->GetClass(i);
	}
	return static_cast<double>(ones) / problem->GetVectorCount();
}

} // namespace

TEST(CrossValidationTests, PartsResultsAndMean)
{
	// Classes alternate 0, 1, 0, 1, …; feature 0 numbers the vectors.
	CPtr<CMemoryProblem> problem(new CMemoryProblem(2, 2));
	for (int i = 0; i < 12; i++) {
		CFloatVector vector(2);
		vector[0] = static_cast<float>(i + 1);
		vector[1] = i % 2 == 0 ? -1.f : 1.f;
		problem->Add(vector, 1, i % 2);
	}
	for (bool stratified : {false, true}) {
		CRecordingTrainer trainer;
		CCrossValidation validation(trainer, problem.Ptr());
		CCrossValidationResult result;
		validation.Execute(2, classOneShare, result, stratified);
		ASSERT_EQ(result.Models.Size(), 2);
		ASSERT_EQ(result.Success.Size(), 2);
		ASSERT_EQ(result.Results.Size(), 12);
		ASSERT_EQ(trainer.Seen.size(), 2u);
		for (int i = 0; i < 12; i++) {
			const int part = result.ModelIndex[i];
			// Not trained on the vectors it is scored on, trained on every other one.
			EXPECT_EQ(
			    std::count(trainer.Seen[part].begin(), trainer.Seen[part].end(), static_cast<float>(i + 1)),
			    0);
			EXPECT_EQ(std::count(trainer.Seen[1 - part].begin(), trainer.Seen[1 - part].end(),
			                     static_cast<float>(i + 1)),
			          1);
			// The result is that of the part's model.
			CClassificationResult again;
			ASSERT_TRUE(result.Models[part]->Classify(problem->GetMatrix().GetRow(i), again));
			EXPECT_EQ(result.Results[i].PreferredClass, again.PreferredClass);
		}
		if (stratified) {
			// Each part gets its share of each class.
			EXPECT_EQ(result.Success[0], 0.5);
			EXPECT_EQ(result.Success[1], 0.5);
			EXPECT_EQ(result.MeanSuccess(), 0.5);
		} else {
			// Vector i in part i mod 2: one part of class 0 only, the other of class 1 only.
			EXPECT_EQ(result.ModelIndex[5], 1);
			EXPECT_EQ(result.Success[0], 0.0);
			EXPECT_EQ(result.Success[1], 1.0);
			EXPECT_EQ(result.MeanSuccess(), 0.5);
		}
	}
	CRecordingTrainer trainer;
	CCrossValidation validation(trainer, problem.Ptr());
	CCrossValidationResult result;
	EXPECT_THROW(validation.Execute(1, AccuracyScore, result, false), LObj::CInternalError);
	EXPECT_THROW(validation.Execute(13, AccuracyScore, result, false), LObj::CInternalError);
}

TEST(CrossValidationTests, AccuracyOfBlobs)
{
	const CPtr<CMemoryProblem> problem = Blobs(300, 3, 3, 21);
	CLinear linear{CLinear::CParams()};
	CCrossValidation validation(linear, problem.Ptr());
	CCrossValidationResult result;
	validation.Execute(5, AccuracyScore, result, true);
	ASSERT_EQ(result.Success.Size(), 5);
	for (double success : result.Success) {
		EXPECT_GT(success, 0.85);
	}
	// The mean of the parts is the accuracy over all vectors when the parts are equal.
	EXPECT_NEAR(result.MeanSuccess(), AccuracyScore(result.Results, problem.Ptr()), 1e-12);

	// Accuracy weighs the vectors.
	CPtr<CMemoryProblem> weighted(new CMemoryProblem(1, 2));
	LObj::CArray<CClassificationResult> results;
	for (int i = 0; i < 3; i++) {
		weighted->Add(CFloatVector(1), i == 1 ? 2 : 1, 1);
		results.Append().PreferredClass = i == 1 ? 1 : 0;
	}
	EXPECT_EQ(AccuracyScore(results, weighted.Ptr()), 0.5);
	results.DeleteLast();
	EXPECT_THROW(AccuracyScore(results, weighted.Ptr()), LObj::CInternalError);
}
