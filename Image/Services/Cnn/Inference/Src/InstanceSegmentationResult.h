#pragma once
// The objects an instance segmentation network found on one image, best score first: each with its
// class, its score and a soft mask of the network input image's size.

#include <MatrixContainer.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <utility>

namespace Image::Cnn {

class CInstance : public LObj::IObject
{
public:
	CInstance(int classLabel, float score, CMatrixContainer<float> mask)
	    : classLabel(classLabel), mask(std::move(mask)), score(score)
	{
	}

	int GetClassLabel() const { return classLabel; }
	// Image height rows by image width columns; values are products of the two mask branches.
	const CMatrixContainer<float>& GetMask() const { return mask; }
	float GetScore() const { return score; }

private:
	int classLabel;
	CMatrixContainer<float> mask;
	float score;
};

class CInstanceSegmentationResult : public LObj::IObject
{
public:
	// Both sides and the class count at least 1, the instance count at least 0; starts with no instances.
	CInstanceSegmentationResult(const LObj::CSize& imageSize, int classesCount, int instancesCount);

	const LObj::CSize& GetImageSize() const { return imageSize; }
	int GetClassesCount() const { return classesCount; }
	int GetInstancesCount() const { return instancesCount; }
	// An index outside the instances held is the internal error.
	LObj::CPtr<const CInstance> GetInstance(int index) const;
	// Instances are appended best first.
	void AddInstance(const CInstance* instance);

private:
	LObj::CSize imageSize;
	int classesCount;
	int instancesCount;
	LObj::CArray<LObj::CPtr<const CInstance>> instances;
};

} // namespace Image::Cnn
