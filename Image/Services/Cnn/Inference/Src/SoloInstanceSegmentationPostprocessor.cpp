/*
 * Turns the raw output of an instance segmentation network, class scores per grid cell and two
 * sets of mask maps, into a short list of scored masks. Run drives the steps: it picks scores
 * above a threshold, multiplies the matching maps into soft masks, drops small ones, rescores and
 * sorts the rest, suppresses overlapping masks of one class, and enlarges the survivors to the
 * image size. Masks, labels, scores and pixel counts are parallel lists, so each selection has to
 * be applied to all that are still in use.
 */
#include "SoloInstanceSegmentationPostprocessor.h"

#include <Cobalt.ArrayExt.h>

#include <LObj/Sort.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace Image::Cnn {

using KelpML::CDnnBlob;

namespace {

// Copies a blob's values into an ordinary array that plain loops can read; T must be the type of
// the blob's data.
template <class T> LObj::CArray<T> hostValues(const CDnnBlob& blob)
{
	LObj::CArray<T> values;
	values.SetSize(blob.GetDataSize());
	blob.CopyTo(values.GetPtr());
	return values;
}

// `count` masks of height x width, one per list entry.
LObj::CPtr<CDnnBlob> masksBlob(KelpML::IMathEngine& engine, KelpML::TBlobType type, int count, int height,
                               int width)
{
	// The list size carries the count, so each mask is one object of the blob and GetObjectData(i)
	// is the start of mask i.
	KelpML::CBlobDesc desc(type);
	desc.SetDimSize(KelpML::BD_ListSize, count);
	desc.SetDimSize(KelpML::BD_Height, height);
	desc.SetDimSize(KelpML::BD_Width, width);
	return CDnnBlob::CreateBlob(engine, type, desc);
}

template <class T>
void copyMasks(KelpML::IMathEngine& engine, const CDnnBlob& from, const LObj::CArray<int>& indexes,
               CDnnBlob& to)
{
	const int size = from.GetObjectSize();
	for (int i = 0; i < indexes.Size(); i++) {
		engine.VectorCopy(to.GetObjectData<T>(i), from.GetObjectData<T>(indexes[i]), size);
	}
}

// The indexes of the `limit` best scores, best first.
LObj::CArray<int> bestFirst(const LObj::CArray<float>& scores, int limit)
{
	LObj::CArray<int> permutation;
	Cobalt::GetSortingPermutation(scores, LObj::Descending<float>(), permutation);
	// Fewer scores than the limit are all kept; SetSize must not lengthen the permutation, as the
	// new entries would not be valid indexes.
	permutation.SetSize(std::min(limit, permutation.Size()));
	return permutation;
}

} // namespace

CSoloImageInstanceSegmentationPostprocessor::CSoloImageInstanceSegmentationPostprocessor(
    KelpML::IMathEngine& mathEngine, const LObj::CSize& imageSize)
    : mathEngine(mathEngine), imageSize(imageSize)
{
}

// The three blobs are given new dimensions in place, so the caller's own blobs come back reshaped.
// When no score passes, or no mask has enough pixels, the result is an empty one that still
// carries the image size and class count.
LObj::CPtr<CInstanceSegmentationResult>
CSoloImageInstanceSegmentationPostprocessor::Run(CDnnBlob* classes, CDnnBlob* xMasks, CDnnBlob* yMasks) const
{
	checkInputParams(classes, xMasks, yMasks);
	reinterpretInputBlobsDimensions(*classes, *xMasks, *yMasks);
	// Only after the reshaping is the width the number of classes.
	const int classesCount = classes->GetWidth();

	LObj::CArray<int> indexes;
	LObj::CArray<float> scores;
	selectPredClassesIndexesAndScoresByThreshold(*classes, indexes, scores);
	if (indexes.IsEmpty()) {
		return new CInstanceSegmentationResult(imageSize, classesCount, 0);
	}
	LObj::CPtr<CDnnBlob> softMasks = formSoftInstancesMasks(*xMasks, *yMasks, indexes, classesCount);
	LObj::CArray<int> labels;
	getCategoryLabelsFromIndexes(indexes, classesCount, labels);
	LObj::CPtr<CDnnBlob> binaryMasks = applyMasksBinarization(*softMasks);

	LObj::CArray<int> counts;
	calculateMasksPixelCount(*binaryMasks, counts);
	LObj::CArray<int> selected;
	selectMasksPixelCountByThreshold(counts, selected);
	if (selected.IsEmpty()) {
		return new CInstanceSegmentationResult(imageSize, classesCount, 0);
	}
	// Applies one choice of indexes to the parallel lists, so that entry i of each still describes
	// the same instance. Without the binary masks the counts are left as they are too, because
	// nothing reads them after the suppression.
	const auto select = [&](const LObj::CArray<int>& chosen, bool withBinary) {
		softMasks = selectMasksByIndexes(*softMasks, chosen);
		if (withBinary) {
			binaryMasks = selectMasksByIndexes(*binaryMasks, chosen);
			selectItems(counts, chosen);
		}
		selectItems(labels, chosen);
		selectItems(scores, chosen);
	};
	// The small masks go before the rescoring, which divides by the pixel counts.
	select(selected, true);
	calculateMasknessScores(*softMasks, *binaryMasks, counts, scores);
	// The suppression lets an earlier mask remove later ones, so the list must be sorted best
	// first at this point. Cutting it to the candidate limit also bounds the pairwise comparisons.
	select(bestFirst(scores, candidatesBeforeSuppression), true);

	applyMaskNMS(*binaryMasks, labels, counts, scores, selected);
	// The binary masks are no longer needed, which is why the two selections that follow pass
	// false.
	binaryMasks = nullptr;
	select(selected, false);
	// The suppression keeps the order, so the scores are already descending and this mainly cuts
	// the list to instancesKept.
	select(bestFirst(scores, instancesKept), false);
	return createResult(*upsampleFinalSoftMasks(*softMasks), scores, labels, classesCount);
}

void CSoloImageInstanceSegmentationPostprocessor::checkInputParams(const CDnnBlob* classes,
                                                                   const CDnnBlob* xMasks,
                                                                   const CDnnBlob* yMasks) const
{
	LOBJ_CHECK(classes != nullptr && xMasks != nullptr && yMasks != nullptr);
	LOBJ_CHECK(xMasks->HasEqualDimensions(yMasks));
}

// The network's sequence dimensions are renamed without moving any data. The scores become a
// matrix with a row per grid cell and a column per class. The maps become a list of height x width
// images, so that one object is one map.
void CSoloImageInstanceSegmentationPostprocessor::reinterpretInputBlobsDimensions(CDnnBlob& classes,
                                                                                  CDnnBlob& xMasks,
                                                                                  CDnnBlob& yMasks) const
{
	KelpML::CBlobDesc classesDesc(classes.GetDataType());
	classesDesc.SetDimSize(KelpML::BD_Height, classes.GetBatchLength());
	classesDesc.SetDimSize(KelpML::BD_Width, classes.GetBatchWidth());
	classes.ReinterpretDimensions(classesDesc);
	for (CDnnBlob* masks : {&xMasks, &yMasks}) {
		KelpML::CBlobDesc desc(masks->GetDataType());
		desc.SetDimSize(KelpML::BD_ListSize, masks->GetBatchLength());
		desc.SetDimSize(KelpML::BD_Height, masks->GetBatchWidth());
		desc.SetDimSize(KelpML::BD_Width, masks->GetListSize());
		masks->ReinterpretDimensions(desc);
	}
	LOBJ_CHECK(xMasks.HasEqualDimensions(&yMasks));
}

void CSoloImageInstanceSegmentationPostprocessor::selectPredClassesIndexesAndScoresByThreshold(
    const CDnnBlob& classes, LObj::CArray<int>& indexes, LObj::CArray<float>& scores) const
{
	const LObj::CArray<float> values = hostValues<float>(classes);
	// Each index is a position in the flattened score matrix, cell · classesCount + class; the
	// mask and label steps both take it apart again.
	selectScoreIndexesByThreshold(values, scoreThreshold, indexes);
	scores.SetSize(indexes.Size());
	for (int i = 0; i < indexes.Size(); i++) {
		scores[i] = values[indexes[i]];
	}
}

// An instance's soft mask is the pixel-wise product of the x map of its grid column and the y map
// of its grid row. With 3 classes and a grid side of 4, index 20 is cell 20 / 3 = 6, which is
// column 6 % 4 = 2 and row 6 / 4 = 1.
LObj::CPtr<CDnnBlob> CSoloImageInstanceSegmentationPostprocessor::formSoftInstancesMasks(
    const CDnnBlob& xMasks, const CDnnBlob& yMasks, const LObj::CArray<int>& indexes, int classesCount) const
{
	const int gridSide = xMasks.GetListSize();
	const int maskSize = xMasks.GetObjectSize();
	const LObj::CArray<float> xValues = hostValues<float>(xMasks);
	const LObj::CArray<float> yValues = hostValues<float>(yMasks);
	LObj::CArray<float> products;
	products.SetSize(indexes.Size() * maskSize);
	for (int i = 0; i < indexes.Size(); i++) {
		const int cell = indexes[i] / classesCount;
		const int xMap = cell % gridSide;
		const int yMap = cell / gridSide;
		// The column is below gridSide by the remainder, but the row is not: scores for more than
		// gridSide · gridSide cells would read past the y maps.
		LOBJ_CHECK(yMap < gridSide);
		const float* x = xValues.GetPtr() + static_cast<ptrdiff_t>(xMap) * maskSize;
		const float* y = yValues.GetPtr() + static_cast<ptrdiff_t>(yMap) * maskSize;
		std::transform(x, x + maskSize, y, products.GetPtr() + static_cast<ptrdiff_t>(i) * maskSize,
		               [](float a, float b) { return a * b; });
	}
	const LObj::CPtr<CDnnBlob> softMasks =
	    masksBlob(mathEngine, KelpML::CT_Float, indexes.Size(), xMasks.GetHeight(), xMasks.GetWidth());
	softMasks->CopyFrom(products.GetPtr());
	return softMasks;
}

void CSoloImageInstanceSegmentationPostprocessor::getCategoryLabelsFromIndexes(
    const LObj::CArray<int>& indexes, int classesCount, LObj::CArray<int>& labels)
{
	labels.SetSize(indexes.Size());
	for (int i = 0; i < indexes.Size(); i++) {
		// The remainder is the class column of the score matrix: index 20 with 3 classes has label
		// 2.
		labels[i] = indexes[i] % classesCount;
	}
}

LObj::CPtr<CDnnBlob>
CSoloImageInstanceSegmentationPostprocessor::applyMasksBinarization(const CDnnBlob& softMasks) const
{
	const LObj::CArray<float> soft = hostValues<float>(softMasks);
	LObj::CArray<int> binary;
	binary.SetSize(soft.Size());
	std::transform(soft.begin(), soft.end(), binary.begin(),
	               [this](float v) { return v > maskThreshold ? 1 : 0; });
	const LObj::CPtr<CDnnBlob> binaryMasks = masksBlob(mathEngine, KelpML::CT_Int, softMasks.GetObjectCount(),
	                                                   softMasks.GetHeight(), softMasks.GetWidth());
	binaryMasks->CopyFrom(binary.GetPtr());
	return binaryMasks;
}

void CSoloImageInstanceSegmentationPostprocessor::calculateMasksPixelCount(const CDnnBlob& binaryMasks,
                                                                           LObj::CArray<int>& counts)
{
	const LObj::CArray<int> binary = hostValues<int>(binaryMasks);
	const int maskSize = binaryMasks.GetObjectSize();
	counts.SetSize(binaryMasks.GetObjectCount());
	for (int i = 0; i < counts.Size(); i++) {
		const int* mask = binary.GetPtr() + static_cast<ptrdiff_t>(i) * maskSize;
		counts[i] = static_cast<int>(std::count(mask, mask + maskSize, 1));
	}
}

void CSoloImageInstanceSegmentationPostprocessor::selectMasksPixelCountByThreshold(
    const LObj::CArray<int>& counts, LObj::CArray<int>& indexes) const
{
	indexes.DeleteAll();
	for (int i = 0; i < counts.Size(); i++) {
		// A mask with exactly minMaskPixels pixels is dropped.
		if (counts[i] > minMaskPixels) {
			indexes.Add(i);
		}
	}
}

// Mask i of the new blob is mask indexes[i] of the old one, so the same call can drop masks and
// reorder them. The data type is kept, and any type other than float is copied as int.
LObj::CPtr<CDnnBlob>
CSoloImageInstanceSegmentationPostprocessor::selectMasksByIndexes(const CDnnBlob& masks,
                                                                  const LObj::CArray<int>& indexes) const
{
	const LObj::CPtr<CDnnBlob> selected =
	    masksBlob(mathEngine, masks.GetDataType(), indexes.Size(), masks.GetHeight(), masks.GetWidth());
	if (masks.GetDataType() == KelpML::CT_Float) {
		copyMasks<float>(mathEngine, masks, indexes, *selected);
	} else {
		copyMasks<int>(mathEngine, masks, indexes, *selected);
	}
	return selected;
}

template <class T>
void CSoloImageInstanceSegmentationPostprocessor::selectItems(LObj::CArray<T>& items,
                                                              const LObj::CArray<int>& indexes)
{
	// A separate array is needed because the indexes may reorder the items, and writing in place
	// could overwrite one that is still to be read.
	LObj::CArray<T> selected;
	selected.SetSize(indexes.Size());
	for (int i = 0; i < indexes.Size(); i++) {
		selected[i] = items[indexes[i]];
	}
	selected.MoveTo(items);
}

void CSoloImageInstanceSegmentationPostprocessor::calculateMasknessScores(const CDnnBlob& softMasks,
                                                                          const CDnnBlob& binaryMasks,
                                                                          const LObj::CArray<int>& counts,
                                                                          LObj::CArray<float>& scores)
{
	LOBJ_CHECK(softMasks.HasEqualDimensions(&binaryMasks));
	LOBJ_CHECK(softMasks.GetDataType() == KelpML::CT_Float && binaryMasks.GetDataType() == KelpML::CT_Int);
	LOBJ_CHECK(counts.Size() == softMasks.GetObjectCount());
	LOBJ_CHECK(scores.Size() == counts.Size());
	const LObj::CArray<float> soft = hostValues<float>(softMasks);
	const LObj::CArray<int> binary = hostValues<int>(binaryMasks);
	const int maskSize = softMasks.GetObjectSize();
	for (int i = 0; i < counts.Size(); i++) {
		const ptrdiff_t offset = static_cast<ptrdiff_t>(i) * maskSize;
		float sum = 0;
		for (int p = 0; p < maskSize; p++) {
			if (binary[offset + p] == 1) {
				sum += soft[offset + p];
			}
		}
		scores[i] *= (1.f / counts[i]) * sum;
	}
}

// Goes through the masks in list order and lets each one still kept remove later masks of the same
// label that overlap it too much. A removed mask removes nothing itself, and masks with different
// labels never affect each other. The scores are checked only for their number; the caller's
// sorting decides which mask wins. The first mask is always kept.
void CSoloImageInstanceSegmentationPostprocessor::applyMaskNMS(const CDnnBlob& binaryMasks,
                                                               const LObj::CArray<int>& labels,
                                                               const LObj::CArray<int>& counts,
                                                               const LObj::CArray<float>& scores,
                                                               LObj::CArray<int>& kept) const
{
	LOBJ_CHECK(binaryMasks.GetDataType() == KelpML::CT_Int);
	const int count = binaryMasks.GetObjectCount();
	LOBJ_CHECK(labels.Size() == count && counts.Size() == count && scores.Size() == count);
	// The masks as bit sets, so that an intersection is a run of popcounts.
	const LObj::CArray<int> binary = hostValues<int>(binaryMasks);
	const int maskSize = binaryMasks.GetObjectSize();
	// Rounded up, so a mask of 100 pixels takes 2 words, and the unused bits of the last word stay
	// zero.
	const int words = (maskSize + 63) / 64;
	LObj::CArray<uint64_t> bits;
	bits.Add(0, count * words);
	for (int i = 0; i < count; i++) {
		for (int p = 0; p < maskSize; p++) {
			if (binary[i * maskSize + p] == 1) {
				// Pixel 70 is bit 6 of word 1. Each mask starts at a new word, so no word holds
				// pixels of two masks.
				bits[i * words + p / 64] |= uint64_t{1} << (p % 64);
			}
		}
	}
	LObj::CArray<bool> keep;
	keep.Add(true, count);
	for (int i = 0; i < count; i++) {
		if (!keep[i]) {
			continue;
		}
		const uint64_t* first = bits.GetPtr() + static_cast<ptrdiff_t>(i) * words;
		for (int j = i + 1; j < count; j++) {
			if (!keep[j] || labels[j] != labels[i]) {
				continue;
			}
			const uint64_t* second = bits.GetPtr() + static_cast<ptrdiff_t>(j) * words;
			int intersection = 0;
			for (int w = 0; w < words; w++) {
				intersection += std::popcount(first[w] & second[w]);
			}
			// The shared pixels are in both counts and are taken off once: counts of 100 and 80
			// with 60 in common give a union of 120 and a ratio of 0.5.
			const int union_ = counts[i] + counts[j] - intersection;
			// The test for an empty union comes first, so the division never has a zero divisor.
			if (union_ < 1 || static_cast<float>(intersection) / static_cast<float>(union_) > maskThreshold) {
				keep[j] = false;
			}
		}
	}
	kept.DeleteAll();
	// The indexes are collected in ascending order, which keeps the survivors best first.
	for (int i = 0; i < count; i++) {
		if (keep[i]) {
			kept.Add(i);
		}
	}
}

// Enlarges in two one-dimensional passes, first the height and then the width. Masks 25 high and
// 50 wide for an image 100 high and 200 wide become 100 x 50 and then 100 x 200, with a factor of
// 4 in each pass.
LObj::CPtr<CDnnBlob>
CSoloImageInstanceSegmentationPostprocessor::upsampleFinalSoftMasks(const CDnnBlob& softMasks) const
{
	LOBJ_CHECK(softMasks.GetDataType() == KelpML::CT_Float);
	const int count = softMasks.GetObjectCount();
	const int maskHeight = softMasks.GetHeight();
	const int maskWidth = softMasks.GetWidth();
	const int height = imageSize.cy;
	const int width = imageSize.cx;
	const LObj::CPtr<CDnnBlob> tall = masksBlob(mathEngine, KelpML::CT_Float, count, height, maskWidth);
	// Here each mask is an object whose rows are interpolated as units of maskWidth values.
	mathEngine.LinearInterpolation(softMasks.GetData<float>(), tall->GetData<float>(), KelpML::IC_HalfPixel,
	                               KelpML::IR_None, count, maskHeight, maskWidth,
	                               static_cast<float>(height) / maskHeight);
	const LObj::CPtr<CDnnBlob> upsampled = masksBlob(mathEngine, KelpML::CT_Float, count, height, width);
	// Now each row of each mask is an object of its own, hence count * height, and single values
	// are interpolated along it.
	mathEngine.LinearInterpolation(tall->GetData<float>(), upsampled->GetData<float>(), KelpML::IC_HalfPixel,
	                               KelpML::IR_None, count * height, maskWidth, 1,
	                               static_cast<float>(width) / maskWidth);
	return upsampled;
}

LObj::CPtr<CInstanceSegmentationResult> CSoloImageInstanceSegmentationPostprocessor::createResult(
    const CDnnBlob& masks, const LObj::CArray<float>& scores, const LObj::CArray<int>& labels,
    int classesCount) const
{
	LOBJ_CHECK(masks.GetDataType() == KelpML::CT_Float);
	const int count = masks.GetObjectCount();
	LOBJ_CHECK(scores.Size() == count && labels.Size() == count);
	// The size must match exactly, because maskSize values are copied below into a matrix created
	// from imageSize.
	LOBJ_CHECK(masks.GetHeight() == imageSize.cy && masks.GetWidth() == imageSize.cx);
	const LObj::CPtr<CInstanceSegmentationResult> result =
	    new CInstanceSegmentationResult(imageSize, classesCount, count);
	const LObj::CArray<float> values = hostValues<float>(masks);
	const int maskSize = masks.GetObjectSize();
	for (int i = 0; i < count; i++) {
		CMatrixContainer<float> mask(imageSize.cy, imageSize.cx);
		const float* from = values.GetPtr() + static_cast<ptrdiff_t>(i) * maskSize;
		std::copy(from, from + maskSize, mask.GetValues().GetPtr());
		// The instances are added in list order, so the best score comes first, and exactly as
		// many as the result was created for.
		result->AddInstance(new CInstance(labels[i], scores[i], std::move(mask)));
	}
	return result;
}

// Gives positions in ascending order, not by score. The comparison is strict, so a value equal to
// the threshold is left out, and so is a NaN.
void CSoloImageInstanceSegmentationPostprocessor::selectScoreIndexesByThreshold(
    const LObj::CArray<float>& values, float threshold, LObj::CArray<int>& indexes)
{
	indexes.DeleteAll();
	for (int i = 0; i < values.Size(); i++) {
		if (values[i] > threshold) {
			indexes.Add(i);
		}
	}
}

} // namespace Image::Cnn
