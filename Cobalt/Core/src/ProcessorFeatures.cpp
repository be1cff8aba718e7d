/*
 * Computes the feature value once, on first use, then returns it.
 */
#include <Cobalt.ProcessorFeatures.h>

namespace Cobalt {

int ProcessorFeatures::GetFeatures()
{
	static const int features = determineFeatures();
	return features;
}

int ProcessorFeatures::determineFeatures()
{
	return 0;
}

} // namespace Cobalt
