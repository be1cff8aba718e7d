/*
 * Checks how the trainer turns a labelled dump of hypotheses into a training problem, measures and
 * logs the quality of predictions, and wraps a model so that classes without vectors are not
 * preferred. Nothing is really learnt: the trainer double hands back a preset model, and a model
 * double reads its answer out of feature 0, so a test picks each prediction by picking a feature
 * value. The fixture builds document model, dump, log and trainer in that order, and tests read
 * the log back as text. The last test stores the wrapper in an archive, reloads it, and feeds in
 * damaged archives.
 */
#include <HypothesisFeaturesCalculator.h>
#include <MLClassifierTrainer.h>
#include <PresentClassesModel.h>

#include "MLTrainingDumps.h"

#include <CheckErrors.h>
#include <InternalErrors.h>

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::LabelledDump;
using IDReaderTests::LogText;
using IDReaderTests::MLTrainingModel;
using IDReaderTests::TrainingDataOf;
using LObj::CPtr;

// Prefers the class that feature 0 holds (one-hot probabilities over `classCount` classes).
class CFeatureIsClassModel : public KelpML::IModel
{
public:
	explicit CFeatureIsClassModel(int classCount) : classCount(classCount) {}

	int GetClassCount() const override { return classCount; }
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override
	{
		// The cast truncates, so a fractional feature falls to the class below: 0.7 gives class 0.
		result.PreferredClass = static_cast<int>(data.GetValue(0));
		result.Probabilities.DeleteAll();
		// A preferred class outside 0..classCount-1 matches no index, which leaves every
		// probability 0.
		for (int c = 0; c < classCount; c++) {
			result.Probabilities.Add(KelpML::CClassificationProbability(c == result.PreferredClass ? 1 : 0));
		}
		return true;
	}

private:
	int classCount;
};

// Trains the model it is given.
class CGivenModelTrainer : public CMLClassifierTrainer
{
public:
	using CMLClassifierTrainer::CMLClassifierTrainer;

	// Set this before Train is called; until then TrainModel returns a null pointer.
	LObj::CPtr<KelpML::IModel> Model;

	// The problem is ignored and the same object is returned each time, so a test can compare
	// pointers to see whether Train replaced it.
	LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem*) override { return Model; }
};

// A problem of one feature, the vectors' classes given, feature 0 the predicted class.
CPtr<KelpML::CMemoryProblem> predictedProblem(const std::vector<int>& classes,
                                              const std::vector<int>& predicted, int classCount = 3)
{
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(1, classCount));
	// `predicted` is indexed by the size of `classes`, so it must be at least as long.
	for (size_t i = 0; i < classes.size(); i++) {
		KelpML::CFloatVector vector(1);
		vector.SetAt(0, static_cast<float>(predicted[i]));
		problem->Add(vector, 1.0, classes[i]);
	}
	return problem;
}

// Member order matters: members are initialised as declared, and Trainer's initialiser uses Model,
// Dump and Log. Constructing Trainer already writes to Log.
struct CTrainerFixture
{
	CPtr<CDocumentModel> Model = MLTrainingModel(1);
	// One dump entry with three hypotheses, labelled 0, 2 and 1, so each of the three classes has
	// exactly one vector.
	CPtr<CHypothesesDump> Dump = LabelledDump(*Model, {{0, 2, 1}});
	LObj::CTextStream Log;
	CGivenModelTrainer Trainer{CClassifierConfiguration(Model.Ptr(), {}),
	                           TrainingDataOf(Dump.Ptr(), Log, HC_Linear)};
};

TEST(MLClassifierTrainerTests, DigitsCount)
{
	CTrainerFixture fixture;
	// log10(n) / 2 rounded half away from zero, plus 1: 10 is exactly a half.
	const std::vector<std::pair<int, int>> cases = {{0, 1},  {1, 1},   {3, 1},   {9, 1},    {10, 2},
	                                                {31, 2}, {100, 2}, {999, 2}, {1000, 3}, {10000, 3}};
	// The values sit on both sides of the rounding steps: for 999, log10 / 2 is just under 1.5 and
	// gives 1 + 1 = 2, while 1000 gives exactly 1.5, rounded to 2, and so 3. Zero has no finite
	// logarithm and is expected to yield 1.
	for (const auto& [count, digits] : cases) {
		// Only the number of vectors matters here, so all of them get class 0.
		const std::vector<int> classes(count, 0);
		EXPECT_EQ(fixture.Trainer.DigitsCount(predictedProblem(classes, classes).Ptr()), digits) << count;
	}
	TestSupport::ExpectInternalError([&] { fixture.Trainer.DigitsCount(nullptr); }, "problem != nullptr");
}

TEST(MLClassifierTrainerTests, QualityReports)
{
	CTrainerFixture fixture;
	const CPtr<KelpML::IModel> model(new CFeatureIsClassModel(3));
	// Drops the "Calculating features" line written while the fixture was built. Assigning to the
	// same stream object keeps the trainer's output arriving in fixture.Log.
	fixture.Log = LObj::CTextStream();
	// Perfect on 4 vectors: accuracy and F1 are written "1".
	fixture.Trainer.EvalAndLogQuality(predictedProblem({0, 1, 2, 2}, {0, 1, 2, 2}).Ptr(), model.Ptr(),
	                                  L"perfect");
	EXPECT_EQ(LogText(fixture.Log), "Quality report for: perfect\r\n"
	                                "Accuracy: 1\r\n"
	                                "Weighted F1 score: 1\r\n"
	                                "Confusion matrix:\r\n"
	                                "Class          0  1  2\r\n"
	                                "NotField (0)   1  0  0\r\n"
	                                "Combined (1)   0  1  0\r\n"
	                                "Field2 (2)     0  0  2\r\n"
	                                "\r\n");

	// Three of four right: accuracy 0.75, F1 (2/3 · 1 + 1 · 1 + 2/3 · 2) / 4 = 0.75, each 0.8 with 1 decimal.
	fixture.Log = LObj::CTextStream();
	// The last vector, of class 2, is predicted as 0. Class 0 then has precision 1/2 and recall 1,
	// class 2 has precision 1 and recall 1/2, and both come to F1 = 2/3. Four vectors give
	// DigitsCount 1, hence the single decimal.
	fixture.Trainer.EvalAndLogQuality(predictedProblem({0, 1, 2, 2}, {0, 1, 2, 0}).Ptr(), model.Ptr(),
	                                  L"one off");
	EXPECT_EQ(LogText(fixture.Log), "Quality report for: one off\r\n"
	                                "Accuracy: 0.8\r\n"
	                                "Weighted F1 score: 0.8\r\n"
	                                "Confusion matrix:\r\n"
	                                "Class          0  1  2\r\n"
	                                "NotField (0)   1  0  0\r\n"
	                                "Combined (1)   0  1  0\r\n"
	                                "Field2 (2)     1  0  1\r\n"
	                                "\r\n");

	fixture.Log = LObj::CTextStream();
	// With no vectors there is nothing to divide by: both scores are expected as 0 and the matrix
	// as the word "Empty".
	fixture.Trainer.LogQuality(predictedProblem({}, {}).Ptr(), {}, L"nothing");
	EXPECT_EQ(LogText(fixture.Log), "Quality report for: nothing\r\nAccuracy: 0\r\nWeighted F1 score: 0\r\n"
	                                "Confusion matrix:\r\nEmpty\r\n");
	TestSupport::ExpectInternalError([&] { fixture.Trainer.LogQuality(nullptr, {}, L"null"); },
	                                 "problem != nullptr");
}

TEST(MLClassifierTrainerTests, ConfusionMatrixAndPrediction)
{
	CTrainerFixture fixture;
	const CPtr<KelpML::IModel> model(new CFeatureIsClassModel(4));
	// Rows of the matrix are true classes and columns are predicted ones. The first vector (true
	// 2, predicted 0) lands in row 2, column 0; class 3 is never predicted, so column 3 stays
	// zero. Vectors 1, 2 and 4 are right, which makes the accuracy 3/5 = 0.6.
	const CPtr<KelpML::CMemoryProblem> problem = predictedProblem({2, 2, 0, 3, 1}, {0, 2, 0, 1, 1}, 4);
	KelpML::CVariableMatrix<int> matrix;
	fixture.Trainer.ConfusionMatrix(problem.Ptr(), model.Ptr(), matrix);
	ASSERT_EQ(matrix.Height(), 4);
	ASSERT_EQ(matrix.Width(), 4);
	const int expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}};
	for (int r = 0; r < 4; r++) {
		for (int k = 0; k < 4; k++) {
			EXPECT_EQ(matrix(r, k), expected[r][k]) << r << ", " << k;
		}
	}
	// This overload takes ready results first. The matrix still holds the 4 x 4 counts from above,
	// so the check also shows that old contents are discarded.
	fixture.Trainer.ConfusionMatrix({}, predictedProblem({}, {}).Ptr(), matrix);
	EXPECT_EQ(matrix.Height(), 0);
	EXPECT_DOUBLE_EQ(fixture.Trainer.Accuracy(problem.Ptr(), model.Ptr()), 0.6);

	LObj::CArray<KelpML::CClassificationResult> results;
	fixture.Trainer.Predict(problem.Ptr(), model.Ptr(), results);
	ASSERT_EQ(results.Size(), 5);
	// Results keep the order of the vectors: vector 3 has true class 3 but is predicted as 1.
	EXPECT_EQ(results[3].PreferredClass, 1);
	// The array still holds the five results, and Predict demands an empty one.
	TestSupport::ExpectInternalError([&] { fixture.Trainer.Predict(problem.Ptr(), model.Ptr(), results); },
	                                 "results.IsEmpty()");
	TestSupport::ExpectInternalError([&] { fixture.Trainer.FindBestParams(); }, "no parameters to search");
}

TEST(MLClassifierTrainerTests, ProblemFromDump)
{
	const CPtr<CDocumentModel> model = MLTrainingModel(2);
	// The second entry has no hypotheses and adds no vectors, so problem index j equals the
	// hypothesis index in entry 0.
	const CPtr<CHypothesesDump> dump = LabelledDump(*model, {{3, 0, 2}, {}});
	LObj::CTextStream log;
	const CClassifierConfiguration configuration(model.Ptr(), {});
	const CGivenModelTrainer trainer(configuration, TrainingDataOf(dump.Ptr(), log, HC_Linear));
	EXPECT_EQ(LogText(log), "Calculating features\r\n");

	const KelpML::IProblem* problem = trainer.GetTrainingProblem();
	const CHypothesisFeaturesCalculator calculator(configuration);
	ASSERT_EQ(problem->GetVectorCount(), 3);
	// Class 1 labels no hypothesis here, yet it is counted: the class count does not shrink to the
	// labels in use.
	EXPECT_EQ(problem->GetClassCount(), 4);
	EXPECT_EQ(problem->GetFeatureCount(), calculator.TotalFeaturesCount());
	for (int j = 0; j < 3; j++) {
		EXPECT_EQ(problem->GetClass(j), (*dump)[0]->GetClass(j));
		EXPECT_EQ(problem->GetVectorWeight(j), 1.0);
		const KelpML::CSparseFloatVector expected =
		    calculator.CalculateFeatures((*dump)[0]->GetHypothesis(j), (*dump)[0]->GetContext());
		const KelpML::CFloatVectorDesc row = problem->GetMatrix().GetRow(j);
		// Sizes must agree before the loop, which indexes both sparse rows up to row.Size.
		ASSERT_EQ(row.Size, expected.NumberOfElements()) << j;
		for (int k = 0; k < row.Size; k++) {
			EXPECT_EQ(row.Indexes[k], expected.GetDesc().Indexes[k]);
			EXPECT_EQ(row.Values[k], expected.GetDesc().Values[k]);
		}
	}
	EXPECT_NE(trainer.GetFeaturesCalculator(), nullptr);

	// A dump without hypotheses is refused before anything is written.
	LObj::CTextStream emptyLog;
	const CPtr<CHypothesesDump> empty = LabelledDump(*model, {{}, {}});
	TestSupport::ExpectInternalError(
	    [&] { CGivenModelTrainer(configuration, TrainingDataOf(empty.Ptr(), emptyLog, HC_Linear)); },
	    "hypothesesCount");
	EXPECT_EQ(LogText(emptyLog), "");
}

TEST(MLClassifierTrainerTests, TrainReportsAndStoresTheModel)
{
	CTrainerFixture fixture;
	// All the dump's vectors will be predicted as class 0, and only one of the three has that
	// label, which gives the 1/3 below.
	fixture.Trainer.Model = new CFeatureIsClassModel(3);
	CPtr<KelpML::IModel> model;
	const Cobalt::CPair<double, double> result = fixture.Trainer.Train(model);
	// The dump's vectors' feature 0 is a quality of class 2's field, noise below 1 (class 0).
	EXPECT_NEAR(result.First, 1.0 / 3, 1e-12);
	EXPECT_EQ(result.Second, 0.0);
	// Each class has a vector in this dump, and the caller gets the very object TrainModel
	// returned, with no wrapper around it.
	EXPECT_EQ(model, fixture.Trainer.Model);
	const std::string log = LogText(fixture.Log);
	// Position 0 means the log must start with this text; what follows the accuracy is left
	// unchecked.
	EXPECT_EQ(log.find("Calculating features\r\nTraining\r\nQuality report for: train\r\nAccuracy: 0.3\r\n"),
	          0u)
	    << log;
}

TEST(MLClassifierTrainerTests, AbsentClassesAreNeverPreferred)
{
	// Class 3 has no vector: it scores highest in the inner model wherever feature 0 is 3.
	const CPtr<KelpML::CMemoryProblem> problem = predictedProblem({0, 1, 2, 2}, {0, 1, 2, 2}, 4);
	const CPtr<KelpML::IModel> inner(new CFeatureIsClassModel(4));
	const CPtr<KelpML::IModel> model = WithoutAbsentClasses(inner, *problem);
	ASSERT_NE(model, inner);
	// With a vector for every class there is nothing to mask, so the inner pointer itself comes
	// back.
	EXPECT_EQ(WithoutAbsentClasses(inner, *predictedProblem({0, 1, 2, 3}, {0, 1, 2, 3}, 4)), inner);

	struct CCase
	{
		float Feature;
		int Preferred;
		std::vector<double> Probabilities;
	};
	// The inner one-hot result of the absent class leaves nothing: the present classes share evenly.
	const std::vector<CCase> cases = {{2, 2, {0, 0, 1, 0}}, {3, 0, {1.0 / 3, 1.0 / 3, 1.0 / 3, 0}}};
	// For feature 2 the inner answer is a present class and passes through unchanged. For feature
	// 3 the whole probability 1 sits on the absent class; once it is cleared the sum is 0, so
	// classes 0, 1 and 2 get 1/3 each and the tie goes to the lowest index, 0.
	for (const CCase& test : cases) {
		KelpML::CFloatVector vector(1);
		vector.SetAt(0, test.Feature);
		KelpML::CClassificationResult result;
		ASSERT_TRUE(model->Classify(vector, result));
		EXPECT_EQ(result.PreferredClass, test.Preferred) << test.Feature;
		for (int c = 0; c < 4; c++) {
			EXPECT_DOUBLE_EQ(result.Probabilities[c].GetValue(), test.Probabilities[c])
			    << test.Feature << " " << c;
		}
	}
}

TEST(MLClassifierTrainerTests, PresentClassesModelArchive)
{
	KelpML::CFloatVector weights(1);
	weights.SetAt(0, 1.f);
	LObj::CArray<LObj::CPtr<KelpML::IModel>> binary;
	// The binary models differ only in the second argument (0, -1, -2), so the classes are not
	// interchangeable.
	for (int c = 0; c < 3; c++) {
		binary.Add(new KelpML::CLinearBinaryModel(weights, -c, KelpML::CSigmoid()));
	}
	const CPtr<KelpML::IModel> inner(new KelpML::COneVersusAllModel(binary));
	LObj::CArray<bool> present{true, false, true};
	CPtr<KelpML::IModel> model(new CPresentClassesModel(inner, present));

	LObj::CMemoryFile file(L"model");
	{
		// The inner scope ends the archive's life before the file's buffer is read.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		KelpML::SerializeModel(archive, model);
		archive.Close();
	}
	// Kept in a named variable so that the pointer handed to `stored` stays valid while the
	// archive is read.
	const LObj::CArray<unsigned char> bytes = file.GetBuffer();
	LObj::CMemoryFile stored(bytes.GetPtr(), bytes.Size(), L"model");
	LObj::CArchive reader(&stored, LObj::CArchive::load);
	CPtr<KelpML::IModel> loaded;
	KelpML::SerializeModel(reader, loaded);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(KelpML::GetModelName(*loaded), "Image.Analysis.IDReader.PresentClassesModel");
	for (const float x : {-2.f, 0.5f, 1.5f, 4.f}) {
		KelpML::CFloatVector vector(1);
		vector.SetAt(0, x);
		KelpML::CClassificationResult original;
		KelpML::CClassificationResult again;
		ASSERT_TRUE(model->Classify(vector, original));
		ASSERT_TRUE(loaded->Classify(vector, again));
		EXPECT_EQ(again.PreferredClass, original.PreferredClass);
		// Class 1 is flagged absent, so for each input it must not win and its probability must be
		// exactly 0.
		EXPECT_NE(original.PreferredClass, 1);
		EXPECT_EQ(original.Probabilities[1].GetValue(), 0.0);
		for (int c = 0; c < 3; c++) {
			EXPECT_DOUBLE_EQ(again.Probabilities[c].GetValue(), original.Probabilities[c].GetValue());
		}
	}

	// Flags of another class count than the inner model's, or none present, are refused: stored ones
	// as a bad archive.
	for (const LObj::CArray<bool>& flags :
	     {LObj::CArray<bool>{true, true}, LObj::CArray<bool>{false, false, false}}) {
		// The first flag set has two entries for three classes; the second has the right length
		// but no class present.
		LObj::CMemoryFile bad(L"bad");
		{
			LObj::CArchive archive(&bad, LObj::CArchive::store);
			// The archive is written by hand because the constructor refuses such flags. The order
			// has to match what loading expects: registered model name, version, flags, then the
			// inner model. A change to the stored format must be repeated here, or the load could
			// fail for another reason than the flags.
			archive << LObj::CString("Image.Analysis.IDReader.PresentClassesModel");
			archive.SerializeVersion(0);
			archive << flags;
			// SerializeModel takes a non-const pointer reference, and `inner` is const, hence the
			// copy.
			CPtr<KelpML::IModel> stored = inner;
			KelpML::SerializeModel(archive, stored);
			archive.Close();
		}
		const LObj::CArray<unsigned char> badBytes = bad.GetBuffer();
		LObj::CMemoryFile badStored(badBytes.GetPtr(), badBytes.Size(), L"bad");
		LObj::CArchive badReader(&badStored, LObj::CArchive::load);
		CPtr<KelpML::IModel> refused;
		TestSupport::ExpectCheckError([&] { KelpML::SerializeModel(badReader, refused); },
		                              LObj::ERR_BAD_ARCHIVE);
	}
	// Passed straight to the constructor, the same flags count as a caller's mistake and raise an
	// internal error instead of the archive error.
	TestSupport::ExpectInternalError([&] { CPresentClassesModel(inner, {true, true}); }, "isValid");
	TestSupport::ExpectInternalError([&] { CPresentClassesModel(inner, {false, false, false}); }, "isValid");
}

} // namespace
