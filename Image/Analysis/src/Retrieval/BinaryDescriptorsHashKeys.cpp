/*
 * Draws a shuffled list of bit positions once and then cuts LSH keys for binary descriptors out of
 * it. RandomInitialize or a loading Serialize must come first, since HashKeys, GetLshParams and
 * storing all check the initialized flag. HashKeys gives each key its own slice of the shared
 * permutation, so no descriptor bit is used by two keys. Keys from two makers are comparable only
 * if their permutation and sizes agree, which is why the permutation itself is archived.
 */
#include "BinaryDescriptorsHashKeys.h"

#include <RandomInRange.h>

#include <LObj/Archive.h>

#include <utility>

namespace Image {

bool CBinaryDescriptorsHashKeys::areValidSizes(int descriptorBits, int bitsPerKey, int keysCount)
{
	// The product is taken in 64 bits so that large counts cannot overflow before the comparison.
	// With 256 descriptor bits, 4 keys of 64 bits just fit and 5 do not.
	return bitsPerKey >= 1 && bitsPerKey <= 64 && keysCount >= 1 &&
	       static_cast<long long>(keysCount) * bitsPerKey <= descriptorBits;
}

void CBinaryDescriptorsHashKeys::RandomInitialize(int newDescriptorBits, int newBitsPerKey, int newKeysCount)
{
	LOBJ_CHECK(areValidSizes(newDescriptorBits, newBitsPerKey, newKeysCount));
	descriptorBits = newDescriptorBits;
	bitsPerKey = newBitsPerKey;
	keysCount = newKeysCount;
	buildRandomPermutation();
	params = new CInvertedLshMatchIndexParams(keysCount, bitsPerKey, 0);
	initialized = true;
}

void CBinaryDescriptorsHashKeys::buildRandomPermutation()
{
	// The seed is constant, so equal descriptor sizes give the same permutation on each run.
	LObj::CXorShift64RandomGeneratorEngine engine(42);
	permutation.SetSize(descriptorBits);
	for (int i = 0; i < descriptorBits; i++) {
		permutation[i] = i;
	}
	for (int j = 0; j < descriptorBits - 1; j++) {
		// Drawing from j upwards leaves the positions already settled untouched, and the array
		// stays a permutation because entries are only swapped.
		const int r = RandomInRange(engine, j, descriptorBits - 1);
		if (r != j) {
			std::swap(permutation[j], permutation[r]);
		}
	}
}

void CBinaryDescriptorsHashKeys::HashKeys(const IPointDescriptor* descriptor,
                                          CInvertedLshMatchIndexKeys& keys) const
{
	LOBJ_CHECK(initialized);
	keys.Params = params.Ptr();
	LOBJ_CHECK(descriptor != nullptr && descriptor->GetBinaryDescriptorBitSize() == descriptorBits);
	const CDescriptorBytes& bytes = descriptor->GetBinaryDescriptorData();
	keys.Keys.SetSize(keysCount);
	for (int t = 0; t < keysCount; t++) {
		keys.Keys[t] = buildHashKey(bytes, t);
	}
}

long long CBinaryDescriptorsHashKeys::buildHashKey(const CDescriptorBytes& bytes, int keyIndex) const
{
	const int* positions = permutation.GetPtr() + keyIndex * bitsPerKey;
	uint64_t key = 0;
	for (int b = 0; b < bitsPerKey; b++) {
		const int d = positions[b];
		// Bits are numbered from the top of each byte: position 10 is in byte 1, shifted down by
		// 5. The first sampled position becomes the lowest bit of the key.
		const uint64_t bit = (bytes[d >> 3] >> (7 - (d & 7))) & 1u;
		key |= bit << b;
	}
	return static_cast<long long>(key);
}

const IInvertedLshMatchIndexParams* CBinaryDescriptorsHashKeys::GetLshParams() const
{
	LOBJ_CHECK(initialized);
	return params.Ptr();
}

bool CBinaryDescriptorsHashKeys::isPermutation(const LObj::CArray<int>& entries)
{
	LObj::CArray<bool> seen;
	seen.Add(false, entries.Size());
	for (const int entry : entries) {
		// N entries that are all in range and all different must cover 0 to N − 1, so no second
		// pass is needed.
		if (entry < 0 || entry >= entries.Size() || seen[entry]) {
			return false;
		}
		seen[entry] = true;
	}
	return true;
}

void CBinaryDescriptorsHashKeys::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		LOBJ_CHECK(initialized);
		archive.SerializeVersion(0);
		archive << permutation << int32_t{bitsPerKey} << int32_t{keysCount};
		return;
	}
	archive.SerializeVersion(0);
	LObj::CArray<int> storedPermutation;
	int32_t storedBitsPerKey = 0;
	int32_t storedKeysCount = 0;
	archive >> storedPermutation >> storedBitsPerKey >> storedKeysCount;
	if (!areValidSizes(storedPermutation.Size(), storedBitsPerKey, storedKeysCount) ||
	    !isPermutation(storedPermutation)) {
		archive.ThrowBadArchive();
	}
	// Members change only after the checks above, so a rejected archive leaves the old state. The
	// descriptor size is not stored but follows from the permutation's length.
	permutation = std::move(storedPermutation);
	descriptorBits = permutation.Size();
	bitsPerKey = storedBitsPerKey;
	keysCount = storedKeysCount;
	params = new CInvertedLshMatchIndexParams(keysCount, bitsPerKey, 0);
	initialized = true;
}

} // namespace Image
