// Block-wise non-maximum suppression of gray images.

#include <NonMaximumSuppression.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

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

CPointWithWeight CNonMaximumSuppressioner::findMaxInRect(const LObj::CRect& rect) const
{
	// The largest value first (a plain maximum), then the last of its pixels in the pixel order.
	int largest = 0;
	for (int y = rect.top; y < rect.bottom; y++) {
		const uint8_t* row = rows.GetPtr()[y];
		for (int x = rect.left; x < rect.right; x++) {
			largest = std::max<int>(largest, row[x]);
		}
	}
	CPointWithWeight best{-1, -1, static_cast<uint8_t>(largest)};
	for (int y = rect.top; y < rect.bottom; y++) {
		const uint8_t* row = rows.GetPtr()[y];
		for (int x = rect.left; x < rect.right; x++) {
			if (row[x] == largest && (best.x < 0 || beats<true>(row[x], x, y, best))) {
				best.x = x;
				best.y = y;
			}
		}
	}
	return best;
}

template <bool IsStrong>
void CNonMaximumSuppressioner::findMaxInRows(int top, int bottom,
                                             LObj::CArray<CPointWithWeight>& maxima) const
{
	const int blockWidth = radiusX + 1;
	for (int left = 0; left < width; left += blockWidth) {
		const LObj::CRect block(left, top, std::min(left + blockWidth, width), bottom);
		const CPointWithWeight candidate = findMaxInRect(block);
		if (candidate.weight != 0 && isMaxInRect<IsStrong>(candidate, block)) {
			maxima.Add(candidate);
		}
	}
}

template <bool IsStrong>
bool CNonMaximumSuppressioner::isMaxInRect(const CPointWithWeight& point, const LObj::CRect& blockRect) const
{
	const int left = std::max(point.x - radiusX, 0);
	const int right = std::min(width, point.x + radiusX + 1);
	const int top = std::max(point.y - radiusY, 0);
	const int bottom = std::min(height, point.y + radiusY + 1);
	const auto beaten = [&](int fromX, int toX, int fromY, int toY) {
		for (int y = fromY; y < toY; y++) {
			const uint8_t* row = rows.GetPtr()[y];
			// A plain maximum first; the order only matters for pixels equal to the candidate.
			int largest = 0;
			for (int x = fromX; x < toX; x++) {
				largest = std::max<int>(largest, row[x]);
			}
			if (largest > point.weight) {
				return true;
			}
			if (IsStrong && largest == point.weight) {
				for (int x = fromX; x < toX; x++) {
					if (beats<true>(row[x], x, y, point)) {
						return true;
					}
				}
			}
		}
		return false;
	};
	// Above and below the block over the whole width, then beside it within its rows.
	return !beaten(left, right, top, blockRect.top) && !beaten(left, right, blockRect.bottom, bottom) &&
	       !beaten(left, blockRect.left, blockRect.top, blockRect.bottom) &&
	       !beaten(blockRect.right, right, blockRect.top, blockRect.bottom);
}

} // namespace Image
