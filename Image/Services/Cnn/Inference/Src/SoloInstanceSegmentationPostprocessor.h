#pragma once
// Turns the three outputs of a SOLO network (a grid of S x S cells) into instances.
//
// Classes: S·S cells by K class scores. Masks: S maps of Hm x Wm per grid column (x) and per grid
// row (y); the soft mask of cell q is x map q mod S times y map q / S. A candidate is a cell and
// class scoring above the score threshold; its mask is binarised above the mask threshold, kept
// when it has more than the minimal pixel count, scored by class score x maskness (the mean soft
// value inside the binarised mask), ranked, thinned by mask suppression within each class (IoU
// above the mask threshold), ranked again and upsampled to the image size.

#include "InstanceSegmentationResult.h"

#include <KelpML/Dnn/Blob.h>

namespace Image::Cnn {

class CSoloImageInstanceSegmentationPostprocessor
{
public:
	// The engine of the network's outputs; the masks come out at imageSize.
	CSoloImageInstanceSegmentationPostprocessor(KelpML::IMathEngine& mathEngine,
	                                            const LObj::CSize& imageSize);

	// Classes as delivered: batch length S·S, batch width K. Masks: batch length S, batch width Hm,
	// list size Wm. The blobs' dimensions are changed.
	LObj::CPtr<CInstanceSegmentationResult> Run(KelpML::CDnnBlob* classes, KelpML::CDnnBlob* xMasks,
	                                            KelpML::CDnnBlob* yMasks) const;

	// Float masks of list size N and Hm x Wm resampled to N masks of the image size (linear, pixel
	// centres aligned), one axis at a time.
	LObj::CPtr<KelpML::CDnnBlob> upsampleFinalSoftMasks(const KelpML::CDnnBlob& softMasks) const;

private:
	KelpML::IMathEngine& mathEngine;
	LObj::CSize imageSize;
	float scoreThreshold = 0.1f;
	// Also the overlap threshold of the suppression.
	float maskThreshold = 0.5f;
	int minMaskPixels = 32;
	int candidatesBeforeSuppression = 500;
	int instancesKept = 100;

	void checkInputParams(const KelpML::CDnnBlob* classes, const KelpML::CDnnBlob* xMasks,
	                      const KelpML::CDnnBlob* yMasks) const;
	void reinterpretInputBlobsDimensions(KelpML::CDnnBlob& classes, KelpML::CDnnBlob& xMasks,
	                                     KelpML::CDnnBlob& yMasks) const;
	// Candidates as indexes into the cells x classes matrix, row by row, with their scores.
	void selectPredClassesIndexesAndScoresByThreshold(const KelpML::CDnnBlob& classes,
	                                                  LObj::CArray<int>& indexes,
	                                                  LObj::CArray<float>& scores) const;
	LObj::CPtr<KelpML::CDnnBlob> formSoftInstancesMasks(const KelpML::CDnnBlob& xMasks,
	                                                    const KelpML::CDnnBlob& yMasks,
	                                                    const LObj::CArray<int>& indexes,
	                                                    int classesCount) const;
	static void getCategoryLabelsFromIndexes(const LObj::CArray<int>& indexes, int classesCount,
	                                         LObj::CArray<int>& labels);
	LObj::CPtr<KelpML::CDnnBlob> applyMasksBinarization(const KelpML::CDnnBlob& softMasks) const;
	static void calculateMasksPixelCount(const KelpML::CDnnBlob& binaryMasks, LObj::CArray<int>& counts);
	void selectMasksPixelCountByThreshold(const LObj::CArray<int>& counts, LObj::CArray<int>& indexes) const;
	LObj::CPtr<KelpML::CDnnBlob> selectMasksByIndexes(const KelpML::CDnnBlob& masks,
	                                                  const LObj::CArray<int>& indexes) const;
	template <class T> static void selectItems(LObj::CArray<T>& items, const LObj::CArray<int>& indexes);
	static void calculateMasknessScores(const KelpML::CDnnBlob& softMasks,
	                                    const KelpML::CDnnBlob& binaryMasks, const LObj::CArray<int>& counts,
	                                    LObj::CArray<float>& scores);
	// The indexes of the candidates kept, ascending.
	void applyMaskNMS(const KelpML::CDnnBlob& binaryMasks, const LObj::CArray<int>& labels,
	                  const LObj::CArray<int>& counts, const LObj::CArray<float>& scores,
	                  LObj::CArray<int>& kept) const;
	LObj::CPtr<CInstanceSegmentationResult> createResult(const KelpML::CDnnBlob& masks,
	                                                     const LObj::CArray<float>& scores,
	                                                     const LObj::CArray<int>& labels,
	                                                     int classesCount) const;
	// The indexes of the values strictly above the threshold, ascending.
	static void selectScoreIndexesByThreshold(const LObj::CArray<float>& values, float threshold,
	                                          LObj::CArray<int>& indexes);
};

} // namespace Image::Cnn
