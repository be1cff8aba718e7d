/*
 * Resamples one axis of a float array by linear interpolation or by taking the lower sample. The
 * source positions and weights are worked out once for the axis and then applied to each object,
 * with a separate loop for objects of a single value. The result buffer must have room for the
 * resampled length and must not overlap the source, which is still read while results are written.
 */
#include "Interpolation.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KelpML {

int ResampledSize(int size, float scale)
{
	const double product = static_cast<double>(size) * scale;
	const double nearest = std::round(product);
	// For example, 10 x 0.7f is slightly below 7 and would floor to 6, but counts as 7; 5 x 0.5f
	// is 2.5 and gives 2.
	return static_cast<int>(std::abs(product - nearest) < 1e-3 ? nearest : std::floor(product));
}

void ResampleAxis(const float* source, float* result, TInterpolationCoords coords, TInterpolationRound round,
                  int objectCount, int axis, int objectSize, float scale)
{
	LOBJ_CHECK(coords == IC_Asymmetric || coords == IC_HalfPixel);
	LOBJ_CHECK(round == IR_None || round == IR_Floor);
	const int newAxis = ResampledSize(axis, scale);
	// This exit comes before the check of the axis, so an empty axis is accepted and writes
	// nothing.
	if (newAxis == 0 || objectCount == 0 || objectSize == 0) {
		return;
	}
	LOBJ_CHECK(axis > 0);
	// Per result sample: the two source samples and the weight of the second.
	std::vector<int> low(newAxis);
	std::vector<int> high(newAxis);
	std::vector<float> weight(newAxis);
	for (int i = 0; i < newAxis; i++) {
		// With axis 4 and scale 2, result sample 1 lies at 0.25 for half-pixel coordinates and at
		// 0.5 for asymmetric ones. Half-pixel sample 0 falls at -0.25, which the clamp moves to 0.
		double x = coords == IC_HalfPixel ? (i + 0.5) / scale - 0.5 : i / static_cast<double>(scale);
		x = std::clamp(x, 0.0, static_cast<double>(axis - 1));
		const int x0 = static_cast<int>(std::floor(x));
		low[i] = x0;
		if (round == IR_Floor) {
			high[i] = x0;
			weight[i] = 0;
		} else {
			// At the last source sample both indexes coincide, so nothing is read past the axis.
			high[i] = std::min(x0 + 1, axis - 1);
			weight[i] = static_cast<float>(x - x0);
		}
	}
	if (objectSize == 1) {
		// Resampling the fastest axis (the rows of an image): result samples come in runs between
		// the same two source samples, and each run is a contiguous, vectorisable loop.
		std::vector<int> runStarts;
		for (int i = 0; i < newAxis; i++) {
			if (i == 0 || low[i] != low[i - 1] || high[i] != high[i - 1]) {
				runStarts.push_back(i);
			}
		}
		// The closing entry gives the last run its end. Axis 4, scale 2, half-pixel and no
		// rounding have low = 0 0 0 1 1 2 2 3, so the entries are 0, 3, 5, 7 and 8.
		runStarts.push_back(newAxis);
		for (int o = 0; o < objectCount; o++) {
			const float* in = source + static_cast<size_t>(o) * axis;
			float* out = result + static_cast<size_t>(o) * newAxis;
			for (size_t run = 0; run + 1 < runStarts.size(); run++) {
				const int start = runStarts[run];
				const float a = in[low[start]];
				const float difference = in[high[start]] - a;
				for (int i = start; i < runStarts[run + 1]; i++) {
					out[i] = a + difference * weight[i];
				}
			}
		}
		return;
	}
	for (int o = 0; o < objectCount; o++) {
		const float* in = source + static_cast<size_t>(o) * axis * objectSize;
		float* out = result + static_cast<size_t>(o) * newAxis * objectSize;
		for (int i = 0; i < newAxis; i++) {
			const float* a = in + static_cast<size_t>(low[i]) * objectSize;
			const float* b = in + static_cast<size_t>(high[i]) * objectSize;
			const float w = weight[i];
			float* target = out + static_cast<size_t>(i) * objectSize;
			// A zero weight needs only the first sample, so the block is copied; with IR_Floor
			// each sample goes this way.
			if (w == 0) {
				std::copy(a, a + objectSize, target);
			} else {
				for (int k = 0; k < objectSize; k++) {
					target[k] = a[k] + (b[k] - a[k]) * w;
				}
			}
		}
	}
}

} // namespace KelpML
