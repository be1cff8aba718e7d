#pragma once
// Runs a segmentation network on one image and turns its output map (H x W with K channels) into
// layers: channel 0 through the element-wise sigmoid becomes the detection layer, channels 1 … K − 1
// through the per-pixel softmax the K − 1 classification layers. The layers lie in the coordinates
// of the prepared image, the network input.

#include "ImagePreprocessor.h"
#include "SegmentationResult.h"

#include <Image/Cnn/Storage.h>

#include <KelpML/Dnn/Blob.h>

namespace Image::Cnn {

class CImageSegmentator : public virtual LObj::IObject
{
public:
	// Without a pre-processor the image goes to the network unchanged; the storage is required.
	LObj::CPtr<IImagePreprocessor> Preprocessor;
	LObj::CPtr<IStorage> Storage;

	// With cleanUp the network's buffers are released after the run.
	LObj::CPtr<ISegmentationResult> Segment(const IImage* image, bool cleanUp) const;

	// The layers of one output object; the output itself is not changed.
	LObj::CPtr<ISegmentationResult> postProcess(const KelpML::CDnnBlob* output) const;
};

} // namespace Image::Cnn
