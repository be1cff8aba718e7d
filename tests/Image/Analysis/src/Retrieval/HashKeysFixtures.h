/*
 * Builds the descriptors that the retrieval tests hash and index, from a seed, from chosen bit
 * positions or from given values. Each helper fills a local buffer, hands it to a new
 * CPointDescriptor with its size and returns the owning pointer.
 */
#pragma once
// Descriptors for the hash-key tests: fixed pseudo-random ones, so that golden keys stay valid, and
// hand-made ones.

#include <Image/PointDescriptor.h>
#include <LObj/Random.h>

#include <vector>

namespace RetrievalTests {

// `bits` pseudo-random bits from the seed.
inline LObj::CPtr<Image::CPointDescriptor> RandomBinaryDescriptor(uint64_t seed, int bits)
{
	LObj::CXorShift64RandomGeneratorEngine engine(seed);
	// Rounded up to whole bytes: 9 bits take 2.
	std::vector<unsigned char> bytes((bits + 7) / 8);
	for (unsigned char& byte : bytes) {
		// One draw per byte, its top eight bits. Another way of drawing would change the golden
		// keys.
		byte = static_cast<unsigned char>(engine.Next() >> 56);
	}
	LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
	descriptor->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), bits);
	return descriptor;
}

// Bits given by position.
inline LObj::CPtr<Image::CPointDescriptor> BinaryDescriptorWithBits(int bits, const std::vector<int>& set)
{
	std::vector<unsigned char> bytes((bits + 7) / 8, 0);
	for (const int d : set) {
		// Position 0 is the highest bit of the first byte: 10 sets 0x20 in byte 1.
		bytes[d / 8] |= static_cast<unsigned char>(0x80 >> (d % 8));
	}
	LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
	descriptor->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), bits);
	return descriptor;
}

// Values in [−1, 1) from the seed.
inline LObj::CPtr<Image::CPointDescriptor> RandomFloatDescriptor(uint64_t seed, int size)
{
	LObj::CXorShift64RandomGeneratorEngine engine(seed);
	std::vector<float> values(size);
	for (float& value : values) {
		// A 53-bit number over 2^52 lies in [0, 2); subtracting 1 centres it.
		value = static_cast<float>(static_cast<double>(engine.Next() >> 11) / 4503599627370496.0 - 1.0);
	}
	LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
	descriptor->InitializeAsNonBinary(values.data(), size);
	return descriptor;
}

inline LObj::CPtr<Image::CPointDescriptor> FloatDescriptor(const std::vector<float>& values)
{
	LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor());
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return descriptor;
}

} // namespace RetrievalTests
