#pragma once
// The portability layer in one include.

#include <Portability/LastError.h>
#include <Portability/Resources.h>
#include <Portability/Strings.h>
#include <Portability/Synchronization.h>
#include <Portability/Types.h>
