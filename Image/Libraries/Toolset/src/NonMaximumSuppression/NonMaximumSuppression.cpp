// Block-wise non-maximum suppression of gray images.
//
// Each held row also keeps its row maxima: the largest value of every pixel's (2 radiusX + 1)-wide
// neighbourhood within the row; those of 2 radiusY + 1 rows give the neighbourhood maxima of a block
// row's pixels. A candidate is kept when it is as large as its neighbourhood maximum and, for the strong
// suppression, no equal pixel of its neighbourhood comes later in the order. The block pixels take part
// in both tests without changing them: none exceeds the candidate, and of those equal to it none comes
// later in the order.

#include <NonMaximumSuppression.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Image {

namespace {

// result[x] = max(result[x], row[x]) for x < width.
void maxInto(uint8_t* result, const uint8_t* row, int width)
{
	int x = 0;
#if defined(__SSE2__)
	for (; x + 16 <= width; x += 16) {
		const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(result + x));
		const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(result + x), _mm_max_epu8(a, b));
	}
#endif
	for (; x < width; x++) {
		result[x] = std::max(result[x], row[x]);
	}
}

// maxima[x] = the largest of row[x - radius .. x + radius], clipped to the row.
void rowMaxima(const uint8_t* row, int width, int radius, uint8_t* maxima)
{
	const auto clipped = [&](int x) {
		const uint8_t* first = row + std::max(x - radius, 0);
		const uint8_t* last = row + std::min(x + radius + 1, width);
		maxima[x] = *std::max_element(first, last);
	};
	// Pixels whose window lies inside the row take the unclipped form, 16 at a time where possible.
	const int interiorEnd = width - radius;
	int x = 0;
	for (; x < std::min(radius, width); x++) {
		clipped(x);
	}
#if defined(__SSE2__)
	for (; x + 16 <= interiorEnd; x += 16) {
		__m128i largest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - radius));
		for (int k = 1; k <= 2 * radius; k++) {
			largest = _mm_max_epu8(largest,
			                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - radius + k)));
		}
		_mm_storeu_si128(reinterpret_cast<__m128i*>(maxima + x), largest);
	}
#endif
	for (; x < width; x++) {
		clipped(x);
	}
}

// marks[x] becomes non-zero where row[x] is non-zero and as large as its neighbourhood maximum.
void markLocalMaxima(const uint8_t* row, const uint8_t* neighbourhood, int width, uint8_t* marks)
{
	int x = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	for (; x + 16 <= width; x += 16) {
		const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
		const __m128i maxima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbourhood + x));
		const __m128i marked = _mm_andnot_si128(_mm_cmpeq_epi8(pixels, zero), _mm_cmpeq_epi8(pixels, maxima));
		__m128i* target = reinterpret_cast<__m128i*>(marks + x);
		_mm_storeu_si128(target, _mm_or_si128(_mm_loadu_si128(target), marked));
	}
#endif
	for (; x < width; x++) {
		marks[x] |= row[x] != 0 && row[x] == neighbourhood[x] ? 0xff : 0;
	}
}

// The first marked position from x on, or width.
int nextMark(const uint8_t* marks, int x, int width)
{
#if defined(__SSE2__)
	for (; x + 16 <= width; x += 16) {
		const __m128i unmarked =
		    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + x)), _mm_setzero_si128());
		const int bits = _mm_movemask_epi8(unmarked);
		if (bits != 0xffff) {
			return x + __builtin_ctz(~bits & 0xffff);
		}
	}
#endif
	while (x < width && marks[x] == 0) {
		x++;
	}
	return x;
}

} // namespace

CNonMaximumSuppressioner::CNonMaximumSuppressioner(int radiusX, int radiusY)
{
	SetRadius(radiusX, radiusY);
}

void CNonMaximumSuppressioner::SetRadius(int newRadiusX, int newRadiusY)
{
	LOBJ_CHECK(newRadiusX >= 0 && newRadiusY >= 0);
	radiusX = newRadiusX;
	radiusY = newRadiusY;
}

void CNonMaximumSuppressioner::DoNonMaximumSupression(const IImage* image,
                                                      LObj::CArray<CPointWithWeight>& maxima)
{
	suppress<true>(image, maxima);
}

void CNonMaximumSuppressioner::DoWeakNonMaximumSupression(const IImage* image,
                                                          LObj::CArray<CPointWithWeight>& maxima)
{
	suppress<false>(image, maxima);
}

LObj::CPtr<IImage> CNonMaximumSuppressioner::DoNonMaximumSupression(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	LObj::CArray<CPointWithWeight> maxima;
	suppress<true>(image, maxima);
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const LObj::CPtr<IImage> created = services->CreateImage(image->GetImageInfo(), 0);
	LOBJ_CHECK(created != nullptr);
	LObj::CPtr<IImage> result = services->CreateImage(created.Ptr(), 4);
	LOBJ_CHECK(result != nullptr);
	IGrayImageWriter* writer = dynamic_cast<IGrayImageWriter*>(result->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (const CPointWithWeight& point : maxima) {
		writer->GetLineBuffer(point.y)[point.x] = point.weight;
		writer->CommitLine(point.y);
	}
	return result;
}

template <bool IsStrong>
void CNonMaximumSuppressioner::suppress(const IImage* image, LObj::CArray<CPointWithWeight>& maxima)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	LOBJ_CHECK(maxima.IsEmpty());
	height = image->GetImageInfo()->GetHeight();
	width = image->GetImageInfo()->GetWidth();
	rows.DeleteAll();
	rows.Add(nullptr, height);
	// Rows [top - radiusY, bottom + radiusY) of a block row: as many as the ring holds.
	ringRows = 3 * radiusY + 1;
	rowMaximaRing.assign(static_cast<size_t>(ringRows) * width, 0);
	marks.assign(static_cast<size_t>(width), 0);
	neighbourhoodMaxima.assign(static_cast<size_t>(radiusY + 1) * width, 0);
	rowMaximaEnd = 0;
	const LObj::CPtr<const IGrayImageReader> reader(
	    dynamic_cast<const IGrayImageReader*>(image->GetReader()));
	LOBJ_CHECK(reader != nullptr);
	const int blockHeight = radiusY + 1;
	getRows(reader.Ptr(), 0, std::min(radiusY, height));
	// Every block row is examined, the last one also when it is the bottom row alone.
	int top = 0;
	int released = 0;
	for (; top < height; top += blockHeight) {
		const int bottom = std::min(top + blockHeight, height);
		getRows(reader.Ptr(), bottom - 1, std::min(bottom + radiusY, height));
		findMaxInRows<IsStrong>(top, bottom, maxima);
		// No later block row reaches above its own top - radiusY = this top + 1.
		released = std::min(top + 1, height);
		releaseRows(reader.Ptr(), std::max(top - radiusY, 0), released);
	}
	releaseRows(reader.Ptr(), released, height);
}

void CNonMaximumSuppressioner::getRows(const IGrayImageReader* reader, int from, int to)
{
	for (int y = std::max(from, 0); y < std::min(to, height); y++) {
		if (rows[y] == nullptr) {
			rows[y] = reader->GetLine(y);
		}
	}
	// Rows are fetched in order: the row maxima of every newly held row.
	for (; rowMaximaEnd < std::min(to, height); rowMaximaEnd++) {
		rowMaxima(rows[rowMaximaEnd], width, radiusX, rowMaximaOf(rowMaximaEnd));
	}
}

void CNonMaximumSuppressioner::releaseRows(const IGrayImageReader* reader, int from, int to)
{
	for (int y = std::max(from, 0); y < std::min(to, height); y++) {
		if (rows[y] != nullptr) {
			reader->ReleaseLine(y);
			rows[y] = nullptr;
		}
	}
}

uint8_t* CNonMaximumSuppressioner::rowMaximaOf(int y)
{
	return rowMaximaRing.data() + static_cast<size_t>(y % ringRows) * width;
}

template <bool IsStrong>
bool CNonMaximumSuppressioner::beats(int value, int x, int y, const CPointWithWeight& candidate)
{
	if (!IsStrong || value != candidate.weight) {
		return value > candidate.weight;
	}
	const int sum = x + y;
	const int candidateSum = candidate.x + candidate.y;
	return sum != candidateSum ? sum > candidateSum : x > candidate.x;
}

CPointWithWeight CNonMaximumSuppressioner::findMaxInBlock(int left, int right, int top, int bottom) const
{
	// The largest value, then the last of its pixels in the pixel order.
	uint8_t largest = 0;
	for (int y = top; y < bottom; y++) {
		const uint8_t* row = rows.GetPtr()[y];
		largest = std::max(largest, *std::max_element(row + left, row + right));
	}
	CPointWithWeight best{-1, -1, largest};
	for (int y = top; y < bottom; y++) {
		const uint8_t* row = rows.GetPtr()[y];
		for (int x = left; x < right; x++) {
			if (row[x] == largest && (best.x < 0 || beats<true>(largest, x, y, best))) {
				best.x = x;
				best.y = y;
			}
		}
	}
	return best;
}

template <bool IsStrong>
void CNonMaximumSuppressioner::findMaxInRows(int top, int bottom, LObj::CArray<CPointWithWeight>& maxima)
{
	// The neighbourhood maxima of the block rows' pixels, from the row maxima of rows y - radiusY ..
	// y + radiusY; the columns with a non-zero pixel as large as its neighbourhood marked.
	std::fill(marks.begin(), marks.end(), uint8_t{0});
	for (int y = top; y < bottom; y++) {
		uint8_t* target = neighbourhoodMaxima.data() + static_cast<size_t>(y - top) * width;
		const int from = std::max(y - radiusY, 0);
		const int to = std::min(y + radiusY + 1, height);
		std::copy_n(rowMaximaOf(from), width, target);
		for (int row = from + 1; row < to; row++) {
			maxInto(target, rowMaximaOf(row), width);
		}
		markLocalMaxima(rows.GetPtr()[y], target, width, marks.data());
	}
	// A block without a marked column has none: its candidate is within every block pixel's
	// neighbourhood, so that a candidate as large as its own neighbourhood marks its column.
	const int blockWidth = radiusX + 1;
	for (int x = nextMark(marks.data(), 0, width); x < width;) {
		const int left = x / blockWidth * blockWidth;
		const int right = std::min(left + blockWidth, width);
		const CPointWithWeight candidate = findMaxInBlock(left, right, top, bottom);
		if (neighbourhoodMaxima[static_cast<size_t>(candidate.y - top) * width + candidate.x] ==
		        candidate.weight &&
		    (!IsStrong || !isBeatenByEqual(candidate))) {
			maxima.Add(candidate);
		}
		x = nextMark(marks.data(), right, width);
	}
}

bool CNonMaximumSuppressioner::isBeatenByEqual(const CPointWithWeight& point) const
{
	const int top = std::max(point.y - radiusY, 0);
	const int bottom = std::min(height, point.y + radiusY + 1);
	const int left = std::max(point.x - radiusX, 0);
	const int right = std::min(width, point.x + radiusX + 1);
	for (int y = top; y < bottom; y++) {
		const uint8_t* row = rows.GetPtr()[y];
		for (int x = left; x < right; x++) {
			if (row[x] == point.weight && beats<true>(row[x], x, y, point)) {
				return true;
			}
		}
	}
	return false;
}

} // namespace Image
