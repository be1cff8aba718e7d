#pragma once
// Uniform draws in a range from the object library's xorshift generator. The exact sequence of
// results is a contract: the randomised procedures of the module use fixed seeds and must give the
// same results on every run and every platform.

#include <LObj/Random.h>

namespace Image {

// An integer in [lo, hi], both ends included. Requires lo <= hi, hi − lo representable as an int and
// a generator state other than 0. Advances the generator by at least one step.
int RandomInRange(LObj::CXorShift64RandomGeneratorEngine& generator, int lo, int hi);

// A real in [lo, hi]: lo + (hi − lo)·(x − 1)/2^64 for the next state x. It returns hi itself when x − 1
// lies within 1024 of 2^64 (the conversion to double rounds it to 2^64). Advances the generator by one
// step.
double RandomInRange(LObj::CXorShift64RandomGeneratorEngine& generator, double lo, double hi);

} // namespace Image
