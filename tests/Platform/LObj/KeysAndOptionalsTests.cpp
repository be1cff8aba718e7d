/*
 * Fixes the stored form of optional values and the behaviour of enum sets and two-part map keys.
 * Optionals go through an archive into a memory file whose bytes are inspected, read back and then
 * altered to imitate a newer version. The enum set is checked through its bit mask, and the keys
 * by looking up maps whose keys differ only in the order of their parts.
 */
#include <LObj/Archive.h>
#include <LObj/DoubleKey.h>
#include <LObj/EnumSet.h>
#include <LObj/Map.h>
#include <LObj/Optional.h>

#include <gtest/gtest.h>

using namespace LObj;

namespace {
enum TKind
{
	K_Zero,
	K_One,
	K_Nine = 9,
	K_ThirtyOne = 31,
};
} // namespace

TEST(KeysAndOptionalsTests, OptionalArchiveForm)
{
	CMemoryFile file(L"optional.arc");
	{
		CArchive archive(&file, CArchive::store);
		archive << COptional<double>(0.5) << COptional<double>();
	}
	const CArray<unsigned char>& bytes = file.GetBuffer();
	// Each optional takes a version byte and a flag byte; a present double adds 8. The first fills
	// bytes 0 to 9, the second bytes 10 and 11.
	ASSERT_EQ(bytes.Size(), 2 + 8 + 2);
	EXPECT_EQ(bytes[0], 0); // version
	EXPECT_EQ(bytes[1], 0); // present
	EXPECT_EQ(bytes[10], 0);
	EXPECT_EQ(bytes[11], 1); // absent
	file.SeekToBegin();
	{
		CArchive archive(&file, CArchive::load);
		COptional<double> present;
		// Starts out with a value, so that loading an absent one has to clear it.
		COptional<double> absent(3.0);
		archive >> present >> absent;
		ASSERT_TRUE(present.IsValid());
		EXPECT_EQ(present.Value(), 0.5);
		EXPECT_FALSE(absent.IsValid());
		EXPECT_THROW(absent.Value(), CInternalError);
	}
	COptional<double> assigned;
	assigned = 2.0;
	EXPECT_EQ(assigned.Value(), 2.0);
	assigned = COptional<double>();
	EXPECT_FALSE(assigned.IsValid());

	// Raises the version byte of the first optional from 0 to 1, which the loader must refuse.
	file.GetBuffer()[0] = 1;
	file.SeekToBegin();
	CArchive archive(&file, CArchive::load);
	COptional<double> newer;
	EXPECT_THROW(archive >> newer, CCheckError);
}

TEST(KeysAndOptionalsTests, EnumSetIsOneWord)
{
	CEnumSet<TKind> set{K_One, K_Nine};
	EXPECT_EQ(set.Mask(), (1u << 1) | (1u << 9));
	EXPECT_TRUE(set.Has(K_Nine));
	EXPECT_FALSE(set.Has(K_Zero));
	set.Add(K_ThirtyOne);
	set.Delete(K_One);
	EXPECT_EQ(set.Size(), 2);
	// 1023 has bits 0 to 9 set, so of the members 9 and 31 only 9 is left.
	EXPECT_EQ((set & CEnumSet<TKind>::FromMask(1023)).Mask(), 1u << 9);
	// The mask has bits 0 to 31, so 32 is the first value that does not fit.
	EXPECT_THROW(set.Add(static_cast<TKind>(32)), CInternalError);
	EXPECT_TRUE(CEnumSet<TKind>().IsEmpty());
}

TEST(KeysAndOptionalsTests, DoubleKeysInMaps)
{
	// Only the address matters: it is the pointer half of the key.
	int thumbnail = 0;
	CMap<CDoubleKey<const int*, CSize>, int> spectra;
	spectra.Set({&thumbnail, CSize(64, 32)}, 1);
	spectra.Set({&thumbnail, CSize(32, 64)}, 2);
	EXPECT_EQ(spectra.Size(), 2);
	EXPECT_EQ(spectra.Get({&thumbnail, CSize(64, 32)}), 1);
	CMap<CDoubleKey<int, int>, CPoint> shifts;
	shifts.Set({1, 2}, CPoint(3, 4));
	EXPECT_FALSE(shifts.Has({2, 1}));
	EXPECT_EQ(shifts.Get({1, 2}), CPoint(3, 4));
}
