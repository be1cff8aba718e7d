#include "AdvancedWordBaseLineFinder.h"

#include <LObj/Errors.h>

namespace Image {

CAdvancedWordBaseLineFinder::CSimplex::CSimplex(int n)
{
	LOBJ_CHECK(n > 0);
	LObj::CArray<double> origin;
	origin.Add(0.0, n);
	Add(origin, n + 1);
}

void CAdvancedWordBaseLineFinder::CSimplex::SetVertex(int i, const LObj::CArray<double>& point)
{
	LOBJ_CHECK(i >= 0 && i < Size());
	(*this)[i] = point;
}

} // namespace Image
