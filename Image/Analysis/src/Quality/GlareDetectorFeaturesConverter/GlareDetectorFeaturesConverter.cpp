/*
 * Turns the measured context of a page into numbers for a model, either as one flat vector per
 * block or as separate layers over all the blocks. Both forms use the same append functions, which
 * add to the end of an array without clearing it, and take the groups in one order: basic values,
 * gradient histograms, frame features, run histograms, image context. The flags in the stored
 * parameters choose the groups, so Initialize has to come before the Fill calls; the two static
 * getters need no parameters.
 */
#include "GlareDetectorFeaturesConverter.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <array>

namespace Image {

LOBJ_REGISTER_CLASS(CGlareDetectorFeaturesConverterParams, L"Image.GlareDetectorFeaturesConverterParams");
LOBJ_REGISTER_CLASS(CGlareDetectorFeaturesConverter, L"Image.GlareDetectorFeaturesConverter");

namespace {

using CLayer = LObj::CArray<LObj::CArray<float>>;

// The image context group is made of eight parts: a layer each for a network.
constexpr int imageContextParts = 8;
constexpr int largestBin = 4096;

template <class THistogram> void appendBins(const THistogram& histogram, LObj::CArray<float>& out)
{
	for (int i = 0; i < histogram.Size(); i++) {
		out.Add(static_cast<float>(histogram[i]));
	}
}

// Gradient bins are checked: a block of at most 64 × 64 pixels cannot hold more in one bin.
template <class THistogram> void appendCheckedBins(const THistogram& histogram, LObj::CArray<float>& out)
{
	for (int i = 0; i < histogram.Size(); i++) {
		const int bin = histogram[i];
		// The limit itself passes: a flat block of 64 × 64 pixels puts all 4096 into one luminance
		// bin. A flat block of 128 × 128 would give 16384 and raise.
		LOBJ_CHECK(bin >= 0 && bin <= largestBin);
		out.Add(static_cast<float>(bin));
	}
}

void appendBasicValues(const CBlockContext& block, LObj::CArray<float>& out)
{
	out.Add({static_cast<float>(block.FirstBin), static_cast<float>(block.LastBin),
	         static_cast<float>(block.Mean), block.Sigma, static_cast<float>(block.Range)});
}

// Part 0 is the luminance histogram, parts 1 ... 4 the difference histograms by direction.
constexpr int gradientParts = 1 + ED_Count;
void appendGradientPart(const CBlockContext& block, int part, LObj::CArray<float>& out)
{
	if (part == 0) {
		appendCheckedBins(block.Luminance, out);
	} else {
		// Part 1 reads direction 0, so the part numbers run one ahead of the direction index.
		appendCheckedBins(block.Differences[part - 1], out);
	}
}

void appendCounter(const COrientedCounter& counter, LObj::CArray<float>& out)
{
	for (int d = 0; d < ED_Count; d++) {
		out.Add(static_cast<float>(counter[d]));
	}
}

// The parts of the image context: the strong-edge sums, the weak-edge sums, the sharpness histogram
// of all directions and those of each direction, then nineteen single values.
void appendImageContextPart(const CImageContext& context, int part, LObj::CArray<float>& out)
{
	// Parts 0 to 6 are one counter or histogram each; parts 3 to 6 map to directions 0 to 3. Any
	// other number falls to the single values, so callers must keep part below imageContextParts.
	switch (part) {
	case 0:
		appendCounter(context.StrongEdgeSums, out);
		return;
	case 1:
		appendCounter(context.WeakEdgeSums, out);
		return;
	case 2:
		appendBins(context.SharpnessAllDirections, out);
		return;
	case 3:
	case 4:
	case 5:
	case 6:
		appendBins(context.SharpnessByDirection[part - 3], out);
		return;
	default:
		// The single values are six sizes and strokes, three sigma sums and ten counts and sums, 6
		// + 3 + 10 = 19. Nothing but its place tells a value apart, so a new one inserted here
		// would shift those behind it.
		for (const int value :
		     {context.HorizontalLetterStrokeWidth, context.VerticalLetterStrokeWidth, context.WhiteStrokes,
		      context.WhiteSpace, context.LettersHeight, context.LettersWidth}) {
			out.Add(static_cast<float>(value));
		}
		out.Add({context.SigmaSum, context.TextSigmaSum, context.NonTextSigmaSum});
		for (const int value :
		     {context.Blocks, context.TextBlocks, context.LowRangeBlocks, context.FewEdgeBlocks,
		      context.DarkBlocks, context.SuspiciousTextBlocks, context.PerimeterSum, context.BlackSum,
		      context.RangeSum, context.LowRangeLuminanceSum}) {
			out.Add(static_cast<float>(value));
		}
	}
}

void appendFeatures(const CFrameQualityFeatures& features, LObj::CArray<float>& out)
{
	for (int i = 0; i < FQF_Count; i++) {
		out.Add(features[i]);
	}
}

// A per-block layer: what `append` makes of each block.
template <class TAppend>
CLayer& addBlocksLayer(LObj::CArray<CLayer>& layers, const LObj::CArray<CBlockContext>& blocks,
                       const TAppend& append)
{
	CLayer& layer = layers.Append();
	layer.SetSize(blocks.Size());
	// Array i of the layer belongs to block i, the same index that FillDataForCnn uses for the
	// grid indexes. Each array is new and empty here, so append fills it from the start.
	for (int i = 0; i < blocks.Size(); i++) {
		append(blocks[i], layer[i]);
	}
	return layer;
}

LObj::CArray<float>& addSingleLayer(LObj::CArray<CLayer>& layers)
{
	// The first Append adds the layer, the second the one array inside it, which the caller then
	// fills.
	return layers.Append().Append();
}

} // namespace

void CGlareDetectorFeaturesConverterParams::Serialize(LObj::CArchive& archive)
{
	// The archive works on a copy, and flags is assigned only once the call has returned; an
	// exception while reading therefore leaves the old flags in place. When storing, the same
	// value is written back.
	int stored = flags;
	archive.Serialize(stored);
	flags = stored;
}

void CGlareDetectorFeaturesConverter::Initialize(const CGlareDetectorFeaturesConverterParams* source)
{
	// Tested before the assignment, so a null source leaves the earlier parameters in force. Since
	// a duplicate is kept, later changes to the source's flags have no effect here.
	LOBJ_CHECK(source != nullptr);
	params = LObj::DuplicateObjectOf(source);
}

int CGlareDetectorFeaturesConverter::checkedFlags() const
{
	LOBJ_CHECK(params != nullptr);
	return params->GetFlags();
}

void CGlareDetectorFeaturesConverter::FillArray(const CBlockContext& block, const CImageContext& context,
                                                const CFrameQualityFeatures& features,
                                                LObj::CArray<float>& out) const
{
	// Read before the output is cleared: without parameters the call raises and the caller's array
	// stays as it was.
	const int flags = checkedFlags();
	out.DeleteAll();
	// The basic values do not depend on the flags, so flags of 0 still give a vector of five
	// values. With the gradient and run histograms chosen (1 + 8 = 9) and blocks of 64 pixels the
	// length is 5 + 256 + 4 × 511 + 4 × 65 = 2565.
	appendBasicValues(block, out);
	if ((flags & GFG_GradientHistograms) != 0) {
		for (int part = 0; part < gradientParts; part++) {
			appendGradientPart(block, part, out);
		}
	}
	if ((flags & GFG_FrameQualityFeatures) != 0) {
		appendFeatures(features, out);
	}
	if ((flags & GFG_RunHistograms) != 0) {
		for (const CBlockContext::CRunHistogram& runs : block.Runs) {
			appendBins(runs, out);
		}
	}
	// These values, like the frame features above, describe the whole page and so repeat unchanged
	// in the vector of every block.
	if ((flags & GFG_ImageContext) != 0) {
		for (int part = 0; part < imageContextParts; part++) {
			appendImageContextPart(context, part, out);
		}
	}
}

void CGlareDetectorFeaturesConverter::FillBlockData(const CBlockContext& block, const CImageContext& context,
                                                    const CFrameQualityFeatures& features,
                                                    CBlockData& out) const
{
	FillArray(block, context, features, out.Values);
	out.GridIndex = LObj::CPoint(block.Column, block.Row);
	out.Position = block.Position;
}

void CGlareDetectorFeaturesConverter::FillBlockData(const LObj::CArray<CBlockContext>& blocks,
                                                    const CImageContext& context,
                                                    const CFrameQualityFeatures& features,
                                                    LObj::CArray<CBlockData>& out) const
{
	// Checked before the resize, so results of an earlier page are refused rather than
	// overwritten.
	LOBJ_CHECK(out.IsEmpty());
	out.SetSize(blocks.Size());
	for (int i = 0; i < blocks.Size(); i++) {
		FillBlockData(blocks[i], context, features, out[i]);
	}
}

void CGlareDetectorFeaturesConverter::FillDataForCnn(const LObj::CArray<CBlockContext>& blocks,
                                                     const CImageContext& context,
                                                     const CFrameQualityFeatures* features,
                                                     LObj::CArray<CLayer>& layers,
                                                     LObj::CArray<LObj::CPoint>& gridIndexes) const
{
	const int flags = checkedFlags();
	LOBJ_CHECK(!blocks.IsEmpty());
	// The grid indexes are replaced, while the layers below are added behind those already in the
	// output. A caller that reuses its layers array has to clear it first.
	gridIndexes.SetSize(blocks.Size());
	for (int i = 0; i < blocks.Size(); i++) {
		gridIndexes[i] = LObj::CPoint(blocks[i].Column, blocks[i].Row);
	}
	// With all groups chosen the call adds 1 + 5 + 1 + 4 + 8 = 19 layers; with flags of 9 it adds
	// 1 + 5 + 4 = 10. A layer's index thus depends on the flags.
	addBlocksLayer(layers, blocks, appendBasicValues);
	if ((flags & GFG_GradientHistograms) != 0) {
		for (int part = 0; part < gradientParts; part++) {
			addBlocksLayer(layers, blocks, [part](const CBlockContext& block, LObj::CArray<float>& out) {
				appendGradientPart(block, part, out);
			});
		}
	}
	if ((flags & GFG_FrameQualityFeatures) != 0) {
		// A null pointer is accepted as long as this group is not chosen.
		LOBJ_CHECK(features != nullptr);
		appendFeatures(*features, addSingleLayer(layers));
	}
	if ((flags & GFG_RunHistograms) != 0) {
		for (int type = 0; type < BST_Count; type++) {
			addBlocksLayer(layers, blocks, [type](const CBlockContext& block, LObj::CArray<float>& out) {
				appendBins(block.Runs[type], out);
			});
		}
	}
	if ((flags & GFG_ImageContext) != 0) {
		for (int part = 0; part < imageContextParts; part++) {
			appendImageContextPart(context, part, addSingleLayer(layers));
		}
	}
}

void CGlareDetectorFeaturesConverter::GetLuminanceFeatures(const LObj::CArray<CBlockContext>& blocks,
                                                           LObj::CArray<float>& out)
{
	LOBJ_CHECK(out.IsEmpty() && !blocks.IsEmpty());
	for (const CBlockContext& block : blocks) {
		// Value j of block i lands at 5 × i + j: the mean (j = 2) of block 3 is at index 17.
		appendBasicValues(block, out);
	}
}

void CGlareDetectorFeaturesConverter::GetStrokeHistFeatures(const LObj::CArray<CBlockContext>& blocks,
                                                            TBlockStrokesType type, LObj::CArray<float>& out)
{
	LOBJ_CHECK(out.IsEmpty() && !blocks.IsEmpty());
	// The type is used as an index into Runs below, so a value outside the enumeration is refused
	// first.
	LOBJ_CHECK(type >= 0 && type < BST_Count);
	for (const CBlockContext& block : blocks) {
		// Blocks of 32 pixels give 33 bins each, so bin 5 of block 2 lands at 2 × 33 + 5 = 71.
		appendBins(block.Runs[type], out);
	}
}

} // namespace Image
