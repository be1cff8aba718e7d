#include <RandomInRange.h>

#include <cstdint>
#include <limits>

namespace Image {

int RandomInRange(LObj::CXorShift64RandomGeneratorEngine& generator, int lo, int hi)
{
	const int64_t span = int64_t{hi} - lo;
	// In 64 bits, so that the widest int range does not overflow.
	const uint64_t divisor = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(span + 1);
	uint64_t q = 0;
	do {
		q = (generator.Next() - 1) / divisor;
	} while (q > static_cast<uint64_t>(span));
	return static_cast<int>(lo + static_cast<int64_t>(q));
}

double RandomInRange(LObj::CXorShift64RandomGeneratorEngine& generator, double lo, double hi)
{
	const double f = static_cast<double>(generator.Next() - 1);
	// 2^64: the product is divided, not the draw scaled first, so that the bits match.
	return lo + (hi - lo) * f / 18446744073709551616.0;
}

} // namespace Image
