// Only the functions marked for AVX2 use it (without FMA, whose fused rounding would change the
// results), so that the rest of the library runs on any x86-64 processor.
#include <FFTRealStageAvx2.h>

#include <immintrin.h>

#define AVX2_CODE __attribute__((target("avx2")))

namespace Image {
namespace FFTDetail {

namespace {

// Complex values 3, 2, 1, 0 of four.
AVX2_CODE __m256 reversed(__m256 value)
{
	const __m256 halvesSwapped = _mm256_permute2f128_ps(value, value, 1);
	return _mm256_shuffle_ps(halvesSwapped, halvesSwapped, _MM_SHUFFLE(1, 0, 3, 2));
}

// (w.Re x.Re - w.Im x.Im, w.Re x.Im + w.Im x.Re) in each complex lane.
AVX2_CODE __m256 multiplied(__m256 w, __m256 x)
{
	const __m256 direct = _mm256_mul_ps(_mm256_moveldup_ps(w), x);
	const __m256 crossed =
	    _mm256_mul_ps(_mm256_movehdup_ps(w), _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1)));
	return _mm256_addsub_ps(direct, crossed);
}

// The real lanes of one value with the imaginary lanes of another.
AVX2_CODE __m256 mixed(__m256 real, __m256 imaginary)
{
	return _mm256_blend_ps(imaginary, real, 0x55);
}

} // namespace

bool HasAvx2()
{
	static const bool hasAvx2 = __builtin_cpu_supports("avx2");
	return hasAvx2;
}

AVX2_CODE int TwiddleAndExchangeAvx2(float* e, float* o, const float* phases, int quarterM, int halfM)
{
	int k = 1;
	for (; k + 3 < quarterM; k += 4) {
		const int k2 = halfM - k;
		const __m256 ek = _mm256_loadu_ps(e + 2 * k);
		const __m256 tk = multiplied(_mm256_loadu_ps(phases + 2 * k), _mm256_loadu_ps(o + 2 * k));
		const __m256 ek2 = reversed(_mm256_loadu_ps(e + 2 * (k2 - 3)));
		const __m256 tk2 =
		    reversed(multiplied(_mm256_loadu_ps(phases + 2 * (k2 - 3)), _mm256_loadu_ps(o + 2 * (k2 - 3))));
		_mm256_storeu_ps(e + 2 * k, _mm256_add_ps(ek, tk));
		_mm256_storeu_ps(e + 2 * (k2 - 3), reversed(_mm256_add_ps(ek2, tk2)));
		_mm256_storeu_ps(o + 2 * (k2 - 3), reversed(mixed(_mm256_sub_ps(ek, tk), _mm256_sub_ps(tk, ek))));
		_mm256_storeu_ps(o + 2 * k, mixed(_mm256_sub_ps(ek2, tk2), _mm256_sub_ps(tk2, ek2)));
	}
	return k;
}

} // namespace FFTDetail
} // namespace Image
