#include <CrossValidationQuality.h>
#include <MultiClassWeightedF1Score.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Image;
using LObj::CPtr;

namespace {

CPtr<KelpML::CMemoryProblem> problemOf(const std::vector<int>& classes, int classCount)
{
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(1, classCount));
	for (int i = 0; i < static_cast<int>(classes.size()); i++) {
		// Weights differ: the score must not use them.
		problem->Add(KelpML::CFloatVector(1, 1.f), 1 + i, classes[i]);
	}
	return problem;
}

LObj::CArray<KelpML::CClassificationResult> predictions(const std::vector<int>& classes)
{
	LObj::CArray<KelpML::CClassificationResult> results;
	for (int predicted : classes) {
		results.Append().PreferredClass = predicted;
	}
	return results;
}

CCrossValidationQuality summaryOf(const std::vector<double>& scores)
{
	KelpML::CCrossValidationResult result;
	for (double score : scores) {
		result.Success.Add(score);
	}
	return CCrossValidationQuality(result);
}

} // namespace

TEST(ScoreMetricsTests, WeightedF1WeighsEachClassByItsShare)
{
	const std::vector<int> actual = {0, 0, 0, 1, 1, 2};
	const LObj::CArray<KelpML::CClassificationResult> predicted = predictions({0, 0, 1, 1, 1, 0});
	// Class 0: F1 2/3 of weight 1/2; class 1: F1 0.8 of weight 1/3; class 2: F1 0.
	EXPECT_DOUBLE_EQ(MultiClassWeightedF1Score(predicted, problemOf(actual, 3).Ptr()), 0.6);
	// A class without vectors that is never predicted weighs nothing.
	EXPECT_DOUBLE_EQ(MultiClassWeightedF1Score(predicted, problemOf(actual, 4).Ptr()), 0.6);
	EXPECT_DOUBLE_EQ(MultiClassWeightedF1Score(predictions({0, 0, 0, 1, 1, 2}), problemOf(actual, 3).Ptr()),
	                 1.0);
	// Every vector wrong: no class has a true positive.
	EXPECT_DOUBLE_EQ(MultiClassWeightedF1Score(predictions({1, 1, 1, 0, 0, 0}), problemOf(actual, 3).Ptr()),
	                 0.0);

	EXPECT_THROW(MultiClassWeightedF1Score(predicted, nullptr), LObj::CInternalError);
	EXPECT_THROW(MultiClassWeightedF1Score(predictions({0, 1}), problemOf(actual, 3).Ptr()),
	             LObj::CInternalError);
}

TEST(ScoreMetricsTests, QualitySummarisesTheFoldScores)
{
	const CCrossValidationQuality quality = summaryOf({0.8, 0.9, 0.7});
	EXPECT_DOUBLE_EQ(quality.Min(), 0.7);
	EXPECT_DOUBLE_EQ(quality.Max(), 0.9);
	EXPECT_DOUBLE_EQ(quality.Mean(), 0.8);
	EXPECT_TRUE(quality.IsValid());

	const CCrossValidationQuality none;
	EXPECT_EQ(none.Min(), -1.0);
	EXPECT_EQ(none.Max(), -1.0);
	EXPECT_EQ(none.Mean(), -1.0);
	EXPECT_FALSE(none.IsValid());

	// The minimum starts at 1 and the maximum at -1.
	const CCrossValidationQuality above = summaryOf({1.2, 1.4});
	EXPECT_EQ(above.Min(), 1.0);
	EXPECT_FALSE(above.IsValid());
	EXPECT_EQ(summaryOf({-2.0}).Max(), -1.0);

	EXPECT_THROW(summaryOf({}), LObj::CInternalError);
}

TEST(ScoreMetricsTests, BetterMeansHigherMeanThenMinimumThenMaximum)
{
	const struct
	{
		std::vector<double> First;
		std::vector<double> Second;
		bool FirstIsBetter;
	} cases[] = {
	    // Binary fractions, so that equal means are exactly equal.
	    {{0.5, 1.0, 0.75}, {0.5, 0.875, 0.875}, true},  // equal means and minima: the higher maximum
	    {{0.5, 0.875, 0.875}, {0.5, 1.0, 0.75}, false}, //
	    {{0.25, 1.0, 1.0}, {0.5, 1.0, 0.75}, false},    // equal means: the higher minimum
	    {{0.5, 1.0, 0.75}, {0.25, 1.0, 1.0}, true},     //
	    {{0.5, 0.5, 1.0}, {0.5, 0.875, 0.875}, false},  // a lower mean loses whatever its maximum
	    {{0.5, 1.0, 0.75}, {0.5, 1.0, 0.75}, false},    // equal summaries
	};
	for (const auto& item : cases) {
		EXPECT_EQ(summaryOf(item.First).IsBetter(summaryOf(item.Second)), item.FirstIsBetter);
	}
}
