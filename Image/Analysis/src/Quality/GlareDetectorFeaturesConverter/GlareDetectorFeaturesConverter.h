#pragma once
// The glare features converter ("Image.GlareDetectorFeaturesConverter"): the quality context of a page
// laid out as chosen groups of features, a flat vector per block or layers for a network. Its
// parameters ("Image.GlareDetectorFeaturesConverterParams") choose the groups.

#include <FrameQualityFeatures.h>
#include <QualityAssessmentContext.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// The groups of features after the five basic values of a block (first bin, last bin, mean, sigma,
// range).
enum TGlareFeatureGroups
{
	// The luminance histogram (256 bins), then the horizontal, vertical, diagonal-1 and diagonal-2
	// difference histograms (511 bins each).
	GFG_GradientHistograms = 1,
	// 532 values of the image context.
	GFG_ImageContext = 2,
	// The 63 frame-quality features the caller gives.
	GFG_FrameQualityFeatures = 4,
	// The four run histograms, block size + 1 bins each.
	GFG_RunHistograms = 8,
};

class CGlareDetectorFeaturesConverterParams : public virtual LObj::IObject
{
public:
	int GetFlags() const { return flags; }
	void SetFlags(int value) { flags = value; }

	// The flags as 4 raw bytes, without a version; a cut record leaves them as they were.
	void Serialize(LObj::CArchive& archive) override;

private:
	// TGlareFeatureGroups.
	int flags = 0;
};

// One block's vector with where the block lies.
struct CBlockData
{
	LObj::CArray<float> Values;
	// (column, row).
	LObj::CPoint GridIndex;
	// The top-left pixel.
	LObj::CPoint Position;
};

class CGlareDetectorFeaturesConverter : public virtual LObj::IObject
{
public:
	// Keeps a duplicate of the parameters, replacing any earlier ones.
	void Initialize(const CGlareDetectorFeaturesConverterParams* params);

	// Every conversion needs the parameters, and takes luminance and difference bins up to 4096 only
	// (a larger count needs a block larger than 64 pixels): either failing is the internal error.
	//
	// One block's vector: the basic values, then the gradient histograms, the features, the run
	// histograms and the image context, each when chosen.
	void FillArray(const CBlockContext& block, const CImageContext& context,
	               const CFrameQualityFeatures& features, LObj::CArray<float>& out) const;
	void FillBlockData(const CBlockContext& block, const CImageContext& context,
	                   const CFrameQualityFeatures& features, CBlockData& out) const;
	// One entry per block; the output must be empty.
	void FillBlockData(const LObj::CArray<CBlockContext>& blocks, const CImageContext& context,
	                   const CFrameQualityFeatures& features, LObj::CArray<CBlockData>& out) const;
	// The layers, appended to those the output holds: a per-block layer holds one array per block, a
	// single layer one array. The basic values per block; the luminance and the four difference
	// histograms per block; the features as a single layer (then they must be given); the four run
	// histograms per block; the image context as eight single layers. The grid indexes are the
	// blocks' (column, row). The blocks must not be empty.
	void FillDataForCnn(const LObj::CArray<CBlockContext>& blocks, const CImageContext& context,
	                    const CFrameQualityFeatures* features,
	                    LObj::CArray<LObj::CArray<LObj::CArray<float>>>& layers,
	                    LObj::CArray<LObj::CPoint>& gridIndexes) const;

	// The basic values of every block, block after block; the output must be empty, the blocks not.
	static void GetLuminanceFeatures(const LObj::CArray<CBlockContext>& blocks, LObj::CArray<float>& out);
	// The chosen run histogram of every block, block after block; the same conditions.
	static void GetStrokeHistFeatures(const LObj::CArray<CBlockContext>& blocks, TBlockStrokesType type,
	                                  LObj::CArray<float>& out);

private:
	LObj::CPtr<CGlareDetectorFeaturesConverterParams> params;

	int checkedFlags() const;
};

} // namespace Image
