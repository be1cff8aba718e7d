#pragma once
// The object library's xorshift generators. Callers draw from the public state themselves, so the
// step is part of the contract: x ^= x << 13; x ^= x >> 7; x ^= x << 17 on unsigned 64 bits.

#include <cstdint>

namespace LObj {

constexpr uint64_t XorShift64Step(uint64_t x)
{
	x ^= x << 13;
	x ^= x >> 7;
	x ^= x << 17;
	return x;
}

class CXorShift64RandomGeneratorEngine
{
public:
	explicit constexpr CXorShift64RandomGeneratorEngine(uint64_t seed) : State(seed) {}

	uint64_t State;

	// One step; returns the new state.
	constexpr uint64_t Next() { return State = XorShift64Step(State); }
	constexpr uint64_t operator()() { return Next(); }
};

// The same step over a state that the caller sets.
template <class T> class CRandomGenerator
{
public:
	CRandomGenerator() = default;
	explicit constexpr CRandomGenerator(uint64_t seed) : State(seed) {}

	uint64_t State = 0;

	constexpr uint64_t Next() { return State = XorShift64Step(State); }
};

} // namespace LObj
