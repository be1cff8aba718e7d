/*
 * Turns a dump of labelled hypotheses into a training problem, trains on it through the derived
 * class's TrainModel and reports how well the model fits. The constructor computes all feature
 * vectors once, and Train later works on that stored problem. The quality methods come in pairs:
 * the overload taking a model first runs Predict, then hands the results to the overload that
 * scores them. Results and problem vectors are matched by index throughout, so their order must
 * not change in between.
 */
#include "MLClassifierTrainer.h"

#include "PresentClassesModel.h"

#include <HypothesisFeaturesCalculator.h>
#include <IDReaderUtils.h>
#include <MultiClassWeightedF1Score.h>

#include <Cobalt.TableFormatter.h>
#include <Cobalt.TextTools.h>

#include <KelpML/Classic/OneVersusAll.h>

#include <LObj/Errors.h>

#include <cmath>
#include <cwchar>

namespace Image::IDReader {

namespace {

// An image may hold no hypotheses, so the number of images alone does not show whether there is
// anything to train on.
int hypothesesCount(const CHypothesesDump& dump)
{
	int count = 0;
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		count += dump[i]->GetHypothesesCount();
	}
	return count;
}

LObj::CUnicodeString decimal(int value)
{
	// The longest 32-bit value, -2147483648, takes 11 characters and the terminator, so 16 are
	// enough.
	wchar_t text[16];
	std::swprintf(text, 16, L"%d", value);
	return text;
}

} // namespace

CMLClassifierTrainer::CMLClassifierTrainer(const CClassifierConfiguration& configuration,
                                           const CClassifierTrainingData& data)
    : documentModel(configuration.GetDocumentModel()), trainingData(data)
{
	LOBJ_CHECK(hypothesesCount(*data.GetDump()) > 0);
	// The calculator must exist before createProblem, which takes both the vector width and the
	// vectors from it.
	featuresCalculator = new CHypothesisFeaturesCalculator(configuration);
	MainLog() << L"Calculating features\r\n";
	trainingProblem = createProblem(*data.GetDump());
}

CMLClassifierTrainer::~CMLClassifierTrainer() = default;

LObj::CPtr<CHypothesisFeaturesCalculator> CMLClassifierTrainer::GetFeaturesCalculator() const
{
	return featuresCalculator;
}

// Vectors are numbered image by image. With images of 3 and 2 hypotheses, the second image's first
// hypothesis becomes vector 3.
LObj::CPtr<KelpML::IProblem> CMLClassifierTrainer::createProblem(const CHypothesesDump& dump) const
{
	const LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(
	    featuresCalculator->TotalFeaturesCount(), documentModel->GetClassesCount(), 0, 0));
	for (int i = 0; i < dump.GetImagesCount(); i++) {
		const LObj::CPtr<const CImageHypothesesDump> imageDump = dump[i];
		for (int j = 0; j < imageDump->GetHypothesesCount(); j++) {
			// Features are computed with the context of the hypothesis's own image, so each
			// image's context has to stay paired with its hypotheses.
			problem->Add(
			    featuresCalculator->CalculateFeatures(imageDump->GetHypothesis(j), imageDump->GetContext()),
			    1.0, imageDump->GetClass(j));
		}
	}
	return problem.Ptr();
}

// A derived trainer that can search its parameters overrides this; for the others a request to
// tune ends in the internal error.
void CMLClassifierTrainer::FindBestParams()
{
	LObj::GenerateInternalError(__FILE__, __LINE__, "this trainer has no parameters to search");
}

Cobalt::CPair<double, double> CMLClassifierTrainer::Train(LObj::CPtr<KelpML::IModel>& model)
{
	MainLog() << L"Training\r\n";
	// The absent classes are taken out before any measuring, so the accuracy and the report
	// describe the very model that is handed back.
	LObj::CPtr<KelpML::IModel> trained =
	    WithoutAbsentClasses(TrainModel(trainingProblem.Ptr()), *trainingProblem);
	const double accuracy = Accuracy(trainingProblem.Ptr(), trained.Ptr());
	EvalAndLogQuality(trainingProblem.Ptr(), trained.Ptr(), L"train");
	// The caller's pointer is set last, so an exception during training or reporting leaves it
	// unchanged.
	model = trained;
	return {accuracy, 0.0};
}

LObj::CPtr<KelpML::IModel> CMLClassifierTrainer::TrainOneVersusAll(const KelpML::IProblem* problem,
                                                                   KelpML::ITrainingModel& inner)
{
	LOBJ_CHECK(problem != nullptr);
	KelpML::COneVersusAll oneVersusAll(inner);
	oneVersusAll.SetLog(VerboseLog());
	// Cross-validation is for the log only: its figures come from models trained on parts of the
	// problem, while the returned model is trained on all of it below.
	LogCrossValidationQuality(problem, oneVersusAll);
	return oneVersusAll.Train(*problem);
}

void CMLClassifierTrainer::LogCrossValidationQuality(const KelpML::IProblem* problem,
                                                     KelpML::ITrainingModel& trainer) const
{
	KelpML::CCrossValidation crossValidation(trainer, problem);
	KelpML::CCrossValidationResult result;
	crossValidation.Execute(5, MultiClassWeightedF1Score, result, false);
	// The report looks up true classes in the whole problem, so it relies on the cross-validation
	// results being in the problem's vector order.
	LogQuality(problem, result.Results, L"cross validation");
}

void CMLClassifierTrainer::EvalAndLogQuality(const KelpML::IProblem* problem, const KelpML::IModel* model,
                                             const wchar_t* name) const
{
	LObj::CArray<KelpML::CClassificationResult> results;
	Predict(problem, model, results);
	LogQuality(problem, results, name);
}

void CMLClassifierTrainer::LogQuality(const KelpML::IProblem* problem,
                                      const LObj::CArray<KelpML::CClassificationResult>& results,
                                      const wchar_t* name) const
{
	LOBJ_CHECK(problem != nullptr);
	// The number of decimals grows with the problem, so a small sample is not reported with more
	// digits than its size supports.
	const int digits = DigitsCount(problem);
	LObj::CTextStream& log = MainLog();
	log << L"Quality report for: " << name << L"\r\nAccuracy: "
	    << Cobalt::FormatRealNumber(Accuracy(results, problem), digits, true) << L"\r\nWeighted F1 score: "
	    << Cobalt::FormatRealNumber(WeightedF1Score(results, problem), digits, true)
	    << L"\r\nConfusion matrix:\r\n";
	// The matrix size is taken from the first result, so without results there is no table to
	// draw.
	if (results.IsEmpty()) {
		log << L"Empty";
	} else {
		KelpML::CVariableMatrix<int> matrix;
		ConfusionMatrix(results, problem, matrix);
		Cobalt::CTableFormatter table;
		// Row 0 and column 0 of the table hold headings, so matrix cell (r, k) goes to table cell
		// (r + 1, k + 1).
		table.SetCellContent(0, 0, L"Class", Cobalt::CA_Left);
		for (int k = 0; k < matrix.Width(); k++) {
			table.SetCellContent(0, k + 1, decimal(k), Cobalt::CA_Left);
		}
		for (int r = 0; r < matrix.Height(); r++) {
			const LObj::CUnicodeString className = Utils::GetClassNameForLogs(r, documentModel.Ptr());
			// Rows show the class name and number, columns the number alone; the number in
			// brackets links the two.
			table.SetCellContent(r + 1, 0, LObj::CUnicodeString(className) + L" (" + decimal(r) + L") ",
			                     Cobalt::CA_Left);
			for (int k = 0; k < matrix.Width(); k++) {
				table.SetCellContent(r + 1, k + 1, decimal(matrix(r, k)), Cobalt::CA_Left);
			}
		}
		log << table.GetFormattedTable(L"\r\n");
	}
	log << L"\r\n";
}

double CMLClassifierTrainer::Accuracy(const KelpML::IProblem* problem, const KelpML::IModel* model) const
{
	LObj::CArray<KelpML::CClassificationResult> results;
	Predict(problem, model, results);
	return Accuracy(results, problem);
}

double CMLClassifierTrainer::Accuracy(const LObj::CArray<KelpML::CClassificationResult>& results,
                                      const KelpML::IProblem* problem) const
{
	return KelpML::AccuracyScore(results, problem);
}

double CMLClassifierTrainer::WeightedF1Score(const KelpML::IProblem* problem,
                                             const KelpML::IModel* model) const
{
	LObj::CArray<KelpML::CClassificationResult> results;
	Predict(problem, model, results);
	return WeightedF1Score(results, problem);
}

double CMLClassifierTrainer::WeightedF1Score(const LObj::CArray<KelpML::CClassificationResult>& results,
                                             const KelpML::IProblem* problem) const
{
	return MultiClassWeightedF1Score(results, problem);
}

void CMLClassifierTrainer::ConfusionMatrix(const KelpML::IProblem* problem, const KelpML::IModel* model,
                                           KelpML::CVariableMatrix<int>& matrix) const
{
	LObj::CArray<KelpML::CClassificationResult> results;
	Predict(problem, model, results);
	ConfusionMatrix(results, problem, matrix);
}

void CMLClassifierTrainer::ConfusionMatrix(const LObj::CArray<KelpML::CClassificationResult>& results,
                                           const KelpML::IProblem* problem,
                                           KelpML::CVariableMatrix<int>& matrix) const
{
	LOBJ_CHECK(problem != nullptr);
	LOBJ_CHECK(results.Size() == problem->GetVectorCount());
	// The first result stands for all of them: every true and preferred class must be below its
	// number of probabilities to fit the matrix.
	const int classCount = results.IsEmpty() ? 0 : results[0].Probabilities.Size();
	matrix.SetSize(classCount, classCount, 0);
	for (int i = 0; i < results.Size(); i++) {
		// A vector of class 2 that the model takes for class 0 raises cell (2, 0); correct answers
		// fall on the diagonal.
		matrix(problem->GetClass(i), results[i].PreferredClass)++;
	}
}

void CMLClassifierTrainer::Predict(const KelpML::IProblem* problem, const KelpML::IModel* model,
                                   LObj::CArray<KelpML::CClassificationResult>& results) const
{
	// Results are appended, so leftovers would shift every index against the problem's vectors.
	LOBJ_CHECK(results.IsEmpty());
	LOBJ_CHECK(problem != nullptr && model != nullptr);
	const KelpML::CSparseFloatMatrixDesc matrix = problem->GetMatrix();
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		// Append adds the slot that the model fills in place; a vector the model cannot classify
		// fails the check rather than leaving a gap.
		LOBJ_CHECK(model->Classify(matrix.GetRow(i), results.Append()));
	}
}

int CMLClassifierTrainer::DigitsCount(const KelpML::IProblem* problem) const
{
	LOBJ_CHECK(problem != nullptr);
	const int count = problem->GetVectorCount();
	// 100 vectors give 2 / 2 + 1 = 2 decimals and 10000 give 4 / 2 + 1 = 3. Zero is handled apart
	// because its logarithm is minus infinity.
	return count == 0 ? 1 : static_cast<int>(std::lround(std::log10(count) / 2)) + 1;
}

} // namespace Image::IDReader
