/*
 * Turns a float descriptor into several keys of up to 64 bits by testing on which side of sparse
 * hyperplanes it lies. The planes come from RandomInitialize or from an archive, and one of the
 * two has to succeed before HashKeys, GetLshParams or storing is used. They sit in one flat array
 * of keysCount * bitsPerKey entries, grouped by key. The index parameters are not stored but
 * rebuilt from the two counts.
 */
#include "DescriptorsHashKeys.h"

#include <RandomInRange.h>

#include <LObj/Archive.h>

#include <cmath>
#include <limits>
#include <utility>

namespace Image {

void CDescriptorsHashKeys::RandomInitialize(int newDescriptorSize, int newBitsPerKey, int newKeysCount)
{
	LOBJ_CHECK(newDescriptorSize > 4);
	LOBJ_CHECK(newBitsPerKey >= 1 && newBitsPerKey <= 64);
	LOBJ_CHECK(newKeysCount >= 1);
	// The fields are set first because buildRandomHyperPlanes takes its counts and its index range
	// from them.
	descriptorSize = newDescriptorSize;
	bitsPerKey = newBitsPerKey;
	keysCount = newKeysCount;
	dimensionsPerHyperPlane = randomDimensionsPerHyperPlane;
	buildRandomHyperPlanes();
	LOBJ_CHECK(hyperPlanes.Size() == keysCount * bitsPerKey);
	params = new CInvertedLshMatchIndexParams(keysCount, bitsPerKey, 0);
	initialized = true;
}

void CDescriptorsHashKeys::buildRandomHyperPlanes()
{
	// One engine runs through all the planes in turn, so a change in the number or order of draws
	// alters the planes after it and the keys made with them. Redrawn weights advance it too.
	LObj::CXorShift64RandomGeneratorEngine engine(42);
	hyperPlanes.DeleteAll();
	hyperPlanes.SetBufferSize(keysCount * bitsPerKey);
	for (int i = 0; i < keysCount * bitsPerKey; i++) {
		hyperPlanes.Add(buildRandomHyperPlane(engine));
	}
}

float CDescriptorsHashKeys::randomFloat(LObj::CXorShift64RandomGeneratorEngine& engine)
{
	return static_cast<float>(RandomInRange(engine, 0.0, 1.0));
}

CDescriptorsHashKeys::CHyperPlane
CDescriptorsHashKeys::buildRandomHyperPlane(LObj::CXorShift64RandomGeneratorEngine& engine) const
{
	CHyperPlane plane;
	for (int i = 0; i < dimensionsPerHyperPlane; i++) {
		plane.DimensionIndices.Add(RandomInRange(engine, 0, descriptorSize - 1));
	}
	plane.Weights.SetSize(dimensionsPerHyperPlane);
	// Drawn again until the weights have a length and both signs.
	double length = 0;
	for (;;) {
		int negative = 0;
		int nonNegative = 0;
		double sum = 0;
		for (float& weight : plane.Weights) {
			// Maps the range 0..1 to -1..1: a draw of 0.25 becomes -0.5. A draw of 0.5 gives zero,
			// which counts as non-negative.
			weight = 2.f * (randomFloat(engine) - 0.5f);
			(weight < 0 ? negative : nonNegative)++;
			sum += double{weight} * weight;
		}
		length = std::sqrt(sum);
		if (length >= std::numeric_limits<double>::epsilon() && negative > 0 && nonNegative > 0) {
			break;
		}
	}
	const float divisor = static_cast<float>(length);
	for (float& weight : plane.Weights) {
		weight /= divisor;
	}
	return plane;
}

void CDescriptorsHashKeys::HashKeys(const IPointDescriptor* descriptor,
                                    CInvertedLshMatchIndexKeys& keys) const
{
	LOBJ_CHECK(initialized);
	keys.Params = params.Ptr();
	LOBJ_CHECK(descriptor != nullptr && descriptor->GetDescriptorSize() == descriptorSize);
	const float* values = descriptor->GetDescriptorData().GetPtr();
	keys.Keys.SetSize(keysCount);
	for (int t = 0; t < keysCount; t++) {
		keys.Keys[t] = buildHashKey(values, t);
	}
}

long long CDescriptorsHashKeys::buildHashKey(const float* values, int keyIndex) const
{
	uint64_t key = 0;
	for (int b = 0; b < bitsPerKey; b++) {
		// The planes of one key are adjacent: with 16 bits per key, bit 3 of key 2 uses plane 2 *
		// 16 + 3 = 35.
		if (isAboveHyperPlane(values, hyperPlanes[keyIndex * bitsPerKey + b])) {
			// The shifted one must be 64 bits wide, since b can reach 63. A key with that top bit
			// set is returned as a negative number.
			key |= uint64_t{1} << b;
		}
	}
	return static_cast<long long>(key);
}

// Every index was checked against the descriptor size when the hyperplanes were made or loaded.
bool CDescriptorsHashKeys::isAboveHyperPlane(const float* values, const CHyperPlane& plane)
{
	float sum = 0;
	for (int k = 0; k < plane.Weights.Size(); k++) {
		sum += values[plane.DimensionIndices[k]] * plane.Weights[k];
	}
	// A descriptor exactly on the plane gets a 0 bit, so one made only of zeros has the key 0 in
	// every table.
	return sum > 0;
}

const IInvertedLshMatchIndexParams* CDescriptorsHashKeys::GetLshParams() const
{
	LOBJ_CHECK(initialized);
	return params.Ptr();
}

void CDescriptorsHashKeys::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		LOBJ_CHECK(initialized);
		archive.SerializeVersion(1);
		archive << int32_t{descriptorSize} << int32_t{dimensionsPerHyperPlane} << int32_t{bitsPerKey}
		        << int32_t{keysCount} << int32_t{hyperPlanes.Size()};
		for (const CHyperPlane& plane : hyperPlanes) {
			archive.SerializeVersion(0);
			archive << plane.DimensionIndices << plane.Weights;
		}
		return;
	}
	archive.SerializeVersion(1);
	int32_t size = 0;
	int32_t dimensions = 0;
	int32_t bits = 0;
	int32_t keys = 0;
	archive >> size >> dimensions >> bits >> keys;
	if (dimensions < 1 || dimensions > size || bits < 1 || bits > 64 || keys < 1) {
		archive.ThrowBadArchive();
	}
	const int count = archive.ReadCount(1);
	// Multiplied in 64 bits, because a large keys count times up to 64 can exceed an int.
	if (static_cast<long long>(keys) * bits != count) {
		archive.ThrowBadArchive();
	}
	// Read into a copy, so that a bad archive leaves the maker as it was.
	CDescriptorsHashKeys loaded;
	// loadHyperPlane checks each plane against these two fields of the copy, so they have to be
	// set before the loop.
	loaded.descriptorSize = size;
	loaded.dimensionsPerHyperPlane = dimensions;
	loaded.hyperPlanes.SetSize(count);
	for (CHyperPlane& plane : loaded.hyperPlanes) {
		loaded.loadHyperPlane(archive, plane);
	}
	descriptorSize = size;
	dimensionsPerHyperPlane = dimensions;
	bitsPerKey = bits;
	keysCount = keys;
	hyperPlanes = std::move(loaded.hyperPlanes);
	params = new CInvertedLshMatchIndexParams(keysCount, bitsPerKey, 0);
	initialized = true;
}

void CDescriptorsHashKeys::loadHyperPlane(LObj::CArchive& archive, CHyperPlane& plane) const
{
	archive.SerializeVersion(0);
	archive >> plane.DimensionIndices >> plane.Weights;
	// isAboveHyperPlane counts by the weights and reads the indices with the same counter, so both
	// arrays need the same length.
	if (plane.DimensionIndices.Size() != dimensionsPerHyperPlane ||
	    plane.Weights.Size() != dimensionsPerHyperPlane) {
		archive.ThrowBadArchive();
	}
	for (const int index : plane.DimensionIndices) {
		if (index < 0 || index >= descriptorSize) {
			archive.ThrowBadArchive();
		}
	}
}

} // namespace Image
