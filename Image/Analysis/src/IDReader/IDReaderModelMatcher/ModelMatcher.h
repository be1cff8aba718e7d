#pragma once
// Turns the classification of an image's hypotheses into their assignment to the fields: every
// hypothesis starts at its best class; of the hypotheses of a field that is formed by one hypothesis
// only, the most probable keeps the field and the others move to a multi-fragment field they are
// likely enough to belong to, or to no field.

#include <FieldClassificationResult.h>
#include <FieldHypotheses.h>
#include <IDDocumentModel.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image::IDReader {

// The class of every hypothesis, in the order of the hypotheses.
using CMatchResult = LObj::CFastArray<int, 20>;

class CModelMatcher
{
public:
	// The model must be given.
	explicit CModelMatcher(const CDocumentModel* model);

	// `matchResult` must be empty and the inputs of one length. A field class that holds a line or a
	// hypothesis that is no fragment is the internal error.
	void MatchModel(const LObj::CArray<CFieldClassificationResult>& results,
	                const CFieldHypotheses& hypotheses, CMatchResult& matchResult);

private:
	LObj::CPtr<const CDocumentModel> model;
	CMatchResult currentMatch;
	LObj::CArray<CFieldClassificationResult> classificationResults;
	CFieldHypotheses hypotheses;

	void initializeWithBestClasses();
	void filterMultyFragmentMatches();
	void selectBestHypotesis(int fieldClass);
	int alternativeClass(int hypothesis, int fieldClass) const;
	void storeCurrentResult(CMatchResult& matchResult);
};

} // namespace Image::IDReader
