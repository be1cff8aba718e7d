#pragma once
// The base-line finder of a word fragment.

#include <LObj/Array.h>

namespace Image {

class CAdvancedWordBaseLineFinder
{
public:
	// A start simplex of the downhill simplex search: n + 1 points of n coordinates, all zero.
	class CSimplex : public LObj::CArray<LObj::CArray<double>>
	{
	public:
		explicit CSimplex(int n);
		// i in 0..n.
		void SetVertex(int i, const LObj::CArray<double>& point);
	};
};

} // namespace Image
