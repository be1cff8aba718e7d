/*
 * Runs a network over an image and returns one output blob covering all of it. An input whose area
 * is no larger than a full tile's goes through in a single run; a larger one is split into a grid
 * of cores, and each core is run with its margin of surrounding input. Only the core part of each
 * tile's output is copied into the whole array, so the cores must cover the image without gaps or
 * overlaps. One runner serves all tiles in turn.
 */
#include "NetworkTiles.h"

#include <CnnRunner.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <vector>

namespace Image {

namespace {

// The cores along one side: equal parts of at most the core side, each a multiple, the last one
// taking what remains.
std::vector<int> coreStarts(int side, int coreSide, int multiple)
{
	// With side 2080, core side 1024 and multiple 32 the count is 3 and the part 693 rounded up to
	// 704, giving 0, 704, 1408 and 2080; the last core is 672 wide.
	const int count = (side + coreSide - 1) / coreSide;
	const int part = (side / count + multiple - 1) / multiple * multiple;
	std::vector<int> starts;
	for (int start = 0; start < side; start += part) {
		starts.push_back(start);
	}
	// The closing entry is the side itself, so neighboring entries bound a core and the callers
	// stop one entry early.
	starts.push_back(side);
	return starts;
}

LObj::CPtr<KelpML::CDnnBlob> runOnce(Cnn::CImageRunner& runner, const IImage* image)
{
	runner.SetInput(image);
	runner.RunOnce(true);
	return runner.GetOutputResult();
}

} // namespace

LObj::CPtr<KelpML::CDnnBlob> RunNetworkByTiles(Cnn::IStorage* network, const IImage* input,
                                               const CNetworkTiling& tiling)
{
	LOBJ_CHECK(network != nullptr && input != nullptr);
	LOBJ_CHECK(tiling.Multiple > 0 && tiling.CoreSide > 0 && tiling.Margin >= 0);
	const int multiple = tiling.Multiple;
	// Rounding down could give zero, hence the lower bound: a core side of 20 with multiple 32
	// becomes 32. The margin goes up instead, from 100 to 128, so that it is never narrower than
	// asked.
	const int coreSide = std::max(multiple, tiling.CoreSide / multiple * multiple);
	const int margin = (tiling.Margin + multiple - 1) / multiple * multiple;
	const int width = input->GetImageInfo()->GetWidth();
	const int height = input->GetImageInfo()->GetHeight();
	Cnn::CImageRunner runner(network);
	const int64_t tileSide = coreSide + 2 * int64_t{margin};
	// Areas are compared, not sides, so a long narrow image may still run whole: with the defaults
	// the limit is 1280 by 1280, and 4000 by 400 is below it. The products are 64-bit to avoid
	// overflow.
	if (int64_t{width} * height <= tileSide * tileSide) {
		return runOnce(runner, input);
	}
	LOBJ_CHECK(width % multiple == 0 && height % multiple == 0);
	const std::vector<int> columns = coreStarts(width, coreSide, multiple);
	const std::vector<int> rows = coreStarts(height, coreSide, multiple);
	std::vector<float> whole;
	int channels = 0;
	KelpML::CBlobDesc wholeDesc;
	for (size_t row = 0; row + 1 < rows.size(); row++) {
		for (size_t column = 0; column + 1 < columns.size(); column++) {
			const LObj::CRect core(columns[column], rows[row], columns[column + 1], rows[row + 1]);
			const LObj::CRect tile(std::max(0, core.left - margin), std::max(0, core.top - margin),
			                       std::min(width, core.right + margin),
			                       std::min(height, core.bottom + margin));
			const LObj::CPtr<IImage> piece = CutImage(input, tile, nullptr);
			const LObj::CPtr<KelpML::CDnnBlob> output = runOnce(runner, piece.Ptr());
			// Copying by pixel position needs an output with the same width and height as the
			// tile, so a network whose output is coarser than its input is refused here.
			LOBJ_CHECK(output != nullptr && output->GetDataType() == KelpML::CT_Float &&
			           output->GetObjectCount() == 1 && output->GetDepth() == 1 &&
			           output->GetWidth() == tile.Width() && output->GetHeight() == tile.Height());
			// The first tile fixes the channel count and the descriptor of the result; later tiles
			// must have the same count.
			if (whole.empty()) {
				channels = output->GetChannelsCount();
				wholeDesc = output->GetDesc();
				wholeDesc.SetDimSize(KelpML::BD_Width, width);
				wholeDesc.SetDimSize(KelpML::BD_Height, height);
				whole.resize(static_cast<size_t>(width) * height * channels);
			}
			LOBJ_CHECK(output->GetChannelsCount() == channels);
			std::vector<float> values(static_cast<size_t>(output->GetDataSize()));
			output->CopyTo(values.data());
			const size_t rowValues = static_cast<size_t>(core.Width()) * channels;
			for (int y = core.top; y < core.bottom; y++) {
				// Values lie row by row with the channels of a pixel together. For a core starting
				// at 704 in a tile starting at 576, the first 128 pixels of each row are margin
				// and are skipped.
				const float* from =
				    values.data() +
				    (static_cast<size_t>(y - tile.top) * tile.Width() + (core.left - tile.left)) * channels;
				std::copy(from, from + rowValues,
				          whole.data() + (static_cast<size_t>(y) * width + core.left) * channels);
			}
		}
	}
	const LObj::CPtr<KelpML::CDnnBlob> result =
	    KelpML::CDnnBlob::CreateBlob(network->GetMathEngine(), KelpML::CT_Float, wholeDesc);
	result->CopyFrom(whole.data());
	return result;
}

} // namespace Image
