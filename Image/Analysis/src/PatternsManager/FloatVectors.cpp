/*
 * Joins feature vectors into one by adding up their sizes first, so the result is allocated once
 * and filled in order.
 */
#include "FloatVectors.h"

#include <algorithm>

namespace KelpML {

CFloatVector Concat(const LObj::CArray<CFloatVector>& vectors)
{
	int size = 0;
	for (const CFloatVector& vector : vectors) {
		size += vector.Size();
	}
	CFloatVector result(size);
	float* out = result.GetPtr();
	for (const CFloatVector& vector : vectors) {
		out = std::copy(vector.GetPtr(), vector.GetPtr() + vector.Size(), out);
	}
	return result;
}

} // namespace KelpML
