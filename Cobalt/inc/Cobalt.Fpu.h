#pragma once
// The floating-point mode guard. Saving and restoring the control mode are empty on this platform,
// so a guard changes nothing by itself; ResetMode installs the default environment, which is what
// callers rely on before handing work to outside libraries.

#include <cstdint>

namespace Cobalt::Fpu {

// Clears every floating-point exception flag and installs the default floating-point environment.
void ResetMode();

// A saved floating-point control mode.
class CModeSnapshot
{
public:
	// The processor's default SSE control word: all exceptions masked, round to nearest, no flush
	// to zero.
	static constexpr uint32_t DefaultMode = 0x1F80;

	explicit CModeSnapshot(uint32_t mode = DefaultMode) : mode(mode) {}

	uint32_t Mode() const { return mode; }
	// Records the current mode; empty on this platform.
	void Save() {}
	// Loads the recorded mode; empty on this platform.
	void Restore() const {}

private:
	uint32_t mode;
};

// Saves the caller's mode on entry and returns to it on exit. With an outside snapshot it switches
// to that mode for its scope and, on exit, records the mode reached into it.
class CModeSwitcher
{
public:
	CModeSwitcher() { own.Save(); }
	explicit CModeSwitcher(CModeSnapshot& outside) : outside(&outside)
	{
		own.Save();
		outside.Restore();
	}
	~CModeSwitcher()
	{
		if (outside != nullptr) {
			outside->Save();
		}
		own.Restore();
	}
	CModeSwitcher(const CModeSwitcher&) = delete;
	CModeSwitcher& operator=(const CModeSwitcher&) = delete;

private:
	CModeSnapshot own;
	CModeSnapshot* outside = nullptr;
};

} // namespace Cobalt::Fpu
