#pragma once
// The binary encoder of a categorical value (a camera make and model, an EXIF code): each value it
// was built from gets a code number from 2 upward, in ascending order of the values, and a value is
// encoded as the binary digits of its code, least significant first. Code 1 stands for any value the
// encoder has never seen, code 0 (all zeros) for the empty value. Constant once built or loaded, so
// one encoder serves any number of threads.

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace KelpML {

class CBinaryEncoder : public virtual LObj::IObject
{
public:
	// No codes yet: to be read with Serialize.
	CBinaryEncoder();
	explicit CBinaryEncoder(const LObj::CArray<LObj::CUnicodeString>& values);

	// Bit-count elements of 0 or 1. An encoder neither built nor loaded is the internal error.
	CFloatVector Encode(const LObj::CUnicodeString& value) const;
	// The length of every encoded vector: ceil(log2(n + 2)) for n distinct values; -1 until built.
	int GetBitsCount() const { return bitsCount; }

	// Version 0, the bit count, then the codes: their count and, per value, the value and its bits as
	// a count of 32-bit words followed by the words (trailing zero words are not written).
	void Serialize(LObj::CArchive& archive) override;

private:
	using TCode = LObj::CDynamicBitSet<>;
	static constexpr int currentVersion = 0;
	// Codes are int numbers: no encoder needs more bits.
	static constexpr int maxBitsCount = 32;

	LObj::CMap<LObj::CUnicodeString, TCode> codes;
	TCode unknownCode;
	int bitsCount = -1;

	void encode(const LObj::CArray<LObj::CUnicodeString>& sortedUniqueValues);
	CFloatVector bitsetToVector(const TCode& bits) const;
	int calculateBitsCount(int n) const;
	TCode getBitRepresentation(int code) const;
	void writeCode(LObj::CArchive& archive, const TCode& code) const;
	TCode readCode(LObj::CArchive& archive) const;
};

} // namespace KelpML
