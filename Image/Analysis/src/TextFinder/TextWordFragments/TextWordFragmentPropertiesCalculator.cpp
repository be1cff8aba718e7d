#include "TextWordFragmentPropertiesCalculator.h"

#include <LObj/Errors.h>

#include <cstdint>

namespace Image {

LObj::CPtr<CTextWordFragment>
CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(const CTextLetter* letter)
{
	LOBJ_CHECK(letter != nullptr);
	LObj::CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	fragment->Letters.Add(LObj::CPtr<const CTextLetter>(letter));
	fragment->Id = calcFragmentId(fragment.Ptr());
	return fragment;
}

LObj::CPtr<CTextWordFragment>
CTextWordFragmentPropertiesCalculator::MergeFragments(const CTextWordFragment* a, const CTextWordFragment* b)
{
	LOBJ_CHECK(a != nullptr && b != nullptr);
	LObj::CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	fragment->Letters = a->Letters;
	fragment->Letters.Add(b->Letters);
	fragment->Id = calcFragmentId(fragment.Ptr());
	return fragment;
}

int CTextWordFragmentPropertiesCalculator::calcFragmentId(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr && !fragment->Letters.IsEmpty());
	LObj::CArray<int> regionIds;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		regionIds.Add(letter->RegionId);
	}
	regionIds.QuickSort();
	uint32_t hash = 0;
	for (const int id : regionIds) {
		hash = hash * 33 + static_cast<uint32_t>(id);
	}
	return static_cast<int>(hash % 65713);
}

} // namespace Image
