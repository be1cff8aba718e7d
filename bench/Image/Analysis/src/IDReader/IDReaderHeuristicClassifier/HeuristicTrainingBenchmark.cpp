// The heuristic classifier's grid search over a dump of 20 card images of 200 hypotheses each and 8
// fields, against the plain nested loops that score every combination from scratch, both writing
// their 8,464,860 log lines to a file that only counts them; prints the time ratio.

#include <HeuristicClassifier.h>

#include "LiteralHeuristicSearch.h"
#include "TestHypothesis.h"

#include <BenchmarkRatios.h>
#include <LineCountingFile.h>

#include <ClassifierTrainingData.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

constexpr int ImageCount = 20;
constexpr int HypothesesPerImage = 200;
constexpr int FieldCount = 8;

// One page of eight fields, the last two of several fragments.
const CDocumentModel& cardModel()
{
	static const CPtr<CDocumentModel> model = [] {
		LObj::CArray<CPtr<CFieldModel>> fields;
		for (int i = 0; i < FieldCount; i++) {
			fields.Add(CPtr<CFieldModel>(new CFieldModel(L"Field", 0, false, i >= FieldCount - 2)));
		}
		const CPtr<CPageModel> page(new CPageModel(L"front", fields));
		return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
	}();
	return *model;
}

// Per image: each field has one to three true fragments that fit it well, a few neighbours that
// overlap it partly, and the rest of the text lies elsewhere (no overlap, little heat).
const CHypothesesDump& dump()
{
	static const CPtr<CHypothesesDump> hypothesesDump = [] {
		const CDocumentModel& model = cardModel();
		std::mt19937 random(128);
		std::uniform_real_distribution<double> unit(0.0, 1.0);
		CPtr<CHypothesesDump> result(new CHypothesesDump);
		for (int i = 0; i < ImageCount; i++) {
			CFieldHypotheses hypotheses;
			LObj::CArray<int> classes;
			for (int k = 0; k < HypothesesPerImage; k++) {
				CPtr<IDReaderTests::CTestHypothesis> hypothesis(new IDReaderTests::CTestHypothesis);
				const int field = k % 25 < FieldCount ? k % 25 : -1;
				int label = 0;
				for (int m = 2; m < model.GetClassesCount(); m++) {
					CHypothesisQuality quality;
					if (m - 2 == field) {
						// A true fragment, or one of the field's neighbours.
						const bool isTrue = unit(random) < 0.7;
						quality.HullOverlap = isTrue ? 0.05 + 0.4 * unit(random) : 0.3 * unit(random);
						quality.HullInclusion = isTrue ? 0.6 + 0.4 * unit(random) : unit(random);
						quality.OwnHeatScore = isTrue ? 2 + 20 * unit(random) : -10 + 15 * unit(random);
						quality.OtherHeatSum = 5 * unit(random);
						label = isTrue ? m : 0;
					} else if (unit(random) < 0.1) {
						quality.OwnHeatScore = -30 * unit(random);
						quality.OtherHeatSum = 10 * unit(random);
					}
					hypothesis->WithQuality(model.GetFieldByClass(m).Ptr(), quality);
				}
				hypotheses.Add(CPtr<const IFieldHypothesis>(hypothesis.Ptr()));
				classes.Add(label);
			}
			CPtr<CImageHypothesesDump> imageDump(new CImageHypothesesDump(hypotheses, nullptr));
			for (int k = 0; k < classes.Size(); k++) {
				imageDump->SetClass(k, classes[k]);
			}
			result->AddInformation(imageDump.Ptr());
		}
		return result;
	}();
	return *hypothesesDump;
}

struct CSearchResult
{
	double Accuracy;
	CHeuristicParameters Best;
	int64_t LineCount;
};

CSearchResult ourSearch()
{
	TestSupport::CLineCountingFile file;
	LObj::CTextStream log(&file);
	CHeuristicClassifier classifier;
	classifier.InitializeForTraining(CClassifierConfiguration(&cardModel(), {}));
	const double accuracy =
	    classifier.Train(CClassifierTrainingData(&dump(), &log, nullptr, HC_Heuristic, false)).First;
	return {accuracy, classifier.GetParameters(), file.LineCount()};
}

CSearchResult literalSearch()
{
	TestSupport::CLineCountingFile file;
	LObj::CTextStream log(&file);
	const IDReaderTests::CLiteralSearchResult result =
	    IDReaderTests::LiteralHeuristicSearch(cardModel(), dump(), log);
	return {result.Accuracy, result.Best, file.LineCount()};
}

std::string sameSearch()
{
	const CSearchResult ours = ourSearch();
	const CSearchResult literal = literalSearch();
	if (ours.Accuracy != literal.Accuracy || !(ours.Best == literal.Best) ||
	    ours.LineCount != literal.LineCount) {
		return "accuracy " + std::to_string(ours.Accuracy) + " against " + std::to_string(literal.Accuracy) +
		       ", offset " + std::to_string(ours.Best.ScoreOffset) + " against " +
		       std::to_string(literal.Best.ScoreOffset) + ", lines " + std::to_string(ours.LineCount) +
		       " against " + std::to_string(literal.LineCount);
	}
	return ours.Accuracy > 0.5 ? std::string()
	                           : "a search that learns nothing: accuracy " + std::to_string(ours.Accuracy);
}

void literal(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(literalSearch().Accuracy);
	}
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourSearch().Accuracy);
	}
}

} // namespace

int main(int argc, char** argv)
{
	dump();
	benchmark::RegisterBenchmark("Literal/HeuristicGrid", literal)->Unit(benchmark::kSecond)->Iterations(1);
	benchmark::RegisterBenchmark("HeuristicClassifier/HeuristicGrid", ours)
	    ->Unit(benchmark::kSecond)
	    ->Iterations(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"HeuristicClassifier/HeuristicGrid", "Literal/HeuristicGrid", sameSearch}},
	    "heuristic grid search, 20 images x 200 hypotheses x 8 fields (goal: 0.2)");
}
