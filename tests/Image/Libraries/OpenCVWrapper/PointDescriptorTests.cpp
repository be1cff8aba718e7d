/*
 * Exercises CPointDescriptor, which holds either a bit string or an array of floats, and the two
 * distance functions over it. Using the accessor, the move or the distance of the wrong form is an
 * internal error. Binary data is padded with zeros to a multiple of 16 bytes and its unused bits
 * are cleared, which lets descriptors of different bit counts be compared byte by byte. Both kinds
 * of storage must start on a 16-byte boundary, even when the current memory manager gives less.
 */
#include <Image/PointDescriptor.h>

#include <LObj/Memory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Image;

namespace {

LObj::CPtr<CPointDescriptor> binaryDescriptor(const std::vector<unsigned char>& bytes, int bitCount)
{
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), bitCount);
	return descriptor;
}

LObj::CPtr<CPointDescriptor> floatDescriptor(const std::vector<float>& values)
{
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return descriptor;
}

// Hands out blocks that are 8-byte but never 16-byte aligned.
class CEightByteAlignedManager : public LObj::IMemoryManager
{
public:
	// Blocks handed out and not yet returned; zero at the end means nothing leaked.
	int Blocks = 0;

	void* Alloc(size_t size) override
	{
		// Adds 8 bytes for the shift and rounds up to a multiple of 16, as aligned_alloc expects:
		// a request for 20 bytes allocates (28 + 15) / 16 * 16 = 32. Returning the block plus 8
		// then leaves an address that is 8 modulo 16.
		auto* block = static_cast<unsigned char*>(std::aligned_alloc(16, (size + 8 + 15) / 16 * 16));
		Blocks++;
		return block + 8;
	}
	void Free(void* block) override
	{
		Blocks--;
		// Undoes the shift made in Alloc, since free accepts only the address that aligned_alloc
		// returned.
		std::free(static_cast<unsigned char*>(block) - 8);
	}
};

bool isAligned(const void* address)
{
	return reinterpret_cast<uintptr_t>(address) % 16 == 0;
}

} // namespace

TEST(PointDescriptorTests, BinaryDescriptorsArePaddedAndMasked)
{
	struct CCase
	{
		int Bits;
		int StoredBytes;
		int LastUsedByte;
		unsigned char LastByteValue;
	};
	// Bits are kept from the high end of a byte. For 486 bits, 60 full bytes hold 480 and the
	// remaining 6 give 0xFC in byte 60; the 61 bytes used are then padded to 64.
	const CCase cases[] = {{9, 16, 1, 0x80}, {256, 32, 31, 0xFF}, {486, 64, 60, 0xFC}, {512, 64, 63, 0xFF}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Bits);
		// One byte per bit is far more than needed, and the surplus is all ones, so surplus source
		// bytes copied into the padding would show up as nonzero.
		const std::vector<unsigned char> source(c.Bits, 0xFF);
		const auto descriptor = binaryDescriptor(source, c.Bits);
		ASSERT_TRUE(descriptor->IsBinaryDescriptor());
		EXPECT_EQ(descriptor->GetBinaryDescriptorBitSize(), c.Bits);
		const CDescriptorBytes& bytes = descriptor->GetBinaryDescriptorData();
		ASSERT_EQ(bytes.Size(), c.StoredBytes);
		for (int i = 0; i < bytes.Size(); i++) {
			const int expected = i < c.LastUsedByte ? 0xFF : i == c.LastUsedByte ? c.LastByteValue : 0;
			EXPECT_EQ(bytes[i], expected) << i;
		}
	}
}

TEST(PointDescriptorTests, ContractViolationsAreInternalErrors)
{
	CPointDescriptor descriptor;
	const unsigned char bytes[5] = {};
	EXPECT_THROW(descriptor.InitializeAsBinary(bytes, 5, 0), LObj::CInternalError);
	// Five bytes hold 40 bits, so 41 is the first count that is too large.
	EXPECT_THROW(descriptor.InitializeAsBinary(bytes, 5, 41), LObj::CInternalError);
	EXPECT_THROW(descriptor.InitializeAsNonBinary(static_cast<const float*>(nullptr), 0),
	             LObj::CInternalError);
	// The failed calls above must not have turned the descriptor into a binary one.
	EXPECT_THROW(descriptor.GetBinaryDescriptorData(), LObj::CInternalError);
	EXPECT_THROW(descriptor.GetBinaryDescriptorBitSize(), LObj::CInternalError);
	descriptor.InitializeAsBinary(bytes, 5, 40);
	EXPECT_THROW(descriptor.GetDescriptorData(), LObj::CInternalError);
	EXPECT_THROW(descriptor.GetDescriptorSize(), LObj::CInternalError);
	CDescriptorFloats values;
	values.Add(1.f);
	EXPECT_THROW(descriptor.MoveFrom(values), LObj::CInternalError);
	// A refused move leaves the caller's array untouched.
	EXPECT_EQ(values.Size(), 1);
}

TEST(PointDescriptorTests, CopiesTakeTheActiveArray)
{
	const auto binary = binaryDescriptor(std::vector<unsigned char>(61, 0xA5), 486);
	const CPointDescriptor binaryCopy(*binary);
	EXPECT_TRUE(binaryCopy.IsBinaryDescriptor());
	EXPECT_EQ(binaryCopy.GetBinaryDescriptorBitSize(), 486);
	EXPECT_EQ(binaryCopy.GetBinaryDescriptorData(), binary->GetBinaryDescriptorData());
	// The copy starts its own reference count instead of taking over that of the source.
	EXPECT_EQ(binaryCopy.RefCount(), 0);

	CPointDescriptor floatCopy(binaryCopy);
	// Assignment switches the form as well: a binary descriptor becomes a float one.
	floatCopy = *floatDescriptor({1.5f, -2.f});
	EXPECT_FALSE(floatCopy.IsBinaryDescriptor());
	EXPECT_EQ(floatCopy.GetDescriptorData(), (CDescriptorFloats{1.5f, -2.f}));
}

TEST(PointDescriptorTests, MoveFromTakesTheBuffer)
{
	CPointDescriptor descriptor;
	CDescriptorFloats values{1.f, 2.f, 3.f};
	// Remembered before the move, so that the comparison below proves the buffer changed hands and
	// was not copied.
	const float* buffer = values.GetPtr();
	descriptor.MoveFrom(values);
	EXPECT_TRUE(values.IsEmpty());
	EXPECT_EQ(descriptor.GetDescriptorData().GetPtr(), buffer);
	EXPECT_EQ(descriptor.GetDescriptorSize(), 3);
	// Initializing again replaces the moved values; doubles are narrowed to float, and 0.25 and 7
	// are exact in both.
	descriptor.InitializeAsNonBinary(std::vector<double>{0.25, 7}.data(), 2);
	EXPECT_EQ(descriptor.GetDescriptorData(), (CDescriptorFloats{0.25f, 7.f}));
}

TEST(PointDescriptorTests, DistancesOfDescriptors)
{
	std::vector<unsigned char> ones(64, 0xFF);
	const auto all486 = binaryDescriptor(ones, 486);
	const auto all512 = binaryDescriptor(ones, 512);
	// Both are stored in 64 bytes, so they can be compared. The cleared tail of the shorter one
	// differs in 512 - 486 = 26 bits.
	EXPECT_EQ(HammingDistance(all486.Ptr(), all512.Ptr()), 26);
	EXPECT_EQ(HammingDistance(all512.Ptr(), all512.Ptr()), 0);
	const auto short256 = binaryDescriptor(ones, 256);
	// 256 bits take 32 stored bytes against 64, and that difference in length is refused.
	EXPECT_THROW(HammingDistance(all512.Ptr(), short256.Ptr()), LObj::CInternalError);

	const auto first = floatDescriptor({1, 2, 3, 4, 5});
	const auto second = floatDescriptor({0, 0, 0, 0, 0});
	// 1 + 4 + 9 + 16 + 25 = 55.
	EXPECT_EQ(L2DistanceSquared(first.Ptr(), second.Ptr()), 55.f);
	EXPECT_THROW(L2DistanceSquared(first.Ptr(), floatDescriptor({1}).Ptr()), LObj::CInternalError);
	EXPECT_THROW(L2DistanceSquared(first.Ptr(), all512.Ptr()), LObj::CInternalError);
}

TEST(PointDescriptorTests, StorageIsAlignedWhateverTheManager)
{
	CEightByteAlignedManager manager;
	{
		// Declared before the descriptors and so destroyed after them: their blocks are freed
		// while this manager is still switched in. The manager itself sits outside the block to
		// outlive both.
		const LObj::CMemoryManagerSwitcher switcher(&manager);
		const auto binary = binaryDescriptor(std::vector<unsigned char>(32, 1), 256);
		const auto values = floatDescriptor(std::vector<float>(128, 0.5f));
		EXPECT_TRUE(isAligned(binary->GetBinaryDescriptorData().GetPtr()));
		EXPECT_TRUE(isAligned(values->GetDescriptorData().GetPtr()));
		// Shows that the manager was really used; otherwise the alignment checks would prove
		// nothing about it.
		EXPECT_GT(manager.Blocks, 0);
	}
	EXPECT_EQ(manager.Blocks, 0);
}
