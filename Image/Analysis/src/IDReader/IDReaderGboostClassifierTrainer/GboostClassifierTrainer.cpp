/*
 * Trains gradient-boosted trees from a parameter record that starts with fixed values and may be
 * tuned before training. For tuning, the trainer itself is the function that differential
 * evolution optimises: the bounds and traits describe the search space, and Evaluate turns one
 * point of it into a score. Evaluate and the multi-class TrainModel share crossValidateTreeNumber,
 * which picks a tree count; the final model is then trained on the whole problem with that count.
 * FindBestParams must run before TrainModel to have an effect, since it only rewrites the stored
 * records. The one-versus-all trainer reuses the multi-class search but keeps a record of its own.
 */
#include "GboostClassifierTrainer.h"

#include "ProblemPart.h"

#include <MultiClassWeightedF1Score.h>

#include <Cobalt.TextTools.h>

#include <KelpML/Classic/GradientBoostModels.h>

#include <LObj/Errors.h>
#include <LObj/System.h>

#include <cstdio>

namespace Image::IDReader {

namespace {

using CBoostParams = KelpML::CGradientBoost::CParams;

// What the tree-count cross-validation and the parameter search need: five parts of at least two
// vectors each.
constexpr int crossValidationParts = 5;
// crossValidateTreeNumber demands partsCount < count / 2 in integer arithmetic: 12 vectors give 5
// < 6, while 11 give 5 < 5 and would fail its check.
constexpr int leastCrossValidatedCount = 12;

// The starting record of the multi-class trainer and the base of the one-versus-all one, so a
// change here reaches both unless oneVersusAllRecord overrides the field.
CBoostParams multiClassRecord()
{
	CBoostParams params;
	params.LossFunction = KelpML::CGradientBoost::LF_Binomial;
	params.IterationsCount = 100;
	params.LearningRate = 0.1f;
	params.Subsample = 0.3508f;
	params.Subfeature = 0.7331f;
	params.Random = nullptr;
	params.MaxTreeDepth = 3;
	params.MaxNodesCount = -1;
	params.L1RegFactor = 0.f;
	params.L2RegFactor = 1.f;
	params.PruneCriterionValue = 0.7492f;
	params.ThreadCount = LObj::GetLogicalProcessorsCount();
	params.TreeBuilder = KelpML::CGradientBoost::GBTB_Full;
	params.MaxBins = 32;
	params.MinSubsetWeight = 0.f;
	params.DenseTreeBoostCoefficient = 0.f;
	return params;
}

CBoostParams oneVersusAllRecord()
{
	// Learning rate, tree count, regularisation and binning stay those of the multi-class record;
	// only the five fields below differ.
	CBoostParams params = multiClassRecord();
	params.Subsample = 1.f;
	params.Subfeature = 1.f;
	params.MaxTreeDepth = 10;
	params.PruneCriterionValue = 0.f;
	params.ThreadCount = 1;
	return params;
}

// The record with the six searched fields of `found`.
CBoostParams withSearchedParams(CBoostParams record, const CBoostParams& found)
{
	// The tree count, learning rate, thread count and other unsearched fields stay as they are in
	// `record`, whatever `found` holds there.
	record.LossFunction = found.LossFunction;
	record.Subsample = found.Subsample;
	record.Subfeature = found.Subfeature;
	record.MaxTreeDepth = found.MaxTreeDepth;
	record.MaxNodesCount = found.MaxNodesCount;
	record.PruneCriterionValue = found.PruneCriterionValue;
	return record;
}

// One searched parameter with inclusive bounds, held as doubles for integers too. Equal bounds, as
// for the node count (-1 to -1), pin a parameter while it keeps its place in the vector.
struct CSearchDimension
{
	bool IsInteger;
	double Lower;
	double Upper;
};

// Loss code, subsample, subfeature, maximum depth, maximum node count, prune criterion.
constexpr CSearchDimension searchSpace[] = {
    {true, 0, 3}, {false, 0, 1}, {false, 0, 1}, {true, 1, 20}, {true, -1, -1}, {false, 0, 1},
};

const CSearchDimension& dimensionOf(int dimension)
{
	LOBJ_CHECK(dimension >= 0 && dimension < static_cast<int>(std::size(searchSpace)));
	return searchSpace[dimension];
}

// The kind of parameter made here must match the traits GetParamTraits returns for the same
// dimension, so both decide by IsInteger.
KelpML::CFunctionParam paramOf(const CSearchDimension& dimension, double value)
{
	if (dimension.IsInteger) {
		return new KelpML::CIntParam(static_cast<int>(value));
	}
	return new KelpML::CDoubleParam(value);
}

LObj::CUnicodeString formatted(const wchar_t* format, int value)
{
	// The widest text, a negative ten-digit number with the trailing space of "%9d ", takes 12
	// characters and the terminator, so 32 are enough.
	wchar_t text[32];
	std::swprintf(text, 32, format, value);
	return text;
}

} // namespace

CGboostClassifierTrainer::CGboostClassifierTrainer(const CClassifierConfiguration& configuration,
                                                   const CClassifierTrainingData& data)
    : CMLClassifierTrainer(configuration, data), params(multiClassRecord())
{
}

const KelpML::IParamTraits& CGboostClassifierTrainer::GetParamTraits(int dimension) const
{
	if (dimensionOf(dimension).IsInteger) {
		return KelpML::CIntTraits::GetInstance();
	}
	return KelpML::CDoubleTraits::GetInstance();
}

const KelpML::IParamTraits& CGboostClassifierTrainer::GetResultTraits() const
{
	// Real traits, because Evaluate returns its score as a CDoubleParam.
	return KelpML::CDoubleTraits::GetInstance();
}

KelpML::CFunctionParam CGboostClassifierTrainer::GetMinConstraint(int dimension) const
{
	return paramOf(dimensionOf(dimension), dimensionOf(dimension).Lower);
}

KelpML::CFunctionParam CGboostClassifierTrainer::GetMaxConstraint(int dimension) const
{
	return paramOf(dimensionOf(dimension), dimensionOf(dimension).Upper);
}

CBoostParams CGboostClassifierTrainer::extractParams(const KelpML::CFunctionParamVector& vector) const
{
	// The positions read below follow the order of searchSpace; reordering one without the other
	// would swap parameters silently or read one as the wrong kind.
	LOBJ_CHECK(vector.Size() == searchedParamsCount);
	CBoostParams found;
	found.LossFunction =
	    static_cast<KelpML::CGradientBoost::TLossFunction>(KelpML::CIntParam::Get(vector[0]));
	found.Subsample = static_cast<float>(KelpML::CDoubleParam::Get(vector[1]));
	found.Subfeature = static_cast<float>(KelpML::CDoubleParam::Get(vector[2]));
	found.MaxTreeDepth = KelpML::CIntParam::Get(vector[3]);
	found.MaxNodesCount = KelpML::CIntParam::Get(vector[4]);
	found.PruneCriterionValue = static_cast<float>(KelpML::CDoubleParam::Get(vector[5]));
	// Fields outside the search come from the current record, not from the default-constructed
	// `found`.
	return withSearchedParams(params, found);
}

KelpML::CFunctionParam CGboostClassifierTrainer::Evaluate(const KelpML::CFunctionParamVector& vector)
{
	const CBoostParams candidate = extractParams(vector);
	LObj::CTextStream& log = MainLog();
	// The candidate's columns are written before the slow cross-validation and the quality after
	// it, so the row stays open in between.
	log << formatted(L"%d", candidate.LossFunction) << L"         "
	    << Cobalt::FormatRealNumber(candidate.Subsample, 4, false) << L"    "
	    << Cobalt::FormatRealNumber(candidate.Subfeature, 4, false) << L"    "
	    << formatted(L"%9d ", candidate.MaxTreeDepth) << formatted(L"%9d ", candidate.MaxNodesCount)
	    << Cobalt::FormatRealNumber(candidate.PruneCriterionValue, 4, false) << L"    ";
	const KelpML::IProblem* problem = GetTrainingProblem();
	LOBJ_CHECK(problem->GetVectorCount() >= 10);
	LObj::CArray<double> qualities;
	int bestTreeCount = 0;
	LObj::CArray<KelpML::CClassificationResult> results;
	crossValidateTreeNumber(problem, candidate, crossValidationParts, MultiClassWeightedF1Score, qualities,
	                        bestTreeCount, results);
	// The tree count is one-based and the array zero-based: a best count of 37 has its score in
	// qualities[36].
	const double quality = bestTreeCount > 0 ? qualities[bestTreeCount - 1] : 0.0;
	log << Cobalt::FormatRealNumber(quality, DigitsCount(problem), true) << L"\r\n";
	return new KelpML::CDoubleParam(quality);
}

void CGboostClassifierTrainer::FindBestParams()
{
	LOBJ_CHECK(GetTrainingProblem()->GetVectorCount() >= leastCrossValidatedCount);
	// A progress text would land in the middle of the candidate's open row, and its carriage
	// return would spoil the table.
	showProgress = false;
	KelpML::CDifferentialEvolution evolution(*this, 0.5, 0.5, 60);
	evolution.SetMaxGenerationCount(20);
	evolution.SetMaxNonGrowingBestValue(5);
	MainLog() << L"LossFunc  Subsample Subfeatur.MaxTreeD. MaxNodesC.PruneCrit.Quality\r\n";
	// The work is done in the condition: each call builds a generation, and the loop ends once a
	// call returns true.
	while (!evolution.BuildNextGeneration()) {
	}
	const KelpML::CFunctionParamVector best = evolution.GetOptimalVector();
	params = extractParams(best);
	MainLog() << L"Best params\r\n";
	// Run again only for its log row under the heading; the returned score is not needed.
	Evaluate(best);
}

// Trains once per part and reads the results of all ensemble sizes from that one model. With five
// parts and 100 trees this takes 5 trainings instead of 500.
void CGboostClassifierTrainer::crossValidateTreeNumber(
    const KelpML::IProblem* problem, CBoostParams boostParams, int partsCount, KelpML::TScore score,
    LObj::CArray<double>& qualities, int& bestTreeCount,
    LObj::CArray<KelpML::CClassificationResult>& results) const
{
	LOBJ_CHECK(problem != nullptr);
	const int count = problem->GetVectorCount();
	// Guarantees at least two vectors in every part: 12 vectors in five parts split into 3, 3, 2,
	// 2 and 2.
	LOBJ_CHECK(partsCount >= 1 && partsCount < count / 2);
	LOBJ_CHECK(qualities.IsEmpty() && results.IsEmpty());
	KelpML::CGradientBoost engine(boostParams);
	engine.SetLog(VerboseLog());
	// Per vector of the problem, its results with every prefix of its part's model.
	LObj::CArray<LObj::CArray<KelpML::CClassificationResult>> prefixResults;
	prefixResults.SetSize(count);
	for (int part = 0; part < partsCount; part++) {
		if (showProgress) {
			MainLog() << L"Cross-validation part " << int32_t{part + 1} << L"/" << int32_t{partsCount}
			          << L"\r";
		}
		const LObj::CPtr<CProblemPart> training(new CProblemPart(*problem, partsCount, part, false));
		const LObj::CPtr<CProblemPart> test(new CProblemPart(*problem, partsCount, part, true));
		const LObj::CPtr<KelpML::IModel> model = engine.Train(*training);
		const auto* boosted = dynamic_cast<const KelpML::IGradientBoostModel*>(model.Ptr());
		LOBJ_CHECK(boosted != nullptr);
		const KelpML::CSparseFloatMatrixDesc matrix = test->GetMatrix();
		for (int j = 0; j < test->GetVectorCount(); j++) {
			// Each vector is in exactly one test part, so its slot is filled once, by a model that
			// did not see it in training. The source index puts it back in the problem's order,
			// which the score relies on.
			LOBJ_CHECK(boosted->ClassifyEx(matrix.GetRow(j), prefixResults[test->GetSourceIndex(j)]));
		}
	}
	const int treeCount = prefixResults[0].Size();
	for (const LObj::CArray<KelpML::CClassificationResult>& vectorResults : prefixResults) {
		// A size is scored over all vectors together, so the models of all parts must have the
		// same number of trees.
		LOBJ_CHECK(vectorResults.Size() == treeCount);
	}
	bestTreeCount = 0;
	LObj::CArray<KelpML::CClassificationResult> sizeResults;
	sizeResults.SetSize(count);
	for (int t = 0; t < treeCount; t++) {
		for (int i = 0; i < count; i++) {
			// Entry t is the result with the first t + 1 trees.
			sizeResults[i] = prefixResults[i][t];
		}
		qualities.Add(score(sizeResults, problem));
		// The strict comparison keeps the smaller ensemble on a tie: scores 0.80, 0.85, 0.85 give
		// a best count of 2.
		if (bestTreeCount == 0 || qualities.Last() > qualities[bestTreeCount - 1]) {
			bestTreeCount = t + 1;
		}
	}
	if (bestTreeCount > 0) {
		for (int i = 0; i < count; i++) {
			results.Add(std::move(prefixResults[i][bestTreeCount - 1]));
		}
	}
}

LObj::CPtr<KelpML::IModel> CGboostClassifierTrainer::TrainModel(const KelpML::IProblem* problem)
{
	LOBJ_CHECK(problem != nullptr);
	// A copy, so the chosen tree count does not stay in the record and limit a later training.
	CBoostParams trained = params;
	if (problem->GetVectorCount() >= leastCrossValidatedCount) {
		LObj::CArray<double> qualities;
		int bestTreeCount = 0;
		LObj::CArray<KelpML::CClassificationResult> results;
		crossValidateTreeNumber(problem, trained, crossValidationParts, MultiClassWeightedF1Score, qualities,
		                        bestTreeCount, results);
		// Without a best count, as for a problem too small to split, the record's own tree count
		// stands.
		if (bestTreeCount > 0) {
			trained.IterationsCount = bestTreeCount;
			const int digits = DigitsCount(problem);
			LObj::CTextStream& log = MainLog();
			log << L"Best tree count: " << int32_t{bestTreeCount} << L" with weighted f1 score: "
			    << Cobalt::FormatRealNumber(qualities[bestTreeCount - 1], digits, true) << L"\r\nQualities:";
			for (const double quality : qualities) {
				log << L" " << Cobalt::FormatRealNumber(quality, digits, true);
			}
			log << L"\r\n";
			// These are the results of held-out vectors, not those of the final model on its own
			// training data.
			LogQuality(problem, results, L"cross validation");
		}
	}
	if (showProgress) {
		MainLog() << L"Training final model\r\n";
	}
	KelpML::CGradientBoost engine(trained);
	engine.SetLog(VerboseLog());
	return engine.Train(*problem);
}

COneVsAllGboostClassifierTrainer::COneVsAllGboostClassifierTrainer(
    const CClassifierConfiguration& configuration, const CClassifierTrainingData& data)
    : CGboostClassifierTrainer(configuration, data), oneVersusAllParams(oneVersusAllRecord())
{
}

void COneVsAllGboostClassifierTrainer::FindBestParams()
{
	// The search scores candidates as multi-class models. The six values found then replace, among
	// others, depth 10 and the full subsample, while the single thread stays.
	CGboostClassifierTrainer::FindBestParams();
	oneVersusAllParams = withSearchedParams(oneVersusAllParams, GetParams());
}

LObj::CPtr<KelpML::IModel> COneVsAllGboostClassifierTrainer::TrainModel(const KelpML::IProblem* problem)
{
	// The tree count comes straight from the record, with no choice by cross-validation as in the
	// base class.
	KelpML::CGradientBoost engine(oneVersusAllParams);
	engine.SetLog(VerboseLog());
	return TrainOneVersusAll(problem, engine);
}

} // namespace Image::IDReader
