/*
 * Combines the patch classifications of five scales into probabilities for the whole page.
 * PostProcess sizes a common grid from the patch positions, creates two feature maps per scale,
 * writes the patch features into their cells, hands the maps and the page image to the network and
 * filters its output. Row and Column of a patch are therefore map coordinates, and the maps of
 * neighbouring scales differ by a factor of two. The contexts must come in scale order, with the
 * smallest patches first and all patches already classified.
 */
#include "LanguageGroup.Postprocessor.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <vector>

namespace Image::LanguageGroup {

const std::array<float, PostProcessedGroupCount> LangGroupAcceptThreshold = {
    0.429457f, 0.243112f, 0.433709f, 0.405668f, 0.302132f, 0.65129f, 0.431825f,
    0.5439f,   0.588797f, 0.450709f, 0.55842f,  0.358642f, 0.420868f};

// Index k belongs to contexts[k] and to the map reduced by 2^k, so the names run from Fifth at
// index 0 down to First at index 4; another order would feed maps to the wrong inputs.
const std::array<const char*, ScaleCount> LanguageGroupScaleFeatureNames = {
    "FifthScaleLanguageGroupFeatures", "FourthScaleLanguageGroupFeatures", "ThirdScaleLanguageGroupFeatures",
    "SecondScaleLanguageGroupFeatures", "FirstScaleLanguageGroupFeatures"};
const std::array<const char*, ScaleCount> TextSizeScaleFeatureNames = {
    "FifthScaleTextSizeFeatures", "FourthScaleTextSizeFeatures", "ThirdScaleTextSizeFeatures",
    "SecondScaleTextSizeFeatures", "FirstScaleTextSizeFeatures"};
const char* const PageImageInputName = "Image";
const char* const LanguageGroupOutputName = "LanguageGroup";

namespace {

// Multiple of the cells of the coarsest map, so that each map is exactly half of the one before.
constexpr int mapSizeMultiple = 16;

int roundUpToMultiple(int value, int step)
{
	// For example, 21 with step 16 gives 36 / 16 * 16 = 32, while 32 stays 32.
	return (value + step - 1) / step * step;
}

// Writes the features of every patch into its grid cell of the map.
void writeFeatures(KelpML::CDnnBlob& map, const LObj::CArray<CClassifiedPatch>& patches,
                   LObj::CArray<float> CPatchClassificationResult::*features)
{
	const int channels = map.GetChannelsCount();
	// Cells without a patch, such as skipped grid positions and the padding from rounding up, stay
	// zero.
	std::vector<float> values(map.GetDataSize(), 0.f);
	for (const CClassifiedPatch& patch : patches) {
		const LObj::CArray<float>& vector = patch.Result.*features;
		LOBJ_CHECK(vector.Size() == channels);
		LOBJ_CHECK(patch.Row >= 0 && patch.Row < map.GetHeight());
		LOBJ_CHECK(patch.Column >= 0 && patch.Column < map.GetWidth());
		// Channels of a cell are adjacent: row 2, column 3 in a map 16 wide with 4 channels starts
		// at (2 * 16 + 3) * 4 = 140. If two patches share a cell, the later one overwrites the
		// earlier.
		const size_t cell = (static_cast<size_t>(patch.Row) * map.GetWidth() + patch.Column) * channels;
		std::copy(vector.begin(), vector.end(), values.begin() + static_cast<ptrdiff_t>(cell));
	}
	map.CopyFrom(values.data());
}

} // namespace

CPostProcessor::CResult CPostProcessor::PostProcess(const IImage* preparedImage,
                                                    const CScaleContexts& contexts,
                                                    const LObj::CBitSet<LanguageGroupCount>& permitted) const
{
	LOBJ_CHECK(preparedImage != nullptr);
	LOBJ_CHECK(!contexts.IsEmpty());
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> net =
	    patterns->LoadMutableExportedCnn(L"Image.LanguageGroupPostProcessor.cnnmodel");
	LOBJ_CHECK(net != nullptr);
	Cnn::CImageRunner runner(net.Ptr());

	CInputBlobs blobs;
	// The maps are created on the network's own math engine, and filled before they become inputs.
	createInputFeaturesBlobs(calculateMaxGridSize(contexts), blobs, net->GetMathEngine());
	fillInputBlobs(blobs, contexts);
	setNetInputs(preparedImage, blobs, runner);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult(LanguageGroupOutputName);
	LOBJ_CHECK(output != nullptr);
	return resultOf(*output, permitted);
}

LObj::CSize CPostProcessor::calculateMaxGridSize(const CScaleContexts& contexts) const
{
	LOBJ_CHECK(contexts.Size() == ScaleCount);
	LObj::CSize extent;
	for (int k = 0; k < ScaleCount; k++) {
		int maxColumn = 0;
		int maxRow = 0;
		for (const CClassifiedPatch& patch : contexts[k].Patches) {
			maxColumn = std::max(maxColumn, patch.Column);
			maxRow = std::max(maxRow, patch.Row);
		}
		// Column c at scale k starts at column c * 2^k of the finest grid: a largest column of 5
		// at scale 2 counts as 20, which gives a width of at least 21. A scale without patches
		// adds nothing.
		extent.cx = std::max(extent.cx, maxColumn << k);
		extent.cy = std::max(extent.cy, maxRow << k);
	}
	return {std::max(1, extent.cx + 1), std::max(1, extent.cy + 1)};
}

void CPostProcessor::createInputFeaturesBlobs(const LObj::CSize& gridSize, CInputBlobs& blobs,
                                              KelpML::IMathEngine& engine) const
{
	// Rounding before the shifts keeps all five maps exact halves: a width of 21 becomes 32 and
	// gives 32, 16, 8, 4 and 2. Column 5 of scale 2 then fits its map of 8.
	const int width = roundUpToMultiple(gridSize.cx, mapSizeMultiple);
	const int height = roundUpToMultiple(gridSize.cy, mapSizeMultiple);
	for (int k = 0; k < ScaleCount; k++) {
		const int mapWidth = width >> k;
		const int mapHeight = height >> k;
		blobs.Set(TextSizeScaleFeatureNames[k],
		          KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, mapHeight, mapWidth,
		                                              TextSizeClassCount));
		blobs.Set(LanguageGroupScaleFeatureNames[k],
		          KelpML::CDnnBlob::Create2DImageBlob(engine, KelpML::CT_Float, 1, 1, mapHeight, mapWidth,
		                                              LanguageGroupCount));
	}
}

void CPostProcessor::fillInputBlobs(CInputBlobs& blobs, const CScaleContexts& contexts) const
{
	LOBJ_CHECK(contexts.Size() == ScaleCount);
	LOBJ_CHECK(!blobs.IsEmpty());
	for (int k = 0; k < ScaleCount; k++) {
		const LObj::CArray<CClassifiedPatch>& patches = contexts[k].Patches;
		writeFeatures(*blobs.Get(LanguageGroupScaleFeatureNames[k]), patches,
		              &CPatchClassificationResult::LanguageGroupFeatures);
		writeFeatures(*blobs.Get(TextSizeScaleFeatureNames[k]), patches,
		              &CPatchClassificationResult::TextSizeFeatures);
	}
}

void CPostProcessor::setNetInputs(const IImage* preparedImage, const CInputBlobs& blobs,
                                  Cnn::CImageRunner& runner) const
{
	LOBJ_CHECK(preparedImage != nullptr);
	const Cnn::IStorage* net = runner.GetCnn();
	LOBJ_CHECK(net != nullptr);
	// Inputs the network does not declare are skipped, so a model may leave out the page image or
	// some of the maps.
	if (net->HasInput(PageImageInputName)) {
		runner.SetInput(preparedImage, PageImageInputName);
	}
	for (const auto& [name, blob] : blobs) {
		if (net->HasInput(name)) {
			runner.SetInput(blob.Ptr(), name);
		}
	}
}

CPostProcessor::CResult CPostProcessor::resultOf(const KelpML::CDnnBlob& output,
                                                 const LObj::CBitSet<LanguageGroupCount>& permitted) const
{
	// CopyTo fills a fixed array of 13 values, so an output of another size must stop here.
	LOBJ_CHECK(output.GetDataSize() == PostProcessedGroupCount);
	CResult result;
	output.CopyTo(result.Probabilities.data());
	for (int group = 0; group < PostProcessedGroupCount; group++) {
		if (!permitted.Has(group)) {
			// A group that is not permitted is cleared in the probabilities too, not merely left
			// out of Groups. For the permitted ones the comparison is strict and per group: 0.25
			// detects group 1 (0.243112), while 0.6 does not detect group 5 (0.65129).
			result.Probabilities[group] = 0;
		} else if (result.Probabilities[group] > LangGroupAcceptThreshold[group]) {
			result.Groups.Set(group);
		}
	}
	return result;
}

} // namespace Image::LanguageGroup
