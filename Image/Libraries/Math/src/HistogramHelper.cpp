/*
 * Accumulates weights in histogram bins and looks for the strongest bin after weighting it with
 * its two neighbours. Statistics over all or part of the bins are delegated to CHistogramHelper.
 */
#include <HistogramHelper.h>

#include <algorithm>
#include <cfloat>

namespace Image {

void CHistogramProcessor::Add(int bin, double weight)
{
	LOBJ_CHECK(bin >= 0 && bin < bins.Size());
	bins(bin) += weight;
}

int CHistogramProcessor::FindPeak(double wPrevious, double wSelf, double wNext, bool cyclic) const
{
	const int n = bins.Size();
	int best = -1;
	double bestScore = -DBL_MAX;
	for (int i = 0; i < n; i++) {
		// Without wrapping, an edge bin stands in for its missing neighbour.
		const int previous = cyclic ? (i - 1 + n) % n : std::max(i - 1, 0);
		const int next = cyclic ? (i + 1) % n : std::min(i + 1, n - 1);
		const double score = wPrevious * bins(previous) + wSelf * bins(i) + wNext * bins(next);
		// Strictly greater, so the lowest index wins a tie: bins 1, 3, 2 with weights 1, 2, 1 and
		// no wrapping score 6, 9, 9 and give 1. No bins give -1.
		if (score > bestScore) {
			bestScore = score;
			best = i;
		}
	}
	return best;
}

CHistogramParams CHistogramProcessor::GetHistogramParams() const
{
	return GetHistogramPartParams(0, bins.Size() - 1);
}

CHistogramParams CHistogramProcessor::GetHistogramPartParams(int first, int last) const
{
	return CHistogramHelper::GetHistogramPartParams(bins.GetArray(), first, last);
}

} // namespace Image
