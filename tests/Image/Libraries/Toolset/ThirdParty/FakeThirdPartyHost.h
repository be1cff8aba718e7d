#pragma once
// The tests' host of run-time libraries, registered as "Image.ThirdPartyLibraries": library 3 is the
// fake helper library, and the reserved allocator counts its blocks.

#include "FakeCvHelper.h"

#include <LObj/Memory.h>
#include <LObj/Strings.h>

#include <string>
#include <vector>

namespace FakeHelper {

// The host's reserved allocator.
LObj::IMemoryManager* ReservedAllocator();
// Blocks of the reserved allocator not yet freed.
int ReservedBlocksInUse();
const LObj::CUnicodeString& LibraryPath();

// The calls the fake library logged since the last ClearCalls.
std::vector<CFakeCall> Calls();
void ClearCalls();
void ThrowOnDeinitialize(bool enabled);

} // namespace FakeHelper
