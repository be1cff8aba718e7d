#pragma once
// LSH keys of binary descriptors: each key samples bits of the descriptor through one fixed random
// permutation of the bit positions; key t takes the positions t·B … t·B + B − 1.

#include "DescriptorsHashKeysForLSH.h"
#include "InvertedLshMatchIndexParams.h"

#include <LObj/Array.h>

namespace Image {

class CBinaryDescriptorsHashKeys : public IDescriptorsHashKeysForLSH
{
public:
	// 1 ≤ bitsPerKey ≤ 64, keysCount ≥ 1 and keysCount × bitsPerKey ≤ descriptorBits (internal errors).
	void RandomInitialize(int descriptorBits, int bitsPerKey, int keysCount);

	// The descriptor must have the maker's bit size.
	void HashKeys(const IPointDescriptor* descriptor, CInvertedLshMatchIndexKeys& keys) const override;
	const IInvertedLshMatchIndexParams* GetLshParams() const override;
	// Version 0: the permutation (int32 count, entries), the bits per key, the keys count. Loading
	// checks the sizes and that the entries are a permutation of 0 … N − 1 (ERR_BAD_ARCHIVE).
	void Serialize(LObj::CArchive& archive) override;

private:
	bool initialized = false;
	int descriptorBits = 0;
	int bitsPerKey = 0;
	int keysCount = 0;
	LObj::CPtr<CInvertedLshMatchIndexParams> params;
	LObj::CArray<int> permutation;

	static bool areValidSizes(int descriptorBits, int bitsPerKey, int keysCount);
	static bool isPermutation(const LObj::CArray<int>& entries);
	void buildRandomPermutation();
	long long buildHashKey(const CDescriptorBytes& bytes, int keyIndex) const;
};

} // namespace Image
