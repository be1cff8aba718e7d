#pragma once
// The CNN quality assessor: scores a whole image with two networks. The gray image is stretched to
// a square whose side is the largest multiple of the assessor network's size multiple not above the
// image height, and cut into patches at four scales; the defect detector turns every patch (148 in
// all) into two feature vectors, which are stacked per scale into small grids, and the eight grids
// feed "QualityAssessorA4.cnnmodel", whose one output value is the quality. The result also holds
// the 64 patches of scale 1 with their defect descriptions, lengths rescaled to the square image.
//
// Scales: patches per side of the grid of cells, the step in cells between used patches, and the
// network inputs of the first and second feature vectors ("Source(n)"):
//   scale 0: 16 per side, step 2 (8 x 8 patches), Source(0) and Source(1)
//   scale 1:  8 per side, step 1 (8 x 8 patches), Source(2) and Source(3)
//   scale 2:  4 per side, step 1,                 Source(4) and Source(5)
//   scale 3:  2 per side, step 1,                 Source(6) and Source(7)
// An image lower than the size multiple gets the preset result (quality 0, low quality, no blocks)
// without running a network. Contract violations (a network without these metaparameters or with a
// size multiple or patch size below 1, a square side not divisible by 16, patches of unequal
// horizontal and vertical resolution, an output of other than one value, the defect detector's
// own) are internal errors raised before anything is written to the result.

#include <PatchDetectDetector.h>

#include <CnnRunner.h>

#include <Image/Image.h>
#include <Image/QualityAssessment.h>

#include <LObj/Array.h>
#include <LObj/Strings.h>

namespace Image::DefectDetector {

enum TNetworkInputScale
{
	NIS_Scale0,
	NIS_Scale1,
	NIS_Scale2,
	NIS_Scale3,
};

enum TNetworkInput
{
	NI_FirstFeatures,
	NI_SecondFeatures,
};

class CQualityAssessor
{
public:
	float GetImageQuality(const IImage* image) const;
	void GetImageQuality(const IImage* image, CQualityAssessmentResultNN& result) const;

private:
	friend class CQualityAssessorTestAccess;
	using CPatches = LObj::CArray<LObj::CPtr<const IImage>>;
	using CBlocks = LObj::CArray<CQualityAssessmentResultNN::CBlock>;

	CPatchDetectDetector defectDetector;

	// The gray image stretched to side x side; null when the side would be 0.
	LObj::CPtr<IImage> resizeImage(const IImage* gray, int sizeMultiple) const;
	// Both feature grids of one scale; `blocks` is replaced by the scale's patches.
	void setNetworkInput(Cnn::CRunner& runner, const IImage* square, TNetworkInputScale scale, int step,
	                     int patchSize, CBlocks& blocks) const;
	// Every step-th cell of the n x n grid in row order, stretched to patchSize x patchSize, with a
	// block of its rectangle and an empty description; both arrays must be empty.
	void createPatchArray(const IImage* square, int patchesPerSide, int step, int patchSize,
	                      CPatches& patches, CBlocks& blocks) const;
	static LObj::CString getInputName(TNetworkInputScale scale, TNetworkInput input);
	static int getPatchesCount(TNetworkInputScale scale);
	// The per-patch vectors one after another; all must be as long as the first.
	static LObj::CArray<float> rearrangeFeatures(const LObj::CArray<LObj::CArray<float>>& features);
};

} // namespace Image::DefectDetector
