#pragma once
// The parameters of an inverted LSH index, fixed at construction.

#include <Image/InvertedLshMatchIndex.h>

namespace Image {

class CInvertedLshMatchIndexParams : public IInvertedLshMatchIndexParams
{
public:
	// At least one key, 1 … 64 bits per key and no negative count of aux-data bits (internal errors).
	CInvertedLshMatchIndexParams(int numberOfKeys, int bitsPerKey, int auxDataBitsCount);

	int GetNumberOfKeys() const override { return numberOfKeys; }
	int GetBitsPerKey() const override { return bitsPerKey; }
	int GetAuxDataBitsCount() const override { return auxDataBitsCount; }

private:
	int numberOfKeys;
	int bitsPerKey;
	int auxDataBitsCount;
};

// Whether two parameter objects describe the same shape of index.
bool AreEqualLshParams(const IInvertedLshMatchIndexParams& first, const IInvertedLshMatchIndexParams& second);

} // namespace Image
