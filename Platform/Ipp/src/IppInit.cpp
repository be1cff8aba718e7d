// Start-up of the library and the initialisation service "Image.IppInit".
#include <IppInit.h>
#include <ipps.h>

#include "PlanCache.h"

#include <LObj/Registry.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The start-up check: an 8-point transform of an impulse at 1 must give exp(-2*pi*i*k/8).
IppStatus selfCheck()
{
	constexpr int n = 8;
	// The plan belongs to the cache and must not be destroyed here; only the two arrays are freed
	// below.
	fftwf_plan plan = Ipp::GetPlan(Ipp::TTransformKind::Complex, 1, n, 1, true);
	fftwf_complex* in = fftwf_alloc_complex(n);
	fftwf_complex* out = fftwf_alloc_complex(n);
	bool usable = plan != nullptr && in != nullptr && out != nullptr;
	if (usable) {
		for (int i = 0; i < n; i++) {
			// An impulse at 0 would give 1 in every output and hide a wrong direction. At 1 the
			// phase turns with k: k = 2 must give -i, where an inverse transform would give +i.
			in[i][0] = i == 1 ? 1.0f : 0.0f;
			in[i][1] = 0.0f;
		}
		fftwf_execute_dft(plan, in, out);
		for (int k = 0; k < n; k++) {
			const std::complex<double> expected = std::polar(1.0, -2 * std::numbers::pi * k / n);
			usable = usable && std::abs(std::complex<double>(out[k][0], out[k][1]) - expected) < 1e-6;
		}
	}
	fftwf_free(in);
	fftwf_free(out);
	return usable ? ippStsNoErr : ippStsNotSupportedCpu;
}

// Exposes ippInit through the registry, so service users and direct callers share one check
// result.
class CIppInit : public Image::IIppInit
{
public:
	int Initialize() override { return ippInit(); }
};

LOBJ_REGISTER_CLASS(CIppInit, L"Image.IppInit");

} // namespace

extern "C" IppStatus ippInit(void)
{
	// The check runs once, on the first call, even if threads race for it; a failure is remembered
	// as well and not retried.
	static const IppStatus status = selfCheck();
	return status;
}
