#pragma once
// LSH keys of float descriptors: bit b of key t tells on which side of the sparse random hyperplane
// t·B + b through the origin the descriptor lies.

#include "DescriptorsHashKeysForLSH.h"
#include "InvertedLshMatchIndexParams.h"

#include <LObj/Array.h>
#include <LObj/Random.h>

namespace Image {

class CDescriptorsHashKeys : public IDescriptorsHashKeysForLSH
{
public:
	// A hyperplane over a few dimensions (repeats allowed), with weights of unit length that are not
	// all of one sign.
	struct CHyperPlane
	{
		LObj::CArray<int> DimensionIndices;
		LObj::CArray<float> Weights;
	};

	// descriptorSize > 4, 1 ≤ bitsPerKey ≤ 64, keysCount ≥ 1 (internal errors).
	void RandomInitialize(int descriptorSize, int bitsPerKey, int keysCount);

	// The descriptor must have the maker's size.
	void HashKeys(const IPointDescriptor* descriptor, CInvertedLshMatchIndexKeys& keys) const override;
	const IInvertedLshMatchIndexParams* GetLshParams() const override;
	// Version 1 (0 is read alike): the descriptor size, the dimensions per hyperplane, the bits per
	// key, the keys count, then the hyperplanes, each with version 0, its indices and its weights.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int randomDimensionsPerHyperPlane = 5;

	bool initialized = false;
	int descriptorSize = 0;
	int bitsPerKey = 0;
	int keysCount = 0;
	LObj::CPtr<CInvertedLshMatchIndexParams> params;
	int dimensionsPerHyperPlane = 0;
	LObj::CArray<CHyperPlane> hyperPlanes;

	void buildRandomHyperPlanes();
	CHyperPlane buildRandomHyperPlane(LObj::CXorShift64RandomGeneratorEngine& engine) const;
	static float randomFloat(LObj::CXorShift64RandomGeneratorEngine& engine);
	static bool isAboveHyperPlane(const float* values, const CHyperPlane& plane);
	long long buildHashKey(const float* values, int keyIndex) const;
	void loadHyperPlane(LObj::CArchive& archive, CHyperPlane& plane) const;
};

} // namespace Image
