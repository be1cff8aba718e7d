#pragma once
// Drops the patterns manager's data on the engine's request ("Image.ImageAnalysisPatternsReleaser";
// every creation is a new releaser).

#include <Image/PatternsReleaser.h>

namespace Image {

class CImageAnalysisPatternsReleaser : public IPatternsReleaser
{
public:
	// Lets the manager go (CImageAnalysisPatternsManager::ReleaseObject).
	void ReleasePatterns() override;
	// Cleans the manager for the calling thread, creating it first when there is none.
	void ReleaseCurrentThreadPatterns() override;
};

} // namespace Image
