/*
 * Scores an image by cutting a square gray copy into patches, describing them with the defect
 * detector and running the assessor network on the descriptions. For each scale the patches, their
 * rectangles and their feature vectors stay in one common order, row by row, from the cutting to
 * the stacked network input. The inputs of all scales have to be set on the same runner before it
 * runs once. The result is gathered in a local object and handed over at the end.
 */
#include "QualityAssessor.h"

#include <QualityAssessorMetaparameters.h>

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <KelpML/Dnn/Blob.h>

#include <cmath>
#include <string>
#include <utility>

namespace Image::DefectDetector {

namespace {

const wchar_t AssessorNetworkFile[] = L"QualityAssessorA4.cnnmodel";
// A quality not above it (or not a number) is low.
constexpr float LowQualityThreshold = 0.71f;

// Pairs a scale with the distance, in cells, between the patches used from its grid.
struct CScaleStep
{
	TNetworkInputScale Scale;
	int Step;
};
// In the order the inputs are set; only scale 1's patches are kept for the result.
constexpr CScaleStep ScaleSteps[] = {{NIS_Scale0, 2}, {NIS_Scale1, 1}, {NIS_Scale2, 1}, {NIS_Scale3, 1}};

} // namespace

float CQualityAssessor::GetImageQuality(const IImage* image) const
{
	CQualityAssessmentResultNN result;
	GetImageQuality(image, result);
	return result.Quality;
}

void CQualityAssessor::GetImageQuality(const IImage* image, CQualityAssessmentResultNN& result) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> network = patterns->LoadMutableExportedCnn(AssessorNetworkFile);
	LOBJ_CHECK(network != nullptr);
	// The cast gives null when the network carries metaparameters of another class.
	const auto* metaparams =
	    dynamic_cast<const CQualityAssessorMetaparameters*>(network->GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	// Also refuses metaparameters left at their default of -1, and keeps the remainder and the
	// division below from a zero divisor.
	LOBJ_CHECK(metaparams->SizeMultiple >= 1 && metaparams->PatchSize >= 1);

	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const LObj::CPtr<IImage> square = resizeImage(gray.Ptr(), metaparams->SizeMultiple);
	CQualityAssessmentResultNN assessed;
	if (square == nullptr) {
		// Replaces whatever the caller's object held from an earlier image.
		result = std::move(assessed);
		return;
	}

	Cnn::CRunner runner(network.Ptr());
	CBlocks scaleBlocks;
	for (const CScaleStep& scaleStep : ScaleSteps) {
		// The other scales share one scratch array, which setNetworkInput empties each time.
		CBlocks& blocks = scaleStep.Scale == NIS_Scale1 ? assessed.Blocks : scaleBlocks;
		setNetworkInput(runner, square.Ptr(), scaleStep.Scale, scaleStep.Step, metaparams->PatchSize, blocks);
	}
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// CopyTo below fills a single float, so the output must hold exactly one value.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == 1);
	output->CopyTo(&assessed.Quality, 1);
	assessed.LowQuality = assessed.Quality > LowQualityThreshold ? 0 : 1;

	// Values 0, 1 and 3 are lengths on patches of the patch size: on the square image they are as
	// many times longer as a patch rectangle's diagonal is longer than a patch's side.
	const LObj::CRect& first = assessed.Blocks[0].Rect;
	// The cells of scale 1 are all equal, so the first one serves for all. With a square of 1600 a
	// cell is 200 x 200 and its diagonal about 282.8; for a patch size of 100 the factor is about
	// 2.83, and a length of 10 becomes 28.3.
	const float factor =
	    static_cast<float>(std::hypot(first.Width(), first.Height()) / metaparams->PatchSize);
	for (CQualityAssessmentResultNN::CBlock& block : assessed.Blocks) {
		for (const int length : {0, 1, 3}) {
			block.Info.Values[length] *= factor;
		}
	}
	result = std::move(assessed);
}

LObj::CPtr<IImage> CQualityAssessor::resizeImage(const IImage* gray, int sizeMultiple) const
{
	const IImageInfo* info = gray->GetImageInfo();
	// Only the height counts, and the width is stretched or shrunk to match: a height of 1000 with
	// a multiple of 128 gives 1000 - 104 = 896.
	const int side = info->GetHeight() - info->GetHeight() % sizeMultiple;
	if (side == 0) {
		return nullptr;
	}
	// The square keeps the image's resolutions: resolutions that followed its size would differ on
	// any image that is not square, and the patches need equal ones.
	return StretchImage(gray, LObj::CSize(side, side), info->GetHorizontalResolution(),
	                    info->GetVerticalResolution(), SM_Default, nullptr);
}

void CQualityAssessor::setNetworkInput(Cnn::CRunner& runner, const IImage* square, TNetworkInputScale scale,
                                       int step, int patchSize, CBlocks& blocks) const
{
	blocks.DeleteAll();
	const int patchesPerSide = getPatchesCount(scale);
	CPatches patches;
	// Fills both arrays in step, so a patch and its block have the same index when the detector
	// gets them.
	createPatchArray(square, patchesPerSide, step, patchSize, patches, blocks);
	LObj::CArray<LObj::CArray<float>> features[2];
	defectDetector.CalculateFeatures(patches, features[NI_FirstFeatures], features[NI_SecondFeatures],
	                                 blocks);
	// Scale 0 has 16 / 2 = 8 patches per side, scale 2 has 4 / 1 = 4.
	const int gridSide = patchesPerSide / step;
	for (const TNetworkInput input : {NI_FirstFeatures, NI_SecondFeatures}) {
		const LObj::CArray<float> stacked = rearrangeFeatures(features[input]);
		// The vector length comes last because each patch's values lie together in the stacked
		// array; the product of the dimensions equals its size.
		const LObj::CVector<int, 4> dims = {1, gridSide, gridSide, features[input][0].Size()};
		runner.SetInput(stacked, dims, getInputName(scale, input));
	}
}

void CQualityAssessor::createPatchArray(const IImage* square, int patchesPerSide, int step, int patchSize,
                                        CPatches& patches, CBlocks& blocks) const
{
	LOBJ_CHECK(patches.IsEmpty());
	LOBJ_CHECK(blocks.IsEmpty());
	const int side = square->GetImageInfo()->GetWidth();
	// With a remainder the cell side would be rounded down, and the loops would start an extra row
	// and column reaching past the edge.
	LOBJ_CHECK(side % patchesPerSide == 0);
	const int cell = side / patchesPerSide;
	// For a side of 896 at scale 0 a cell is 56 and the stride 112, so the starts are 0, 112 and
	// so on to 784, eight in all.
	for (int y = 0; y < side; y += step * cell) {
		for (int x = 0; x < side; x += step * cell) {
			const LObj::CRect rect(x, y, x + cell, y + cell);
			const LObj::CPtr<IImage> cut = CutImage(square, rect, nullptr);
			const IImageInfo* info = cut->GetImageInfo();
			// One resolution is passed for both axes of the stretched patch, hence the check that
			// they agree.
			const int resolution = info->GetHorizontalResolution();
			LOBJ_CHECK(info->GetVerticalResolution() == resolution);
			patches.Add(LObj::CPtr<const IImage>(StretchImage(cut.Ptr(), LObj::CSize(patchSize, patchSize),
			                                                  resolution, resolution, SM_Default, nullptr)
			                                         .Ptr()));
			blocks.Add({rect, {}});
		}
	}
}

LObj::CString CQualityAssessor::getInputName(TNetworkInputScale scale, TNetworkInput input)
{
	LOBJ_CHECK(scale >= NIS_Scale0 && scale <= NIS_Scale3);
	// The second features of scale 2 go to 1 + 2 * 2 = 5, that is "Source(5)".
	return LObj::CString("Source(" + std::to_string(input + 2 * scale) + ")");
}

int CQualityAssessor::getPatchesCount(TNetworkInputScale scale)
{
	LOBJ_CHECK(scale >= NIS_Scale0 && scale <= NIS_Scale3);
	// Each scale halves the grid: 16, 8, 4, 2.
	return 16 >> scale;
}

LObj::CArray<float> CQualityAssessor::rearrangeFeatures(const LObj::CArray<LObj::CArray<float>>& features)
{
	LOBJ_CHECK(!features.IsEmpty());
	const int length = features[0].Size();
	LObj::CArray<float> stacked;
	stacked.SetBufferSize(length * features.Size());
	for (const LObj::CArray<float>& vector : features) {
		// A vector of another length would shift all later ones against the grid, whose depth is
		// taken from the first.
		LOBJ_CHECK(vector.Size() == length);
		stacked.Add(vector);
	}
	return stacked;
}

} // namespace Image::DefectDetector
