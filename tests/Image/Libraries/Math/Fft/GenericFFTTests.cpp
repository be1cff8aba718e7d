// The radix-2, Bluestein and row-column transforms.
#include "OneDimensionalChecks.h"
#include "TwoDimensionalChecks.h"

#include <FFTTwoDimensional.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using namespace FFTTest;
using Image::CFFTBluestein;
using Image::CFFTCooleyTukey;
using Image::CFFTTwoDimensional;

TEST(GenericFFTTests, OneDimensionalAgainstNaiveTransform)
{
	// The powers of two here go to the radix-2 class, while 7, 9, 10, 30 and 243 go to Bluestein,
	// covering odd and even lengths. Each length also serves as the random seed.
	for (int n : {4, 7, 8, 9, 10, 16, 30, 32, 64, 243, 2048, 4096}) {
		LObj::CPtr<Image::IFFTOneDim<float>> fft;
		if (Image::IsPositivePowerOfTwo(n)) {
			fft = new CFFTCooleyTukey<float>(n, false);
		} else {
			fft = new CFFTBluestein<float>(n, false);
		}
		CheckOneDimensional(*fft, n);
	}
}

TEST(GenericFFTTests, RadixTwoLengths)
{
	// With false as the second argument the object must also handle real data, which rules out
	// length 2. Length 1 is refused even for an internal instance.
	EXPECT_THROW(CFFTCooleyTukey<float>(2, false), LObj::CInternalError);
	EXPECT_THROW(CFFTCooleyTukey<float>(1, true), LObj::CInternalError);
	for (int n : {0, -4, 6, 12}) {
		EXPECT_THROW(CFFTCooleyTukey<float>(n, true), LObj::CInternalError) << n;
	}

	// An internal instance transforms complex data only, down to length 2.
	LObj::CPtr<CFFTCooleyTukey<float>> pair(new CFFTCooleyTukey<float>(2, true));
	const Complex input[2] = {{1, 2}, {3, 5}};
	Complex output[2];
	pair->FFTFwdCToC(input, output);
	// Two points reduce to a sum and a difference: (1,2) + (3,5) = (4,7) and (1,2) - (3,5) =
	// (-2,-3). Small integers are exact in float, hence the zero tolerance. The temporary vector
	// lives until the end of the full expression, so its pointer stays valid during the call.
	EXPECT_TRUE(Near(output, std::vector<Complex>{{4, 7}, {-2, -3}}.data(), 2, 0.0));
	float reals[2] = {1, 2};
	EXPECT_THROW(pair->FFTFwdRToCPack(reals, output), LObj::CInternalError);
	EXPECT_THROW(pair->FFTInvCPackToR(input, reals), LObj::CInternalError);

	// The inverse divides by N.
	for (int n : {2, 4, 8}) {
		CFFTCooleyTukey<float> fft(n, true);
		std::vector<Complex> flat(n, Complex(1, 0));
		// A spectrum of ones adds up to N at index 0, and the division by N brings it back to 1.
		std::vector<Complex> impulse(n);
		fft.FFTInvCToC(flat.data(), impulse.data());
		EXPECT_FLOAT_EQ(impulse[0].Re, 1.0f) << n;
		std::vector<Complex> dc(n);
		// With only the first spectrum value set, each output is 1 / N, for example 0.25 for N =
		// 4. The last one is checked, so the scaling has to reach the end of the array.
		dc[0] = {1, 0};
		fft.FFTInvCToC(dc.data(), impulse.data());
		EXPECT_FLOAT_EQ(impulse[n - 1].Re, 1.0f / n) << n;
	}
}

TEST(GenericFFTTests, RealForwardOfFourValues)
{
	CFFTCooleyTukey<float> fft(4, false);
	const float reals[4] = {1, 2, 3, 4};
	Complex pack[3];
	fft.FFTFwdRToCPack(reals, pack);
	// By hand: 1+2+3+4 = 10; (1-3) + i(4-2) = (-2,2); 1-2+3-4 = -2. The fourth value is the
	// conjugate of the second, so the packed form stops after 4 / 2 + 1 = 3 values.
	EXPECT_TRUE(Near(pack, std::vector<Complex>{{10, 0}, {-2, 2}, {-2, 0}}.data(), 3, 0.0));
}

TEST(GenericFFTTests, BluesteinLengths)
{
	// In these three cases the size is the smallest power of two that holds 2N - 1 values: 5 gives
	// 8, 11 gives 16 and 1999 gives 2048.
	EXPECT_EQ(CFFTBluestein<float>(3, false).GetConvolutionSize(), 8);
	EXPECT_EQ(CFFTBluestein<float>(6, false).GetConvolutionSize(), 16);
	EXPECT_EQ(CFFTBluestein<float>(1000, false).GetConvolutionSize(), 2048);
	// Powers of two, 1 and 2 included, belong to the radix-2 class and are refused here. For (1 <<
	// 29) + 1 the convolution needs 2^30 + 1 values, and the next power of two, 2^31, does not fit
	// in an int.
	for (int n : {8, 2, 1, 0, -3, (1 << 29) + 1}) {
		EXPECT_THROW(CFFTBluestein<float>(n, false), LObj::CInternalError) << n;
	}

	// As with the radix-2 class, an instance made with true refuses real data.
	CFFTBluestein<float> internal(5, true);
	const float reals[5] = {};
	Complex pack[3];
	EXPECT_THROW(internal.FFTFwdRToCPack(reals, pack), LObj::CInternalError);
}

TEST(GenericFFTTests, TwoDimensionalAgainstNaiveTransform)
{
	// Besides equal kinds on both sides, 4 x 7 and 3 x 128 pair a power of two with another
	// length, in either order.
	const int sizes[][2] = {{5, 6}, {3, 3}, {4, 7}, {16, 16}, {3, 128}};
	for (const auto& size : sizes) {
		CFFTTwoDimensional<float> fft(size[0], size[1]);
		CheckTwoDimensional(fft, size[0] * 1000 + size[1]);
	}
	CFFTTwoDimensional<float> fft(6, 5);
	CheckTwoDimensionalSteps(fft);
}

TEST(GenericFFTTests, TwoDimensionalComponents)
{
	CFFTTwoDimensional<float> mixed(6, 5);
	// The cast is done on pointers because a mismatch then gives null, which the test can report,
	// where a reference cast would throw.
	EXPECT_NE(dynamic_cast<const CFFTBluestein<float>*>(&mixed.RowTransform()), nullptr);
	EXPECT_NE(dynamic_cast<const CFFTBluestein<float>*>(&mixed.ColumnTransform()), nullptr);
	CFFTTwoDimensional<float> powers(8, 4);
	EXPECT_NE(dynamic_cast<const CFFTCooleyTukey<float>*>(&powers.RowTransform()), nullptr);
	EXPECT_NE(dynamic_cast<const CFFTCooleyTukey<float>*>(&powers.ColumnTransform()), nullptr);
	// Either side below 3 is refused, whatever the other one is. The product 65537 * 65537 exceeds
	// 32 bits and would wrap to 131073, a harmless-looking count, so this size must be refused as
	// well.
	for (const auto& size :
	     {std::pair{2, 8}, std::pair{8, 2}, std::pair{1, 5}, std::pair{0, 4}, std::pair{65537, 65537}}) {
		EXPECT_THROW(CFFTTwoDimensional<float>(size.first, size.second), LObj::CInternalError);
	}
}

// The vectorised twiddles and exchanges of a real stage, two slots at a time and (where the processor
// has AVX2) four at a time, give the scalar ones bit for bit (signs of zero included), for every count
// of slots.
TEST(GenericFFTTests, RealStageExchangesMatchTheScalarOnes)
{
	std::mt19937 random(3);
	std::uniform_int_distribution<int> value(-3, 3);
	std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
	// Running from 1 to 19 gives every remainder after groups of two and of four, including counts
	// too small for a single group.
	for (int quarterM = 1; quarterM <= 19; quarterM++) {
		const int halfM = 2 * quarterM;
		std::vector<Image::CComplex<float>> e(halfM);
		std::vector<Image::CComplex<float>> o(halfM);
		std::vector<Image::CComplex<float>> phases(halfM);
		// Few distinct values, unit twiddles among them: equal parts make zero differences.
		for (int i = 0; i < halfM; i++) {
			e[i] = {value(random) * 0.5f, value(random) * 0.5f};
			o[i] = {value(random) * 0.5f, value(random) * 0.5f};
			// Every third angle is zero, which makes the twiddle exactly (1, 0).
			const float a = i % 3 == 0 ? 0.0f : angle(random);
			phases[i] = {std::cos(a), std::sin(a)};
		}
		// The exchanges work in place, so both copies have to be taken before the last call
		// overwrites e and o.
		auto scalarE = e;
		auto scalarO = o;
		// The explicit template argument restricts this call to the template. The last call omits
		// it, which lets overload resolution prefer a non-template function for float.
		Image::FFTDetail::TwiddleAndExchange<float>(scalarE.data(), scalarO.data(), phases.data(), quarterM,
		                                            halfM);
		auto pairsE = e;
		auto pairsO = o;
		Image::FFTDetail::TwiddleAndExchangePairs(pairsE.data(), pairsO.data(), phases.data(), 1, quarterM,
		                                          halfM);
		Image::FFTDetail::TwiddleAndExchange(e.data(), o.data(), phases.data(), quarterM, halfM);
		for (const auto& [vectorE, vectorO] : {std::pair{&pairsE, &pairsO}, std::pair{&e, &o}}) {
			// A byte comparison tells -0 from +0, which a floating-point comparison would treat as
			// equal.
			EXPECT_EQ(std::memcmp(vectorE->data(), scalarE.data(), e.size() * sizeof(e[0])), 0) << quarterM;
			EXPECT_EQ(std::memcmp(vectorO->data(), scalarO.data(), o.size() * sizeof(o[0])), 0) << quarterM;
		}
	}
}

// Transposes of floats and of complex values, whole blocks and the rows and columns past them.
TEST(GenericFFTTests, TransposesMoveEveryElement)
{
	// The 18 x 33 case leaves 2 rows and 1 column over after whole blocks of 4, 8 or 16, and 1 x 1
	// has nothing but a remainder.
	for (const auto& [rows, columns] :
	     {std::pair{1, 1}, std::pair{4, 4}, std::pair{5, 7}, std::pair{18, 33}}) {
		std::vector<float> real(rows * columns);
		std::vector<Image::CComplex<float>> complex(rows * columns);
		for (int i = 0; i < rows * columns; i++) {
			real[i] = static_cast<float>(i);
			complex[i] = {static_cast<float>(i), static_cast<float>(-i)};
		}
		// Destinations with a row step wider than the rows.
		const int step = rows + 3;
		std::vector<float> realOut(columns * step, -1);
		std::vector<Image::CComplex<float>> complexOut(columns * step, {-1, -1});
		// Steps are in bytes, counts in elements. For 5 x 7 the destination step is 8 elements, so
		// the value 9 at row 1, column 2 must land at index 2 * 8 + 1 = 17.
		Image::FFTDetail::Transpose(real.data(), columns * 4, rows, columns, realOut.data(), step * 4);
		Image::FFTDetail::Transpose(complex.data(), columns * 8, rows, columns, complexOut.data(), step * 8);
		for (int r = 0; r < rows; r++) {
			for (int c = 0; c < columns; c++) {
				ASSERT_EQ(realOut[c * step + r], real[r * columns + c]) << rows << " x " << columns;
				ASSERT_EQ(complexOut[c * step + r].Im, complex[r * columns + c].Im)
				    << rows << " x " << columns;
			}
		}
		// The three elements after each destination row must keep their filler; -1 occurs nowhere
		// in the real source, so a stray write shows up.
		for (int c = 0; c < columns; c++) {
			for (int pad = rows; pad < step; pad++) {
				ASSERT_EQ(realOut[c * step + pad], -1);
			}
		}
	}
}
