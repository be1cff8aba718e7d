#pragma once
// One black run of a black-and-white row: columns Start to End - 1. A row is its runs in increasing
// order, never touching, closed by the terminator {32767, -1} (the word 0xFFFF7FFF). Rows of an
// image lie back to back in one stroke array.

#include <cstdint>
#include <cstring>

namespace Image {

struct CRleStroke
{
	int16_t Start;
	int16_t End;

	// The run as one 32-bit word, Start in the low half (rows are scanned and compared word by word).
	uint32_t Word() const
	{
		uint32_t word;
		std::memcpy(&word, this, sizeof(word));
		return word;
	}
	bool IsSentinel() const { return Start == 32767 && End == -1; }
	bool operator==(const CRleStroke& other) const { return Start == other.Start && End == other.End; }

	static const CRleStroke Sentinel;
};

static_assert(sizeof(CRleStroke) == 4);

inline constexpr uint32_t SentinelStrokeWord = 0xFFFF7FFF;
inline const CRleStroke CRleStroke::Sentinel = {32767, -1};
// A complete empty row: the terminator alone. Its address serves as a virtual empty line.
inline const CRleStroke SENTINEL_STROKE = {32767, -1};

} // namespace Image
