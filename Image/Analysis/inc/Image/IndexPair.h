#pragma once
// One correspondence between two arrays: an index into the first and an index into the second.

namespace Image {

struct CIndexPair
{
	int first = 0;
	int second = 0;

	constexpr bool operator==(const CIndexPair&) const = default;
};

} // namespace Image
