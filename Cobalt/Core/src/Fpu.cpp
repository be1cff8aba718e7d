/*
 * Puts the calling thread's floating-point environment back to its default state.
 */
#include <Cobalt.Fpu.h>

#include <cfenv>

namespace Cobalt::Fpu {

void ResetMode()
{
	std::feclearexcept(FE_ALL_EXCEPT);
	std::fesetenv(FE_DFL_ENV);
}

} // namespace Cobalt::Fpu
