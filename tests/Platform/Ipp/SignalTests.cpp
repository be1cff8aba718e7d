// One-dimensional transforms, the CCS layout, memory and start-up.
#include "IppTestSupport.h"

#include <IppInit.h>

#include <LObj/Registry.h>

#include <thread>

using namespace IppTest;

namespace {

// A planned real and complex transform of one length, by order (fast) or by length (discrete).
struct CSignalTransforms
{
	// Length in samples; the constructor plans both transforms for it.
	int N;
	CBuffer RealSpec;
	CBuffer ComplexSpec;
	CBuffer Work;
	// Real and Complex point into RealSpec and ComplexSpec, so they are valid only while this
	// object lives and must not be freed.
	IppsDFTSpec_R_32f* Real = nullptr;
	IppsDFTSpec_C_32fc* Complex = nullptr;

	// One work buffer serves both transforms, so it takes the larger of the two sizes; callers run
	// the transforms one after the other. EXPECT is used because a function returning a value
	// cannot contain ASSERT.
	static int workSize(int n, int flag)
	{
		int spec = 0, init = 0, realWork = 0, complexWork = 0;
		EXPECT_EQ(ippsDFTGetSize_R_32f(n, flag, ippAlgHintNone, &spec, &init, &realWork), ippStsNoErr);
		EXPECT_EQ(ippsDFTGetSize_C_32f(n, flag, ippAlgHintNone, &spec, &init, &complexWork), ippStsNoErr);
		return std::max(realWork, complexWork);
	}
	static int specSize(int n)
	{
		int spec = 0, init = 0, work = 0;
		EXPECT_EQ(ippsDFTGetSize_R_32f(n, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
		          ippStsNoErr);
		return spec;
	}

	// Members are built in declaration order, so the memory exists before the body initialises
	// plans in it. The typed pointers are set last. A failed step is reported but does not stop
	// construction.
	CSignalTransforms(int n, int flag = IPP_FFT_DIV_INV_BY_N)
	    : N(n), RealSpec(specSize(n)), ComplexSpec(specSize(n)), Work(workSize(n, flag))
	{
		EXPECT_EQ(ippsDFTInit_R_32f(n, flag, ippAlgHintNone, RealSpec.As<IppsDFTSpec_R_32f>(), nullptr),
		          ippStsNoErr);
		EXPECT_EQ(ippsDFTInit_C_32fc(n, flag, ippAlgHintNone, ComplexSpec.As<IppsDFTSpec_C_32fc>(), nullptr),
		          ippStsNoErr);
		Real = RealSpec.As<IppsDFTSpec_R_32f>();
		Complex = ComplexSpec.As<IppsDFTSpec_C_32fc>();
	}
};

} // namespace

// Each length goes through four transforms: complex forward against the naive sum, complex inverse
// in place, real forward to CCS, and real inverse back. Later steps read the output of earlier
// ones, so ASSERT on each status ends the test before a bad buffer is compared.
TEST(IppSignalTests, DiscreteTransformsAgainstNaiveTransform)
{
	// Every length, with buffers aligned and misaligned by 4 bytes (the staged path).
	for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 12, 100, 128}) {
		for (int offset : {0, 4}) {
			SCOPED_TRACE(::testing::Message() << "N = " << n << ", offset " << offset);
			CSignalTransforms plans(n);
			// Seeding with n makes a failure repeatable. The 2n values serve twice: as n
			// interleaved complex samples here, and their first n as the real signal below.
			const std::vector<float> reals = RandomReals(2 * n, n);
			std::vector<Exact> signal(n);
			for (int i = 0; i < n; i++) {
				signal[i] = {reals[2 * i], reals[2 * i + 1]};
			}
			const std::vector<Exact> expected = NaiveDft(signal, n, 1);
			CBuffer source(n * 8, offset);
			CBuffer target(n * 8 + 8, offset);
			for (int i = 0; i < n; i++) {
				source.As<Ipp32fc>()[i] = {reals[2 * i], reals[2 * i + 1]};
			}
			ASSERT_EQ(ippsDFTFwd_CToC_32fc(source.As<Ipp32fc>(), target.As<Ipp32fc>(), plans.Complex,
			                               plans.Work.Bytes()),
			          ippStsNoErr);
			for (int k = 0; k < n; k++) {
				// The forward transform is an undivided sum of n terms, so the tolerance grows
				// with n: 1e-5 for one sample, 1.28e-3 for 128.
				EXPECT_TRUE(Near(target.As<Ipp32fc>()[k].re, expected[k].real(), 1e-5 * n));
				EXPECT_TRUE(Near(target.As<Ipp32fc>()[k].im, expected[k].imag(), 1e-5 * n));
			}
			// In place, the inverse divides by N.
			ASSERT_EQ(ippsDFTInv_CToC_32fc(target.As<Ipp32fc>(), target.As<Ipp32fc>(), plans.Complex,
			                               plans.Work.Bytes()),
			          ippStsNoErr);
			// After division by N the values are back in [-1, 1], so the tolerance no longer
			// scales with n.
			for (int i = 0; i < n; i++) {
				EXPECT_TRUE(Near(target.As<Ipp32fc>()[i].re, reals[2 * i], 1e-5));
				EXPECT_TRUE(Near(target.As<Ipp32fc>()[i].im, reals[2 * i + 1], 1e-5));
			}

			// CCS: N/2+1 pairs, nothing written past them.
			const std::vector<Exact> expectedReal =
			    NaiveDft(std::vector<Exact>(reals.begin(), reals.begin() + n), n, 1);
			// Integer division covers odd and even lengths: n = 5 gives 2 * (2 + 1) = 6 floats, n
			// = 8 gives 10, and n = 1 gives 2.
			const int ccsFloats = 2 * (n / 2 + 1);
			CBuffer realSource(n * 4, offset);
			std::copy(reals.begin(), reals.begin() + n, realSource.As<float>());
			CBuffer ccs(ccsFloats * 4 + 4, offset);
			// The buffer has one float more than the layout needs. It holds a marker that must
			// survive the transform, which exposes a write past the last pair.
			ccs.As<float>()[ccsFloats] = 7.0f;
			ASSERT_EQ(ippsDFTFwd_RToCCS_32f(realSource.As<float>(), ccs.As<float>(), plans.Real,
			                                plans.Work.Bytes()),
			          ippStsNoErr);
			for (int k = 0; k <= n / 2; k++) {
				EXPECT_TRUE(Near(ccs.As<float>()[2 * k], expectedReal[k].real(), 1e-5 * n)) << k;
				EXPECT_TRUE(Near(ccs.As<float>()[2 * k + 1], expectedReal[k].imag(), 1e-5 * n)) << k;
			}
			// The zero-frequency term of a real signal is a plain sum of reals, so its imaginary
			// part must be exactly zero, not merely near it.
			EXPECT_EQ(ccs.As<float>()[1], 0.0f);
			EXPECT_EQ(ccs.As<float>()[ccsFloats], 7.0f);
			CBuffer back(n * 4 + 4, offset);
			// The same marker guards the end of the real output, just after its n samples.
			back.As<float>()[n] = 7.0f;
			ASSERT_EQ(
			    ippsDFTInv_CCSToR_32f(ccs.As<float>(), back.As<float>(), plans.Real, plans.Work.Bytes()),
			    ippStsNoErr);
			for (int i = 0; i < n; i++) {
				EXPECT_TRUE(Near(back.As<float>()[i], reals[i], 1e-5)) << i;
			}
			EXPECT_EQ(back.As<float>()[n], 7.0f);
			// The source spectrum is left as it was.
			EXPECT_TRUE(Near(ccs.As<float>()[0], expectedReal[0].real(), 1e-5 * n));
		}
	}
}

// Here the length is given as a power of two, and initialisation hands back the specification
// pointer through its first argument instead of filling memory the caller has already typed.
TEST(IppSignalTests, FastTransformsByOrder)
{
	// Orders 0, 1, 3 and 10 give lengths 1, 2, 8 and 1024; order 0 is the degenerate transform of
	// a single sample.
	for (int order : {0, 1, 3, 10}) {
		const int n = 1 << order;
		SCOPED_TRACE(n);
		int specSize = 0, initSize = 0, realWork = 0, complexWork = 0;
		ASSERT_EQ(ippsFFTGetSize_R_32f(order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &initSize,
		                               &realWork),
		          ippStsNoErr);
		ASSERT_EQ(ippsFFTGetSize_C_32f(order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &specSize, &initSize,
		                               &complexWork),
		          ippStsNoErr);
		CBuffer realMemory(specSize);
		CBuffer complexMemory(specSize);
		CBuffer work(std::max(realWork, complexWork));
		IppsFFTSpec_R_32f* real = nullptr;
		IppsFFTSpec_C_32fc* complex = nullptr;
		ASSERT_EQ(ippsFFTInit_R_32f(&real, order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, realMemory.Bytes(),
		                            nullptr),
		          ippStsNoErr);
		ASSERT_EQ(ippsFFTInit_C_32fc(&complex, order, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone,
		                             complexMemory.Bytes(), nullptr),
		          ippStsNoErr);
		// The returned specification must start exactly at the supplied memory, with no shift for
		// alignment.
		EXPECT_EQ(static_cast<void*>(real), static_cast<void*>(realMemory.Bytes()));

		// A unit impulse at 1 has the spectrum exp(-2*pi*i*k/N).
		std::vector<Ipp32fc> impulse(n, Ipp32fc{0, 0});
		// A single sample has no index 1, so for n = 1 the impulse sits at 0 and its spectrum is
		// simply 1.
		impulse[n > 1 ? 1 : 0] = {1, 0};
		std::vector<Ipp32fc> spectrum(n);
		ASSERT_EQ(ippsFFTFwd_CToC_32fc(impulse.data(), spectrum.data(), complex, work.Bytes()), ippStsNoErr);
		for (int k = 0; k < n; k++) {
			// With n = 8 and k = 2 the angle is -pi/2, so the expected value is -i.
			const Exact expected = std::polar(1.0, n > 1 ? -2 * std::numbers::pi * k / n : 0.0);
			EXPECT_TRUE(Near(spectrum[k].re, expected.real(), 1e-6));
			EXPECT_TRUE(Near(spectrum[k].im, expected.imag(), 1e-6));
		}
		std::vector<Ipp32fc> back(n);
		ASSERT_EQ(ippsFFTInv_CToC_32fc(spectrum.data(), back.data(), complex, work.Bytes()), ippStsNoErr);
		EXPECT_TRUE(Near(back[n > 1 ? 1 : 0].re, 1.0, 1e-6));

		std::vector<float> reals = RandomReals(n, order);
		// For even n the n/2+1 pairs take n + 2 floats, and for n = 1 only two of the three are
		// needed.
		std::vector<float> ccs(n + 2);
		std::vector<float> realBack(n);
		ASSERT_EQ(ippsFFTFwd_RToCCS_32f(reals.data(), ccs.data(), real, work.Bytes()), ippStsNoErr);
		ASSERT_EQ(ippsFFTInv_CCSToR_32f(ccs.data(), realBack.data(), real, work.Bytes()), ippStsNoErr);
		// The real path is checked by its round trip alone; the CCS values themselves are not
		// compared here.
		for (int i = 0; i < n; i++) {
			EXPECT_TRUE(Near(realBack[i], reals[i], 1e-5));
		}
	}
}

// A constant signal of ones puts its whole sum, 9, into element 0, so that element shows the scale
// factor directly. Length 9 is odd and has the whole square root 3, which keeps the expected
// factors simple.
TEST(IppSignalTests, NormalisationFlags)
{
	struct CCase
	{
		int Flag;
		double Forward;
		double Inverse;
	};
	const int n = 9;
	for (const CCase& c :
	     {CCase{IPP_FFT_DIV_FWD_BY_N, 1.0 / n, 1.0}, CCase{IPP_FFT_DIV_INV_BY_N, 1.0, 1.0 / n},
	      CCase{IPP_FFT_DIV_BY_SQRTN, 1.0 / 3, 1.0 / 3}, CCase{IPP_FFT_NODIV_BY_ANY, 1.0, 1.0}}) {
		CSignalTransforms plans(n, c.Flag);
		std::vector<Ipp32fc> ones(n, Ipp32fc{1, 0});
		std::vector<Ipp32fc> out(n);
		ASSERT_EQ(ippsDFTFwd_CToC_32fc(ones.data(), out.data(), plans.Complex, plans.Work.Bytes()),
		          ippStsNoErr);
		EXPECT_TRUE(Near(out[0].re, n * c.Forward, 1e-5)) << c.Flag;
		// The inverse is fed the ones again, not the spectrum, so its factor is measured apart
		// from the forward one.
		ASSERT_EQ(ippsDFTInv_CToC_32fc(ones.data(), out.data(), plans.Complex, plans.Work.Bytes()),
		          ippStsNoErr);
		EXPECT_TRUE(Near(out[0].re, n * c.Inverse, 1e-5)) << c.Flag;
		std::vector<float> realOnes(n, 1.0f);
		// For the odd length 9 the layout needs 2 * (4 + 1) = 10 floats, which is n + 1.
		std::vector<float> ccs(n + 1);
		ASSERT_EQ(ippsDFTFwd_RToCCS_32f(realOnes.data(), ccs.data(), plans.Real, plans.Work.Bytes()),
		          ippStsNoErr);
		EXPECT_TRUE(Near(ccs[0], n * c.Forward, 1e-5)) << c.Flag;
		ASSERT_EQ(ippsDFTInv_CCSToR_32f(ccs.data(), realOnes.data(), plans.Real, plans.Work.Bytes()),
		          ippStsNoErr);
		// A round trip multiplies by n and both factors: 9 * 1/3 * 1/3 = 1 for the square-root
		// flag, but 9 when neither direction divides.
		EXPECT_TRUE(Near(realOnes[0], n * c.Forward * c.Inverse, 1e-5)) << c.Flag;
	}
}

// Bad arguments must come back as a specific status. The first half covers sizes and
// initialisation, the second half the transforms themselves.
TEST(IppSignalTests, RefusedArguments)
{
	int spec = 0, init = 0, work = 0;
	EXPECT_EQ(ippsFFTGetSize_R_32f(-1, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsFftOrderErr);
	EXPECT_EQ(ippsFFTGetSize_C_32f(28, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsFftOrderErr);
	EXPECT_EQ(ippsDFTGetSize_R_32f(0, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsSizeErr);
	EXPECT_EQ(ippsDFTGetSize_C_32f(-5, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsSizeErr);
	// At 8 bytes per complex value this length would take 2.4e9 bytes, more than an int can count.
	EXPECT_EQ(ippsDFTGetSize_C_32f(300000000, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, &spec, &init, &work),
	          ippStsSizeErr);
	// Length 8 is valid, so the flag value is what gets refused.
	EXPECT_EQ(ippsDFTGetSize_R_32f(8, 3, ippAlgHintNone, &spec, &init, &work), ippStsFftFlagErr);
	EXPECT_EQ(ippsDFTGetSize_R_32f(8, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, nullptr, &init, &work),
	          ippStsNullPtrErr);
	EXPECT_EQ(ippsDFTInit_R_32f(8, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, nullptr, nullptr), ippStsNullPtrErr);
	EXPECT_EQ(ippsFFTInit_R_32f(nullptr, 3, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone, nullptr, nullptr),
	          ippStsNullPtrErr);

	// A specification of the other kind, memory never initialised, a missing buffer.
	CSignalTransforms plans(8);
	std::vector<Ipp32fc> data(8);
	// Ten floats hold the 8 real samples and also the 2 * (8/2 + 1) values of their spectrum, so
	// the calls can work in place.
	std::vector<float> reals(10);
	EXPECT_EQ(ippsDFTFwd_CToC_32fc(data.data(), data.data(),
	                               reinterpret_cast<const IppsDFTSpec_C_32fc*>(plans.Real),
	                               plans.Work.Bytes()),
	          ippStsContextMatchErr);
	// CBuffer fills its memory with 0xAB, so the uninitialised specification has the same contents
	// on each run.
	CBuffer blank(256);
	EXPECT_EQ(
	    ippsDFTFwd_RToCCS_32f(reals.data(), reals.data(), blank.As<IppsDFTSpec_R_32f>(), plans.Work.Bytes()),
	    ippStsContextMatchErr);
	EXPECT_EQ(ippsDFTFwd_RToCCS_32f(reals.data(), reals.data(), nullptr, plans.Work.Bytes()),
	          ippStsNullPtrErr);
	EXPECT_EQ(ippsDFTFwd_CToC_32fc(data.data(), data.data(), plans.Complex, nullptr), ippStsNullPtrErr);
	EXPECT_EQ(ippsDFTInv_CCSToR_32f(nullptr, reals.data(), plans.Real, plans.Work.Bytes()), ippStsNullPtrErr);
}

TEST(IppSignalTests, MemoryIsAligned)
{
	for (int length : {1, 7, 64, 1000}) {
		Ipp8u* memory = ippsMalloc_8u(length);
		ASSERT_NE(memory, nullptr);
		EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 64, 0u);
		// Touching the last byte checks that the whole requested length is writable.
		memory[length - 1] = 1;
		ippsFree(memory);
	}
	// A zero length yields null, and freeing null must be harmless.
	EXPECT_EQ(ippsMalloc_8u(0), nullptr);
	ippsFree(nullptr);
}

// Initialisation is tried twice, by the direct call and through an object created by its
// registered name. The ASSERTs stop the test before a null object is cast or used.
TEST(IppSignalTests, InitialisationService)
{
	EXPECT_EQ(ippInit(), ippStsNoErr);
	LObj::CPtr<LObj::IObject> object = LObj::DoCreateObject(L"Image.IppInit", LObj::GetCurrentModuleHandle());
	ASSERT_NE(object, nullptr);
	LObj::CPtr<Image::IIppInit> service = LObj::CheckedCast<Image::IIppInit>(object);
	ASSERT_NE(service, nullptr);
	EXPECT_EQ(service->Initialize(), ippStsNoErr);
}

TEST(IppSignalTests, PlanningFromSeveralThreads)
{
	// Every thread plans lengths of its own and of the others at once; each result must be right.
	std::vector<int> failures(8, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		// t is captured by value because the loop goes on changing it while the thread runs.
		threads.emplace_back([t, &failures] {
			for (int round = 0; round < 20; round++) {
				// Lengths stay within 50 to 86 and overlap between threads: thread 0 plans 50 to
				// 69, while thread 1 plans 70 to 86 and then 50 to 52.
				const int n = 50 + (t * 20 + round) % 37;
				CSignalTransforms plans(n);
				std::vector<Ipp32fc> impulse(n, Ipp32fc{0, 0});
				impulse[1] = {1, 0};
				std::vector<Ipp32fc> spectrum(n);
				// The status is not examined here; a spectrum left at its initial zeros would lie
				// at distance 1 from the expected value and count as a failure.
				ippsDFTFwd_CToC_32fc(impulse.data(), spectrum.data(), plans.Complex, plans.Work.Bytes());
				const Exact expected = std::polar(1.0, -2 * std::numbers::pi * 3 / n);
				if (std::abs(Exact(spectrum[3].re, spectrum[3].im) - expected) > 1e-5) {
					failures[t]++;
				}
			}
		});
	}
	// All threads must finish before the counters are read, and before the vector they refer to
	// goes away.
	for (std::thread& thread : threads) {
		thread.join();
	}
	EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), 8);
}
