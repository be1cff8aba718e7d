/*
 * Turns strings into fixed-length vectors of zeros and ones through a table of code numbers. The
 * table is filled either by the constructor, which sorts the values, removes duplicates and
 * numbers them, or by Serialize when loading. Encode then only looks up a code and spreads its
 * bits over a vector. The bit count ties these together: it fixes the vector length, bounds the
 * bits accepted from an archive and marks an encoder that is not ready.
 */
#include "BinaryEncoder.h"

#include <Cobalt.RemoveDuplicates.h>

#include <LObj/Sort.h>

#include <cmath>
#include <cstdint>

namespace KelpML {

CBinaryEncoder::CBinaryEncoder()
{
	// This sets bit 0, which makes the code number 1; it does not clear the code.
	unknownCode.Set(0);
}

CBinaryEncoder::CBinaryEncoder(const LObj::CArray<LObj::CUnicodeString>& values) : CBinaryEncoder()
{
	LObj::CArray<LObj::CUnicodeString> sorted = values;
	// Sorting puts equal strings side by side, as the removal of duplicates requires, and makes
	// the codes independent of the order of the input.
	LObj::doQuickSort(sorted.GetPtr(), sorted.Size(), LObj::Ascending<LObj::CUnicodeString>());
	Cobalt::RemoveDuplicatesSorted(sorted);
	encode(sorted);
}

CFloatVector CBinaryEncoder::Encode(const LObj::CUnicodeString& value) const
{
	LOBJ_CHECK(bitsCount >= 1);
	const TCode* code = codes.Lookup(value);
	if (code != nullptr) {
		return bitsetToVector(*code);
	}
	return value.IsEmpty() ? CFloatVector(bitsCount) : bitsetToVector(unknownCode);
}

void CBinaryEncoder::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(currentVersion);
	if (archive.IsStoring()) {
		archive.WriteSmallValue(bitsCount);
		archive << static_cast<int32_t>(codes.Size());
		int written = 0;
		for (const auto& [value, code] : codes) {
			archive << value;
			writeCode(archive, code);
			written++;
		}
		LOBJ_CHECK(written == codes.Size());
		return;
	}
	bitsCount = archive.ReadSmallValue();
	codes.DeleteAll();
	int32_t count = 0;
	archive >> count;
	// A built encoder has 1 to 32 bits; one that was never built (-1) encodes nothing and is no
	// file's content.
	if (bitsCount < 1 || bitsCount > maxBitsCount) {
		// The count is reset before the throw, so an encoder whose loading failed here is refused
		// by the check in Encode.
		bitsCount = -1;
		archive.ThrowBadArchive();
	}
	for (int i = 0; i < count; i++) {
		LObj::CUnicodeString value;
		archive >> value;
		codes.Set(value, readCode(archive));
	}
}

void CBinaryEncoder::encode(const LObj::CArray<LObj::CUnicodeString>& sortedUniqueValues)
{
	// An empty string counts towards the size but gets no code. For "", "a" and "b" the size is 3,
	// log2(5) rounds up to 3 bits, "a" gets code 2 (0, 1, 0) and "b" gets code 3 (1, 1, 0).
	bitsCount = calculateBitsCount(sortedUniqueValues.Size());
	int code = 2;
	for (const LObj::CUnicodeString& value : sortedUniqueValues) {
		if (value.IsEmpty()) {
			continue;
		}
		codes.Set(value, getBitRepresentation(code));
		code++;
	}
}

CFloatVector CBinaryEncoder::bitsetToVector(const TCode& bits) const
{
	CFloatVector vector(bitsCount);
	for (int bit = bits.FindNext(0); bit != LObj::NotFound; bit = bits.FindNext(bit + 1)) {
		vector[bit] = 1.f;
	}
	return vector;
}

int CBinaryEncoder::calculateBitsCount(int n) const
{
	LOBJ_CHECK(n >= 0);
	// The two added are the reserved codes 0 and 1. Two values need exactly 2 bits for codes up to
	// 3, while three values reach code 4 and need 3.
	const double logarithm = std::log2(static_cast<double>(n) + 2.0);
	const int integerPart = static_cast<int>(logarithm);
	return logarithm > integerPart ? integerPart + 1 : integerPart;
}

CBinaryEncoder::TCode CBinaryEncoder::getBitRepresentation(int code) const
{
	LOBJ_CHECK(code >= 0);
	TCode bits;
	for (int bit = 0; code != 0; bit++, code >>= 1) {
		if ((code & 1) != 0) {
			bits.Set(bit);
		}
	}
	return bits;
}

void CBinaryEncoder::writeCode(LObj::CArchive& archive, const TCode& code) const
{
	int wordCount = 0;
	for (int bit = code.FindNext(0); bit != LObj::NotFound; bit = code.FindNext(bit + 1)) {
		// Bits are visited in ascending order, so the last assignment reflects the highest one:
		// bit 31 needs one word and bit 32 needs two. A code without bits is written as a count of
		// zero.
		wordCount = bit / 32 + 1;
	}
	archive << static_cast<int32_t>(wordCount);
	for (int word = 0; word < wordCount; word++) {
		uint32_t bits = 0;
		for (int bit = 0; bit < 32; bit++) {
			if (code.Has(word * 32 + bit)) {
				bits |= uint32_t{1} << bit;
			}
		}
		archive << bits;
	}
}

CBinaryEncoder::TCode CBinaryEncoder::readCode(LObj::CArchive& archive) const
{
	const int wordCount = archive.ReadCount(sizeof(uint32_t));
	TCode code;
	for (int word = 0; word < wordCount; word++) {
		uint32_t bits = 0;
		archive >> bits;
		for (int bit = 0; bits != 0; bit++, bits >>= 1) {
			if ((bits & 1) != 0) {
				// Every bit of a code is an element of the encoded vector.
				if (word * 32 + bit >= bitsCount) {
					archive.ThrowBadArchive();
				}
				code.Set(word * 32 + bit);
			}
		}
	}
	return code;
}

} // namespace KelpML
