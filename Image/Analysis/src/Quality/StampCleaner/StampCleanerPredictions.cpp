#include "StampCleanerPredictions.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image::StampCleaning {

void CheckPredictionGeometry(const CStampCleanerCnnParams& params)
{
	const int shrink = params.GetShrink();
	const int channels = params.GetChannelCount();
	LOBJ_CHECK(shrink >= 0 && channels >= 1);
	LOBJ_CHECK(params.GetXOffsets().Size() == channels && params.GetYOffsets().Size() == channels);
	// Output position 0 speaks for padded position shrink / 2, the last one for PW - 1 - (shrink -
	// shrink / 2): offsets within these bounds keep every prediction inside the padded input.
	const int low = -(shrink / 2);
	const int high = shrink - shrink / 2;
	for (int k = 0; k < channels; k++) {
		const int x = params.GetXOffsets()[k];
		const int y = params.GetYOffsets()[k];
		LOBJ_CHECK(x >= low && x <= high && y >= low && y <= high);
	}
}

std::vector<uint8_t> AveragePredictions(const std::vector<float>& output,
                                        const CStampCleanerCnnParams& params, const LObj::CSize& paddedSize,
                                        const LObj::CRect& imageRect)
{
	CheckPredictionGeometry(params);
	const int shrink = params.GetShrink();
	const int channels = params.GetChannelCount();
	const int paddedWidth = paddedSize.cx;
	const int outputWidth = paddedSize.cx - shrink;
	const int outputHeight = paddedSize.cy - shrink;
	LOBJ_CHECK(outputWidth >= 1 && outputHeight >= 1);
	LOBJ_CHECK(output.size() == static_cast<size_t>(outputWidth) * outputHeight * channels);
	LOBJ_CHECK(imageRect.left >= 0 && imageRect.top >= 0 && imageRect.right <= paddedSize.cx &&
	           imageRect.bottom <= paddedSize.cy);
	// Each channel adds to the cell at a fixed offset from its position's own cell.
	std::vector<int> channelShift(static_cast<size_t>(channels));
	for (int k = 0; k < channels; k++) {
		channelShift[k] =
		    (shrink / 2 + params.GetYOffsets()[k]) * paddedWidth + shrink / 2 + params.GetXOffsets()[k];
	}
	const size_t cells = static_cast<size_t>(paddedSize.cx) * paddedSize.cy;
	std::vector<float> sums(cells, 0.f);
	std::vector<int> counts(cells, 0);
	const float* value = output.data();
	for (int y = 0; y < outputHeight; y++) {
		for (int x = 0; x < outputWidth; x++) {
			const int cell = y * paddedWidth + x;
			for (int k = 0; k < channels; k++) {
				sums[cell + channelShift[k]] += *value++;
				counts[cell + channelShift[k]]++;
			}
		}
	}
	std::vector<uint8_t> gray(static_cast<size_t>(imageRect.Area()));
	uint8_t* out = gray.data();
	for (int y = imageRect.top; y < imageRect.bottom; y++) {
		for (int x = imageRect.left; x < imageRect.right; x++) {
			const size_t cell = static_cast<size_t>(y) * paddedWidth + x;
			LOBJ_CHECK(counts[cell] >= 1);
			const float mean = sums[cell] / static_cast<float>(counts[cell]) * 255.f;
			const double level = std::clamp(std::round(static_cast<double>(mean)), 0.0, 255.0);
			*out++ = static_cast<uint8_t>(255 - static_cast<int>(level));
		}
	}
	return gray;
}

} // namespace Image::StampCleaning
