#include "StampCleanerPredictions.h"

#include <LObj/Errors.h>

#include <algorithm>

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
	const int half = shrink / 2;
	const LObj::CArray<int>& xOffsets = params.GetXOffsets();
	const LObj::CArray<int>& yOffsets = params.GetYOffsets();
	// Each channel adds to the cell at a fixed offset from its position's own cell.
	std::vector<int> channelShift(static_cast<size_t>(channels));
	for (int k = 0; k < channels; k++) {
		channelShift[k] = (half + yOffsets[k]) * paddedWidth + half + xOffsets[k];
	}
	std::vector<float> sums(static_cast<size_t>(paddedSize.cx) * paddedSize.cy, 0.f);
	const float* value = output.data();
	for (int y = 0; y < outputHeight; y++) {
		for (int x = 0; x < outputWidth; x++) {
			const int cell = y * paddedWidth + x;
			for (int k = 0; k < channels; k++) {
				sums[cell + channelShift[k]] += *value++;
			}
		}
	}
	// How many predictions a cell got depends on the geometry alone: in row y, channel k predicts the
	// columns half + x offset k .. that + output width - 1 when its output row y - half - y offset k
	// exists. The counts of a row are the running sum of those intervals' ends.
	std::vector<int> counts(static_cast<size_t>(paddedWidth) + 1);
	std::vector<uint8_t> gray(static_cast<size_t>(imageRect.Area()));
	uint8_t* out = gray.data();
	for (int y = imageRect.top; y < imageRect.bottom; y++) {
		std::fill(counts.begin(), counts.end(), 0);
		for (int k = 0; k < channels; k++) {
			const int outputRow = y - half - yOffsets[k];
			if (outputRow >= 0 && outputRow < outputHeight) {
				counts[half + xOffsets[k]]++;
				counts[half + xOffsets[k] + outputWidth]--;
			}
		}
		for (int x = 1; x < paddedWidth; x++) {
			counts[x] += counts[x - 1];
		}
		const float* rowSums = &sums[static_cast<size_t>(y) * paddedWidth];
		for (int x = imageRect.left; x < imageRect.right; x++) {
			LOBJ_CHECK(counts[x] >= 1);
			const float mean = rowSums[x] / static_cast<float>(counts[x]) * 255.f;
			// Rounded half away from zero; below zero everything limits to 0, so adding a half to
			// what is left is that rounding.
			const double level = std::clamp(static_cast<double>(mean), 0.0, 255.0) + 0.5;
			*out++ = static_cast<uint8_t>(255 - static_cast<int>(level));
		}
	}
	return gray;
}

} // namespace Image::StampCleaning
