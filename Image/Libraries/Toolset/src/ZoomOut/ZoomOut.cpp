/*
 * Shrinks a gray image by a whole factor, each output pixel being the mean of a factor x factor
 * block of source pixels. The constructor fixes the sizes and the number of rows per fetch;
 * FetchLine then turns a requested row into a chunk of rows, and fetchChunk reads, averages and
 * commits them all.
 */
#include <ZoomOut.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Image {

namespace {

// A fetch covers about this many reduced pixels, so that the host's per-row calls are amortised.
const int pixelsPerFetch = 260000;

} // namespace

CZoomOutImpl::CZoomOutImpl(const IImage* gray, int factor) : source(gray), factor(factor)
{
	LOBJ_CHECK(source != nullptr);
	LOBJ_CHECK(source->GetFormat() == IF_Gray);
	LOBJ_CHECK(factor > 1);

	const LObj::CPtr<const IImageInfo> info(source->GetImageInfo());
	LOBJ_CHECK(info != nullptr);
	width = info->GetWidth();
	height = info->GetHeight();
	LOBJ_CHECK(width >= 1 && height >= 1);
	// Rounds down, so leftover columns and rows at the right and bottom are not used: width 1003
	// with factor 4 gives 250 pixels and drops 3 columns.
	reducedWidth = width / factor;
	reducedHeight = height / factor;
	LOBJ_CHECK(reducedWidth >= 1 && reducedHeight >= 1);

	const auto services = LObj::CheckedCast<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	LOBJ_CHECK(services != nullptr);
	reducedImage = services->CreateImageInfo(IF_Gray, reducedWidth, reducedHeight,
	                                         info->GetHorizontalResolution() / factor,
	                                         info->GetVerticalResolution() / factor);
	rowsPerFetch = std::max(1, pixelsPerFetch / reducedWidth);
}

void CZoomOutImpl::FetchLine(int y, IGrayImageWriter* writer) const
{
	LOBJ_CHECK(y >= 0 && y < reducedHeight);
	LOBJ_CHECK(writer != nullptr);
	// Chunks start at multiples of rowsPerFetch: with 260 rows per fetch, y = 300 writes rows 260
	// to 519, or up to the last row if that comes sooner.
	const int first = (y / rowsPerFetch) * rowsPerFetch;
	const int last = std::min(reducedHeight, first + rowsPerFetch);
	// 32-bit block sums while 255 x factor² fits; very large factors take 64 bits.
	if (int64_t{255} * factor * factor <= std::numeric_limits<uint32_t>::max()) {
		// Holds up to factor 4104, where a white block sums to 4294918080, just under 2^32.
		fetchChunk<uint32_t>(first, last, writer);
	} else {
		fetchChunk<uint64_t>(first, last, writer);
	}
}

template <class TSum> void CZoomOutImpl::fetchChunk(int first, int last, IGrayImageWriter* writer) const
{
	const auto* reader = dynamic_cast<const IGrayImageReader*>(source->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const TSum blockArea = static_cast<TSum>(factor) * static_cast<TSum>(factor);
	std::vector<TSum> sums(reducedWidth);
	for (int r = first; r < last; r++) {
		uint8_t* out = writer->GetLineBuffer(r);
		LOBJ_CHECK(out != nullptr);
		std::fill(sums.begin(), sums.end(), TSum{0});
		const int top = r * factor;
		for (int sourceY = top; sourceY < top + factor; sourceY++) {
			const uint8_t* row = reader->GetLine(sourceY);
			LOBJ_CHECK(row != nullptr);
			for (int x = 0; x < reducedWidth; x++) {
				const uint8_t* block = row + x * factor;
				TSum sum = 0;
				for (int k = 0; k < factor; k++) {
					sum += block[k];
				}
				sums[x] += sum;
			}
		}
		for (int x = 0; x < reducedWidth; x++) {
			// Integer division rounds the mean down; it cannot exceed 255, so the cast loses
			// nothing.
			out[x] = static_cast<uint8_t>(sums[x] / blockArea);
		}
		for (int sourceY = top; sourceY < top + factor; sourceY++) {
			reader->ReleaseLine(sourceY);
		}
		writer->CommitLine(r);
	}
}

} // namespace Image
