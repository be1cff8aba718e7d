/*
 * Checks how training vectors are split into parts, how cross-validation picks the tree count, how
 * boosting parameters are searched and logged, and which model comes out. CFixture builds a
 * trainer over a small labelled dump, with the log in the fixture; tests feed the trainer that
 * dump or synthetic clusters and then take the log text apart with the line and number helpers. A
 * test that reads the log from its start empties it after building the trainer. The scripted
 * scores and their call counter are globals, so both must be set before a scripted run.
 */
#include <GboostClassifierTrainer.h>
#include <ProblemPart.h>

#include "MLTrainingDumps.h"

#include <InternalErrors.h>

#include <KelpML/Classic/GradientBoostModels.h>
#include <KelpML/Classic/OneVersusAll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::ClassesInTurn;
using IDReaderTests::LabelledDump;
using IDReaderTests::LogText;
using IDReaderTests::MLTrainingModel;
using IDReaderTests::TrainingDataOf;
using KelpML::CGradientBoost;
using LObj::CPtr;

// Three classes of two features in three clusters, vector i of class i mod 3, its weight 1 + i.
CPtr<KelpML::CMemoryProblem> clusters(int count, unsigned seed = 3)
{
	// The fixed seed makes equal calls return equal problems, and the noise is drawn vector by
	// vector, so clusters(11) holds the first 11 vectors of clusters(12).
	std::mt19937 random(seed);
	std::normal_distribution<float> noise(0, 0.4f);
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, 3));
	for (int i = 0; i < count; i++) {
		KelpML::CFloatVector vector(2);
		vector.SetAt(0, static_cast<float>(i % 3) + noise(random));
		// The second feature is the square of the class number, which puts the cluster centres at
		// (0, 0), (1, 1) and (2, 4). With noise of 0.4, classes 0 and 1 lie close together and
		// class 2 stands apart.
		vector.SetAt(1, static_cast<float>((i % 3) * (i % 3)) + noise(random));
		// The weights all differ, so a part that mixed up its source indices would show it in its
		// weights.
		problem->Add(vector, 1.0 + i, i % 3);
	}
	return problem;
}

struct CFixture
{
	CPtr<CDocumentModel> Model = MLTrainingModel(1);
	// The trainer writes to this very object: tests assign an empty stream to it and then find the
	// later output here. The fixture must therefore outlive the trainer made from it.
	LObj::CTextStream Log;

	// The trainer type is a parameter so that the one-versus-all trainer is built on the same kind
	// of data. The number of hypotheses decides what is possible: a search is refused with 11 and
	// runs with 24.
	template <class TTrainer = CGboostClassifierTrainer> TTrainer Trainer(int hypotheses, bool tune = false)
	{
		const CPtr<CHypothesesDump> dump = LabelledDump(*Model, ClassesInTurn(1, hypotheses, 3));
		return TTrainer(CClassifierConfiguration(Model.Ptr(), {}),
		                TrainingDataOf(dump.Ptr(), Log, HC_GradientBoosting, tune));
	}
};

// The lines of a text, each ended by "\r\n" (left out); a rest without an end is the last line.
std::vector<std::string> linesOf(const std::string& text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	// Only the pair "\r\n" ends a line. A lone "\r", as after a progress message, stays inside its
	// line, and two ends in a row give an empty line: "a\r\n\r\nb" becomes "a", "" and "b".
	for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
		lines.push_back(text.substr(start, end - start));
	}
	if (start < text.size()) {
		lines.push_back(text.substr(start));
	}
	return lines;
}

bool allDigits(const std::string& text)
{
	// The empty text needs its own test, because all_of is true for an empty range.
	return !text.empty() &&
	       std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(c) != 0; });
}

// A quality written with at most two decimals, trailing zeros dropped: "0", "1" or "0.d", "0.dd".
bool isQuality(const std::string& text)
{
	// "0.5" and "0.25" pass; "0.50" fails for its trailing zero, "0.125" for its length and "1.0"
	// because a quality of one is written without decimals.
	return text == "0" || text == "1" ||
	       (text.size() >= 3 && text.size() <= 4 && text.compare(0, 2, "0.") == 0 &&
	        allDigits(text.substr(2)) && text.back() != '0');
}

// A line of the parameter search: the loss code, 9 spaces, subsample and subfeature with 4
// decimals and 4 spaces each, the depth and the node count (-1) each in 9 characters and a space,
// the prune criterion with 4 decimals and 4 spaces, the quality.
bool isCandidateLine(const std::string& line)
{
	const auto fixed4 = [&](size_t at) {
		return std::isdigit(line[at]) != 0 && line[at + 1] == '.' && allDigits(line.substr(at + 2, 4));
	};
	const auto blanks = [&](size_t at, size_t count) {
		return line.compare(at, count, std::string(count, ' ')) == 0;
	};
	// The fixed columns fill positions 0 to 59 and the shortest quality is one character, hence
	// 61. This test has to come before the checks below, which index the line without looking at
	// its length.
	if (line.size() < 61) {
		return false;
	}
	// The depth is right-aligned in positions 30 to 38, so leading blanks are skipped and the rest
	// must be digits. A blank field gives npos, which has to be ruled out before substr is called
	// with it.
	const std::string depth = line.substr(30, 9);
	const size_t digits = depth.find_first_not_of(' ');
	// The literal of 11 characters starting at 39 covers the space after the depth, the node count
	// -1 in its nine characters and the space after that, so the prune criterion starts at 50.
	return line[0] >= '0' && line[0] <= '3' && blanks(1, 9) && fixed4(10) && blanks(16, 4) && fixed4(20) &&
	       blanks(26, 4) && digits != std::string::npos && allDigits(depth.substr(digits)) &&
	       line.compare(39, 11, "        -1 ") == 0 && fixed4(50) && blanks(56, 4) &&
	       isQuality(line.substr(60));
}

// The text without the folds' progress lines ("Cross-validation part k/n\r").
std::string withoutProgress(std::string text)
{
	for (size_t at; (at = text.find("Cross-validation part ")) != std::string::npos;) {
		// The erased stretch includes the "\r" that ends the message, so text written right after
		// it moves up: "Cross-validation part 5/5\rBest" becomes "Best".
		text.erase(at, text.find('\r', at) - at + 1);
	}
	return text;
}

// Scores that the test scripts, one per call.
std::vector<double> scriptedScores;
int scriptedCalls = 0;
double scriptedScore(const LObj::CArray<KelpML::CClassificationResult>&, const KelpML::IProblem*)
{
	// Using at() makes one call more than scripted throw instead of reading past the end. The
	// arguments are ignored, so the scores depend on the order of calls alone.
	return scriptedScores.at(scriptedCalls++);
}

TEST(GboostClassifierTrainerTests, ProblemParts)
{
	const CPtr<KelpML::CMemoryProblem> problem = clusters(12);
	// Part p of n holds the vectors whose index leaves the remainder p on division by n. Twelve
	// vectors in five parts give part 0 three vectors and part 4 only two; with isTest false the
	// view shows the remaining ones, in their original order.
	const std::vector<std::tuple<int, bool, std::vector<int>>> cases = {
	    {0, true, {0, 5, 10}}, {4, true, {4, 9}}, {4, false, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11}}};
	for (const auto& [part, isTest, expected] : cases) {
		const CPtr<CProblemPart> view(new CProblemPart(*problem, 5, part, isTest));
		std::vector<int> indices;
		for (int j = 0; j < view->GetVectorCount(); j++) {
			const int i = view->GetSourceIndex(j);
			indices.push_back(i);
			EXPECT_EQ(view->GetClass(j), problem->GetClass(i));
			EXPECT_EQ(view->GetVectorWeight(j), problem->GetVectorWeight(i));
			EXPECT_EQ(view->GetMatrix().GetRow(j).Values, problem->GetMatrix().GetRow(i).Values);
		}
		EXPECT_EQ(indices, expected) << part << " " << isTest;
		EXPECT_EQ(view->GetMatrix().Height, view->GetVectorCount());
	}
}

TEST(GboostClassifierTrainerTests, TreeCountCrossValidation)
{
	CFixture fixture;
	const CGboostClassifierTrainer trainer = fixture.Trainer(6);
	const CPtr<KelpML::CMemoryProblem> problem = clusters(12);
	CGradientBoost::CParams params = trainer.GetParams();
	params.IterationsCount = 4;
	// One score for each tree count from 1 to 4. The best, 0.7, is reached at 2 and at 3 trees,
	// and the smaller count has to win the tie.
	scriptedScores = {0.5, 0.7, 0.7, 0.6};
	scriptedCalls = 0;
	LObj::CArray<double> qualities;
	int best = -1;
	LObj::CArray<KelpML::CClassificationResult> results;
	trainer.crossValidateTreeNumber(problem.Ptr(), params, 5, scriptedScore, qualities, best, results);
	EXPECT_EQ(best, 2);
	EXPECT_EQ(std::vector<double>(qualities.begin(), qualities.end()), scriptedScores);

	// Every vector's result is that of the model trained without its part, with 2 trees.
	ASSERT_EQ(results.Size(), 12);
	for (int part = 0; part < 5; part++) {
		// The expected model is trained afresh on the other four parts with 2 trees, so the
		// results must be those of the best count and not of all 4 trees.
		const CPtr<CProblemPart> training(new CProblemPart(*problem, 5, part, false));
		CGradientBoost::CParams two = params;
		two.IterationsCount = 2;
		const CPtr<KelpML::IModel> model = CGradientBoost(two).Train(*training);
		// Steps through the vectors of this part: 0, 5, 10 for part 0 and 4, 9 for part 4. Over
		// the five parts each of the 12 results is checked once.
		for (int i = part; i < 12; i += 5) {
			KelpML::CClassificationResult expected;
			ASSERT_TRUE(model->Classify(problem->GetMatrix().GetRow(i), expected));
			EXPECT_EQ(results[i].PreferredClass, expected.PreferredClass) << i;
			for (int c = 0; c < 3; c++) {
				EXPECT_DOUBLE_EQ(results[i].Probabilities[c].GetValue(), expected.Probabilities[c].GetValue())
				    << i;
			}
		}
	}
	const std::string log = LogText(fixture.Log);
	// Parts are announced counting from 1, each message ended by a lone "\r" with nothing written
	// between two of them.
	EXPECT_NE(log.find("Cross-validation part 1/5\rCross-validation part 2/5\r"), std::string::npos);
	EXPECT_NE(log.find("Cross-validation part 5/5\r"), std::string::npos);

	// Models without trees leave no best count.
	params.IterationsCount = 0;
	// Both arrays must be emptied before they are used again, since a filled one is refused. best
	// still holds 2 from the first run, so the 0 expected below shows that it is written even
	// without trees.
	qualities.DeleteAll();
	results.DeleteAll();
	trainer.crossValidateTreeNumber(problem.Ptr(), params, 5, scriptedScore, qualities, best, results);
	EXPECT_EQ(best, 0);
	EXPECT_TRUE(qualities.IsEmpty());
	EXPECT_TRUE(results.IsEmpty());

	TestSupport::ExpectInternalError(
	    [&] {
		    trainer.crossValidateTreeNumber(problem.Ptr(), params, 0, scriptedScore, qualities, best,
		                                    results);
	    },
	    "partsCount >= 1");
	// The limit uses whole-number division: for 12 vectors count / 2 is 6, so 5 parts are accepted
	// and 6 are not. With 11 vectors it would be 5, which rules out five parts as well.
	TestSupport::ExpectInternalError(
	    [&] {
		    trainer.crossValidateTreeNumber(problem.Ptr(), params, 6, scriptedScore, qualities, best,
		                                    results);
	    },
	    "partsCount < count / 2");
	qualities.Add(1.0);
	TestSupport::ExpectInternalError(
	    [&] {
		    trainer.crossValidateTreeNumber(problem.Ptr(), params, 5, scriptedScore, qualities, best,
		                                    results);
	    },
	    "qualities.IsEmpty()");
}

TEST(GboostClassifierTrainerTests, TrainModelChoosesTheTreeCountFromTwelveVectors)
{
	CFixture fixture;
	CGboostClassifierTrainer trainer = fixture.Trainer(6);
	fixture.Log = LObj::CTextStream();
	// Eleven vectors are too few for five parts, so no folds run and the model keeps the preset
	// 100 trees.
	const CPtr<KelpML::IModel> eleven = trainer.TrainModel(clusters(11).Ptr());
	EXPECT_EQ(dynamic_cast<const KelpML::IGradientBoostModel&>(*eleven).GetTreeCount(), 100);
	EXPECT_EQ(LogText(fixture.Log), "Training final model\r\n");

	fixture.Log = LObj::CTextStream();
	const CPtr<KelpML::IModel> twelve = trainer.TrainModel(clusters(12).Ptr());
	const std::string log = LogText(fixture.Log);
	// The progress of the five parts, then the tree count's lines and the report.
	const size_t best = log.find("\rBest tree count: ");
	ASSERT_NE(best, std::string::npos) << log;
	EXPECT_EQ(withoutProgress(log.substr(0, best + 1)), "");
	const std::vector<std::string> lines = linesOf(log.substr(best + 1));
	ASSERT_GE(lines.size(), 3u);
	std::istringstream qualities(lines[1].substr(std::string("Qualities:").size()));
	std::vector<std::string> written;
	for (std::string quality; qualities >> quality;) {
		EXPECT_TRUE(isQuality(quality)) << quality;
		written.push_back(quality);
	}
	ASSERT_EQ(written.size(), 100u);
	// Tree counts start at 1 and the written qualities at index 0, so the best count's quality is
	// entry treeCount - 1.
	const int treeCount = std::stoi(lines[0].substr(std::string("Best tree count: ").size()));
	EXPECT_EQ(lines[0], "Best tree count: " + std::to_string(treeCount) +
	                        " with weighted f1 score: " + written.at(treeCount - 1));
	EXPECT_EQ(lines[1].substr(0, 11), "Qualities: ");
	EXPECT_EQ(lines[2], "Quality report for: cross validation");
	EXPECT_EQ(dynamic_cast<const KelpML::IGradientBoostModel&>(*twelve).GetTreeCount(), treeCount);
	// The expected ending is 24 characters long: 20 of text and two line ends of 2.
	EXPECT_EQ(log.substr(log.size() - 24), "\r\nTraining final model\r\n");
}

TEST(GboostClassifierTrainerTests, SearchSpace)
{
	CFixture fixture;
	CGboostClassifierTrainer trainer = fixture.Trainer(6);
	EXPECT_EQ(trainer.NumberOfDimensions(), 6);
	// The order is that of the dimensions: loss, subsample, subfeature, depth, node count, prune
	// criterion. Equal bounds of -1 keep the node count out of the search although it still has a
	// dimension.
	const std::vector<std::tuple<bool, double, double>> expected = {
	    {true, 0, 3}, {false, 0, 1}, {false, 0, 1}, {true, 1, 20}, {true, -1, -1}, {false, 0, 1}};
	for (int d = 0; d < 6; d++) {
		const auto& [isInteger, lower, upper] = expected[d];
		// Traits are compared by address, which works because GetInstance hands out one shared
		// object. The cast gives both branches of the conditional a common type.
		EXPECT_EQ(&trainer.GetParamTraits(d),
		          isInteger ? static_cast<const KelpML::IParamTraits*>(&KelpML::CIntTraits::GetInstance())
		                    : &KelpML::CDoubleTraits::GetInstance())
		    << d;
		if (isInteger) {
			EXPECT_EQ(KelpML::CIntParam::Get(trainer.GetMinConstraint(d)), lower) << d;
			EXPECT_EQ(KelpML::CIntParam::Get(trainer.GetMaxConstraint(d)), upper) << d;
		} else {
			EXPECT_EQ(KelpML::CDoubleParam::Get(trainer.GetMinConstraint(d)), lower) << d;
			EXPECT_EQ(KelpML::CDoubleParam::Get(trainer.GetMaxConstraint(d)), upper) << d;
		}
	}
	EXPECT_EQ(&trainer.GetResultTraits(), &KelpML::CDoubleTraits::GetInstance());
	for (const int outside : {-1, 6}) {
		TestSupport::ExpectInternalError([&] { trainer.GetParamTraits(outside); }, "dimension >= 0");
		TestSupport::ExpectInternalError([&] { trainer.GetMinConstraint(outside); }, "dimension >= 0");
		TestSupport::ExpectInternalError([&] { trainer.GetMaxConstraint(outside); }, "dimension >= 0");
	}
}

// Builds a point of the search space. Order and parameter types must follow the dimensions checked
// in SearchSpace, because values are read back by position and type.
KelpML::CFunctionParamVector candidate(int loss, double subsample, double subfeature, int depth, int nodes,
                                       double prune)
{
	KelpML::CFunctionParamVector vector;
	vector.Add(new KelpML::CIntParam(loss));
	vector.Add(new KelpML::CDoubleParam(subsample));
	vector.Add(new KelpML::CDoubleParam(subfeature));
	vector.Add(new KelpML::CIntParam(depth));
	vector.Add(new KelpML::CIntParam(nodes));
	vector.Add(new KelpML::CDoubleParam(prune));
	return vector;
}

TEST(GboostClassifierTrainerTests, CandidateLineAndParams)
{
	CFixture fixture;
	CGboostClassifierTrainer trainer = fixture.Trainer(30);
	const KelpML::CFunctionParamVector vector = candidate(1, 0.35, 0.73, 3, -1, 0.75);
	const CGradientBoost::CParams params = trainer.extractParams(vector);
	EXPECT_EQ(params.LossFunction, CGradientBoost::LF_Binomial);
	EXPECT_EQ(params.Subsample, 0.35f);
	EXPECT_EQ(params.Subfeature, 0.73f);
	EXPECT_EQ(params.MaxTreeDepth, 3);
	EXPECT_EQ(params.MaxNodesCount, -1);
	EXPECT_EQ(params.PruneCriterionValue, 0.75f);
	// Tree count and bin count are not among the six searched values, so they come from the
	// trainer's own parameters.
	EXPECT_EQ(params.IterationsCount, 100);
	EXPECT_EQ(params.MaxBins, 32);

	fixture.Log = LObj::CTextStream();
	const double quality = KelpML::CDoubleParam::Get(trainer.Evaluate(vector));
	EXPECT_GT(quality, 0.5);
	// 30 vectors: qualities with 2 decimals. Outside a search the folds show their progress.
	const std::string log = withoutProgress(LogText(fixture.Log));
	const std::string candidateLine = "1         0.3500    0.7300            3        -1 0.7500    ";
	ASSERT_EQ(log.substr(0, candidateLine.size()), candidateLine) << log;
	ASSERT_EQ(log.substr(log.size() - 2), "\r\n");
	// Whatever lies between the fixed columns and the closing "\r\n" is the quality. It is rounded
	// to two decimals, so it may differ from the returned value by up to 0.005.
	const std::string written = log.substr(candidateLine.size(), log.size() - candidateLine.size() - 2);
	EXPECT_TRUE(isQuality(written)) << written;
	EXPECT_NEAR(std::stod(written), quality, 0.005);
	EXPECT_TRUE(isCandidateLine(log.substr(0, log.size() - 2)));

	TestSupport::ExpectInternalError([&] { trainer.extractParams(KelpML::CFunctionParamVector()); },
	                                 "vector.Size() == searchedParamsCount");
	TestSupport::ExpectInternalError(
	    [&] { fixture.Trainer<COneVsAllGboostClassifierTrainer>(6).TrainModel(nullptr); },
	    "problem != nullptr");
}

TEST(GboostClassifierTrainerTests, SearchNeedsTwelveVectors)
{
	CFixture fixture;
	CGboostClassifierTrainer trainer = fixture.Trainer(11, true);
	fixture.Log = LObj::CTextStream();
	TestSupport::ExpectInternalError([&] { trainer.FindBestParams(); },
	                                 "GetVectorCount() >= leastCrossValidatedCount");
	// The refusal comes before the header is written, so the log stays empty.
	EXPECT_EQ(LogText(fixture.Log), "");
}

TEST(GboostClassifierTrainerTests, RecordsWithoutSearch)
{
	CFixture fixture;
	const COneVsAllGboostClassifierTrainer trainer = fixture.Trainer<COneVsAllGboostClassifierTrainer>(6);
	const CGradientBoost::CParams& multi = trainer.GetParams();
	const CGradientBoost::CParams& each = trainer.GetOneVersusAllParams();
	EXPECT_EQ(
	    std::make_tuple(multi.Subsample, multi.Subfeature, multi.MaxTreeDepth, multi.PruneCriterionValue),
	    std::make_tuple(0.3508f, 0.7331f, 3, 0.7492f));
	EXPECT_EQ(std::make_tuple(each.Subsample, each.Subfeature, each.MaxTreeDepth, each.PruneCriterionValue,
	                          each.ThreadCount),
	          std::make_tuple(1.f, 1.f, 10, 0.f, 1));
}

TEST(GboostClassifierTrainerTests, SearchLogAndTheOneVersusAllModelAfterIt)
{
	CFixture fixture;
	COneVsAllGboostClassifierTrainer trainer = fixture.Trainer<COneVsAllGboostClassifierTrainer>(24, true);
	fixture.Log = LObj::CTextStream();
	trainer.FindBestParams();
	const std::string log = LogText(fixture.Log);
	const std::string header = "LossFunc  Subsample Subfeatur.MaxTreeD. MaxNodesC.PruneCrit.Quality\r\n";
	ASSERT_EQ(log.substr(0, header.size()), header);
	const std::vector<std::string> lines = linesOf(log.substr(header.size()));
	// The shortest possible log has one candidate, the line "Best params" and the best candidate
	// again.
	ASSERT_GE(lines.size(), 3u);
	for (size_t k = 0; k < lines.size(); k++) {
		// The line before the last must be the announcement and all others candidates. A fold's
		// progress message would fail here, so this also shows that a search keeps its folds
		// silent.
		EXPECT_TRUE(k == lines.size() - 2 ? lines[k] == "Best params" : isCandidateLine(lines[k]))
		    << lines[k];
	}
	EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

	// The one-versus-all record takes the six parameters found and keeps its own others.
	const CGradientBoost::CParams& found = trainer.GetParams();
	const CGradientBoost::CParams& each = trainer.GetOneVersusAllParams();
	EXPECT_EQ(std::make_tuple(each.LossFunction, each.Subsample, each.Subfeature, each.MaxTreeDepth,
	                          each.MaxNodesCount, each.PruneCriterionValue),
	          std::make_tuple(found.LossFunction, found.Subsample, found.Subfeature, found.MaxTreeDepth,
	                          found.MaxNodesCount, found.PruneCriterionValue));
	EXPECT_EQ(std::make_tuple(each.ThreadCount, each.IterationsCount), std::make_tuple(1, 100));
	// The last line is the best candidate again.
	EXPECT_EQ(std::stoi(lines.back().substr(30, 9)), found.MaxTreeDepth) << lines.back();

	// Training after the search announces neither folds nor the final model, and its model is the
	// library's one-versus-all model of the found depth.
	fixture.Log = LObj::CTextStream();
	CPtr<KelpML::IModel> model;
	trainer.Train(model);
	const std::string training = LogText(fixture.Log);
	EXPECT_EQ(training.find("Cross-validation part"), std::string::npos);
	EXPECT_EQ(training.find("Training final model"), std::string::npos);
	CGradientBoost engine(each);
	KelpML::COneVersusAll oneVersusAll(engine);
	const CPtr<KelpML::IModel> expected = oneVersusAll.Train(*trainer.GetTrainingProblem());
	// Depth 10 is what the one-versus-all record has without a search. Only the depth is changed,
	// so a difference from this model shows that the depth found was used.
	CGradientBoost::CParams deeper = each;
	deeper.MaxTreeDepth = 10;
	CGradientBoost deeperEngine(deeper);
	KelpML::COneVersusAll deeperOneVersusAll(deeperEngine);
	const CPtr<KelpML::IModel> unsearched = deeperOneVersusAll.Train(*trainer.GetTrainingProblem());
	std::mt19937 random(9);
	std::normal_distribution<float> spread(0, 3);
	const int featureCount = trainer.GetTrainingProblem()->GetFeatureCount();
	int differFromUnsearched = 0;
	for (int probe = 0; probe < 50; probe++) {
		KelpML::CFloatVector vector(featureCount);
		for (int k = 0; k < featureCount; k++) {
			vector.SetAt(k, spread(random));
		}
		KelpML::CClassificationResult ours;
		KelpML::CClassificationResult theirs;
		KelpML::CClassificationResult other;
		ASSERT_TRUE(model->Classify(vector, ours));
		ASSERT_TRUE(expected->Classify(vector, theirs));
		ASSERT_TRUE(unsearched->Classify(vector, other));
		for (int c = 0; c < 3; c++) {
			// Exact equality is reasonable, as both models come from the same problem and
			// parameters with one thread.
			EXPECT_EQ(ours.Probabilities[c].GetValue(), theirs.Probabilities[c].GetValue());
			differFromUnsearched +=
			    ours.Probabilities[c].GetValue() != other.Probabilities[c].GetValue() ? 1 : 0;
		}
	}
	// At depth 10 the two parameter sets are the same, and a larger limit need not change a tree
	// that stops earlier, so a difference is demanded only for smaller depths.
	if (found.MaxTreeDepth < 10) {
		EXPECT_GT(differFromUnsearched, 0);
	}
}

} // namespace
