// The machine-learned classifier's Classify of 2,000 hypotheses with a model of the kind-0 trainer
// (boosting over all classes) against the same steps called directly: the features calculator's vector and
// the model's own Classify of each hypothesis. The ratio is the classifier's own work (the probabilities
// turned into results, the checks).

#include <MLHypothesesClassifier.h>

#include <ClassifierTrainingData.h>

#include <BenchmarkRatios.h>
#include <ReaderScenes.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

// Times a trained classifier against the feature calculation and model call it is built on, over
// one synthetic card. The labelled hypotheses are made once and serve as training data, as input
// to both sides and as the expected answers. The direct side takes its model out of the
// classifier's stored data, so both sides run the same trained model. Before the ratio can count
// as valid, the two sets of probabilities must be equal and the classifier must recover most of
// the labels.
constexpr int FieldCount = 6;
constexpr int HypothesesCount = 2000;
constexpr double PageWidth = 1000;
constexpr double PageHeight = 630;

// Classes runs parallel to Hypotheses: entry i is the label of hypothesis i, with 0 for one that
// belongs to no field and f + 2 for field f.
struct CScene
{
	CPtr<CDocumentModel> Model;
	CPtr<CContext> Context;
	CFieldHypotheses Hypotheses;
	LObj::CArray<int> Classes;
};

// Fields in a column of rows; a hypothesis of a field lies near its row and fits it well, the others
// lie anywhere.
const CScene& scene()
{
	static const CScene built = [] {
		CScene result;
		LObj::CArray<CPtr<CFieldModel>> fields;
		for (int f = 0; f < FieldCount; f++) {
			fields.Add(CPtr<CFieldModel>(new CFieldModel(
			    LObj::CUnicodeString(L"Field") + std::to_wstring(f).c_str(), 0, false, false)));
		}
		result.Model = new CDocumentModel(L"Card", {CPtr<CPageModel>(new CPageModel(L"front", fields))},
		                                  IDDT_IDCard, {});
		// The page's corners are those of the whole image, so they must change together with
		// PageWidth and PageHeight.
		result.Context = IDReaderTests::ContextOf(
		    TestImages::WhiteImage(static_cast<int>(PageWidth), static_cast<int>(PageHeight)).Ptr(),
		    {{{0, 0}, {1000, 0}, {1000, 630}, {0, 630}}});
		// The fixed seed gives the same sequence of engine values in every run, so changing the
		// number or order of draws below changes the whole scene.
		std::mt19937 random(2000);
		std::uniform_real_distribution<double> unit(0.0, 1.0);
		for (int i = 0; i < HypothesesCount; i++) {
			// Gives -2 to 5 with equal chance, so about a quarter of the hypotheses have no field.
			// A draw of 0.5 gives 4 - 2 = field 2. The cast comes before the subtraction because
			// casting a negative fraction rounds towards zero and would make 0 too frequent.
			const int field = static_cast<int>(unit(random) * (FieldCount + 2)) - 2;
			// Rows are 95 apart with up to 20 of jitter: field 2 starts between 230 and 250. The
			// lowest bottom edge, 580 + 35 = 615, and the furthest right edge, 530 + 380 = 910,
			// both stay on the page.
			const double y = field >= 0 ? 40 + 95 * field + 20 * unit(random) : 580 * unit(random);
			const double x = 30 + 500 * unit(random);
			const double width = 80 + 300 * unit(random);
			const double height = 25 + 10 * unit(random);
			CPtr<IDReaderTests::CTestHypothesis> hypothesis(new IDReaderTests::CTestHypothesis);
			// Corners go clockwise from the top left, with the right side one pixel lower, so the
			// box is slightly slanted.
			hypothesis->OnPage(0, {{x, y}, {x + width, y + 1}, {x + width, y + height}, {x, y + height - 1}});
			// Field classes start at 2. The first quality value is at least 0.3 for the own field
			// and below 0.2 for the others, which makes the classes learnable; the last four are
			// drawn alike for all fields. A hypothesis without a field has a negative number and
			// matches no m.
			for (int m = 2; m < result.Model->GetClassesCount(); m++) {
				const bool isOwn = m - 2 == field;
				hypothesis->WithQuality(result.Model->GetFieldByClass(m).Ptr(),
				                        {isOwn ? 0.3 + 0.5 * unit(random) : 0.2 * unit(random),
				                         isOwn ? 0.7 + 0.3 * unit(random) : unit(random),
				                         20 * unit(random) - 5, 5 * unit(random), unit(random),
				                         unit(random)});
			}
			result.Hypotheses.Add(CPtr<const IFieldHypothesis>(hypothesis.Ptr()));
			result.Classes.Add(field >= 0 ? field + 2 : 0);
		}
		return result;
	}();
	return built;
}

// Training, classification and the direct calculator all take this configuration, so that their
// feature vectors have the same layout.
CClassifierConfiguration configuration()
{
	return CClassifierConfiguration(scene().Model.Ptr(), {});
}

// The classifier trained on the hypotheses themselves by the kind-0 trainer (boosting over all
// classes).
CMLHypothesesClassifier& classifier()
{
	static const CPtr<CMLHypothesesClassifier> trained = [] {
		CPtr<CImageHypothesesDump> imageDump(
		    new CImageHypothesesDump(scene().Hypotheses, scene().Context.Ptr()));
		for (int i = 0; i < scene().Classes.Size(); i++) {
			imageDump->SetClass(i, scene().Classes[i]);
		}
		CPtr<CHypothesesDump> dump(new CHypothesesDump);
		dump->AddInformation(imageDump.Ptr());
		CPtr<CMLHypothesesClassifier> result(new CMLHypothesesClassifier);
		result->InitializeForTraining(configuration());
		LObj::CTextStream log;
		result->Train(CClassifierTrainingData(dump.Ptr(), &log, nullptr, HC_GradientBoosting, false));
		// Has to follow Train and come before Classify: unlike InitializeForTraining, it also
		// passes the context of the page on which the hypotheses lie.
		result->Initialize(configuration(), scene().Context.Ptr());
		return result;
	}();
	return *trained;
}

// The trained model, as the classifier stores it.
const KelpML::IModel& boostedModel()
{
	// Kept static because the function returns a reference to a model reached through this data,
	// which must outlive the call.
	static const CPtr<IHypothesesClassifierData> data = classifier().StoreData();
	return *LObj::CheckedCast<CMLHypothesesClassifierData>(data)->GetClassifierModel();
}

LObj::CArray<CFieldClassificationResult> ourResults()
{
	LObj::CArray<CFieldClassificationResult> results;
	classifier().Classify(scene().Hypotheses, results);
	return results;
}

// The probabilities of every hypothesis, class after class, in one buffer.
std::vector<double> directProbabilities(const CHypothesisFeaturesCalculator& calculator)
{
	const int classCount = scene().Model->GetClassesCount();
	std::vector<double> probabilities(static_cast<size_t>(scene().Hypotheses.Size()) * classCount);
	KelpML::CClassificationResult result;
	for (int i = 0; i < scene().Hypotheses.Size(); i++) {
		boostedModel().Classify(
		    calculator.CalculateFeatures(scene().Hypotheses[i].Ptr(), scene().Context.Ptr()), result);
		for (int k = 0; k < classCount; k++) {
			// Row by hypothesis, column by class: with 8 classes, class 5 of hypothesis 3 is at 3
			// * 8 + 5 = 29. sameResults reads the buffer by the same formula.
			probabilities[static_cast<size_t>(i) * classCount + k] = result.Probabilities[k].GetValue();
		}
	}
	return probabilities;
}

std::string sameResults()
{
	const LObj::CArray<CFieldClassificationResult> ours = ourResults();
	const std::vector<double> direct = directProbabilities(CHypothesisFeaturesCalculator(configuration()));
	const int classCount = scene().Model->GetClassesCount();
	int right = 0;
	for (int i = 0; i < ours.Size(); i++) {
		for (int k = 0; k < ours[i].GetClassesCount(); k++) {
			const double expected = direct[static_cast<size_t>(i) * classCount + k];
			// Compared without a tolerance, as both sides run the same model on the same features.
			if (ours[i].GetProbabilities()[k] != expected) {
				return "hypothesis " + std::to_string(i) + ", class " + std::to_string(k) + ": " +
				       std::to_string(ours[i].GetProbabilities()[k]) + " against " + std::to_string(expected);
			}
		}
		// Counts the hypotheses whose best class is their label. More than 1,800 of the 2,000 are
		// needed, so an empty result fails as well.
		right += ours[i].GetBestClass() == scene().Classes[i] ? 1 : 0;
	}
	// A model that learnt its own hypotheses.
	return right > 0.9 * HypothesesCount ? std::string() : "only " + std::to_string(right) + " right";
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourResults().Size());
	}
}

void direct(benchmark::State& state)
{
	// Made before the loop, so its construction is not part of the direct side's time.
	const CHypothesisFeaturesCalculator calculator(configuration());
	for (auto _ : state) {
		benchmark::DoNotOptimize(directProbabilities(calculator).data());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Builds the scene and trains the model up front, which keeps both out of the timed loops.
	classifier();
	benchmark::RegisterBenchmark("MLHypothesesClassifier/Classify2000", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Direct/CalculateFeaturesAndClassify2000", direct)
	    ->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"MLHypothesesClassifier/Classify2000", "Direct/CalculateFeaturesAndClassify2000", sameResults}},
	    "Classify of 2,000 hypotheses, 8 classes, a trained kind-0 model (goal: 1.05)");
}
