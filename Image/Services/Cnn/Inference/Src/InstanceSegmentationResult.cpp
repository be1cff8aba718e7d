/*
 * Holds the instances found on one image: the constructor fixes how many may be added, and
 * AddInstance appends up to that number in the caller's order.
 */
#include "InstanceSegmentationResult.h"

namespace Image::Cnn {

CInstanceSegmentationResult::CInstanceSegmentationResult(const LObj::CSize& imageSize, int classesCount,
                                                         int instancesCount)
    : imageSize(imageSize), classesCount(classesCount), instancesCount(instancesCount)
{
	LOBJ_CHECK(classesCount >= 1);
	LOBJ_CHECK(instancesCount >= 0);
	LOBJ_CHECK(imageSize.cx >= 1 && imageSize.cy >= 1);
	instances.SetBufferSize(instancesCount);
}

LObj::CPtr<const CInstance> CInstanceSegmentationResult::GetInstance(int index) const
{
	// The bound is the number added so far: with 2 of 5 announced instances added, index 2 still
	// fails.
	LOBJ_CHECK(index >= 0 && index < instances.Size());
	return instances[index];
}

void CInstanceSegmentationResult::AddInstance(const CInstance* instance)
{
	LOBJ_CHECK(instance != nullptr);
	LOBJ_CHECK(instances.Size() < instancesCount);
	instances.Add(LObj::CPtr<const CInstance>(instance));
}

} // namespace Image::Cnn
