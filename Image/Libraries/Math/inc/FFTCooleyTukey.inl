#pragma once
// Template body of CFFTCooleyTukey (included by FFTCooleyTukey.h).

#include <FFTRealStageAvx2.h>
#include <FFTStrides.h>

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Image {

namespace FFTDetail {

template <class T> inline CComplex<T> multiply(const CComplex<T>& w, const CComplex<T>& x)
{
	return {w.Re * x.Re - w.Im * x.Im, w.Re * x.Im + w.Im * x.Re};
}

// One radix-2 stage of span s >= 4 over the whole sequence: phases[s + j] is the twiddle of offset j.
template <class T> inline void CooleyTukeyStage(CComplex<T>* data, int n, int s, const CComplex<T>* phases)
{
	const CComplex<T>* __restrict w = phases + s;
	for (int block = 0; block < n; block += 2 * s) {
		CComplex<T>* __restrict lo = data + block;
		CComplex<T>* __restrict hi = lo + s;
		for (int j = 0; j < s; j++) {
			const T tRe = w[j].Re * hi[j].Re - w[j].Im * hi[j].Im;
			const T tIm = w[j].Re * hi[j].Im + w[j].Im * hi[j].Re;
			const T aRe = lo[j].Re;
			const T aIm = lo[j].Im;
			lo[j].Re = aRe + tRe;
			lo[j].Im = aIm + tIm;
			hi[j].Re = aRe - tRe;
			hi[j].Im = aIm - tIm;
		}
	}
}

// The first two stages together: neighbours added and subtracted, then the twiddles 1 and -i
// (forward) or +i (inverse).
template <class T, bool Inverse> inline void CooleyTukeyFirstStages(CComplex<T>* data, int n)
{
	if (n == 2) {
		const CComplex<T> a = data[0];
		const CComplex<T> b = data[1];
		data[0] = {a.Re + b.Re, a.Im + b.Im};
		data[1] = {a.Re - b.Re, a.Im - b.Im};
		return;
	}
	for (int i = 0; i < n; i += 4) {
		CComplex<T>* __restrict d = data + i;
		const T s0Re = d[0].Re + d[1].Re;
		const T s0Im = d[0].Im + d[1].Im;
		const T d0Re = d[0].Re - d[1].Re;
		const T d0Im = d[0].Im - d[1].Im;
		const T s1Re = d[2].Re + d[3].Re;
		const T s1Im = d[2].Im + d[3].Im;
		// (d[2] - d[3]) times -i (forward) or +i (inverse).
		const T d1Re = Inverse ? d[3].Im - d[2].Im : d[2].Im - d[3].Im;
		const T d1Im = Inverse ? d[2].Re - d[3].Re : d[3].Re - d[2].Re;
		d[0] = {s0Re + s1Re, s0Im + s1Im};
		d[2] = {s0Re - s1Re, s0Im - s1Im};
		d[1] = {d0Re + d1Re, d0Im + d1Im};
		d[3] = {d0Re - d1Re, d0Im - d1Im};
	}
}

// One real stage's work on the slots 1 .. quarterM - 1 and quarterM + 1 .. halfM - 1 of a block:
// the odd values twiddled, t[j] = w^j O[j] (phases[j] = w^j), then for k = 1 .. quarterM - 1 and
// k2 = halfM - k the exchanges e[k] = e[k] + t[k], e[k2] = e[k2] + t[k2],
// o[k2] = (e[k].Re - t[k].Re, t[k].Im - e[k].Im) and o[k] = (e[k2].Re - t[k2].Re, t[k2].Im - e[k2].Im).
template <class T>
inline void TwiddleAndExchangeSlot(CComplex<T>* __restrict e, CComplex<T>* __restrict o,
                                   const CComplex<T>* phases, int k, int k2)
{
	const CComplex<T> ek = e[k];
	const CComplex<T> ek2 = e[k2];
	const CComplex<T> tk = multiply(phases[k], o[k]);
	const CComplex<T> tk2 = multiply(phases[k2], o[k2]);
	e[k] = {ek.Re + tk.Re, ek.Im + tk.Im};
	e[k2] = {ek2.Re + tk2.Re, ek2.Im + tk2.Im};
	o[k2] = {ek.Re - tk.Re, tk.Im - ek.Im};
	o[k] = {ek2.Re - tk2.Re, tk2.Im - ek2.Im};
}

template <class T>
inline void TwiddleAndExchange(CComplex<T>* e, CComplex<T>* o, const CComplex<T>* phases, int quarterM,
                               int halfM)
{
	for (int k = 1; k < quarterM; k++) {
		TwiddleAndExchangeSlot(e, o, phases, k, halfM - k);
	}
}

#if defined(__SSE2__)
// Two slots k, k + 1 at a time against k2, k2 - 1 (loaded and stored swapped), from slot `first` on,
// each lane computing what the scalar code computes.
inline void TwiddleAndExchangePairs(CComplex<float>* e, CComplex<float>* o, const CComplex<float>* phases,
                                    int first, int quarterM, int halfM)
{
	const auto load = [](const CComplex<float>* at) { return _mm_loadu_ps(&at->Re); };
	const auto store = [](CComplex<float>* at, __m128 value) { _mm_storeu_ps(&at->Re, value); };
	const auto swapped = [](__m128 value) { return _mm_shuffle_ps(value, value, _MM_SHUFFLE(1, 0, 3, 2)); };
	// The real lanes of one value with the imaginary lanes of another.
	const __m128 realLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
	const auto mixed = [&](__m128 real, __m128 imaginary) {
		return _mm_or_ps(_mm_and_ps(realLanes, real), _mm_andnot_ps(realLanes, imaginary));
	};
	// (w.Re x.Re - w.Im x.Im, w.Re x.Im + w.Im x.Re) in each half.
	const auto multiplied = [&](__m128 w, __m128 x) {
		const __m128 wRe = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
		const __m128 wIm = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
		const __m128 direct = _mm_mul_ps(wRe, x);
		const __m128 crossed = _mm_mul_ps(wIm, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
		return mixed(_mm_sub_ps(direct, crossed), _mm_add_ps(direct, crossed));
	};
	int k = first;
	for (; k + 1 < quarterM; k += 2) {
		const int k2 = halfM - k;
		const __m128 ek = load(e + k);
		const __m128 tk = multiplied(load(phases + k), load(o + k));
		const __m128 ek2 = swapped(load(e + k2 - 1));
		const __m128 tk2 = swapped(multiplied(load(phases + k2 - 1), load(o + k2 - 1)));
		store(e + k, _mm_add_ps(ek, tk));
		store(e + k2 - 1, swapped(_mm_add_ps(ek2, tk2)));
		store(o + k2 - 1, swapped(mixed(_mm_sub_ps(ek, tk), _mm_sub_ps(tk, ek))));
		store(o + k, mixed(_mm_sub_ps(ek2, tk2), _mm_sub_ps(tk2, ek2)));
	}
	// The last slot (there is one when the count is odd) with its partner in the upper half.
	if (k < quarterM) {
		const int k2 = halfM - k;
		const auto loadBoth = [](const CComplex<float>* low, const CComplex<float>* high) {
			const __m128 lowHalf = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(low)));
			return _mm_loadh_pi(lowHalf, reinterpret_cast<const __m64*>(high));
		};
		const auto storeBoth = [](CComplex<float>* low, CComplex<float>* high, __m128 value) {
			_mm_storel_pi(reinterpret_cast<__m64*>(low), value);
			_mm_storeh_pi(reinterpret_cast<__m64*>(high), value);
		};
		const __m128 ekk2 = loadBoth(e + k, e + k2);
		const __m128 tkk2 = multiplied(loadBoth(phases + k, phases + k2), loadBoth(o + k, o + k2));
		storeBoth(e + k, e + k2, _mm_add_ps(ekk2, tkk2));
		storeBoth(o + k2, o + k, mixed(_mm_sub_ps(ekk2, tkk2), _mm_sub_ps(tkk2, ekk2)));
	}
}

// Four slots at a time where the processor has AVX2, then two at a time.
inline void TwiddleAndExchange(CComplex<float>* e, CComplex<float>* o, const CComplex<float>* phases,
                               int quarterM, int halfM)
{
	const int first =
	    quarterM > 4 && HasAvx2() ? TwiddleAndExchangeAvx2(&e->Re, &o->Re, &phases->Re, quarterM, halfM) : 1;
	TwiddleAndExchangePairs(e, o, phases, first, quarterM, halfM);
}
#endif

// dst[i] = src[reverse[i]] for contiguous values, where that is done in blocks (false otherwise).
template <class T> inline bool GatherBitReversedInBlocks(const T*, int, const int*, T*)
{
	return false;
}

#if defined(__SSE2__)
// With n = 8m, the index 8q + r reversed is reverse3(r) * m + q' (q' = q reversed in the other bits,
// which is reverse[8q]): output block q holds column q' of the 8 x m matrix of the input, its rows in
// the order 0, 4, 2, 6, 1, 5, 3, 7. Four neighbouring columns are loaded from the eight rows and
// transposed into four output blocks.
inline bool GatherBitReversedInBlocks(const float* src, int n, const int* reverse, float* dst)
{
	if (n < 32) {
		return false;
	}
	const int m = n / 8;
	for (int column = 0; column < m; column += 4) {
		__m128 rows[8];
		for (int a = 0; a < 8; a++) {
			rows[a] = _mm_loadu_ps(src + a * m + column);
		}
		_MM_TRANSPOSE4_PS(rows[0], rows[4], rows[2], rows[6]);
		_MM_TRANSPOSE4_PS(rows[1], rows[5], rows[3], rows[7]);
		const __m128 firstHalves[4] = {rows[0], rows[4], rows[2], rows[6]};
		const __m128 secondHalves[4] = {rows[1], rows[5], rows[3], rows[7]};
		for (int j = 0; j < 4; j++) {
			float* block = dst + 8 * reverse[8 * (column + j)];
			_mm_storeu_ps(block, firstHalves[j]);
			_mm_storeu_ps(block + 4, secondHalves[j]);
		}
	}
	return true;
}
#endif

} // namespace FFTDetail

template <class T> CFFTCooleyTukey<T>::CFFTCooleyTukey(int n, bool internal) : n(n), halfN(n / 2), scale(0)
{
	LOBJ_CHECK(IsPositivePowerOfTwo(n));
	LOBJ_CHECK(n > 1);
	fillPhases();
	fillBitReversal();
	scale = T(1) / static_cast<T>(n);
	if (!internal) {
		halfLength = new CFFTCooleyTukey<T>(halfN, true);
	}
}

template <class T> void CFFTCooleyTukey<T>::fillPhases()
{
	LOBJ_CHECK(n % 2 == 0);
	const T step = static_cast<T>(-2 * std::numbers::pi) / static_cast<T>(n);
	fwdPhases.SetSize(halfN);
	invPhases.SetSize(halfN);
	for (int k = 0; k < halfN; k++) {
		const T theta = static_cast<T>(k) * step;
		fwdPhases[k] = {std::cos(theta), std::sin(theta)};
		invPhases[k] = {fwdPhases[k].Re, -fwdPhases[k].Im};
	}
	fwdStagePhases.SetSize(n);
	invStagePhases.SetSize(n);
	for (int s = 4; s < n; s *= 2) {
		const int indexStep = n / (2 * s);
		for (int j = 0; j < s; j++) {
			fwdStagePhases[s + j] = fwdPhases[j * indexStep];
			invStagePhases[s + j] = invPhases[j * indexStep];
		}
	}
}

template <class T> void CFFTCooleyTukey<T>::fillBitReversal()
{
	// Counting in bit-reversed order: add one at the top bit and carry downwards.
	bitReversal.SetSize(n);
	int reversed = 0;
	for (int i = 0; i < n; i++) {
		bitReversal[i] = reversed;
		int bit = halfN;
		while (bit > 0 && (reversed & bit) != 0) {
			reversed ^= bit;
			bit >>= 1;
		}
		reversed |= bit;
	}
}

template <class T>
void CFFTCooleyTukey<T>::gatherBitReversed(const CComplex<T>* src, int srcStride, CComplex<T>* dst) const
{
	const int* reverse = bitReversal.GetPtr();
	if (srcStride == static_cast<int>(sizeof(CComplex<T>))) {
		for (int i = 0; i < n; i++) {
			dst[i] = src[reverse[i]];
		}
	} else {
		for (int i = 0; i < n; i++) {
			dst[i] = *FFTDetail::StridedElement(src, reverse[i], srcStride);
		}
	}
}

template <class T> void CFFTCooleyTukey<T>::complexFwdCooleyTukeyDIT(CComplex<T>* data) const
{
	FFTDetail::CooleyTukeyFirstStages<T, false>(data, n);
	for (int s = 4; s < n; s *= 2) {
		FFTDetail::CooleyTukeyStage(data, n, s, fwdStagePhases.GetPtr());
	}
}

template <class T> void CFFTCooleyTukey<T>::complexInvCooleyTukeyDIT(CComplex<T>* data) const
{
	FFTDetail::CooleyTukeyFirstStages<T, true>(data, n);
	for (int s = 4; s < n; s *= 2) {
		FFTDetail::CooleyTukeyStage(data, n, s, invStagePhases.GetPtr());
	}
	for (int i = 0; i < n; i++) {
		data[i].Re *= scale;
		data[i].Im *= scale;
	}
}

template <class T> void CFFTCooleyTukey<T>::FFTFwdCToC(const CComplex<T>* src, CComplex<T>* dst)
{
	FFTFwdCToC(src, sizeof(CComplex<T>), dst);
}

template <class T>
void CFFTCooleyTukey<T>::FFTFwdCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst)
{
	gatherBitReversed(src, srcStride, dst);
	complexFwdCooleyTukeyDIT(dst);
}

template <class T> void CFFTCooleyTukey<T>::FFTInvCToC(const CComplex<T>* src, CComplex<T>* dst)
{
	FFTInvCToC(src, sizeof(CComplex<T>), dst);
}

template <class T>
void CFFTCooleyTukey<T>::FFTInvCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst)
{
	gatherBitReversed(src, srcStride, dst);
	complexInvCooleyTukeyDIT(dst);
}

template <class T> void CFFTCooleyTukey<T>::FFTFwdRToCPack(const T* src, CComplex<T>* dst)
{
	FFTFwdRToCPack(src, sizeof(T), dst);
}

template <class T> void CFFTCooleyTukey<T>::FFTFwdRToCPack(const T* src, int srcStride, CComplex<T>* dst)
{
	LOBJ_CHECK(halfLength != nullptr);
	T* data = reinterpret_cast<T*>(dst);
	const int* reverse = bitReversal.GetPtr();
	if (srcStride != static_cast<int>(sizeof(T)) ||
	    !FFTDetail::GatherBitReversedInBlocks(src, n, reverse, data)) {
		for (int i = 0; i < n; i++) {
			data[i] = *FFTDetail::StridedElement(src, reverse[i], srcStride);
		}
	}
	realFwdCooleyTukeyDIT(data);
	dst[halfN] = {dst[0].Im, T(0)};
	dst[0].Im = T(0);
}

// Every partial transform of length L = 2M is held in half-complex form: the reals X[0] and X[M] in
// the first complex slot, then X[1] .. X[M-1]. Two such transforms E (even samples) and O (odd ones)
// side by side become the transform of their block in place: X[k] = E[k] + w^k O[k] and
// X[M - k] = conj(E[k] - w^k O[k]), so the slots k, M/2 - k, M/2 + k and M - k exchange among
// themselves.
template <class T> void CFFTCooleyTukey<T>::realFwdCooleyTukeyDIT(T* data) const
{
	const T semiTrivialPhaseRe = static_cast<T>(std::numbers::sqrt2 / 2);
	const T semiTrivialPhaseIm = -static_cast<T>(std::numbers::sqrt2 / 2);
	// The pairs and the stages of M = 2 and M = 4 block by block of eight values, with the
	// arithmetic of the general stage below written out, so that the compiler can work on several
	// blocks at once.
	const int firstStages = n >= 8 ? 8 : 2;
	for (int i = 0; n < 8 && i < n; i += 2) {
		const T e = data[i];
		const T o = data[i + 1];
		data[i] = e + o;
		data[i + 1] = e - o;
	}
	for (int block = 0; n >= 8 && block < n; block += 8) {
		T* __restrict d = data + block;
		// The pairs.
		const T p0 = d[0] + d[1];
		const T p1 = d[0] - d[1];
		const T p2 = d[2] + d[3];
		const T p3 = d[2] - d[3];
		const T p4 = d[4] + d[5];
		const T p5 = d[4] - d[5];
		const T p6 = d[6] + d[7];
		const T p7 = d[6] - d[7];
		// M = 2: slots (p0 + p2, p0 - p2), (p1, -p3) and the same of p4 .. p7.
		const T e0Re = p0 + p2;
		const T e0Im = p0 - p2;
		const T ekRe = p1;
		const T ekIm = -p3;
		const T o0Re = p4 + p6;
		const T o0Im = p4 - p6;
		const T okRe = p5;
		const T okIm = -p7;
		// M = 4: slot 0 and the twiddle exp(-i*pi/4) of slot 1.
		const T tRe = semiTrivialPhaseRe * okRe - semiTrivialPhaseIm * okIm;
		const T tIm = semiTrivialPhaseRe * okIm + semiTrivialPhaseIm * okRe;
		d[0] = e0Re + o0Re;
		d[1] = e0Re - o0Re;
		d[2] = ekRe + tRe;
		d[3] = ekIm + tIm;
		d[4] = e0Im;
		d[5] = -o0Im;
		d[6] = ekRe - tRe;
		d[7] = tIm - ekIm;
	}
	for (int m = firstStages; m < n; m *= 2) {
		const int halfM = m / 2;
		const int quarterM = m / 4;
		const CComplex<T>* phases = fwdStagePhases.GetPtr() + m;
		for (int block = 0; block < n; block += 2 * m) {
			CComplex<T>* __restrict e = reinterpret_cast<CComplex<T>*>(data + block);
			CComplex<T>* __restrict o = e + halfM;
			const CComplex<T> e0 = e[0];
			const CComplex<T> o0 = o[0];
			e[0] = {e0.Re + o0.Re, e0.Re - o0.Re};
			o[0] = {e0.Im, -o0.Im};
			if (m < 4) {
				continue;
			}
			// The twiddled odd values t[j] = w^j O[j] and the exchanges of slots k, M/2 - k, M/2 + k and
			// M - k with them.
			FFTDetail::TwiddleAndExchange(e, o, phases, quarterM, halfM);
			// calcSemiTrivialConjSymmButterfly: the twiddle exp(-i*pi/4) of slot M/4.
			const CComplex<T> ek = e[quarterM];
			const CComplex<T> ok = o[quarterM];
			const T tRe = semiTrivialPhaseRe * ok.Re - semiTrivialPhaseIm * ok.Im;
			const T tIm = semiTrivialPhaseRe * ok.Im + semiTrivialPhaseIm * ok.Re;
			e[quarterM] = {ek.Re + tRe, ek.Im + tIm};
			o[quarterM] = {ek.Re - tRe, tIm - ek.Im};
		}
	}
}

template <class T> void CFFTCooleyTukey<T>::FFTInvCPackToR(const CComplex<T>* src, T* dst)
{
	FFTInvCPackToR(src, sizeof(CComplex<T>), dst);
}

template <class T> void CFFTCooleyTukey<T>::FFTInvCPackToR(const CComplex<T>* src, int srcStride, T* dst)
{
	LOBJ_CHECK(halfLength != nullptr);
	CComplex<T>* z = reinterpret_cast<CComplex<T>*>(dst);
	combineAndReorderConjSymmData(src, srcStride, z);
	halfLength->complexInvCooleyTukeyDIT(z);
}

// The N/2-point sequence Z = E + iO whose inverse gives z[k] = x[2k] + i*x[2k+1], with E and O the
// spectra of the even and odd samples recovered from X; written in the bit-reversed order of N/2.
template <class T>
void CFFTCooleyTukey<T>::combineAndReorderConjSymmData(const CComplex<T>* src, int srcStride,
                                                       CComplex<T>* dst) const
{
	const int* reverse = halfLength->bitReversal.GetPtr();
	const T half = T(0.5);
	const T x0 = FFTDetail::StridedElement(src, 0, srcStride)->Re;
	const T xHalf = FFTDetail::StridedElement(src, halfN, srcStride)->Re;
	dst[reverse[0]] = {(x0 + xHalf) * half, (x0 - xHalf) * half};
	for (int k = 1; k < halfN; k++) {
		const CComplex<T> a = *FFTDetail::StridedElement(src, k, srcStride);
		const CComplex<T> b = *FFTDetail::StridedElement(src, halfN - k, srcStride);
		const T c = invPhases[k].Re;
		const T s = invPhases[k].Im;
		dst[reverse[k]] = {(-s * (a.Re - b.Re) + (a.Re + b.Re) - c * (a.Im + b.Im)) * half,
		                   (-s * (a.Im + b.Im) + c * (a.Re - b.Re) + (a.Im - b.Im)) * half};
	}
}

} // namespace Image
