/*
 * Puts one transform object through complex and real data, forward and inverse, with contiguous
 * and strided input, at the length the object itself reports. The first forward results are
 * compared with the double-precision reference and then reused: the spectrum feeds the inverse and
 * the strided comparisons, and the packed spectrum does the same for real data. Wrong early
 * results therefore cause later failures too, since the checks do not stop at the first one.
 */
#pragma once
// The contract every one-dimensional transform honours, checked against the naive transform.

#include "FFTReference.h"

#include <algorithm>

namespace FFTTest {

// Forward and inverse complex and real transforms, plain and strided, against the reference; and the
// round trips.
inline void CheckOneDimensional(Image::IFFTOneDim<float>& fft, unsigned seed)
{
	const int n = fft.GetSize();
	// Real input gives a conjugate-symmetric spectrum, so these values determine the rest: 3 for n
	// = 5, 4 for n = 6.
	const int packed = n / 2 + 1;
	SCOPED_TRACE(::testing::Message() << "N = " << n);

	const std::vector<Complex> signal = RandomComplex(n, seed);
	const std::vector<Exact> expected = NaiveDft(ToExact(signal), n, 1, false);
	const double scale = Norm(ToExact(signal));
	std::vector<Complex> spectrum(n);
	fft.FFTFwdCToC(signal.data(), spectrum.data());
	EXPECT_TRUE(Near(spectrum.data(), expected.data(), n, scale));
	std::vector<Complex> back(n);
	fft.FFTInvCToC(spectrum.data(), back.data());
	EXPECT_TRUE(Near(back.data(), signal.data(), n));
	const std::vector<Exact> expectedInverse = NaiveDft(ToExact(signal), n, 1, true);
	fft.FFTInvCToC(signal.data(), back.data());
	// The inverse divides by n, so its values, and the error allowed on them, shrink by the same
	// factor.
	EXPECT_TRUE(Near(back.data(), expectedInverse.data(), n, scale / n));

	// Strided input: every second value of an interleaved buffer; stride 8 is the plain call.
	std::vector<Complex> interleaved(2 * n);
	for (int i = 0; i < n; i++) {
		interleaved[2 * i] = signal[i];
		// The huge filler spoils the result if a gap is read. A stride of 16 bytes is two complex
		// values.
		interleaved[2 * i + 1] = {1e6f, -1e6f};
	}
	std::vector<Complex> strided(n);
	fft.FFTFwdCToC(interleaved.data(), 16, strided.data());
	// Zero tolerance: the stride may change where values are read, but not the result.
	EXPECT_TRUE(Near(strided.data(), spectrum.data(), n, 0.0));
	fft.FFTFwdCToC(signal.data(), 8, strided.data());
	EXPECT_TRUE(Near(strided.data(), spectrum.data(), n, 0.0));
	for (int i = 0; i < n; i++) {
		interleaved[2 * i] = spectrum[i];
	}
	fft.FFTInvCToC(interleaved.data(), 16, back.data());
	EXPECT_TRUE(Near(back.data(), signal.data(), n));

	const std::vector<float> reals = RandomReals(n, seed + 1);
	const std::vector<Exact> expectedReal = NaiveDft(ToExact(reals), n, 1, false);
	const double realScale = Norm(ToExact(reals));
	// One value more than the packed spectrum, to see that nothing is written past it.
	std::vector<Complex> pack(packed + 1, Complex(7.0f, 7.0f));
	fft.FFTFwdRToCPack(reals.data(), pack.data());
	EXPECT_TRUE(Near(pack.data(), expectedReal.data(), packed, realScale));
	// For real input this value is a plain sum, and for even n the middle one is an alternating
	// sum, so both imaginary parts must be exactly zero, not just small.
	EXPECT_EQ(pack[0].Im, 0.0f);
	if (n % 2 == 0) {
		EXPECT_EQ(pack[n / 2].Im, 0.0f);
	}
	EXPECT_EQ(pack[packed].Re, 7.0f);
	std::vector<float> realBack(n + 1, 7.0f);
	fft.FFTInvCPackToR(pack.data(), realBack.data());
	EXPECT_TRUE(Near(realBack.data(), reals.data(), n));
	EXPECT_EQ(realBack[n], 7.0f);

	// One real value in three carries data, hence the stride of 12 bytes.
	std::vector<float> interleavedReals(3 * n, 1e6f);
	for (int i = 0; i < n; i++) {
		interleavedReals[3 * i] = reals[i];
	}
	std::vector<Complex> stridedPack(packed);
	fft.FFTFwdRToCPack(interleavedReals.data(), 12, stridedPack.data());
	EXPECT_TRUE(Near(stridedPack.data(), pack.data(), packed, 0.0));
	fft.FFTFwdRToCPack(reals.data(), 4, stridedPack.data());
	EXPECT_TRUE(Near(stridedPack.data(), pack.data(), packed, 0.0));
	std::vector<Complex> interleavedPack(2 * packed, Complex(1e6f, 1e6f));
	for (int i = 0; i < packed; i++) {
		interleavedPack[2 * i] = pack[i];
	}
	// Clearing removes the previous correct result, which would otherwise hide an inverse that
	// writes nothing.
	std::fill(realBack.begin(), realBack.end(), 0.0f);
	fft.FFTInvCPackToR(interleavedPack.data(), 16, realBack.data());
	EXPECT_TRUE(Near(realBack.data(), reals.data(), n));
}

} // namespace FFTTest
