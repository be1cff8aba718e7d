#pragma once
// Optional processor features, as a bit set computed once on first use.

namespace Cobalt {

class ProcessorFeatures
{
public:
	// Bit 5: a population-count instruction may be used.
	static constexpr int PopulationCount = 0x20;

	// The feature set; no optional feature is reported on this platform, so callers take their
	// portable paths.
	static int GetFeatures();

private:
	static int determineFeatures();
};

} // namespace Cobalt
