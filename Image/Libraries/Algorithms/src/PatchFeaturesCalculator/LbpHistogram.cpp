// The local-binary-pattern histogram of a patch: for every interior pixel an 8-bit code whose bits
// tell which of the eight neighbours are at least as bright as the pixel (128 above, then clockwise:
// 64 above right, 32 right, 16 below right, 8 below, 4 below left, 2 left, 1 above left).

#include <PatchFeaturesCalculator.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Image {

namespace {

uint8_t lbpCode(const uint8_t* above, const uint8_t* line, const uint8_t* below, int x)
{
	const uint8_t v = line[x];
	return static_cast<uint8_t>((above[x] >= v) << 7 | (above[x + 1] >= v) << 6 | (line[x + 1] >= v) << 5 |
	                            (below[x + 1] >= v) << 4 | (below[x] >= v) << 3 | (below[x - 1] >= v) << 2 |
	                            (line[x - 1] >= v) << 1 | (above[x - 1] >= v));
}

// Visits rows top + 1 … bottom - 2 with their neighbours, releasing the three rows after each.
template <class Visit>
void forEachInteriorRow(const IGrayImageReader& reader, const LObj::CRect& patch, Visit visit)
{
	for (int y = patch.top + 1; y < patch.bottom - 1; y++) {
		visit(reader.GetLine(y - 1), reader.GetLine(y), reader.GetLine(y + 1));
		reader.ReleaseLine(y - 1);
		reader.ReleaseLine(y);
		reader.ReleaseLine(y + 1);
	}
}

#if defined(__SSE2__)
// The bits of the code whose neighbour (at offset from the centres) is at least the centre.
__m128i neighbourBits(const uint8_t* neighbour, __m128i centre, uint8_t bit)
{
	const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbour));
	// Unsigned value >= centre exactly when max(value, centre) == value.
	const __m128i atLeast = _mm_cmpeq_epi8(_mm_max_epu8(value, centre), value);
	return _mm_and_si128(atLeast, _mm_set1_epi8(static_cast<char>(bit)));
}
#endif

} // namespace

void CPatchFeaturesCalculator::FillLBPHistogramWithoutSSE(const LObj::CRect& patch,
                                                          LObj::CVector<int, 256>& histogram) const
{
	histogram = LObj::CVector<int, 256>();
	int* bins = histogram.GetPtr();
	forEachInteriorRow(grayReader(), patch,
	                   [&](const uint8_t* above, const uint8_t* line, const uint8_t* below) {
		                   for (int x = patch.left + 1; x < patch.right - 1; x++) {
			                   bins[lbpCode(above, line, below, x)]++;
		                   }
	                   });
}

void CPatchFeaturesCalculator::FillLBPHistogramWithSSE(const LObj::CRect& patch,
                                                       LObj::CVector<int, 256>& histogram) const
{
#if defined(__SSE2__)
	histogram = LObj::CVector<int, 256>();
	int* bins = histogram.GetPtr();
	forEachInteriorRow(
	    grayReader(), patch, [&](const uint8_t* above, const uint8_t* line, const uint8_t* below) {
		    int x = patch.left + 1;
		    // Sixteen centres at a time while their right neighbours stay inside the patch.
		    for (; x + 16 <= patch.right - 1; x += 16) {
			    const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
			    __m128i code = neighbourBits(above + x, centre, 128);
			    code = _mm_or_si128(code, neighbourBits(above + x + 1, centre, 64));
			    code = _mm_or_si128(code, neighbourBits(line + x + 1, centre, 32));
			    code = _mm_or_si128(code, neighbourBits(below + x + 1, centre, 16));
			    code = _mm_or_si128(code, neighbourBits(below + x, centre, 8));
			    code = _mm_or_si128(code, neighbourBits(below + x - 1, centre, 4));
			    code = _mm_or_si128(code, neighbourBits(line + x - 1, centre, 2));
			    code = _mm_or_si128(code, neighbourBits(above + x - 1, centre, 1));
			    alignas(16) uint8_t codes[16];
			    _mm_store_si128(reinterpret_cast<__m128i*>(codes), code);
			    for (const uint8_t c : codes) {
				    bins[c]++;
			    }
		    }
		    for (; x < patch.right - 1; x++) {
			    bins[lbpCode(above, line, below, x)]++;
		    }
	    });
#else
	FillLBPHistogramWithoutSSE(patch, histogram);
#endif
}

} // namespace Image
