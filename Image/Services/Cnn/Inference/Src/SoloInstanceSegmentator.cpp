/*
 * Feeds one image through the network in the storage and turns its three output blobs into an
 * instance segmentation result. Segment takes the outputs by name and the mask size from the
 * filler of the input blob, then passes them to postProcess. That method can also be called
 * directly with blobs, so the shape checks sit there, ahead of the postprocessor.
 */
#include "SoloInstanceSegmentator.h"

#include "CnnRunner.h"
#include "SoloInstanceSegmentationPostprocessor.h"

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

namespace Image::Cnn {

namespace {

// Only the dimensions up to `last` may differ from 1.
bool hasOnlyLeadingDimensions(const KelpML::CDnnBlob& blob, int last)
{
	// Dimensions past `last` must be 1, so for classes this covers everything from the list size
	// on.
	for (int dim = last + 1; dim < KelpML::BD_Count; dim++) {
		if (blob.DimSize(dim) != 1) {
			return false;
		}
	}
	return true;
}

// Classes: S·S cells by K classes; masks: S maps of Hm x Wm as batch length, batch width, list size.
void checkOutputShapes(const KelpML::CDnnBlob& classes, const KelpML::CDnnBlob& xMasks,
                       const KelpML::CDnnBlob& yMasks)
{
	LOBJ_CHECK(hasOnlyLeadingDimensions(classes, KelpML::BD_BatchWidth));
	LOBJ_CHECK(hasOnlyLeadingDimensions(xMasks, KelpML::BD_ListSize));
	// Equal dimensions let the checks on xMasks hold for yMasks too.
	LOBJ_CHECK(xMasks.HasEqualDimensions(&yMasks));
	const int gridSide = xMasks.GetBatchLength();
	// With 40 maps per axis the classes blob must hold 1600 cells.
	LOBJ_CHECK(classes.GetBatchLength() == gridSide * gridSide);
}

} // namespace

CSoloImageInstanceSegmentator::CSoloImageInstanceSegmentator(IStorage* storage) : storage(storage)
{
	LOBJ_CHECK(storage != nullptr);
}

LObj::CPtr<CInstanceSegmentationResult> CSoloImageInstanceSegmentator::Segment(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	CImageRunner runner(storage.Ptr());
	runner.SetInput(image, inputName);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> classes = runner.GetOutputResult(classesName);
	const LObj::CPtr<KelpML::CDnnBlob> xMasks = runner.GetOutputResult(xMasksName);
	const LObj::CPtr<KelpML::CDnnBlob> yMasks = runner.GetOutputResult(yMasksName);
	const auto* filler =
	    dynamic_cast<const IColorImageResizeAndNormalizeDataFiller*>(storage->GetBlobFiller(inputName));
	// The cast gives null for a filler of another kind, which has no image size to offer.
	LOBJ_CHECK(filler != nullptr);
	return postProcess(classes.Ptr(), xMasks.Ptr(), yMasks.Ptr(), filler->GetImageSize());
}

LObj::CPtr<CInstanceSegmentationResult>
CSoloImageInstanceSegmentator::postProcess(const KelpML::CDnnBlob* classes, const KelpML::CDnnBlob* xMasks,
                                           const KelpML::CDnnBlob* yMasks, const LObj::CSize& imageSize) const
{
	LOBJ_CHECK(classes != nullptr && xMasks != nullptr && yMasks != nullptr);
	checkOutputShapes(*classes, *xMasks, *yMasks);
	// A filler without a size would give masks of no size.
	LOBJ_CHECK(imageSize.cx > 0 && imageSize.cy > 0);
	const CSoloImageInstanceSegmentationPostprocessor postprocessor(classes->GetMathEngine(), imageSize);
	// Run changes the dimensions of its blobs, so it gets copies; these temporaries live until Run
	// returns.
	return postprocessor.Run(classes->GetCopy().Ptr(), xMasks->GetCopy().Ptr(), yMasks->GetCopy().Ptr());
}

} // namespace Image::Cnn
