/*
 * Trains boosted tree ensembles on generated problems and checks their accuracy, the agreement of
 * partial ensembles with shorter trainings, the limits on tree shape, and the refusal of bad
 * parameters and archives. The tests start from the settings of boostParams, change single fields,
 * train, and judge the model by its decisions on vectors from another seed or by its stored bytes.
 * Store and Load carry models through an archive, and some tests depend on the exact byte layout
 * of that archive, so a change of format has to be followed here.
 */
#include "ClassicTestData.h"

#include <KelpML/Classic/GradientBoostModels.h>
#include <KelpML/Classic/OneVersusAll.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace KelpML;
using namespace ClassicTestData;
using LObj::CPtr;

namespace {

// Small trees and several threads for all tests; the fields not set here keep their defaults, and
// a test overrides what it examines.
CGradientBoost::CParams boostParams(CGradientBoost::TLossFunction loss, int trees)
{
	CGradientBoost::CParams params;
	params.LossFunction = loss;
	params.IterationsCount = trees;
	params.MaxTreeDepth = 3;
	params.ThreadCount = 8;
	return params;
}

} // namespace

TEST(GradientBoostTests, ReachesTheBayesRuleOfBlobsWithEveryLoss)
{
	struct CCase
	{
		int Classes;
		double Radius;
	};
	for (const CCase& c : {CCase{2, 1.5}, CCase{3, 2}}) {
		// The two sets differ only in the seed, so the accuracy is measured on vectors the model
		// has not seen.
		const CPtr<CMemoryProblem> train = Blobs(600, c.Classes, c.Radius, 31, 4);
		const CPtr<CMemoryProblem> test = Blobs(600, c.Classes, c.Radius, 32, 4);
		const double bayes = NearestCentreAccuracy(*test, c.Classes, c.Radius);
		for (auto loss : {CGradientBoost::LF_Exponential, CGradientBoost::LF_Binomial,
		                  CGradientBoost::LF_SquaredHinge, CGradientBoost::LF_L2}) {
			const CPtr<IModel> model = CGradientBoost(boostParams(loss, 60)).Train(*train);
			ASSERT_EQ(model->GetClassCount(), c.Classes);
			// The nearest centre rule, which knows the true centres, serves as the yardstick: if
			// it gets 0.90 right, the model has to get more than 0.86.
			EXPECT_GT(Accuracy(Decisions(*model, *test), *test), bayes - 0.04) << c.Classes << " " << loss;
		}
	}
	// Trees learn XOR, which no plane can.
	const CPtr<CMemoryProblem> xorTest = Xor(400, 34);
	const CPtr<IModel> xorModel =
	    CGradientBoost(boostParams(CGradientBoost::LF_Binomial, 30)).Train(*Xor(400, 33));
	EXPECT_GT(Accuracy(Decisions(*xorModel, *xorTest), *xorTest), 0.95);
}

// Classifying with the first t trees is classifying with the model trained for t iterations; the
// samples drawn for the first trees do not depend on how many follow.
TEST(GradientBoostTests, PrefixesOfTheEnsemble)
{
	const CPtr<CMemoryProblem> train = Blobs(200, 3, 1.5, 35, 5);
	const CPtr<CMemoryProblem> test = Blobs(50, 3, 1.5, 36, 5);
	CGradientBoost::CParams params = boostParams(CGradientBoost::LF_Binomial, 6);
	// Drawing half of the vectors and a part of the features makes the training depend on random
	// numbers; with full samples the test would say nothing about the draws.
	params.Subsample = 0.5f;
	params.Subfeature = 0.7f;
	const CPtr<IModel> full = CGradientBoost(params).Train(*train);
	const auto& boosted = dynamic_cast<const IGradientBoostModel&>(*full);
	ASSERT_EQ(boosted.GetTreeCount(), 6);
	std::vector<CPtr<IModel>> shorter;
	for (int t = 1; t <= 6; t++) {
		params.IterationsCount = t;
		// The model of t iterations lands at index t - 1, so shorter[t] matches prefixes[t], which
		// is the answer of the first t + 1 trees.
		shorter.push_back(CGradientBoost(params).Train(*train));
	}
	const CPtr<IModel> loaded = Load<IModel>(Store(full.Ptr()));
	for (int i = 0; i < test->GetVectorCount(); i++) {
		const CFloatVectorDesc row = test->GetMatrix().GetRow(i);
		LObj::CArray<CClassificationResult> prefixes;
		ASSERT_TRUE(boosted.ClassifyEx(row, prefixes));
		ASSERT_EQ(prefixes.Size(), 6);
		LObj::CArray<CClassificationResult> reloaded;
		ASSERT_TRUE(dynamic_cast<const IGradientBoostModel&>(*loaded).ClassifyEx(row, reloaded));
		for (int t = 0; t < 6; t++) {
			CClassificationResult alone;
			ASSERT_TRUE(shorter[t]->Classify(row, alone));
			EXPECT_EQ(prefixes[t].PreferredClass, alone.PreferredClass);
			for (int c = 0; c < 3; c++) {
				// A separately trained model may differ by rounding, while the reloaded one below
				// has to give exactly the same numbers.
				EXPECT_NEAR(prefixes[t].Probabilities[c].GetValue(), alone.Probabilities[c].GetValue(),
				            1e-12);
				EXPECT_EQ(reloaded[t].Probabilities[c].GetValue(), prefixes[t].Probabilities[c].GetValue());
			}
		}
	}
	ExpectSameAfterReload(full, *test);
	// Other samples give other trees.
	params.IterationsCount = 6;
	CRandom random(99);
	params.Random = &random;
	// Both models have 6 trees and the same settings apart from the generator, so a difference in
	// the bytes comes from the samples drawn.
	EXPECT_NE(Store(CGradientBoost(params).Train(*train).Ptr()), Store(full.Ptr()));
}

TEST(GradientBoostTests, TreeShapeLimits)
{
	const CPtr<CMemoryProblem> train = Blobs(300, 2, 1, 37, 3);
	const auto nodeCounts = [&](const CGradientBoost::CParams& params) {
		const CPtr<IModel> model = CGradientBoost(params).Train(*train);
		// Each tree is stored as version, count and 24 bytes per node: read the counts back.
		const LObj::CArray<unsigned char> bytes = Store(model.Ptr());
		std::vector<int> counts;
		// The name takes 4 bytes of length and 25 characters, so the first tree starts at byte 42.
		int position = 4 + 25 + 1 + 4 + 4 + 4; // name, version, classes, loss, trees
		for (int t = 0; t < params.IterationsCount; t++) {
			int count = 0;
			// The count follows a version byte and so need not be aligned for an int; copying the
			// bytes avoids a misaligned read.
			memcpy(&count, bytes.GetPtr() + position + 1, 4);
			counts.push_back(count);
			// A tree of 3 nodes takes 1 + 4 + 72 = 77 bytes, so three such trees end at 42 + 231 =
			// 273.
			position += 1 + 4 + count * 24;
		}
		// Ending exactly at the last byte confirms the assumed layout, and also that two classes
		// with this loss are stored as a single ensemble.
		EXPECT_EQ(position, bytes.Size());
		return counts;
	};
	CGradientBoost::CParams params = boostParams(CGradientBoost::LF_Binomial, 3);
	params.MaxTreeDepth = 1;
	for (int count : nodeCounts(params)) {
		// One split: the root and its two leaves.
		EXPECT_EQ(count, 3);
	}
	params.MaxTreeDepth = 6;
	// Depth 6 would allow up to 127 nodes, so the node limit is what stops the growth. Each split
	// adds two nodes: 1, 3, 5.
	params.MaxNodesCount = 5;
	for (int count : nodeCounts(params)) {
		EXPECT_EQ(count, 5);
	}
	params.PruneCriterionValue = 1e9f; // no split gains that much
	for (int count : nodeCounts(params)) {
		// Only the root is left, as a leaf.
		EXPECT_EQ(count, 1);
	}
}

TEST(GradientBoostTests, Regression)
{
	// value = x0² + x1 on [-1, 1]²
	CRandom random(38);
	CPtr<CMemoryRegressionProblem> problem(new CMemoryRegressionProblem(2));
	CPtr<CMemoryRegressionProblem> test(new CMemoryRegressionProblem(2));
	// Even steps fill the training set and odd ones the test set, 500 vectors each, from one
	// random sequence.
	for (int i = 0; i < 1000; i++) {
		CFloatVector vector(2);
		vector[0] = static_cast<float>(random.Uniform(-1, 1));
		vector[1] = static_cast<float>(random.Uniform(-1, 1));
		(i % 2 == 0 ? problem : test)->Add(vector, 1, vector[0] * vector[0] + vector[1]);
	}
	CGradientBoost::CParams params = boostParams(CGradientBoost::LF_L2, 100);
	params.MaxBins = 64;
	const CPtr<IRegressionModel> model = CGradientBoost(params).TrainRegression(*problem);
	const CPtr<IRegressionModel> loaded = Load<IRegressionModel>(Store(model.Ptr()));
	double squares = 0;
	for (int i = 0; i < test->GetVectorCount(); i++) {
		const CFloatVectorDesc row = test->GetMatrix().GetRow(i);
		const double error = model->Predict(row) - test->GetValue(i);
		squares += error * error;
		ASSERT_EQ(loaded->Predict(row), model->Predict(row));
	}
	// The values vary by about 0.43; the fit leaves a small part of that.
	EXPECT_LT(squares / test->GetVectorCount(), 0.005);
	// The other parameters have just worked, so the classification loss is what gets refused.
	params.LossFunction = CGradientBoost::LF_Binomial;
	EXPECT_THROW(CGradientBoost(params).TrainRegression(*problem), LObj::CInternalError);
}

TEST(GradientBoostTests, RefusedParametersAndArchives)
{
	const CPtr<CMemoryProblem> train = Blobs(20, 2, 1, 39);
	// Takes a plain function pointer, to which lambdas without captures convert. Each call starts
	// from fresh valid parameters, so one change cannot hide the effect of another.
	const auto refused = [&](void (*change)(CGradientBoost::CParams&)) {
		CGradientBoost::CParams params = boostParams(CGradientBoost::LF_Binomial, 2);
		change(params);
		// Called on the spot, while the params it captures by reference are still alive. An
		// exception of another type is not caught and fails the test.
		return [&] {
			try {
				CGradientBoost(params).Train(*train);
			} catch (const LObj::CInternalError&) {
				return true;
			}
			return false;
		}();
	};
	EXPECT_TRUE(refused([](CGradientBoost::CParams& p) { p.Subsample = 0; }));
	EXPECT_TRUE(refused([](CGradientBoost::CParams& p) { p.Subfeature = 1.5f; }));
	EXPECT_TRUE(refused([](CGradientBoost::CParams& p) { p.MaxBins = 1; }));
	EXPECT_TRUE(refused([](CGradientBoost::CParams& p) { p.MaxNodesCount = 0; }));
	EXPECT_TRUE(refused([](CGradientBoost::CParams& p) { p.LearningRate = 0; }));
	// Unlike 0, a node count of -1 is accepted.
	EXPECT_FALSE(refused([](CGradientBoost::CParams& p) { p.MaxNodesCount = -1; }));
	// The problem has two features and two classes but no vectors.
	EXPECT_THROW(CGradientBoost(boostParams(CGradientBoost::LF_Binomial, 2)).Train(CMemoryProblem(2, 2)),
	             LObj::CInternalError);

	// A tree whose split leads back to itself.
	CRegressionTree loop;
	loop.Nodes.Append().Feature = 0;
	// Both children are the root itself, so a walk down this tree would never come to a leaf.
	// Storing it works; loading has to find the loop.
	loop.Nodes[0].Left = 0;
	loop.Nodes[0].Right = 0;
	LObj::CArray<LObj::CArray<CRegressionTree>> ensembles;
	ensembles.Append().Add(loop);
	const CPtr<IModel> bad(new CGradientBoostModel(2, CGradientBoost::LF_Binomial, ensembles));
	EXPECT_THROW(Load<IModel>(Store(bad.Ptr())), LObj::CCheckError);
	// A class count that no archive holds, before anything is made for it.
	LObj::CMemoryFile huge;
	{
		// Writes the header by hand in the order the model uses: name, version, class count, loss,
		// tree count. The inner scope ends the archive before the buffer is read.
		LObj::CArchive archive(&huge, LObj::CArchive::store);
		archive << LObj::CString("KelpML.GradientBoostModel");
		archive.WriteSmallValue(0);
		archive << int32_t{1000000000} << int32_t{1} << int32_t{0};
		archive.Close();
	}
	// Damaged archives raise CCheckError, whereas bad parameters raise CInternalError.
	EXPECT_THROW(Load<IModel>(huge.GetBuffer()), LObj::CCheckError);
	// A model without trees classifies by its prior and has no prefixes.
	ensembles[0].DeleteAll();
	const CPtr<IModel> empty =
	    Load<IModel>(Store(new CGradientBoostModel(2, CGradientBoost::LF_Binomial, ensembles)));
	LObj::CArray<CClassificationResult> prefixes;
	ASSERT_TRUE(
	    dynamic_cast<const IGradientBoostModel&>(*empty).ClassifyEx(CFloatVector(2).GetDesc(), prefixes));
	EXPECT_TRUE(prefixes.IsEmpty());
	CClassificationResult result;
	ASSERT_TRUE(empty->Classify(CFloatVector(2), result));
	// With no tree to add to the score, the two classes come out even.
	EXPECT_EQ(result.Probabilities[1].GetValue(), 0.5);
}

TEST(GradientBoostTests, OneEnsemblePerClassThroughOneVersusAll)
{
	const CPtr<CMemoryProblem> train = Blobs(300, 3, 2, 40);
	const CPtr<CMemoryProblem> test = Blobs(300, 3, 2, 41);
	CGradientBoost boost(boostParams(CGradientBoost::LF_Binomial, 30));
	COneVersusAll oneVersusAll(boost);
	LObj::CTextStream log;
	oneVersusAll.SetLog(&log);
	const CPtr<IModel> model = oneVersusAll.Train(*train);
	const auto& perClass = dynamic_cast<const IOneVersusAllModel&>(*model);
	ASSERT_EQ(perClass.GetModels().Size(), 3);
	for (const CPtr<IModel>& binary : perClass.GetModels()) {
		// Each class has a full ensemble of its own, 90 trees in all.
		EXPECT_EQ(dynamic_cast<const IGradientBoostModel&>(*binary).GetTreeCount(), 30);
	}
	EXPECT_EQ(log.GetText(),
	          "One versus all: class 0\r\nOne versus all: class 1\r\nOne versus all: class 2\r\n");
	EXPECT_GT(Accuracy(Decisions(*model, *test), *test), NearestCentreAccuracy(*test, 3, 2) - 0.04);
	ExpectSameAfterReload(model, *test);
}

TEST(GradientBoostTests, HistogramBins)
{
	// Class 1 exactly where the feature is 1, of the values 0, 1, 2: two borders are needed.
	CPtr<CMemoryProblem> problem(new CMemoryProblem(1, 2));
	// Each of the three values occurs 30 times, so class 1 has 30 vectors and class 0 has 60.
	for (int i = 0; i < 90; i++) {
		CFloatVector vector(1, static_cast<float>(i % 3));
		problem->Add(vector, 1, i % 3 == 1 ? 1 : 0);
	}
	CGradientBoost::CParams params = boostParams(CGradientBoost::LF_Binomial, 10);
	EXPECT_EQ(Accuracy(Decisions(*CGradientBoost(params).Train(*problem), *problem), *problem), 1.0);
	params.MaxBins = 2; // one border: one of the outer values stays with the middle one
	// With the border between 0 and 1, say, the 30 zeros are right, but 1 and 2 get the same
	// answer, which is right for only 30 of their 60 vectors: 60 of 90.
	EXPECT_NEAR(Accuracy(Decisions(*CGradientBoost(params).Train(*problem), *problem), *problem), 2.0 / 3,
	            1e-12);
}
