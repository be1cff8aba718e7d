#pragma once
// Template body of CFFTBluestein (included by FFTBluestein.h).

#include <FFTStrides.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace Image {

template <class T> CFFTBluestein<T>::CFFTBluestein(int n, bool internal) : n(n), m(1), scale(0)
{
	LOBJ_CHECK(n >= 2 && !IsPositivePowerOfTwo(n));
	// M >= 2n - 1 must stay an int.
	LOBJ_CHECK(n <= (1 << 29));
	while (m < 2 * n - 1) {
		m *= 2;
	}
	convolution = new CFFTCooleyTukey<T>(m, true);
	fillChirps();
	product.SetSize(m);
	spectrum.SetSize(m);
	convolved.SetSize(m);
	if (!internal) {
		if (n % 2 != 0) {
			realInput.SetSize(n);
			realOutput.SetSize(n);
		} else {
			const int half = n / 2;
			if (IsPositivePowerOfTwo(half)) {
				halfLength = new CFFTCooleyTukey<T>(half, true);
			} else {
				halfLength = new CFFTBluestein<T>(half, true);
			}
			fillConversionPhases();
			realInput.SetSize(half);
			realOutput.SetSize(half);
		}
	}
	scale = T(1) / static_cast<T>(n);
}

// The chirp exp(i*pi*k*k/n) repeats when k*k grows by 2n: the phase is taken of k*k mod 2n, which
// keeps it below 2*pi and so exact to single precision for every length.
template <class T> void CFFTBluestein<T>::fillChirps()
{
	chirpPlus.SetSize(m);
	chirpMinus.SetSize(m);
	const T pi = static_cast<T>(std::numbers::pi);
	const std::int64_t period = 2 * static_cast<std::int64_t>(n);
	chirpPlus[0] = {T(1), T(0)};
	chirpMinus[0] = {T(1), T(0)};
	for (int k = 1; k < n; k++) {
		const std::int64_t square = static_cast<std::int64_t>(k) * k % period;
		const T phi = pi * static_cast<T>(square) / static_cast<T>(n);
		const T c = std::cos(phi);
		const T s = std::sin(phi);
		chirpPlus[k] = chirpPlus[m - k] = {c, s};
		chirpMinus[k] = chirpMinus[m - k] = {c, -s};
	}
	chirpPlusSpectrum.SetSize(m);
	chirpMinusSpectrum.SetSize(m);
	convolution->FFTFwdCToC(chirpPlus.GetPtr(), chirpPlusSpectrum.GetPtr());
	convolution->FFTFwdCToC(chirpMinus.GetPtr(), chirpMinusSpectrum.GetPtr());
}

template <class T> void CFFTBluestein<T>::fillConversionPhases()
{
	const int half = n / 2;
	const T step = static_cast<T>(-2 * std::numbers::pi) / static_cast<T>(n);
	conversionPhases.SetSize(half);
	invConversionPhases.SetSize(half);
	for (int k = 0; k < half; k++) {
		const T theta = static_cast<T>(k) * step;
		conversionPhases[k] = {std::cos(theta), std::sin(theta)};
		invConversionPhases[k] = {conversionPhases[k].Re, -conversionPhases[k].Im};
	}
}

template <class T>
void CFFTBluestein<T>::complexBluesteinFourier(const CComplex<T>* src, int srcStride, CComplex<T>* dst,
                                               bool inverse)
{
	const CComplex<T>* __restrict q = inverse ? chirpPlus.GetPtr() : chirpMinus.GetPtr();
	const CComplex<T>* __restrict p = inverse ? chirpMinusSpectrum.GetPtr() : chirpPlusSpectrum.GetPtr();
	CComplex<T>* __restrict a = product.GetPtr();
	for (int k = 0; k < n; k++) {
		const CComplex<T> x = *FFTDetail::StridedElement(src, k, srcStride);
		a[k] = {x.Re * q[k].Re - x.Im * q[k].Im, x.Re * q[k].Im + x.Im * q[k].Re};
	}
	for (int k = n; k < m; k++) {
		a[k] = {T(0), T(0)};
	}
	CComplex<T>* __restrict d = spectrum.GetPtr();
	convolution->FFTFwdCToC(a, d);
	for (int k = 0; k < m; k++) {
		const CComplex<T> x = d[k];
		d[k] = {x.Re * p[k].Re - x.Im * p[k].Im, x.Re * p[k].Im + x.Im * p[k].Re};
	}
	CComplex<T>* __restrict r = convolved.GetPtr();
	convolution->FFTInvCToC(d, r);
	for (int k = 0; k < n; k++) {
		dst[k] = {r[k].Re * q[k].Re - r[k].Im * q[k].Im, r[k].Re * q[k].Im + r[k].Im * q[k].Re};
	}
}

template <class T> void CFFTBluestein<T>::FFTFwdCToC(const CComplex<T>* src, CComplex<T>* dst)
{
	complexBluesteinFourier(src, sizeof(CComplex<T>), dst, false);
}

template <class T> void CFFTBluestein<T>::FFTFwdCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst)
{
	complexBluesteinFourier(src, srcStride, dst, false);
}

template <class T> void CFFTBluestein<T>::FFTInvCToC(const CComplex<T>* src, CComplex<T>* dst)
{
	FFTInvCToC(src, sizeof(CComplex<T>), dst);
}

template <class T> void CFFTBluestein<T>::FFTInvCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst)
{
	complexBluesteinFourier(src, srcStride, dst, true);
	for (int k = 0; k < n; k++) {
		dst[k].Re *= scale;
		dst[k].Im *= scale;
	}
}

template <class T> void CFFTBluestein<T>::FFTFwdRToCPack(const T* src, CComplex<T>* dst)
{
	FFTFwdRToCPack(src, sizeof(T), dst);
}

template <class T> void CFFTBluestein<T>::FFTFwdRToCPack(const T* src, int srcStride, CComplex<T>* dst)
{
	LOBJ_CHECK(!realInput.IsEmpty());
	CComplex<T>* input = realInput.GetPtr();
	if (n % 2 != 0) {
		for (int k = 0; k < n; k++) {
			input[k] = {*FFTDetail::StridedElement(src, k, srcStride), T(0)};
		}
		CComplex<T>* output = realOutput.GetPtr();
		complexBluesteinFourier(input, sizeof(CComplex<T>), output, false);
		for (int k = 0; k <= n / 2; k++) {
			dst[k] = output[k];
		}
		dst[0].Im = T(0);
		return;
	}
	const int half = n / 2;
	// z[k] = x[2k] + i*x[2k+1]: contiguous reals already are that sequence.
	const CComplex<T>* z = reinterpret_cast<const CComplex<T>*>(src);
	if (srcStride != static_cast<int>(sizeof(T))) {
		for (int k = 0; k < half; k++) {
			input[k] = {*FFTDetail::StridedElement(src, 2 * k, srcStride),
			            *FFTDetail::StridedElement(src, 2 * k + 1, srcStride)};
		}
		z = input;
	}
	CComplex<T>* spectrumZ = realOutput.GetPtr();
	halfLength->FFTFwdCToC(z, spectrumZ);
	dst[0] = {spectrumZ[0].Re + spectrumZ[0].Im, T(0)};
	dst[half] = {spectrumZ[0].Re - spectrumZ[0].Im, T(0)};
	for (int k = 1; k < half; k++) {
		const CComplex<T> zk = spectrumZ[k];
		const CComplex<T> y = spectrumZ[half - k];
		const T c = conversionPhases[k].Re;
		const T s = conversionPhases[k].Im;
		dst[k] = {((zk.Re - y.Re) * s + (zk.Im + y.Im) * c + (zk.Re + y.Re)) / T(2),
		          ((zk.Im + y.Im) * s - c * (zk.Re - y.Re) + (zk.Im - y.Im)) / T(2)};
	}
}

template <class T> void CFFTBluestein<T>::FFTInvCPackToR(const CComplex<T>* src, T* dst)
{
	FFTInvCPackToR(src, sizeof(CComplex<T>), dst);
}

template <class T> void CFFTBluestein<T>::FFTInvCPackToR(const CComplex<T>* src, int srcStride, T* dst)
{
	LOBJ_CHECK(!realInput.IsEmpty());
	CComplex<T>* input = realInput.GetPtr();
	if (n % 2 != 0) {
		input[0] = {FFTDetail::StridedElement(src, 0, srcStride)->Re, T(0)};
		for (int k = 1; k <= n / 2; k++) {
			const CComplex<T> x = *FFTDetail::StridedElement(src, k, srcStride);
			input[k] = x;
			input[n - k] = {x.Re, -x.Im};
		}
		CComplex<T>* output = realOutput.GetPtr();
		FFTInvCToC(input, output);
		for (int k = 0; k < n; k++) {
			dst[k] = output[k].Re;
		}
		return;
	}
	combineConjSymmData(src, srcStride, input);
	halfLength->FFTInvCToC(input, reinterpret_cast<CComplex<T>*>(dst));
}

// As in the radix-2 transform: Z = E + iO from the packed spectrum, in natural order.
template <class T>
void CFFTBluestein<T>::combineConjSymmData(const CComplex<T>* src, int srcStride, CComplex<T>* dst) const
{
	const int half = n / 2;
	const T factor = T(0.5);
	const T x0 = FFTDetail::StridedElement(src, 0, srcStride)->Re;
	const T xHalf = FFTDetail::StridedElement(src, half, srcStride)->Re;
	dst[0] = {(x0 + xHalf) * factor, (x0 - xHalf) * factor};
	for (int k = 1; k < half; k++) {
		const CComplex<T> a = *FFTDetail::StridedElement(src, k, srcStride);
		const CComplex<T> b = *FFTDetail::StridedElement(src, half - k, srcStride);
		const T c = invConversionPhases[k].Re;
		const T s = invConversionPhases[k].Im;
		dst[k] = {(-s * (a.Re - b.Re) + (a.Re + b.Re) - c * (a.Im + b.Im)) * factor,
		          (-s * (a.Im + b.Im) + c * (a.Re - b.Re) + (a.Im - b.Im)) * factor};
	}
}

} // namespace Image
