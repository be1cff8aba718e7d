/*
 * Refuses an index shape that is out of range when it is built, and decides whether two shapes
 * agree in all three values.
 */
#include "InvertedLshMatchIndexParams.h"

namespace Image {

CInvertedLshMatchIndexParams::CInvertedLshMatchIndexParams(int numberOfKeys, int bitsPerKey,
                                                           int auxDataBitsCount)
    : numberOfKeys(numberOfKeys), bitsPerKey(bitsPerKey), auxDataBitsCount(auxDataBitsCount)
{
	// Keys are handed around as long long, which is why a key has at most 64 bits.
	LOBJ_CHECK(numberOfKeys >= 1 && bitsPerKey >= 1 && bitsPerKey <= 64);
	LOBJ_CHECK(auxDataBitsCount >= 0);
}

bool AreEqualLshParams(const IInvertedLshMatchIndexParams& first, const IInvertedLshMatchIndexParams& second)
{
	return first.GetNumberOfKeys() == second.GetNumberOfKeys() &&
	       first.GetBitsPerKey() == second.GetBitsPerKey() &&
	       first.GetAuxDataBitsCount() == second.GetAuxDataBitsCount();
}

} // namespace Image
