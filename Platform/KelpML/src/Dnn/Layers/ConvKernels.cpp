/*
 * Copies the input pixels under each output position into consecutive rows, so that a convolution
 * becomes a matrix product, and bounds how many such rows are gathered at once. A caller takes the
 * row count first, sizes its buffer from it, then walks the output pixels in batches.
 */
#include "ConvKernels.h"

#include <algorithm>
#include <cstring>

namespace KelpML {

void GatherPatches(const CConvGeometry& g, const float* input, int first, int count, float* patches)
{
	const size_t segment = static_cast<size_t>(g.PatchChannels);
	float* row = patches;
	for (int p = first; p < first + count; p++) {
		const int oy = p / g.OutputWidth;
		const int ox = p % g.OutputWidth;
		// Can be negative: with stride 2 and padding 1, output row 0 starts at input row -1, which
		// is filled with zeros.
		const int y0 = oy * g.StrideHeight - g.PaddingHeight;
		const int x0 = ox * g.StrideWidth - g.PaddingWidth;
		for (int fy = 0; fy < g.FilterHeight; fy++) {
			const int iy = y0 + fy * g.DilationHeight;
			if (iy < 0 || iy >= g.InputHeight) {
				std::fill_n(row, segment * g.FilterWidth, 0.f);
				row += segment * g.FilterWidth;
				continue;
			}
			const float* inputRow =
			    input + static_cast<size_t>(iy) * g.InputWidth * g.InputChannels + g.ChannelOffset;
			for (int fx = 0; fx < g.FilterWidth; fx++) {
				const int ix = x0 + fx * g.DilationWidth;
				if (ix < 0 || ix >= g.InputWidth) {
					std::fill_n(row, segment, 0.f);
				} else {
					std::memcpy(row, inputRow + static_cast<size_t>(ix) * g.InputChannels,
					            segment * sizeof(float));
				}
				row += segment;
			}
		}
	}
}

int PatchRowsPerPass(int patchSize, int totalRows)
{
	// About 2 MB of patches per pass: large enough for the matrix product to run at full speed.
	constexpr int bufferFloats = 1 << 19;
	// A 3 x 3 x 64 patch has 576 floats, so a pass takes 524288 / 576 = 910 rows; a patch larger
	// than the buffer still gets one row.
	return std::max(1, std::min(totalRows, bufferFloats / std::max(patchSize, 1)));
}

} // namespace KelpML
