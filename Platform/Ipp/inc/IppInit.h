#pragma once
// The initialisation service of the performance primitives, created by the name "Image.IppInit".

#include <LObj/Object.h>

namespace Image {

class IIppInit : public virtual LObj::IObject
{
public:
	// Starts the library (once per process) and returns the status of that start: 0 when ready,
	// negative when the transforms cannot be used.
	virtual int Initialize() = 0;
};

} // namespace Image
