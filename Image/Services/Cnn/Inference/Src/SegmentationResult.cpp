/*
 * Stores the detection and classification layers of one image; the writable accessors let the
 * producer fill them in place.
 */
#include "SegmentationResult.h"

namespace Image::Cnn {

CSegmentationResult::CSegmentationResult(const LObj::CSize& layerSize, int classificationLayersCount)
    : layerSize(layerSize)
{
	LOBJ_CHECK(layerSize.cx >= 1 && layerSize.cy >= 1);
	LOBJ_CHECK(classificationLayersCount >= 0);
	// Creates the layers without values, so whoever fills the result must also size each array.
	classificationLayers.SetSize(classificationLayersCount);
}

const LObj::CArray<float>& CSegmentationResult::GetClassificationLayer(int index) const
{
	LOBJ_CHECK(index >= 0 && index < classificationLayers.Size());
	return classificationLayers[index];
}

LObj::CArray<float>& CSegmentationResult::GetClassificationLayer(int index)
{
	LOBJ_CHECK(index >= 0 && index < classificationLayers.Size());
	return classificationLayers[index];
}

} // namespace Image::Cnn
