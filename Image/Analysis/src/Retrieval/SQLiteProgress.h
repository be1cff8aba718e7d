#pragma once
// Progress reports of the SQLite scans, sorts and merges: one report whenever the counter reaches
// the next threshold (the thresholds then move past it in steps), never above a limit.

#include <algorithm>
#include <climits>

namespace Image {

template <class TReport> class CSQLiteProgress
{
public:
	CSQLiteProgress(long long firstThreshold, long long step, TReport report, long long limit = LLONG_MAX)
	    : threshold(firstThreshold), step(step), limit(limit), report(report)
	{
	}
	void Step(long long counter)
	{
		if (counter >= threshold) {
			report(std::min(counter, limit));
			while (counter >= threshold) {
				threshold += step;
			}
		}
	}
	void Final(long long counter) const { report(std::min(counter, limit)); }

private:
	long long threshold;
	long long step;
	long long limit;
	TReport report;
};

} // namespace Image
