// Zipped-array records: round trips of each element type, the record's layout (a byte count, then a
// zlib stream of the raw elements), output collected over many rounds, and damaged records.

#include "SparseTestTools.h"

#include <zlib.h>

#include <cstring>
#include <random>

using Image::CArrayZipCodingTool;
using SparseTest::Bytes;

namespace {

template <class T> Bytes storedRecord(const LObj::CArray<T>& data)
{
	return SparseTest::Stored(
	    [&](LObj::CArchive& archive) { CArrayZipCodingTool::StoreData(data, archive); });
}

template <class T> LObj::CArray<T> loadedRecord(const Bytes& bytes)
{
	LObj::CArray<T> data;
	SparseTest::Load(bytes, [&](LObj::CArchive& archive) { CArrayZipCodingTool::LoadData(archive, data); });
	return data;
}

template <class T> void expectRoundTrip(const LObj::CArray<T>& data)
{
	const Bytes bytes = storedRecord(data);
	// An int32 byte count, then a zlib stream that decodes to the elements' bytes.
	int32_t count = 0;
	std::memcpy(&count, bytes.GetPtr(), 4);
	ASSERT_EQ(count, bytes.Size() - 4);
	std::vector<unsigned char> raw(data.Size() * sizeof(T));
	uLongf rawLength = static_cast<uLongf>(raw.size());
	ASSERT_EQ(uncompress(raw.data(), &rawLength, bytes.GetPtr() + 4, static_cast<uLong>(count)), Z_OK);
	ASSERT_EQ(rawLength, raw.size());
	EXPECT_EQ(std::memcmp(raw.data(), data.GetPtr(), raw.size()), 0);

	const LObj::CArray<T> loaded = loadedRecord<T>(bytes);
	ASSERT_EQ(loaded.Size(), data.Size());
	EXPECT_EQ(std::memcmp(loaded.GetPtr(), data.GetPtr(), raw.size()), 0);
}

} // namespace

TEST(ArrayZipCodingToolTest, ArraysOfEveryElementTypeRoundTrip)
{
	std::mt19937 random(5);
	LObj::CArray<unsigned char> bytes;
	LObj::CArray<unsigned short> shorts;
	LObj::CArray<float> floats;
	for (int i = 0; i < 3001; i++) {
		bytes.Add(static_cast<unsigned char>(random() % 7));
		shorts.Add(static_cast<unsigned short>(random()));
		floats.Add(std::uniform_real_distribution<float>(-1e6f, 1e6f)(random));
	}
	floats.Add(-0.f);
	expectRoundTrip(bytes);
	expectRoundTrip(shorts);
	expectRoundTrip(floats);
	// One element of each type.
	expectRoundTrip(LObj::CArray<unsigned char>{255});
	expectRoundTrip(LObj::CArray<unsigned short>{65535});
	expectRoundTrip(LObj::CArray<float>{1.5f});
}

TEST(ArrayZipCodingToolTest, HighlyCompressibleRecordDecodesOverManyRoundsInOrder)
{
	// 8 MiB in runs of 64 KiB: the stream is a few kilobytes, so the decoded bytes arrive in many
	// output parts, whose order the run values show.
	LObj::CArray<unsigned char> data;
	data.SetSize(8 << 20);
	for (int i = 0; i < data.Size(); i++) {
		data[i] = static_cast<unsigned char>(i >> 16);
	}
	const Bytes bytes = storedRecord(data);
	ASSERT_LT(bytes.Size() * 4 * 8, data.Size());
	const LObj::CArray<unsigned char> loaded = loadedRecord<unsigned char>(bytes);
	ASSERT_EQ(loaded.Size(), data.Size());
	EXPECT_EQ(std::memcmp(loaded.GetPtr(), data.GetPtr(), data.Size()), 0);
}

TEST(ArrayZipCodingToolTest, DamagedRecordsAreRefused)
{
	const LObj::CArray<float> data{1, 2, 3, 4, 5, 6, 7, 8};
	const Bytes bytes = storedRecord(data);

	// The decoder's error (a damaged stream) and its warning (bytes after the stream) leave the
	// target empty.
	Bytes damaged = bytes;
	damaged[damaged.Size() - 2] ^= 0x5a;
	Bytes trailing = bytes;
	trailing.Add(0);
	reinterpret_cast<int32_t*>(trailing.GetPtr())[0] += 1;
	for (const Bytes& record : {damaged, trailing}) {
		LObj::CArray<float> target{9, 9};
		EXPECT_THROW(
		    SparseTest::Load(
		        record, [&](LObj::CArchive& archive) { CArrayZipCodingTool::LoadData(archive, target); }),
		    LObj::CInternalError);
		EXPECT_TRUE(target.IsEmpty());
	}

	// Five decoded bytes are no whole number of floats or shorts, but five bytes.
	const Bytes fiveBytes = storedRecord(LObj::CArray<unsigned char>{1, 2, 3, 4, 5});
	SparseTest::ExpectCheckError([&] { loadedRecord<float>(fiveBytes); }, LObj::ERR_BAD_ARCHIVE, "floats");
	SparseTest::ExpectCheckError([&] { loadedRecord<unsigned short>(fiveBytes); }, LObj::ERR_BAD_ARCHIVE,
	                             "shorts");
	EXPECT_EQ(loadedRecord<unsigned char>(fiveBytes).Size(), 5);

	// Neither an empty array nor an empty record exists.
	EXPECT_THROW(storedRecord(LObj::CArray<float>{}), LObj::CInternalError);
	EXPECT_THROW(
	    loadedRecord<float>(SparseTest::Stored([](LObj::CArchive& archive) { archive << int32_t{0}; })),
	    LObj::CInternalError);
}
