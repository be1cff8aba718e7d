#include "RenderRandom.h"

#include <cmath>

namespace TextRender {

double CRandom::Uniform(double low, double high)
{
	// 53 random bits as a double in [0, 1).
	const double unit = static_cast<double>(engine() >> 11) * (1.0 / 9007199254740992.0);
	return low + (high - low) * unit;
}

int CRandom::Int(int low, int high)
{
	const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low + 1);
	return static_cast<int>(low + static_cast<int64_t>(engine() % span));
}

double CRandom::Normal()
{
	// Box-Muller; the first uniform is kept away from 0.
	const double u = Uniform(1e-12, 1);
	const double v = Uniform(0, 1);
	return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

} // namespace TextRender
