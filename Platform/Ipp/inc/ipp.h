#pragma once
// The signal and image subset of the performance primitives: memory, start-up and Fourier transforms.

#include <ippdefs.h>
#include <ippi.h>
#include <ipps.h>
