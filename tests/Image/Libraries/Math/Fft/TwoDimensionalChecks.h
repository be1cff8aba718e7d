/*
 * Runs a two-dimensional transform over padded images and compares each row with the
 * double-precision reference, then checks that too-short row steps are refused. The buffer type
 * supplies images whose rows are longer than their content, with a filler that exposes reads or
 * writes in the padding. Forward results feed the inverse calls, so the order of the blocks
 * matters: the complex spectrum, the full real spectrum and the packed one must each exist before
 * their round trip. Source and destination mostly use different paddings, so mixing up the two
 * steps would show.
 */
#pragma once
// The contract every two-dimensional transform honours, checked against the naive transform.

#include "FFTReference.h"

namespace FFTTest {

// A row-major image in a buffer whose rows are `pad` elements longer than the image, filled with
// a value that must never be read.
template <class T> struct CImageBuffer
{
	int Width;
	int Height;
	// Counted in elements, not bytes. It must stay declared before Data, because members are
	// initialised in declaration order and the size of Data is computed from it.
	int Pitch;
	std::vector<T> Data;

	CImageBuffer(int width, int height, int pad, T fill)
	    : Width(width), Height(height), Pitch(width + pad), Data(static_cast<size_t>(Pitch) * height, fill)
	{
	}
	// The transforms take steps in bytes: 6 complex values plus 3 of padding give 9 * 8 = 72.
	int Step() const { return Pitch * static_cast<int>(sizeof(T)); }
	T* Row(int y) { return Data.data() + static_cast<size_t>(y) * Pitch; }
	// x may run past Width into the padding, up to Pitch - 1; the checks use At(Width, y) to look
	// at the first padding element, which needs a pad of at least 1.
	T& At(int x, int y) { return Row(y)[x]; }
};

inline void CheckTwoDimensional(Image::IFFTTwoDim<float>& fft, unsigned seed)
{
	const int w = fft.GetSizeX();
	const int h = fft.GetSizeY();
	// Packing halves the number of rows, not their width: a height of 4 keeps 3 rows, and so does
	// a height of 5.
	const int packedRows = h / 2 + 1;
	SCOPED_TRACE(::testing::Message() << w << " x " << h);
	const float never = 1e6f;

	// Complex transforms, with padded rows on both sides.
	const std::vector<Complex> signal = RandomComplex(w * h, seed);
	CImageBuffer<Complex> source(w, h, 3, Complex(never, never));
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			source.At(x, y) = signal[y * w + x];
		}
	}
	const std::vector<Exact> expected = NaiveDft(ToExact(signal), w, h, false);
	const double scale = Norm(ToExact(signal));
	CImageBuffer<Complex> spectrum(w, h, 1, Complex(never, never));
	fft.FFTFwdCToC(source.Data.data(), source.Step(), spectrum.Data.data(), spectrum.Step());
	for (int y = 0; y < h; y++) {
		// A bad row ends the whole check, since the inverse calls below would only repeat the
		// failure. The reference has no padding, so its rows start at multiples of w.
		ASSERT_TRUE(Near(spectrum.Row(y), expected.data() + y * w, w, scale)) << "row " << y;
		// The element just after the row must still hold the filler, which shows that output stays
		// within the width.
		EXPECT_EQ(spectrum.At(w, y).Re, never);
	}
	CImageBuffer<Complex> back(w, h, 2, Complex(never, never));
	fft.FFTInvCToC(spectrum.Data.data(), spectrum.Step(), back.Data.data(), back.Step());
	for (int y = 0; y < h; y++) {
		ASSERT_TRUE(Near(back.Row(y), source.Row(y), w)) << "row " << y;
	}

	// Real transforms: full and packed spectra and their inverses.
	const std::vector<float> reals = RandomReals(w * h, seed + 1);
	CImageBuffer<float> image(w, h, 5, never);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			image.At(x, y) = reals[y * w + x];
		}
	}
	const std::vector<Exact> expectedReal = NaiveDft(ToExact(reals), w, h, false);
	const double realScale = Norm(ToExact(reals));
	CImageBuffer<Complex> full(w, h, 2, Complex(never, never));
	fft.FFTFwdRToC(image.Data.data(), image.Step(), full.Data.data(), full.Step());
	for (int y = 0; y < h; y++) {
		ASSERT_TRUE(Near(full.Row(y), expectedReal.data() + y * w, w, realScale)) << "row " << y;
	}
	CImageBuffer<Complex> pack(w, h, 1, Complex(never, never));
	// The buffer has all h rows, so the loop below can see whether rows past the packed part were
	// touched.
	fft.FFTFwdRToCPack(image.Data.data(), image.Step(), pack.Data.data(), pack.Step());
	for (int y = 0; y < h; y++) {
		if (y < packedRows) {
			ASSERT_TRUE(Near(pack.Row(y), expectedReal.data() + y * w, w, realScale)) << "row " << y;
		} else {
			EXPECT_EQ(pack.At(0, y).Re, never) << "row " << y << " is beyond the packed spectrum";
		}
	}
	CImageBuffer<float> realBack(w, h, 1, never);
	// Rows past packedRows still hold the filler, so an inverse that used them would produce
	// values far from the image.
	fft.FFTInvCPackToR(pack.Data.data(), pack.Step(), realBack.Data.data(), realBack.Step());
	for (int y = 0; y < h; y++) {
		ASSERT_TRUE(Near(realBack.Row(y), image.Row(y), w)) << "row " << y;
		EXPECT_EQ(realBack.At(w, y), never);
	}
	// With no padding, this covers a destination whose step is exactly one row.
	CImageBuffer<float> fromFull(w, h, 0, never);
	fft.FFTInvCToR(full.Data.data(), full.Step(), fromFull.Data.data(), fromFull.Step());
	for (int y = 0; y < h; y++) {
		ASSERT_TRUE(Near(fromFull.Row(y), image.Row(y), w)) << "row " << y;
	}
}

// Steps below one row are refused before anything is written.
inline void CheckTwoDimensionalSteps(Image::IFFTTwoDim<float>& fft)
{
	const int w = fft.GetSizeX();
	const int h = fft.GetSizeY();
	std::vector<Complex> complexData(w * h);
	std::vector<Complex> complexOut(w * h);
	std::vector<float> realData(w * h);
	// The smallest steps that hold a row: for a width of 6, 48 bytes of complex and 24 bytes of
	// real values.
	const int c = w * 8;
	const int r = w * 4;
	// Each call has a single step that is too short, while the other is exactly one row, so both
	// the source and the destination step must be tested by the transform.
	EXPECT_THROW(fft.FFTFwdCToC(complexData.data(), c, complexOut.data(), c - 1), LObj::CInternalError);
	// Here the step is short by a whole element, so it is still a multiple of the element size; a
	// test for divisibility alone would let it pass.
	EXPECT_THROW(fft.FFTFwdCToC(complexData.data(), c - 8, complexOut.data(), c), LObj::CInternalError);
	EXPECT_THROW(fft.FFTInvCToC(complexData.data(), c, complexOut.data(), c - 1), LObj::CInternalError);
	EXPECT_THROW(fft.FFTFwdRToC(realData.data(), r - 1, complexOut.data(), c), LObj::CInternalError);
	EXPECT_THROW(fft.FFTFwdRToC(realData.data(), r, complexOut.data(), c - 1), LObj::CInternalError);
	EXPECT_THROW(fft.FFTFwdRToCPack(realData.data(), r - 1, complexOut.data(), c), LObj::CInternalError);
	EXPECT_THROW(fft.FFTFwdRToCPack(realData.data(), r, complexOut.data(), c - 1), LObj::CInternalError);
	// For the inverse real calls the roles are swapped: the source step is measured against
	// complex rows and the destination step against real ones.
	EXPECT_THROW(fft.FFTInvCPackToR(complexData.data(), c - 1, realData.data(), r), LObj::CInternalError);
	EXPECT_THROW(fft.FFTInvCPackToR(complexData.data(), c, realData.data(), r - 1), LObj::CInternalError);
	EXPECT_THROW(fft.FFTInvCToR(complexData.data(), c - 1, realData.data(), r), LObj::CInternalError);
	EXPECT_THROW(fft.FFTInvCToR(complexData.data(), c, realData.data(), r - 1), LObj::CInternalError);
}

} // namespace FFTTest
