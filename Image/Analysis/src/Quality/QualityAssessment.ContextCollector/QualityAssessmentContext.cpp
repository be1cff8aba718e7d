/*
 * Gives the per-direction counters their element-wise arithmetic and sizes the histograms at
 * construction, so that the measuring code can index bins directly.
 */
#include "QualityAssessmentContext.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

COrientedCounter::COrientedCounter(std::initializer_list<int> list)
{
	// Checked before the copy, which would otherwise write past the fixed array for a longer list.
	LOBJ_CHECK(static_cast<int>(list.size()) == ED_Count);
	std::copy(list.begin(), list.end(), values.begin());
}

COrientedCounter& COrientedCounter::operator+=(const COrientedCounter& other)
{
	for (int d = 0; d < ED_Count; d++) {
		values[d] += other.values[d];
	}
	return *this;
}

COrientedCounter& COrientedCounter::operator*=(int factor)
{
	for (int& value : values) {
		value *= factor;
	}
	return *this;
}

COrientedCounter& COrientedCounter::operator/=(const COrientedCounter& other)
{
	for (int d = 0; d < ED_Count; d++) {
		// No element of the divisor may be 0; EstimateSharpness keeps its weak counts at 1 or more
		// for this.
		values[d] /= other.values[d];
	}
	return *this;
}

CBlockContext::CBlockContext(int blockSize, const LObj::CPoint& position, int column, int row)
    : Position(position), Column(column), Row(row), BlockSize(blockSize)
{
	LOBJ_CHECK(blockSize >= 1);
	for (CRunHistogram& runs : Runs) {
		// One bin more than the size, since a run can span the whole block.
		runs.SetSize(blockSize + 1);
	}
}

CImageContext::CImageContext()
{
	SharpnessAllDirections.SetSize(SharpnessBins);
	for (CSharpnessHistogram& histogram : SharpnessByDirection) {
		histogram.SetSize(SharpnessBins);
	}
}

} // namespace Image
