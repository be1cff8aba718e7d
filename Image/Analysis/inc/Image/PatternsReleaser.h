#pragma once
// Lets the engine drop the trained data that an analysis module keeps cached.

#include <LObj/Object.h>

namespace Image {

class IPatternsReleaser : public virtual LObj::IObject
{
public:
	// Lets the module's patterns go: they are freed once their last user lets them go.
	virtual void ReleasePatterns() = 0;
	// Drops what the calling thread keeps, and whatever cached data nobody uses any more.
	virtual void ReleaseCurrentThreadPatterns() = 0;
};

} // namespace Image
