#pragma once
// The per-fold scores of one cross-validation condensed into minimum, maximum and mean, and the
// order of two such summaries.

#include <KelpML/Classic/CrossValidation.h>

namespace Image {

class CCrossValidationQuality
{
public:
	// -1 everywhere: no summary (not valid).
	CCrossValidationQuality() = default;
	// At least one fold (internal error otherwise). The minimum starts at 1 and the maximum at -1.
	explicit CCrossValidationQuality(const KelpML::CCrossValidationResult& result);

	double Min() const { return min; }
	double Max() const { return max; }
	double Mean() const { return mean; }

	// 0 <= minimum <= mean <= maximum <= 1.
	bool IsValid() const;
	// A higher mean, then a higher minimum, then a higher maximum; equal summaries are not better.
	bool IsBetter(const CCrossValidationQuality& other) const;

private:
	double min = -1.0;
	double max = -1.0;
	double mean = -1.0;
};

} // namespace Image
