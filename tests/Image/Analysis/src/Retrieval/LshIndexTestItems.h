#pragma once
// What the tests of the inverted LSH indexes share: items with their keys, arrays of them, and the pairs
// a search finds with their weights.

#include <Image/InvertedLshMatchIndex.h>
#include <Image/MatchedItemsPairs.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace Image::LshIndexTests {

using CPairWeights = std::map<std::pair<long long, long long>, float>;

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
		EXPECT_TRUE(result.emplace(std::make_pair(pair.FirstId, pair.SecondId), pair.Weight).second)
		    << "each pair once";
	}
	return result;
}

} // namespace Image::LshIndexTests
