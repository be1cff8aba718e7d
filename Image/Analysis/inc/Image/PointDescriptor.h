#pragma once
// Descriptors of feature points: bit strings compared by Hamming distance (AKAZE, BRISK, ORB) or
// float vectors compared by squared Euclidean distance (KAZE, SIFT).
//
// Bit i of a binary descriptor is bit 7 − (i mod 8) of byte ⌊i/8⌋ (most significant bit first). The
// bytes are zero-padded to whole 16-byte blocks, and both arrays live in 16-byte aligned storage, so
// that the distance routines run over whole blocks.

#include <Cobalt.SseAllocator.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

namespace LObj {
class CArchive;
}

namespace Image {

using CDescriptorBytes = LObj::CArray<unsigned char, Cobalt::SseAllocator<unsigned char>>;
using CDescriptorFloats = LObj::CArray<float, Cobalt::SseAllocator<float>>;

class IPointDescriptor : public virtual LObj::IObject
{
public:
	virtual bool IsBinaryDescriptor() const = 0;
	// Binary descriptors only: the meaningful bits, and the bytes (padding included).
	virtual int GetBinaryDescriptorBitSize() const = 0;
	virtual const CDescriptorBytes& GetBinaryDescriptorData() const = 0;
	// Float descriptors only.
	virtual int GetDescriptorSize() const = 0;
	virtual const CDescriptorFloats& GetDescriptorData() const = 0;
	~IPointDescriptor() override = default;
};

// The descriptor; a new one is an empty float descriptor. Asking a descriptor for the data of the
// other kind is the internal error.
class CPointDescriptor : public IPointDescriptor
{
public:
	CPointDescriptor() = default;
	// The kind, the bit size and the active array only.
	CPointDescriptor(const CPointDescriptor& other);
	CPointDescriptor& operator=(const CPointDescriptor& other);

	// `bitCount` bits from the first ⌈bitCount/8⌉ of `byteCount` bytes; the bits after the last are 0.
	void InitializeAsBinary(const unsigned char* bytes, int byteCount, int bitCount);
	void InitializeAsNonBinary(const float* values, int count);
	void InitializeAsNonBinary(const double* values, int count);

	bool IsBinaryDescriptor() const override { return binary; }
	int GetBinaryDescriptorBitSize() const override;
	const CDescriptorBytes& GetBinaryDescriptorData() const override;
	int GetDescriptorSize() const override;
	const CDescriptorFloats& GetDescriptorData() const override;

	// Version 0: the kind byte (0 float, 1 binary), then the int32 bit size, the int32 byte count and
	// the bytes, or the int32 float count and the floats.
	void Serialize(LObj::CArchive& archive) override;
	// Takes over the buffer of a float array, which is left empty; a binary descriptor refuses it.
	virtual void MoveFrom(CDescriptorFloats& values);

private:
	bool binary = false;
	int bitSize = 0;
	CDescriptorBytes bytes;
	CDescriptorFloats floats;
};

// The number of differing bits of two binary descriptors of equal byte length.
int HammingDistance(const IPointDescriptor* a, const IPointDescriptor* b);
// The squared Euclidean distance of two float descriptors of equal size.
float L2DistanceSquared(const IPointDescriptor* a, const IPointDescriptor* b);

} // namespace Image
