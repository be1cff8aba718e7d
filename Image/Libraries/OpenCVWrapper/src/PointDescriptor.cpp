/*
 * Holds a feature descriptor as either packed bits or floats, and measures distances between two
 * descriptors of one kind. The binary flag tells which array is current; the accessors check it,
 * so asking for the other kind raises the internal error. Bits are stored in whole 16-byte blocks,
 * and the Hamming distance runs over those blocks rather than over the exact bit count.
 */
#include <Image/PointDescriptor.h>

#include <HammingDistance.h>
#include <LObj/Archive.h>

#include <algorithm>
#include <cstdint>

namespace Image {

namespace {

constexpr int BlockBytes = 16;

// Rounds up to a multiple of 16: 33 bytes take 48, while 32 stay 32.
int wholeBlocks(int byteCount)
{
	return (byteCount + BlockBytes - 1) / BlockBytes * BlockBytes;
}

} // namespace

CPointDescriptor::CPointDescriptor(const CPointDescriptor& other)
    : LObj::IObject(), IPointDescriptor(), binary(other.binary), bitSize(other.bitSize)
{
	if (binary) {
		bytes = other.bytes;
	} else {
		floats = other.floats;
	}
}

// Only the source's current array is copied; the other one keeps its old contents, which the flag
// makes unreachable.
CPointDescriptor& CPointDescriptor::operator=(const CPointDescriptor& other)
{
	if (this != &other) {
		if (other.binary) {
			bytes = other.bytes;
		} else {
			floats = other.floats;
		}
		binary = other.binary;
		bitSize = other.bitSize;
	}
	return *this;
}

void CPointDescriptor::InitializeAsBinary(const unsigned char* source, int byteCount, int bitCount)
{
	LOBJ_CHECK(bitCount > 0);
	const int used = (bitCount + 7) / 8;
	LOBJ_CHECK(source != nullptr && byteCount >= used);
	// Emptied first so that bytes of an earlier descriptor do not survive in the padding.
	bytes.DeleteAll();
	bytes.SetSize(wholeBlocks(used));
	std::copy(source, source + used, bytes.GetPtr());
	// Bits fill each byte from the high end. For 12 bits, used is 2 and the mask 0xF0 clears the
	// low half of the second byte; stray bits there would otherwise add to Hamming distances.
	if (bitCount % 8 != 0) {
		bytes[used - 1] &= static_cast<unsigned char>(0xFF << (8 - bitCount % 8));
	}
	binary = true;
	bitSize = bitCount;
}

void CPointDescriptor::InitializeAsNonBinary(const float* values, int count)
{
	LOBJ_CHECK(count > 0 && values != nullptr);
	floats.SetSize(count);
	std::copy(values, values + count, floats.GetPtr());
	binary = false;
}

void CPointDescriptor::InitializeAsNonBinary(const double* values, int count)
{
	LOBJ_CHECK(count > 0 && values != nullptr);
	floats.SetSize(count);
	std::transform(values, values + count, floats.GetPtr(),
	               [](double value) { return static_cast<float>(value); });
	binary = false;
}

int CPointDescriptor::GetBinaryDescriptorBitSize() const
{
	LOBJ_CHECK(binary);
	return bitSize;
}

const CDescriptorBytes& CPointDescriptor::GetBinaryDescriptorData() const
{
	LOBJ_CHECK(binary);
	return bytes;
}

int CPointDescriptor::GetDescriptorSize() const
{
	LOBJ_CHECK(!binary);
	return floats.Size();
}

const CDescriptorFloats& CPointDescriptor::GetDescriptorData() const
{
	LOBJ_CHECK(!binary);
	return floats;
}

// The kind is checked, not set: the descriptor must already be non-binary.
void CPointDescriptor::MoveFrom(CDescriptorFloats& values)
{
	LOBJ_CHECK(!binary);
	values.MoveTo(floats);
}

void CPointDescriptor::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << static_cast<uint8_t>(binary ? 1 : 0);
		if (binary) {
			archive << int32_t{bitSize};
			archive.WriteCount(bytes.Size());
			archive.Write(bytes.GetPtr(), bytes.Size());
		} else {
			archive << floats;
		}
		return;
	}
	uint8_t kind = 0;
	archive >> kind;
	if (kind > 1) {
		archive.ThrowBadArchive();
	}
	if (kind == 1) {
		int32_t storedBits = 0;
		archive >> storedBits;
		if (storedBits < 1) {
			archive.ThrowBadArchive();
		}
		const int byteCount = archive.ReadCount(1);
		// The product is taken in 64 bits so a large count cannot overflow. For 12 bits, 16 bytes
		// pass but 15 do not.
		if (int64_t{byteCount} * 8 < storedBits || byteCount % BlockBytes != 0) {
			archive.ThrowBadArchive();
		}
		// Read into a local array first, so a failed read leaves the descriptor as it was.
		CDescriptorBytes stored;
		stored.SetSize(byteCount);
		archive.Read(stored.GetPtr(), byteCount);
		stored.MoveTo(bytes);
		bitSize = storedBits;
		binary = true;
		return;
	}
	CDescriptorFloats stored;
	archive >> stored;
	if (stored.IsEmpty()) {
		archive.ThrowBadArchive();
	}
	stored.MoveTo(floats);
	binary = false;
}

int HammingDistance(const IPointDescriptor* a, const IPointDescriptor* b)
{
	const CDescriptorBytes& first = a->GetBinaryDescriptorData();
	const CDescriptorBytes& second = b->GetBinaryDescriptorData();
	// Padding is compared too, so both sides must have equal block counts.
	LOBJ_CHECK(first.Size() == second.Size() && int64_t{first.Size()} * 8 >= a->GetBinaryDescriptorBitSize());
	return HammingDistance(first.GetPtr(), second.GetPtr(), first.Size());
}

float L2DistanceSquared(const IPointDescriptor* a, const IPointDescriptor* b)
{
	const CDescriptorFloats& first = a->GetDescriptorData();
	const CDescriptorFloats& second = b->GetDescriptorData();
	LOBJ_CHECK(first.Size() == second.Size() && first.Size() == a->GetDescriptorSize());
	return L2DistanceSquared(first.GetPtr(), second.GetPtr(), first.Size());
}

} // namespace Image
