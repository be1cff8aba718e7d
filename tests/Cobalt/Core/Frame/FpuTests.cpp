/*
 * Checks that the floating-point mode helpers leave or reset the thread's rounding and exception
 * flags as expected, and that no optional processor feature is reported. The mode tests first set
 * an unusual rounding and raise flags by dividing by zero, so that a change would show. That state
 * outlives a test, so each one must end with the defaults back in place.
 */
#include <Cobalt.Fpu.h>
#include <Cobalt.ProcessorFeatures.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <future>

namespace {

struct CFloatingPointState
{
	int Rounding;
	std::fexcept_t Flags;
	int Raised;

	static CFloatingPointState Current()
	{
		CFloatingPointState state{std::fegetround(), {}, std::fetestexcept(FE_ALL_EXCEPT)};
		std::fegetexceptflag(&state.Flags, FE_ALL_EXCEPT);
		return state;
	}
};

double divide(double numerator, double denominator)
{
	// Kept from folding, so that the division happens at run time and raises its flags.
	volatile double result = numerator;
	result = result / denominator;
	return result;
}

} // namespace

TEST(FpuTests, SwitcherLeavesTheModeAsFound)
{
	std::fesetround(FE_DOWNWARD);
	// Raises FE_DIVBYZERO, so there is a flag the switchers could lose.
	divide(1.0, 0.0);
	const CFloatingPointState before = CFloatingPointState::Current();
	{
		const Cobalt::Fpu::CModeSwitcher plain;
	}
	Cobalt::Fpu::CModeSnapshot snapshot;
	{
		const Cobalt::Fpu::CModeSwitcher switched(snapshot);
	}
	const CFloatingPointState after = CFloatingPointState::Current();
	EXPECT_EQ(after.Rounding, before.Rounding);
	EXPECT_EQ(after.Raised, before.Raised);
	// The default mode is expected although rounding was downward when the switcher received the
	// snapshot.
	EXPECT_EQ(snapshot.Mode(), Cobalt::Fpu::CModeSnapshot::DefaultMode);
	std::fesetround(FE_TONEAREST);
	std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(FpuTests, ResetModeClearsFlagsAndRestoresDefaults)
{
	std::fesetround(FE_UPWARD);
	divide(1.0, 0.0);
	divide(0.0, 0.0);
	// Without a raised flag here, the check for cleared flags below would prove nothing.
	ASSERT_NE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0);
	{
		const Cobalt::Fpu::CModeSwitcher guard;
		Cobalt::Fpu::ResetMode();
	}
	// Checked after the guard is destroyed: its end must not bring back the upward rounding or the
	// flags.
	EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
	EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(ProcessorFeaturesTests, NoOptionalFeatures)
{
	EXPECT_EQ(Cobalt::ProcessorFeatures::GetFeatures(), 0);
	// The answer must be the same on another thread.
	EXPECT_EQ(std::async(std::launch::async, Cobalt::ProcessorFeatures::GetFeatures).get(), 0);
	EXPECT_EQ(Cobalt::ProcessorFeatures::GetFeatures() & Cobalt::ProcessorFeatures::PopulationCount, 0);
}
