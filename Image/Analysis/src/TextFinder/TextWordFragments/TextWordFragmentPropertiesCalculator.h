#pragma once
// Geometry of letters and word fragments for the letters builder, the words builder and the finder.

#include "TextWordFragment.h"

#include <LObj/Object.h>

namespace Image {

class CTextWordFragmentPropertiesCalculator : public virtual LObj::IObject
{
public:
	// A fragment of the one letter, with its id.
	static LObj::CPtr<CTextWordFragment> MakeOneLetterFragment(const CTextLetter* letter);
	// A fragment of a's letters followed by b's, with its id.
	static LObj::CPtr<CTextWordFragment> MergeFragments(const CTextWordFragment* a,
	                                                    const CTextWordFragment* b);
	// A hash of the letters' RegionId values in ascending order, in 0..65712: the same for any order
	// of the letters. The fragment must have letters.
	static int calcFragmentId(const CTextWordFragment* fragment);
};

} // namespace Image
