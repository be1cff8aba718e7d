// Directed and centre-oriented Sobel gradients of gray and colour images.

#include <OrientedGradientCalculator.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Image {

namespace {

// 127 v / 1020 rounded half away from zero.
inline int quantise(int v)
{
	// Integer division cuts towards zero, so half the divisor is added with the sign of v: 5 gives
	// (635 + 510) / 1020 = 1 and -5 gives -1, while 4 gives 1018 / 1020 = 0.
	return v > 0 ? (127 * v + 510) / 1020 : (127 * v - 510) / 1020;
}

// 127 + q(v) for every Sobel difference v, -1020 to 1020 (the divisions kept out of the row loops).
const std::array<uint8_t, 2041>& directedLevels()
{
	// Built on the first call and shared by later ones. Index v + 1020 keeps the negative
	// differences in range; the entries run from 0 for -1020 through 127 for 0 to 254 for 1020.
	static const std::array<uint8_t, 2041> levels = [] {
		std::array<uint8_t, 2041> table{};
		for (int v = -1020; v <= 1020; v++) {
			table[v + 1020] = static_cast<uint8_t>(127 + quantise(v));
		}
		return table;
	}();
	return levels;
}

inline int positive(int v)
{
	return std::max(v, 0);
}

// The Sobel differences at column x of one channel: left minus right, upper minus lower.
struct CDifferences
{
	int Dx;
	int Dy;
};

// p, m and n are the rows above, at and below the pixel, and 0 to 2 the columns from left to
// right; the centre has weight 0 and is not passed. Each side weighs 1 + 2 + 1 = 4, so with bytes
// a difference stays within 4 * 255 = 1020 either way.
inline CDifferences sobel(int p0, int p1, int p2, int m0, int m2, int n0, int n1, int n2)
{
	return {(p0 + 2 * m0 + n0) - (p2 + 2 * m2 + n2), (p0 + 2 * p1 + p2) - (n0 + 2 * n1 + n2)};
}

// The neighbour columns are passed separately so that a caller can repeat the edge pixel instead
// of stepping outside the row.
inline CDifferences graySobel(const uint8_t* p, const uint8_t* m, const uint8_t* n, int left, int x,
                              int right)
{
	return sobel(p[left], p[x], p[right], m[left], m[right], n[left], n[x], n[right]);
}

// Channels in storage order (blue, green, red): byte 3x + index of a colour row.
inline CDifferences colorSobel(const CRGBColor* p, const CRGBColor* m, const CRGBColor* n, int x, int index)
{
	// Reads one pixel to each side of x, so x must lie between 1 and width - 2.
	const uint8_t* pb = reinterpret_cast<const uint8_t*>(p) + 3 * x + index;
	const uint8_t* mb = reinterpret_cast<const uint8_t*>(m) + 3 * x + index;
	const uint8_t* nb = reinterpret_cast<const uint8_t*>(n) + 3 * x + index;
	return sobel(pb[-3], pb[0], pb[3], mb[-3], mb[3], nb[-3], nb[0], nb[3]);
}

template <class TReader> const TReader* readerOf(const IImage* image)
{
	const TReader* reader = dynamic_cast<const TReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

IGrayImageWriter* writerOf(IImage* image)
{
	IGrayImageWriter* writer = dynamic_cast<IGrayImageWriter*>(image->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	return writer;
}

template <class TPixel> struct CReaderOf;
template <> struct CReaderOf<uint8_t>
{
	using Type = IGrayImageReader;
};
template <> struct CReaderOf<CRGBColor>
{
	using Type = IRGBImageReader;
};

} // namespace

// Also stores the source's dimensions in size, which processImage and the row functions read, so
// it has to run before them.
void COrientedGradientCalculator::checkImages(const IImage* source, IImage* first, IImage* second,
                                              IImage* third)
{
	LOBJ_CHECK(source != nullptr);
	LOBJ_CHECK(source->GetFormat() == IF_Gray || source->GetFormat() == IF_Color);
	LOBJ_CHECK(first != nullptr && second != nullptr && third != nullptr);
	for (const IImage* output : {first, second, third}) {
		LOBJ_CHECK(output->GetFormat() == IF_Gray);
	}
	const IImageInfo* info = source->GetImageInfo();
	size = LObj::CSize(info->GetWidth(), info->GetHeight());
	LOBJ_CHECK(size.cx >= 3 && size.cy >= 3);
	for (const IImage* output : {first, second, third}) {
		LOBJ_CHECK(output->GetImageInfo()->GetWidth() == size.cx &&
		           output->GetImageInfo()->GetHeight() == size.cy);
	}
}

// Slides a window of three rows down the source and repeats the first and the last row beyond the
// edges. With four rows, the row function sees 0 0 1, then 0 1 2, 1 2 3 and 2 3 3; row 0 is
// released after the second step, row 1 after the third and the other two at the end.
template <class TPixel, class TRowFunction>
void COrientedGradientCalculator::processImage(const IImage* source, IImage* first, IImage* second,
                                               IImage* third, const TRowFunction& rowFunction)
{
	using TReader = typename CReaderOf<TPixel>::Type;
	const LObj::CPtr<const TReader> reader(readerOf<TReader>(source));
	IImage* outputs[3] = {first, second, third};
	LObj::CPtr<IGrayImageWriter> writers[3];
	for (int i = 0; i < 3; i++) {
		writers[i] = writerOf(outputs[i]);
	}
	// The three buffers are committed only once rowFunction has finished the whole row, border
	// columns included.
	const auto writeRow = [&](int y, const TPixel* previous, const TPixel* current, const TPixel* next) {
		const COutputRows rows{writers[0]->GetLineBuffer(y), writers[1]->GetLineBuffer(y),
		                       writers[2]->GetLineBuffer(y)};
		rowFunction(previous, current, next, rows, y);
		for (const LObj::CPtr<IGrayImageWriter>& writer : writers) {
			writer->CommitLine(y);
		}
	};
	const int height = size.cy;
	const TPixel* previous = reader->GetLine(0);
	const TPixel* current = reader->GetLine(1);
	writeRow(0, previous, previous, current);
	for (int y = 1; y + 1 < height; y++) {
		const TPixel* next = reader->GetLine(y + 1);
		writeRow(y, previous, current, next);
		reader->ReleaseLine(y - 1);
		previous = current;
		current = next;
	}
	writeRow(height - 1, previous, current, current);
	reader->ReleaseLine(height - 2);
	reader->ReleaseLine(height - 1);
}

void COrientedGradientCalculator::CalculateDirectedGradients(const IImage* source, IImage* horizontal,
                                                             IImage* vertical, IImage* magnitude)
{
	checkImages(source, horizontal, vertical, magnitude);
	if (source->GetFormat() == IF_Gray) {
		processImage<uint8_t>(source, horizontal, vertical, magnitude,
		                      [this](const uint8_t* p, const uint8_t* m, const uint8_t* n,
		                             const COutputRows& out, int) { directedGrayRow(p, m, n, out); });
	} else {
		processImage<CRGBColor>(source, horizontal, vertical, magnitude,
		                        [this](const CRGBColor* p, const CRGBColor* m, const CRGBColor* n,
		                               const COutputRows& out, int) { directedColorRow(p, m, n, out); });
	}
}

void COrientedGradientCalculator::CalculateOrientedGradients(const IImage* source, IImage* first,
                                                             IImage* second, IImage* third)
{
	checkImages(source, first, second, third);
	// For an odd height the middle row counts as lower: 5 rows give 2, so rows 0 and 1 are the
	// upper ones.
	const int upperEnd = size.cy / 2;
	if (source->GetFormat() == IF_Gray) {
		processImage<uint8_t>(source, first, second, third,
		                      [this, upperEnd](const uint8_t* p, const uint8_t* m, const uint8_t* n,
		                                       const COutputRows& out,
		                                       int y) { orientedGrayRow(p, m, n, out, y < upperEnd); });
	} else {
		processImage<CRGBColor>(source, first, second, third,
		                        [this, upperEnd](const CRGBColor* p, const CRGBColor* m, const CRGBColor* n,
		                                         const COutputRows& out,
		                                         int y) { orientedColorRow(p, m, n, out, y < upperEnd); });
	}
}

void COrientedGradientCalculator::directedGrayRow(const uint8_t* p, const uint8_t* m, const uint8_t* n,
                                                  const COutputRows& out) const
{
	// Moved to the entry for 0, so that the signed difference itself is the index.
	const uint8_t* levels = directedLevels().data() + 1020;
	for (int x = 1; x + 1 < size.cx; x++) {
		const CDifferences d = graySobel(p, m, n, x - 1, x, x + 1);
		out.First[x] = levels[d.Dx];
		out.Second[x] = levels[d.Dy];
		out.Third[x] = static_cast<uint8_t>((std::abs(d.Dx / 4) + std::abs(d.Dy / 4)) >> 1);
	}
	copyBorderColumns(out);
}

// Takes both differences from one channel, the one with the greatest squared length; on a tie the
// earlier one in storage order stays. The squares sum to at most 2 * 1020 * 1020 = 2080800, well
// within int.
void COrientedGradientCalculator::directedColorRow(const CRGBColor* p, const CRGBColor* m, const CRGBColor* n,
                                                   const COutputRows& out) const
{
	const uint8_t* levels = directedLevels().data() + 1020;
	for (int x = 1; x + 1 < size.cx; x++) {
		CDifferences strongest = colorSobel(p, m, n, x, 0);
		int strongestSquare = strongest.Dx * strongest.Dx + strongest.Dy * strongest.Dy;
		for (int index = 1; index < 3; index++) {
			const CDifferences d = colorSobel(p, m, n, x, index);
			const int square = d.Dx * d.Dx + d.Dy * d.Dy;
			if (square > strongestSquare) {
				strongest = d;
				strongestSquare = square;
			}
		}
		out.First[x] = levels[strongest.Dx];
		out.Second[x] = levels[strongest.Dy];
		// Euclidean length scaled by 1/8 and rounded, unlike the sum of absolute parts in the gray
		// version: differences 1020 and 0 give 127.5 + 0.5, so 128, here and 255 >> 1 = 127 there.
		const int length = static_cast<int>(std::sqrt(static_cast<double>(strongestSquare)) / 8 + 0.5);
		out.Third[x] = static_cast<uint8_t>(std::clamp(length, 0, 255));
	}
	copyBorderColumns(out);
}

// Splits the gradient by its direction relative to the image centre: the signs are mirrored at the
// middle column and at the middle row. Edge columns are computed here with the edge pixel
// repeated, so copyBorderColumns is not called.
void COrientedGradientCalculator::orientedGrayRow(const uint8_t* p, const uint8_t* m, const uint8_t* n,
                                                  const COutputRows& out, bool isUpper) const
{
	const int width = size.cx;
	const int leftEnd = width / 2;
	for (int x = 0; x < width; x++) {
		const CDifferences d = graySobel(p, m, n, std::max(x - 1, 0), x, std::min(x + 1, width - 1));
		const int gx = d.Dx / 4;
		const int gy = d.Dy / 4;
		const bool isLeft = x < leftEnd;
		out.First[x] =
		    static_cast<uint8_t>((positive(isLeft ? gx : -gx) + positive(isUpper ? gy : -gy)) >> 1);
		out.Second[x] =
		    static_cast<uint8_t>((positive(isLeft ? -gx : gx) + positive(isUpper ? -gy : gy)) >> 1);
		// Each of |gx| and |gy| goes whole into one of the first two outputs and 0 into the other,
		// so before halving those two add up to this sum.
		out.Third[x] = static_cast<uint8_t>((std::abs(gx) + std::abs(gy)) >> 1);
	}
}

void COrientedGradientCalculator::orientedColorRow(const CRGBColor* p, const CRGBColor* m, const CRGBColor* n,
                                                   const COutputRows& out, bool isUpper) const
{
	const int leftEnd = size.cx / 2;
	for (int x = 1; x + 1 < size.cx; x++) {
		// The extremes over the channels are kept per direction, so channels that disagree count
		// on both sides: Dx of 40, -20 and 0 gives leftBrighter 40 / 4 = 10 and rightBrighter 20 /
		// 4 = 5.
		int maxDx = INT_MIN;
		int minDx = INT_MAX;
		int maxDy = INT_MIN;
		int minDy = INT_MAX;
		for (int index = 0; index < 3; index++) {
			const CDifferences d = colorSobel(p, m, n, x, index);
			maxDx = std::max(maxDx, d.Dx);
			minDx = std::min(minDx, d.Dx);
			maxDy = std::max(maxDy, d.Dy);
			minDy = std::min(minDy, d.Dy);
		}
		const int leftBrighter = positive(maxDx / 4);
		const int rightBrighter = positive(-(minDx / 4));
		const int upperBrighter = positive(maxDy / 4);
		const int lowerBrighter = positive(-(minDy / 4));
		const bool isLeft = x < leftEnd;
		out.First[x] = static_cast<uint8_t>(
		    ((isLeft ? rightBrighter : leftBrighter) + (isUpper ? lowerBrighter : upperBrighter)) >> 1);
		out.Second[x] = static_cast<uint8_t>(
		    ((isLeft ? leftBrighter : rightBrighter) + (isUpper ? upperBrighter : lowerBrighter)) >> 1);
		// Both sides of a direction can be non-zero here, so the larger is taken and not their
		// sum, which keeps the result within a byte.
		out.Third[x] = static_cast<uint8_t>(
		    (std::max(leftBrighter, rightBrighter) + std::max(upperBrighter, lowerBrighter)) >> 1);
	}
	copyBorderColumns(out);
}

// Columns 1 and last - 1 must be written already; the minimum width of 3 ensures that they are
// inner columns, and at that width both edges take column 1.
void COrientedGradientCalculator::copyBorderColumns(const COutputRows& out) const
{
	const int last = size.cx - 1;
	for (uint8_t* row : {out.First, out.Second, out.Third}) {
		row[0] = row[1];
		row[last] = row[last - 1];
	}
}

} // namespace Image
