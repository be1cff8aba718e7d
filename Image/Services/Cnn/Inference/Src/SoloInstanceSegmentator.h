#pragma once
// Runs a SOLO instance segmentation network on one image: input "input" (a general image filler,
// whose image size is the size of the result masks), outputs "pred_classes", "pred_mask_x" and
// "pred_mask_y" (see CSoloImageInstanceSegmentationPostprocessor for their shapes).

#include "InstanceSegmentationResult.h"

#include <Image/Cnn/Storage.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Strings.h>

namespace Image::Cnn {

class CSoloImageInstanceSegmentator
{
public:
	explicit CSoloImageInstanceSegmentator(IStorage* storage);

	LObj::CPtr<CInstanceSegmentationResult> Segment(const IImage* image) const;

	// Post-processes copies of the outputs (the blobs are not changed) into masks of imageSize.
	// Outputs that do not have the delivered shapes and an empty size are internal errors.
	LObj::CPtr<CInstanceSegmentationResult> postProcess(const KelpML::CDnnBlob* classes,
	                                                    const KelpML::CDnnBlob* xMasks,
	                                                    const KelpML::CDnnBlob* yMasks,
	                                                    const LObj::CSize& imageSize) const;

private:
	LObj::CPtr<IStorage> storage;
	const LObj::CString inputName{"input"};
	const LObj::CString classesName{"pred_classes"};
	const LObj::CString xMasksName{"pred_mask_x"};
	const LObj::CString yMasksName{"pred_mask_y"};
};

} // namespace Image::Cnn
