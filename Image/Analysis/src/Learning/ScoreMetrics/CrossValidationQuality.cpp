/*
 * Condenses fold scores into three numbers in one pass and ranks two such summaries by comparing
 * them in turn.
 */
#include "CrossValidationQuality.h"

#include <algorithm>

namespace Image {

CCrossValidationQuality::CCrossValidationQuality(const KelpML::CCrossValidationResult& result)
    : min(1.0), max(-1.0), mean(0.0)
{
	LOBJ_CHECK(!result.Success.IsEmpty());
	for (double score : result.Success) {
		min = std::min(min, score);
		max = std::max(max, score);
		mean += score;
	}
	mean /= result.Success.Size();
}

bool CCrossValidationQuality::IsValid() const
{
	// A NaN mean fails these comparisons, so such a summary is not valid.
	return 0 <= min && min <= mean && mean <= max && max <= 1;
}

bool CCrossValidationQuality::IsBetter(const CCrossValidationQuality& other) const
{
	if (mean != other.mean) {
		return mean > other.mean;
	}
	if (min != other.min) {
		return min > other.min;
	}
	return max > other.max;
}

} // namespace Image
