#pragma once
// What the tests of the SQLite-backed inverted LSH index share: parameters, items and their arrays,
// the pairs of a search with their weights, and an aux-data matcher.

#include <InvertedLshMatchIndexParams.h>

#include <Image/InvertedLshMatchIndex.h>
#include <Image/MatchedItemsPairs.h>

#include <map>
#include <utility>
#include <vector>

namespace Image::BTreeIndexTests {

using CPairWeights = std::map<std::pair<long long, long long>, float>;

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

inline CIdentifiedHashKeys item(long long id, std::vector<long long> keys, long long aux = 0)
{
	CIdentifiedHashKeys result;
	result.PackedPointId = id;
	result.AuxData = aux;
	for (const long long key : keys) {
		result.Keys.Keys.Add(key);
	}
	return result;
}

inline LObj::CArray<CIdentifiedHashKeys> itemsOf(const std::vector<CIdentifiedHashKeys>& items)
{
	LObj::CArray<CIdentifiedHashKeys> array;
	for (const CIdentifiedHashKeys& one : items) {
		array.Add(one);
	}
	return array;
}

inline CPairWeights pairsOf(const LObj::CPtr<IMatchedItemsPairs>& pairs)
{
	CPairWeights result;
	for (CMatchedItemsPair pair = pairs->GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedPair()) {
		result[{pair.FirstId, pair.SecondId}] = pair.Weight;
	}
	return result;
}

inline long long point(int image, int index)
{
	return PackPointId(image, index % 4000, 0, 0);
}

} // namespace Image::BTreeIndexTests
