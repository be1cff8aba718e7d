#pragma once
// The layers a segmentation network gives for one image: a detection layer (how strongly each pixel
// belongs to the object searched for) and one classification layer per class (how the pixel divides
// among the classes). Every layer holds width x height values row by row, the value of row r and
// column k at r·width + k.

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image::Cnn {

class ISegmentationResult : public virtual LObj::IObject
{
public:
	virtual LObj::CSize GetLayerSize() const = 0;
	virtual const LObj::CArray<float>& GetDetectionLayer() const = 0;
	// An index outside 0 … count − 1 is the internal error.
	virtual const LObj::CArray<float>& GetClassificationLayer(int index) const = 0;
	virtual int GetClassificationLayersCount() const = 0;
};

class CSegmentationResult : public ISegmentationResult
{
public:
	// Both sides at least 1 and a count of at least 0; the layers start empty.
	CSegmentationResult(const LObj::CSize& layerSize, int classificationLayersCount);

	LObj::CSize GetLayerSize() const override { return layerSize; }
	const LObj::CArray<float>& GetDetectionLayer() const override { return detectionLayer; }
	LObj::CArray<float>& GetDetectionLayer() { return detectionLayer; }
	const LObj::CArray<float>& GetClassificationLayer(int index) const override;
	LObj::CArray<float>& GetClassificationLayer(int index);
	int GetClassificationLayersCount() const override { return classificationLayers.Size(); }

private:
	LObj::CSize layerSize;
	LObj::CArray<float> detectionLayer;
	LObj::CArray<LObj::CArray<float>> classificationLayers;
};

} // namespace Image::Cnn
