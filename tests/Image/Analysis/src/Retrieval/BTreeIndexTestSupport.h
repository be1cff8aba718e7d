#pragma once
// What the tests of the SQLite-backed inverted LSH index share besides the items and pairs of every
// inverted index: parameters, packed points and an aux-data matcher.

#include "LshIndexTestItems.h"

#include <InvertedLshMatchIndexParams.h>

namespace Image::BTreeIndexTests {

using namespace LshIndexTests;

// Accepts the pairs whose aux values agree in their lowest bit.
class CAcceptAll : public IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const CInvertedIndexAuxData& a, const CInvertedIndexAuxData& b) const override
	{
		return ((a.Value ^ b.Value) & 1) == 0;
	}
};

inline LObj::CPtr<const IInvertedLshMatchIndexParams> paramsOf(int keys, int bits = 30, int auxBits = 32)
{
	return LObj::CPtr<const IInvertedLshMatchIndexParams>(
	    new CInvertedLshMatchIndexParams(keys, bits, auxBits));
}

inline long long point(int image, int index)
{
	return PackPointId(image, index % 4000, 0, 0);
}

} // namespace Image::BTreeIndexTests
