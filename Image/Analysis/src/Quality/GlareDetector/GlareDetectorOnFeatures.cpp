/*
 * Finds glare from features of image blocks instead of raw pixels. DetectGlare brings the image to
 * gray, has a collector cut it into blocks with the parameters stored in the network, and passes
 * them to DetectGlareOnFeatures, which also accepts blocks prepared by a caller. There one
 * luminance input and four stroke histogram inputs are normalised, the network runs once and its
 * output becomes the heat map. Both methods require an empty map.
 */
#include "GlareDetectorOnFeatures.h"

#include <GlareDetectorFeaturesConverter.h>
#include <QualityAssessmentContextCollector.h>

#include <CnnRunner.h>
#include <ImageServicesFacades.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Image {

namespace {

const wchar_t FeaturesNetworkFile[] = L"glareDetector.cnnmodel";

// Each channel k of the values (block after block, `channels` per block) becomes (x - mean_k) /
// (std_k + 0.001) over the page: squares in single precision, sums in double.
void normalizePerChannel(LObj::CArray<float>& values, int channels)
{
	LOBJ_CHECK(!values.IsEmpty() && channels > 0 && values.Size() % channels == 0);
	const int cells = values.Size() / channels;
	std::vector<double> sums(static_cast<size_t>(channels), 0.0);
	std::vector<double> squareSums(static_cast<size_t>(channels), 0.0);
	for (int i = 0; i < values.Size(); i++) {
		const float value = values[i];
		sums[static_cast<size_t>(i % channels)] += value;
		squareSums[static_cast<size_t>(i % channels)] += value * value;
	}
	std::vector<double> means(static_cast<size_t>(channels));
	std::vector<double> deviations(static_cast<size_t>(channels));
	for (size_t k = 0; k < means.size(); k++) {
		means[k] = sums[k] / cells;
		const double meanSquare = squareSums[k] / cells;
		// Rounding can push the variance of a nearly constant channel just below zero, hence the
		// clamp before the root; the small addend keeps the division below finite. Values 1 and 3
		// have mean 2 and mean square 5, so the deviation is 1.001 and they become about -0.999
		// and 0.999.
		deviations[k] = std::sqrt(std::max(0.0, meanSquare - means[k] * means[k])) + 0.001f;
	}
	for (int i = 0; i < values.Size(); i++) {
		const size_t k = static_cast<size_t>(i % channels);
		values[i] = static_cast<float>((values[i] - means[k]) / deviations[k]);
	}
}

// One input of the network: the values of every block as a (1, rows, columns, values per block)
// grid, normalised per channel.
void setBlocksInput(Cnn::CRunner& runner, const char* name, LObj::CArray<float>& values,
                    const CImageContext& imageContext)
{
	// The channel count follows from the data: 1200 values on 10 rows and 12 columns make 10 per
	// block. The values are then normalised in place, so the caller's array changes.
	const int channels = values.Size() / (imageContext.Rows * imageContext.Columns);
	normalizePerChannel(values, channels);
	runner.SetInput(values, {1, imageContext.Rows, imageContext.Columns, channels}, name);
}

} // namespace

void CGlareDetectorOnFeatures::DetectGlare(const IImage* image, CGlareHeatMap& heatMap) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() != IF_BlackAndWhite);
	LOBJ_CHECK(heatMap.IsEmpty());
	const LObj::CPtr<Cnn::IStorage> network = loadNetwork(FeaturesNetworkFile);
	const CGlareDetectorMetaparams& metaparams = metaparamsOf(*network);
	LOBJ_CHECK(metaparams.AreSet());
	const LObj::CPtr<CQualityAssessmentContextCollector> collector = new CQualityAssessmentContextCollector(
	    metaparams.BlockSize, metaparams.UnsharpCoeff, metaparams.BlackThreshold, metaparams.BorderPercent);
	// Stays null unless the image is in colour; the image itself is then used as it is.
	const LObj::CPtr<IImage> gray =
	    image->GetFormat() == IF_Color ? ConvertToGrayImage(image, nullptr) : nullptr;
	// The check also performs the work: BuildContext prepares the blocks and the context read in
	// the next line.
	LOBJ_CHECK(collector->BuildContext(gray != nullptr ? gray.Ptr() : image));
	DetectGlareOnFeatures(collector->GetBlocks(), collector->GetImageContext(), heatMap);
}

void CGlareDetectorOnFeatures::DetectGlareOnFeatures(const LObj::CArray<CBlockContext>& blocks,
                                                     const CImageContext& imageContext,
                                                     CGlareHeatMap& heatMap) const
{
	// Needed besides the size comparison: no blocks on a 0 x 0 grid would pass that one and lead
	// to a division by zero in setBlocksInput.
	LOBJ_CHECK(!blocks.IsEmpty());
	LOBJ_CHECK(heatMap.IsEmpty());
	LOBJ_CHECK(blocks.Size() == imageContext.Rows * imageContext.Columns);
	// Fetched here as well because this method can be called without DetectGlare; when it comes
	// from there, this is a cache lookup.
	const LObj::CPtr<Cnn::IStorage> network = loadNetwork(FeaturesNetworkFile);
	const CGlareDetectorMetaparams& metaparams = metaparamsOf(*network);
	LOBJ_CHECK(metaparams.AreSet());
	// The network was trained on blocks of its own size: its heat map has one cell per such block.
	for (const CBlockContext& block : blocks) {
		LOBJ_CHECK(block.BlockSize == metaparams.BlockSize);
	}

	Cnn::CRunner runner(network.Ptr());
	LObj::CArray<float> values;
	CGlareDetectorFeaturesConverter::GetLuminanceFeatures(blocks, values);
	setBlocksInput(runner, "input_1", values, imageContext);
	for (const TBlockStrokesType runs :
	     {BST_HorizontalWhite, BST_VerticalWhite, BST_HorizontalBlack, BST_VerticalBlack}) {
		// The array still holds the previous input's normalised values.
		values.DeleteAll();
		CGlareDetectorFeaturesConverter::GetStrokeHistFeatures(blocks, runs, values);
		// The input name is derived from the enum value, 0 giving "input_2", so renumbering
		// TBlockStrokesType would send histograms to the wrong inputs.
		const std::string name = "input_" + std::to_string(runs + 2);
		setBlocksInput(runner, name.c_str(), values, imageContext);
	}
	runner.RunOnce(false);
	ConvertOutputToHeatmap(runner.GetOutputResult().Ptr(), heatMap);
}

float CGlareDetectorOnFeatures::GetGlareThreshold() const
{
	// The temporary network lives until the end of this statement, long enough for the threshold
	// to be copied out.
	return metaparamsOf(*loadNetwork(FeaturesNetworkFile)).GlareThreshold;
}

} // namespace Image
