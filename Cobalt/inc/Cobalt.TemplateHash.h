#pragma once
// A fixed hash value of N bytes, the digest bytes in their standard order.

#include <LObj/Errors.h>
#include <LObj/Strings.h>

#include <algorithm>
#include <array>
#include <compare>

namespace Cobalt {

template <int N> class CTemplateHash
{
public:
	static constexpr int Size = N;

	CTemplateHash() { bytes.fill(0); }
	explicit CTemplateHash(const unsigned char* digest) { std::copy(digest, digest + N, bytes.begin()); }

	const unsigned char* GetPtr() const { return bytes.data(); }
	unsigned char operator[](int index) const
	{
		LOBJ_CHECK(index >= 0 && index < N);
		return bytes[index];
	}

	auto operator<=>(const CTemplateHash&) const = default;

private:
	std::array<unsigned char, N> bytes;
};

} // namespace Cobalt

namespace LObj {

// The text form of a hash value: two upper-case hexadecimal digits per byte, in byte order.
template <int N> CUnicodeString UnicodeStr(const Cobalt::CTemplateHash<N>& hash)
{
	static constexpr wchar_t digits[] = L"0123456789ABCDEF";
	CUnicodeString text;
	text.reserve(2 * N);
	for (int i = 0; i < N; i++) {
		text.push_back(digits[hash[i] >> 4]);
		text.push_back(digits[hash[i] & 0xF]);
	}
	return text;
}

} // namespace LObj
