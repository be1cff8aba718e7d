/*
 * Holds a text area found on a page as a hypothesis: its corners on the page and on the original
 * image, and, in the classified form, its class probabilities as additional features. Quality is
 * not stored but worked out by LocationProcessor for the field asked about. The generator name
 * ties a hypothesis to its block in the feature vector.
 */
#include "FindTextHypothesis.h"

#include <LocationProcessor.h>

#include <LObj/Errors.h>

namespace Image::IDReader {

CFindTextHypothesis::CFindTextHypothesis(const LObj::CVector<CFPoint, 4>& quadrangleOnOriginal,
                                         const LObj::CVector<CFPoint, 4>& quadrangleOnPage, int pageIndex)
    : quadrangleOnOriginal(quadrangleOnOriginal), quadrangleOnPage(quadrangleOnPage), pageIndex(pageIndex)
{
}

// The corner value is used directly as the index, so the enum's order must be that of the stored
// corners.
CFPoint CFindTextHypothesis::GetCornerOnPage(TQuadrangleCorner corner) const
{
	LOBJ_CHECK(corner >= 0 && corner < 4);
	return quadrangleOnPage[corner];
}

CFPoint CFindTextHypothesis::GetCornerOnOriginal(TQuadrangleCorner corner) const
{
	LOBJ_CHECK(corner >= 0 && corner < 4);
	return quadrangleOnOriginal[corner];
}

CHypothesisQuality CFindTextHypothesis::EstimateQuality(const CFieldModel* field,
                                                        const CContext* context) const
{
	LOBJ_CHECK(field != nullptr);
	return LocationProcessor::GetQualityByQuadrangle(field, this, context);
}

LObj::CUnicodeString CFindTextHypothesis::GetGeneratorClassName() const
{
	return FindTextGeneratorName;
}

// Asking a hypothesis that reports no additional features for one is the internal error, whatever
// the index.
float CFindTextHypothesis::GetAdditionalFeature(int /*index*/) const
{
	LOBJ_CHECK(HasAdditionalFeatures());
	return 0;
}

CFindTextClassifiedHypothesis::CFindTextClassifiedHypothesis(
    const LObj::CVector<CFPoint, 4>& quadrangleOnOriginal, const LObj::CVector<CFPoint, 4>& quadrangleOnPage,
    int pageIndex, const LObj::CArray<float>& probabilities)
    : CFindTextHypothesis(quadrangleOnOriginal, quadrangleOnPage, pageIndex), probabilities(probabilities)
{
	LOBJ_CHECK(!probabilities.IsEmpty());
}

LObj::CUnicodeString CFindTextClassifiedHypothesis::GetGeneratorClassName() const
{
	return FindTextClassifiedGeneratorName;
}

// The index is the place in the detector's probability list, and the features calculator keeps
// that order within the generator's block.
float CFindTextClassifiedHypothesis::GetAdditionalFeature(int index) const
{
	LOBJ_CHECK(index >= 0 && index < probabilities.Size());
	return probabilities[index];
}

} // namespace Image::IDReader
