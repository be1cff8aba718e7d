/*
 * Assigns a document class to each hypothesis, starting from its best class and then resolving
 * conflicts. A field that takes only one fragment keeps its most probable hypothesis, and the
 * surplus ones move to a multi-fragment field or to no field. MatchModel copies its inputs into
 * members for the steps to share, and the last step hands over the match and clears them.
 */
#include "ModelMatcher.h"

#include <LObj/Errors.h>

#include <utility>

namespace Image::IDReader {

namespace {

// The least probability of a multi-fragment field that a surplus hypothesis moves to.
constexpr double MinAlternativeProbability = 0.007;

} // namespace

CModelMatcher::CModelMatcher(const CDocumentModel* model) : model(model)
{
	LOBJ_CHECK(model != nullptr);
}

void CModelMatcher::MatchModel(const LObj::CArray<CFieldClassificationResult>& results,
                               const CFieldHypotheses& hypotheses, CMatchResult& matchResult)
{
	LOBJ_CHECK(matchResult.IsEmpty() && results.Size() == hypotheses.Size());
	classificationResults = results;
	this->hypotheses = hypotheses;
	initializeWithBestClasses();
	filterMultyFragmentMatches();
	storeCurrentResult(matchResult);
}

void CModelMatcher::initializeWithBestClasses()
{
	currentMatch.DeleteAll();
	for (const CFieldClassificationResult& result : classificationResults) {
		currentMatch.Add(result.GetBestClass());
	}
}

void CModelMatcher::filterMultyFragmentMatches()
{
	const int classCount = model->GetClassesCount();
	struct CCounts
	{
		int Total = 0;
		int NotFragments = 0;
		int NotLines = 0;
	};
	// Taken once, before anything moves.
	LObj::CArray<CCounts> counts;
	counts.SetSize(classCount);
	for (int i = 0; i < currentMatch.Size(); i++) {
		const int matched = currentMatch[i];
		LOBJ_CHECK(matched >= 0 && matched < classCount);
		CCounts& count = counts[matched];
		count.Total++;
		count.NotFragments += hypotheses[i]->IsFragment() ? 0 : 1;
		count.NotLines += hypotheses[i]->IsLine() ? 0 : 1;
	}
	// Field classes start at 2. Moves go only to class 0 or to multi-fragment fields, so the
	// totals of the single-fragment fields still to be visited remain correct.
	for (int k = 2; k < classCount; k++) {
		// The field classes only ever hold fragments.
		LOBJ_CHECK(counts[k].NotLines == counts[k].Total && counts[k].NotFragments == 0);
		if (!model->GetFieldByClass(k)->IsMultiFragment() && counts[k].Total >= 2) {
			selectBestHypotesis(k);
		}
	}
}

void CModelMatcher::selectBestHypotesis(int fieldClass)
{
	int best = -1;
	// Starting below 0 lets even a hypothesis of probability 0 be chosen.
	double bestProbability = -1;
	for (int i = 0; i < currentMatch.Size(); i++) {
		if (currentMatch[i] != fieldClass) {
			continue;
		}
		const double probability = classificationResults[i].GetProbabilities()[fieldClass];
		// Of equal ones the earlier keeps the field.
		if (probability > bestProbability) {
			best = i;
			bestProbability = probability;
		}
	}
	LOBJ_CHECK(best >= 0);
	// With probabilities 0.6, 0.9 and 0.9 for the field, the second hypothesis stays and the first
	// and third move.
	for (int i = 0; i < currentMatch.Size(); i++) {
		if (i != best && currentMatch[i] == fieldClass) {
			currentMatch[i] = alternativeClass(i, fieldClass);
		}
	}
}

// The most probable other class when it is a multi-fragment field of some probability and the
// hypothesis a fragment, else no field.
int CModelMatcher::alternativeClass(int hypothesis, int fieldClass) const
{
	const CFieldClassificationResult::CProbabilities& probabilities =
	    classificationResults[hypothesis].GetProbabilities();
	int alternative = -1;
	double alternativeProbability = -1;
	for (int c = 0; c < probabilities.Size(); c++) {
		if (c != fieldClass && probabilities[c] > alternativeProbability) {
			alternative = c;
			alternativeProbability = probabilities[c];
		}
	}
	// Only the runner-up is considered: if class 0 has 0.35 and a multi-fragment field 0.3, the
	// result is no field. The test for 2 comes first so that GetFieldByClass is asked only about
	// field classes.
	const bool moves = alternative >= 2 && model->GetFieldByClass(alternative)->IsMultiFragment() &&
	                   alternativeProbability > MinAlternativeProbability &&
	                   hypotheses[hypothesis]->IsFragment();
	return moves ? alternative : 0;
}

void CModelMatcher::storeCurrentResult(CMatchResult& matchResult)
{
	matchResult = std::move(currentMatch);
	// A moved-from array need not be empty, so it is cleared explicitly, and the input copies are
	// released with it.
	currentMatch.DeleteAll();
	classificationResults.DeleteAll();
	hypotheses.DeleteAll();
}

} // namespace Image::IDReader
