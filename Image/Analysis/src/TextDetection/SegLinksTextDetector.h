#pragma once
// The SegLinks text detector ("Image.Analysis.SegLinks"): brings the image to the network's input
// size (its shorter side at the metaparameters' minimum side, scaled by the search mode, never
// enlarged; each side a multiple of the coarsest stride), runs the network of the parameters' net
// type, decodes its segments and links into words, merges and corrects them by the post-processor
// options, scales them back to the image and rectifies each.
//
// Direct callers construct it, call Initialize once and then any number of FindText,
// FindClassifiedText, GetClassesCount and EvalOptimalSizeForAspectRatio. The interface's FindText
// initialises from its parameters and leaves the detector not initialised. One thread at a time.

#include "SeglinksMetaparams.h"

#include <CnnRunner.h>
#include <Image/Cnn/Storage.h>
#include <Image/SegLinks.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

class CSegLinksDetector : public ISegLinks
{
public:
	CSegLinksDetector() = default;

	// Loads the network of the parameters' net type and copies their thresholds, options, search
	// mode and omit flag; null means new default parameters. A net type outside 0..10 or a network
	// without SegLinks metaparameters is the internal error.
	void Initialize(const ISegLinksDetectorParams* params);

	void FindText(const IImage* image, const ISegLinksDetectorParams* params,
	              LObj::CArray<CSegLinksTextArea>& areas) override;
	// At the optimal size of the image, or at the caller's size (brought to the stride).
	void FindText(const IImage* image, LObj::CArray<CSegLinksTextArea>& areas);
	void FindText(const IImage* image, const LObj::CSize& size, LObj::CArray<CSegLinksTextArea>& areas);
	// The words with their segments (network-input coordinates) and class probabilities.
	void FindClassifiedText(const IImage* image, LObj::CArray<CClassifiedTextArea>& areas);

	// The number of word classes of the network: the channels beyond the geometry of every output,
	// which must agree.
	int GetClassesCount() const;
	// The metaparameters' minimum side, halved, kept or doubled by the search mode 0, 1 or 2.
	int EvalMinDimensionSide() const;
	// The input size for an image of the aspect ratio (above 0): the shorter side is
	// EvalMinDimensionSide, the longer one in proportion at a multiple of the coarsest stride, and
	// the width is always the longer side.
	LObj::CSize EvalOptimalSizeForAspectRatio(double aspectRatio) const;

private:
	LObj::CPtr<Cnn::IStorage> network;
	LObj::CPtr<const CSeglinksMetaparams> metaparams;
	Cnn::CImageRunner runner;
	double segmentThreshold = 0.5;
	double linkThreshold = 0.5;
	int postProcessorOptions = ISegLinksDetectorParams::PPO_None;
	int searchMode = ISegLinksDetectorParams::SM_AsStored;
	bool isInitialized = false;
	bool omitImages = false;

	void findText(const IImage* image, const LObj::CSize& size, LObj::CArray<CSegLinksTextArea>& areas);
	void findClassifiedText(const IImage* image, const LObj::CSize& size,
	                        LObj::CArray<CClassifiedTextArea>& areas);
	// The image reduced so that its shorter side is EvalMinDimensionSide (never enlarged), halves
	// rounded up; a zero side is ERR_DIVIDE_ZERO.
	LObj::CSize calcOptimalImageSize(const IImage* image) const;
	// Each side at the nearest multiple of the coarsest stride, halves rounded up, at least one stride.
	LObj::CSize getRescaledImageSize(const LObj::CSize& size) const;
	int getSinkLayerChannelsCount(const LObj::CUnicodeString& outputName) const;
	// Words into lines and their angles corrected, by the post-processor options, on the network
	// image's coordinates.
	void mergeWordsAndCorrectResults(LObj::CArray<CClassifiedTextArea>& areas, const IImage* image) const;
	const CSeglinksMetaparams& checkedMetaparams() const;
	int lastStride() const;

	static void scaleToOriginalSize(LObj::CArray<CClassifiedTextArea>& areas, const LObj::CSize& from,
	                                const LObj::CSize& to);
	static void scaleToOriginalSize(CSegLinksTextArea& area, double scaleX, double scaleY);
	static void transformTextAreas(LObj::CArray<CClassifiedTextArea>& areas, const IImage* image);
	// The matrices onto the upright Width x Height rectangle and the rectified image; an area whose
	// size rounds to 0 or whose corners are degenerate keeps zero matrices and no image.
	static void transformTextArea(CSegLinksTextArea& area, const IImage* image);

	friend class CSegLinksDetectorTestAccess;
};

} // namespace Image
