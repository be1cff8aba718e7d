/*
 * Compares the linear and SVM trainers with liblinear and libsvm on the same training problem.
 * Each trainer gets a labelled dump, trains a one-versus-all model and exposes its problem, which
 * the reference functions then solve once per class. The two must put every training vector on the
 * same side for each class. Further tests fix the full text of the training log and the treatment
 * of a class that the model knows but the dump lacks.
 */
#include <ExperimentalClassifiersTrainers.h>
#include <PresentClassesModel.h>

#include "MLTrainingDumps.h"
#include "ProblemLibraryRows.h"

#include <InternalErrors.h>

#include <KelpML/Classic/LinearModels.h>

#include <gtest/gtest.h>
#include <libsvm/svm.h>
#include <linear.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::ClassesInTurn;
using IDReaderTests::CLibraryRows;
using IDReaderTests::LabelledDump;
using IDReaderTests::LogText;
using IDReaderTests::MLTrainingModel;
using IDReaderTests::TrainingDataOf;
using LObj::CPtr;

// Given to both libraries as their print hook to keep solver progress out of the test output.
void quiet(const char*) {}

// Turns the many-class labels into two: for class 1, vectors of classes 0, 1 and 2 get -1, 1 and
// -1.
std::vector<double> oneVersusRest(const KelpML::IProblem& problem, int classIndex)
{
	std::vector<double> targets;
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		targets.push_back(problem.GetClass(i) == classIndex ? 1 : -1);
	}
	return targets;
}

// Per class, per vector: liblinear's label (+1 for the class) with the trainer's settings (squared
// hinge, L2, C 1, its default tolerance 0.01, a bias feature).
std::vector<std::vector<double>> liblinearDecisions(const KelpML::IProblem& problem)
{
	set_print_string_function(quiet);
	// liblinear numbers features from 1 and expects the bias value to be present in each row,
	// unlike libsvm below.
	CLibraryRows<feature_node> rows(problem, 1, true);
	std::vector<std::vector<double>> decisions;
	for (int c = 0; c < problem.GetClassCount(); c++) {
		std::vector<double> targets = oneVersusRest(problem, c);
		// The bias counts as a feature in liblinear, hence the + 1; the last field is its value,
		// 1.
		const ::problem data{problem.GetVectorCount(), problem.GetFeatureCount() + 1, targets.data(),
		                     rows.Rows.data(), 1.0};
		// Zeroing the structure also leaves the class weight count at 0, so both sides weigh the
		// same.
		parameter param{};
		param.solver_type = L2R_L2LOSS_SVC;
		param.eps = 0.01;
		param.C = 1;
		model* trained = train(&data, &param);
		decisions.emplace_back();
		for (int i = 0; i < problem.GetVectorCount(); i++) {
			decisions.back().push_back(predict(trained, rows.Rows[i]));
		}
		// A new model is allocated for each class, so it is freed before the next one is trained.
		free_and_destroy_model(&trained);
	}
	return decisions;
}

// The same with libsvm: C-SVC, linear kernel, C 1, tolerance 0.1, shrinking.
std::vector<std::vector<double>> libsvmDecisions(const KelpML::IProblem& problem)
{
	svm_set_print_string_function(quiet);
	CLibraryRows<svm_node> rows(problem, 0, false);
	std::vector<std::vector<double>> decisions;
	for (int c = 0; c < problem.GetClassCount(); c++) {
		std::vector<double> targets = oneVersusRest(problem, c);
		const svm_problem data{problem.GetVectorCount(), targets.data(), rows.Rows.data()};
		svm_parameter param{};
		param.svm_type = C_SVC;
		param.kernel_type = LINEAR;
		// A linear kernel is a plain dot product and ignores degree, gamma and coef0.
		param.degree = 1;
		param.gamma = 1;
		param.coef0 = 1;
		param.cache_size = 100;
		param.eps = 0.1;
		param.C = 1;
		param.shrinking = 1;
		// A libsvm model keeps pointers into the rows it was trained on, so the rows must outlive
		// the predictions; they are declared outside the loop.
		svm_model* trained = svm_train(&data, &param);
		decisions.emplace_back();
		for (int i = 0; i < problem.GetVectorCount(); i++) {
			decisions.back().push_back(svm_predict(trained, rows.Rows[i]));
		}
		svm_free_and_destroy_model(&trained);
	}
	return decisions;
}

// Trains with the given trainer and checks it class by class against the given reference function.
// The trainer's own problem is passed to the library, so both solve the same features.
template <class TTrainer>
void expectSeparatedLikeTheLibrary(THypothesesClassifier kind,
                                   std::vector<std::vector<double>> (*library)(const KelpML::IProblem&))
{
	const CPtr<CDocumentModel> model = MLTrainingModel(2);
	// 6 x 10 gives the 60 vectors expected below, spread over 4 classes.
	const CPtr<CHypothesesDump> dump = LabelledDump(*model, ClassesInTurn(6, 10, 4));
	LObj::CTextStream log;
	TTrainer trainer(CClassifierConfiguration(model.Ptr(), {}), TrainingDataOf(dump.Ptr(), log, kind));
	CPtr<KelpML::IModel> trained;
	EXPECT_EQ(trainer.Train(trained).First, 1.0);

	const KelpML::IProblem& problem = *trainer.GetTrainingProblem();
	ASSERT_EQ(problem.GetVectorCount(), 60);
	// With hypotheses for every class the trainer returns the one-versus-all model itself; a
	// missing class would put a CPresentClassesModel around it, as the last test shows.
	const auto* oneVersusAll = dynamic_cast<const KelpML::IOneVersusAllModel*>(trained.Ptr());
	ASSERT_NE(oneVersusAll, nullptr);
	const std::vector<std::vector<double>> decisions = library(problem);
	for (int c = 0; c < 4; c++) {
		for (int i = 0; i < problem.GetVectorCount(); i++) {
			KelpML::CClassificationResult result;
			ASSERT_TRUE(oneVersusAll->GetModels()[c]->Classify(problem.GetMatrix().GetRow(i), result));
			// Class 1 of each two-class model means "belongs to class c", which matches the
			// library's +1. Only the side is compared, because solvers that stop at a tolerance
			// need not agree on exact distances.
			EXPECT_EQ(result.PreferredClass == 1, decisions[c][i] > 0) << "class " << c << ", vector " << i;
		}
	}
	// These trainers have nothing to tune, so a parameter search is an error and not an empty
	// success.
	TestSupport::ExpectInternalError([&] { trainer.FindBestParams(); }, "no parameters to search");
	TestSupport::ExpectInternalError([&] { trainer.TrainModel(nullptr); }, "problem != nullptr");
}

TEST(ExperimentalClassifiersTrainersTests, LinearSeparatesLikeLiblinear)
{
	expectSeparatedLikeTheLibrary<CLinearClassifierTrainer>(HC_Linear, liblinearDecisions);
}

TEST(ExperimentalClassifiersTrainersTests, SvmSeparatesLikeLibsvm)
{
	expectSeparatedLikeTheLibrary<CSVMClassifierTrainer>(HC_Svm, libsvmDecisions);
}

TEST(ExperimentalClassifiersTrainersTests, WholeReport)
{
	const CPtr<CDocumentModel> model = MLTrainingModel(1);
	// 3 x 5 = 15 vectors, five for each of three classes, which gives the diagonal of fives in the
	// matrix below.
	const CPtr<CHypothesesDump> dump = LabelledDump(*model, ClassesInTurn(3, 5, 3));
	LObj::CTextStream log;
	CLinearClassifierTrainer trainer(CClassifierConfiguration(model.Ptr(), {}),
	                                 TrainingDataOf(dump.Ptr(), log, HC_Linear));
	CPtr<KelpML::IModel> trained;
	trainer.Train(trained);
	// 15 vectors: 2 decimals, which a perfect score does not need.
	const std::string report = "Accuracy: 1\r\n"
	                           "Weighted F1 score: 1\r\n"
	                           "Confusion matrix:\r\n"
	                           "Class          0  1  2\r\n"
	                           "NotField (0)   5  0  0\r\n"
	                           "Combined (1)   0  5  0\r\n"
	                           "Field2 (2)     0  0  5\r\n"
	                           "\r\n";
	// The comparison also fixes the order of the steps: features, training, then the cross
	// validation report before the one for the training set. Both scores are perfect, so the same
	// report text serves twice.
	EXPECT_EQ(LogText(log), "Calculating features\r\n"
	                        "Training\r\n"
	                        "Quality report for: cross validation\r\n" +
	                            report + "Quality report for: train\r\n" + report);
}

TEST(ExperimentalClassifiersTrainersTests, ClassesWithoutHypothesesAreNeverPreferred)
{
	// Fields 2 and 3 but no hypothesis of class 3: the dump trains, and the model keeps class 3 out.
	const CPtr<CDocumentModel> model = MLTrainingModel(2);
	// Only classes 0 to 2 occur among these 24 vectors, while the model has four classes.
	const CPtr<CHypothesesDump> dump = LabelledDump(*model, ClassesInTurn(4, 6, 3));
	LObj::CTextStream log;
	CSVMClassifierTrainer trainer(CClassifierConfiguration(model.Ptr(), {}),
	                              TrainingDataOf(dump.Ptr(), log, HC_Svm));
	CPtr<KelpML::IModel> trained;
	EXPECT_EQ(trainer.Train(trained).First, 1.0);
	ASSERT_NE(dynamic_cast<const CPresentClassesModel*>(trained.Ptr()), nullptr);
	// The absent class still counts, so class numbers do not shift and index 3 stays valid in the
	// probabilities.
	ASSERT_EQ(trained->GetClassCount(), 4);
	// A fixed seed repeats the same probes on every run, so a failure can be reproduced.
	std::mt19937 random(5);
	std::normal_distribution<float> spread(0, 5);
	const int featureCount = trainer.GetTrainingProblem()->GetFeatureCount();
	for (int probe = 0; probe < 100; probe++) {
		// Random vectors take the check beyond the training data, where a class could be preferred
		// by chance.
		KelpML::CFloatVector vector(featureCount);
		for (int k = 0; k < featureCount; k++) {
			vector.SetAt(k, spread(random));
		}
		KelpML::CClassificationResult result;
		ASSERT_TRUE(trained->Classify(vector, result));
		EXPECT_NE(result.PreferredClass, 3);
		// The comparison is exact: the absent class must get a plain zero, not just a small
		// probability.
		EXPECT_EQ(result.Probabilities[3].GetValue(), 0.0);
	}
}

} // namespace
