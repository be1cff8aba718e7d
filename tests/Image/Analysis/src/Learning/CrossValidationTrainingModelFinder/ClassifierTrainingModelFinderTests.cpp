/*
 * Checks how the classifier finder picks a trainer by cross-validation. Rule trainers take the
 * place of learners: their models read the right class from feature 0 and err on a fixed pattern
 * of vector indices, so candidates can be ranked by hand. A recording callback collects the
 * progress messages, and the expected texts are rebuilt through qualityOf, which calls the same
 * CrossValidate on a filtered view of the problem. A finder has to be initialised with its
 * parameters before it searches. The last test uses a real task and its own grid instead of the
 * rules.
 */
#include "TraceRecorder.h"

#include <ClassifierTrainingModelFinder.h>
#include <NoSmallClassesProblem.h>

#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/Random.h>
#include <KelpML/Classic/Svm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Image;
using namespace TasksTestData;
using LObj::CPtr;

namespace {

class CRecordingCallback : public IModelFinderCallback
{
public:
	// Stores messages in order of arrival, so a test can compare the whole sequence with its
	// progress values.
	void ReportMessage(int progress, const LObj::CUnicodeString& message) const override
	{
		Messages.emplace_back(progress, message);
	}

	// Mutable because ReportMessage is const in the interface but has to append here.
	mutable std::vector<std::pair<int, std::wstring>> Messages;
};

// Vector i of the problems below holds its class in feature 0 and i in feature 1.
// A model that answers the class of feature 0, except for the vectors whose index is a multiple of
// `missEvery` (0 for none), which it puts in class 0.
class CRuleModel : public KelpML::IModel
{
public:
	CRuleModel(int classCount, int missEvery) : classCount(classCount), missEvery(missEvery) {}

	int GetClassCount() const override { return classCount; }
	// A vector put in class 0 by the miss rule is still right if it belongs there, so only the
	// other classes lose score. With sizes {10, 10} and a period of 5, indices 0 and 5 stay
	// correct and only 10 and 15 are wrong.
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override
	{
		const int index = static_cast<int>(data.GetValue(1));
		result.PreferredClass =
		    missEvery > 0 && index % missEvery == 0 ? 0 : static_cast<int>(data.GetValue(0));
		// Dropped first, so that a result used for an earlier vector ends up with exactly one
		// probability per class.
		result.Probabilities.DeleteAll();
		for (int c = 0; c < classCount; c++) {
			result.Probabilities.Add(KelpML::CClassificationProbability(c == result.PreferredClass ? 1 : 0));
		}
		return true;
	}

private:
	int classCount;
	int missEvery;
};

class CRuleTrainer : public KelpML::ITrainingModel
{
public:
	explicit CRuleTrainer(int missEvery) : missEvery(missEvery) {}

	// Only the class count is taken from the training part. What the model answers therefore does
	// not depend on how the vectors were split into folds.
	LObj::CPtr<KelpML::IModel> Train(const KelpML::IProblem& problem) override
	{
		return new CRuleModel(problem.GetClassCount(), missEvery);
	}
	int MissEvery() const { return missEvery; }

private:
	int missEvery;
};

// Candidates of rule trainers: the default's and the grid's miss periods.
class CRuleCandidates : public ICrossValidationModels
{
public:
	CRuleCandidates(int defaultMiss, std::vector<int> gridMisses)
	    : defaultMiss(defaultMiss), gridMisses(std::move(gridMisses))
	{
	}

	// Builds a new trainer on each call, so tests recognise a candidate by its miss period and not
	// by its address.
	KelpML::ITrainingModel* GetDefaultModel() const override { return new CRuleTrainer(defaultMiss); }
	void GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const override
	{
		// The order of the list matters: it gives the numbers in the "Result" messages and decides
		// which of two equal candidates comes first.
		for (int miss : gridMisses) {
			models.Add(new CRuleTrainer(miss));
		}
	}
	bool IsTraningModelBinary() const override { return false; }

private:
	int defaultMiss;
	std::vector<int> gridMisses;
};

// Adds the classes one after another with unit weight. Sizes {12, 9, 10} give class 0 the indices
// 0 to 11, class 1 the indices 12 to 20 and class 2 the indices 21 to 30.
CPtr<KelpML::CMemoryProblem> ruleProblem(const std::vector<int>& classSizes)
{
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, static_cast<int>(classSizes.size())));
	int index = 0;
	for (int c = 0; c < static_cast<int>(classSizes.size()); c++) {
		for (int k = 0; k < classSizes[c]; k++) {
			KelpML::CFloatVector vector(2);
			vector[0] = static_cast<float>(c);
			// The index runs on across classes and does not restart, as the miss rule needs one
			// number per vector.
			vector[1] = static_cast<float>(index++);
			problem->Add(vector, 1, c);
		}
	}
	return problem;
}

// Gives the quality the finder should report for one miss period. The view must be initialised
// with the same fold count as the finder under test, or the numbers in the message texts would
// differ.
CCrossValidationQuality qualityOf(int missEvery, const KelpML::IProblem& problem, int foldCount)
{
	const CPtr<CNoSmallClassesProblem> view(new CNoSmallClassesProblem(&problem));
	EXPECT_TRUE(view->Initialize(foldCount));
	CRuleTrainer trainer(missEvery);
	return CClassifierTrainingModelFinder::CrossValidate(&trainer, view.Ptr(), foldCount, false);
}

// Builds the tail shared by the default, candidate and final messages. Scores are compared as
// printed text, so mean, max and min must come in this order and format.
std::wstring summaryText(const wchar_t* prefix, const CCrossValidationQuality& quality)
{
	return prefix + Formatted(L"mean=%f, max=%f, min=%f", quality.Mean(), quality.Max(), quality.Min());
}

// Needs a valid result that holds a rule trainer; the reference cast throws std::bad_cast for a
// trainer of another class.
int missOf(const CModelSearchResult& result)
{
	return dynamic_cast<const CRuleTrainer&>(*result.GetModel()).MissEvery();
}

} // namespace

// Wrong vectors out of 31, by period: 3 gives seven (12, 15, 18, 21, 24, 27, 30), 4 gives five
// (12, 16, 20, 24, 28), 7 gives three (14, 21, 28) and 0 gives none.
TEST(ClassifierTrainingModelFinderTests, GridSearchReportsEveryCandidateAndKeepsTheFirstBest)
{
	const CPtr<KelpML::CMemoryProblem> problem = ruleProblem({12, 9, 10});
	const CPtr<CRecordingCallback> callback(new CRecordingCallback);
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(1, callback.Ptr(), problem.Ptr(), 3));
	// Fewer misses score higher; 0 never misses.
	const CRuleCandidates candidates(3, {4, 0, 0, 7});
	CModelSearchResult result;
	finder.ChooseTrainingModel(candidates, result);
	ASSERT_TRUE(result.IsValid());
	EXPECT_EQ(missOf(result), 0);
	EXPECT_FALSE(result.IsBinary());

	const CCrossValidationQuality perfect = qualityOf(0, *problem, 3);
	EXPECT_EQ(perfect.Mean(), 1.0);
	std::vector<std::pair<int, std::wstring>> expected = {
	    {0, L"Starting cross-validation"},
	    {0, L"Before filter classes: 3, after filter 3"},
	    {0, summaryText(L"Default result: ", qualityOf(3, *problem, 3))},
	};
	const int misses[] = {4, 0, 0, 7};
	for (int i = 0; i < 4; i++) {
		// Progress is the share of candidates done: with four of them the steps are 25, 50, 75 and
		// 100.
		expected.emplace_back(25 * (i + 1), summaryText(Formatted(L"Result %d: ", i).c_str(),
		                                                qualityOf(misses[i], *problem, 3)));
	}
	// Of the two perfect candidates the first is returned.
	expected.emplace_back(100, summaryText(L"Return 1 model, ", perfect));
	EXPECT_EQ(callback->Messages, expected);
}

// Both the default and the first grid candidate have period 0, so missOf alone cannot tell them
// apart. The text of the last message does.
TEST(ClassifierTrainingModelFinderTests, OnlyAStrictlyBetterCandidateReplacesTheDefault)
{
	const CPtr<KelpML::CMemoryProblem> problem = ruleProblem({10, 10});
	const CPtr<CRecordingCallback> callback(new CRecordingCallback);
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(1, callback.Ptr(), problem.Ptr(), 5));
	CModelSearchResult result;
	finder.ChooseTrainingModel(CRuleCandidates(0, {0, 5}), result);
	EXPECT_EQ(missOf(result), 0);
	// The default, not the equal grid candidate.
	ASSERT_FALSE(callback->Messages.empty());
	EXPECT_EQ(callback->Messages.back(),
	          std::make_pair(100, summaryText(L"Return default model, ", qualityOf(0, *problem, 5))));

	// The result gives up the trainer it held.
	finder.ChooseTrainingModel(CRuleCandidates(6, {3}), result);
	EXPECT_EQ(missOf(result), 6);
}

// The grid offers a perfect candidate, yet the default with period 2 must come back: with fewer
// than two usable classes no candidate is scored, and the filter message is not sent either.
TEST(ClassifierTrainingModelFinderTests, TooFewClassesGiveTheDefaultAfterOneMessage)
{
	// Only class 1 has five vectors.
	const CPtr<KelpML::CMemoryProblem> problem = ruleProblem({4, 5, 2});
	const CPtr<CRecordingCallback> callback(new CRecordingCallback);
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(1, callback.Ptr(), problem.Ptr(), 5));
	CModelSearchResult result;
	finder.ChooseTrainingModel(CRuleCandidates(2, {0}), result);
	EXPECT_EQ(missOf(result), 2);
	EXPECT_EQ(callback->Messages,
	          (std::vector<std::pair<int, std::wstring>>{{0, L"Starting cross-validation"}}));
}

// Search type 2 skips cross-validation. Task 0 yields a binary trainer, a CSvm, and task 1 one
// that handles several classes itself, which the result passes on through IsBinary.
TEST(ClassifierTrainingModelFinderTests, DefaultSearchTakesTheTasksDefaultSilently)
{
	const CPtr<KelpML::CMemoryProblem> problem = ruleProblem({10, 10});
	const CPtr<CRecordingCallback> callback(new CRecordingCallback);
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(2, callback.Ptr(), problem.Ptr(), 5));
	for (const auto& [task, binary] : {std::make_pair(0, true), std::make_pair(1, false)}) {
		CModelSearchResult result;
		finder.GetTrainingModel(task, result);
		ASSERT_TRUE(result.IsValid());
		EXPECT_EQ(result.IsBinary(), binary);
		EXPECT_EQ(dynamic_cast<KelpML::CSvm*>(result.GetModel()) != nullptr, binary);
	}
	EXPECT_TRUE(callback->Messages.empty());
}

TEST(ClassifierTrainingModelFinderTests, RefusesWhatItCannotSearch)
{
	const CPtr<KelpML::CMemoryProblem> problem = ruleProblem({10, 10});
	CModelSearchResult result;
	EXPECT_THROW(CClassifierTrainingModelFinder().GetTrainingModel(0, result), LObj::CInternalError);
	// The pairs break one rule at a time: search types 0 and 3 lie on either side of the accepted
	// 1 and 2, and task 4 is refused although its search type is valid.
	for (const auto& [searchType, task] :
	     {std::make_pair(0, 0), std::make_pair(3, 0), std::make_pair(2, 4)}) {
		CClassifierTrainingModelFinder finder;
		finder.Initialize(CTrainingModelFinderParams(searchType, nullptr, problem.Ptr(), 5));
		EXPECT_THROW(finder.GetTrainingModel(task, result), LObj::CInternalError)
		    << searchType << " " << task;
	}
	// The failed calls above share this result, so it also shows that none of them left a trainer
	// in it.
	EXPECT_FALSE(result.IsValid());
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(1, nullptr, problem.Ptr(), 5));
	// A grid search needs at least one candidate; an empty grid is an error and does not fall back
	// to the default.
	EXPECT_THROW(finder.ChooseTrainingModel(CRuleCandidates(0, {}), result), LObj::CInternalError);
}

TEST(ClassifierTrainingModelFinderTests, GridSearchOfARealTaskPicksATrainerThatWorks)
{
	// Two blobs per class in two features, three classes of 15.
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, 3));
	KelpML::CRandom random(8);
	for (int i = 0; i < 45; i++) {
		const int c = i % 3;
		KelpML::CFloatVector vector(2);
		// The class centres lie on a circle of radius 3 at 0, 2.1 and 4.2 radians, about a third
		// of a turn apart. That leaves them some 5.2 from each other, far more than the noise
		// added here.
		vector[0] = static_cast<float>(3 * std::cos(2.1 * c) + random.Normal(0, 0.5));
		vector[1] = static_cast<float>(3 * std::sin(2.1 * c) + random.Normal(0, 0.5));
		problem->Add(vector, 1, c);
	}
	const CPtr<CRecordingCallback> callback(new CRecordingCallback);
	CClassifierTrainingModelFinder finder;
	finder.Initialize(CTrainingModelFinderParams(1, callback.Ptr(), problem.Ptr(), 5));
	CModelSearchResult result;
	CTraceRecorder quiet;
	finder.GetTrainingModel(2, result);
	ASSERT_TRUE(result.IsValid());
	EXPECT_TRUE(result.IsBinary());
	// Three opening messages, one for each of the 100 candidates, and the final one.
	ASSERT_EQ(callback->Messages.size(), 3u + 100 + 1);
	// Entry 53 follows the three opening messages and 50 candidates, so it reports the 51st of 100
	// and its progress is 51.
	EXPECT_EQ(callback->Messages[53].first, 51);
	EXPECT_EQ(callback->Messages.back().first, 100);
	// A prefix test: it accepts the final text whether the default or a grid candidate won.
	EXPECT_EQ(callback->Messages.back().second.rfind(L"Return ", 0), 0u);
	// The chosen trainer is binary, so it has to be wrapped before it can learn three classes.
	KelpML::COneVersusAll oneVersusAll(*result.GetModel());
	const CPtr<KelpML::IModel> model = oneVersusAll.Train(*problem);
	int right = 0;
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		KelpML::CClassificationResult classified;
		model->Classify(problem->GetMatrix().GetRow(i), classified);
		right += classified.PreferredClass == problem->GetClass(i) ? 1 : 0;
	}
	// Measured on the training vectors themselves, with room for five errors in 45.
	EXPECT_GE(right, 40);
}
