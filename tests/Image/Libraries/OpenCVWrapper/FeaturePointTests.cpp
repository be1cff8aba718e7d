/*
 * Fixes the archive format of feature points, their descriptors and TARF features byte by byte.
 * Objects are stored to a memory file and compared with bytes assembled by CWriter, then loaded
 * and stored again, so that a lost field shows up as a difference. Damaged archives must raise the
 * matching error with the file name, and a failed read must not disturb the descriptor already
 * held.
 */
#include <Image/FeaturePoint.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

using namespace Image;

namespace {

using CBytes = std::vector<unsigned char>;

// Types derived from LObj::IObject are written by calling Serialize directly, which needs a
// non-const object even for storing; the others go through the stream operator. The archive is
// closed and destroyed before the buffer is read, so the bytes returned are complete.
template <class T> CBytes store(const T& value)
{
	LObj::CMemoryFile file(L"points.arc");
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		if constexpr (std::is_base_of_v<LObj::IObject, T>) {
			const_cast<T&>(value).Serialize(archive);
		} else {
			archive << value;
		}
		archive.Close();
	}
	const auto& buffer = file.GetBuffer();
	return CBytes(buffer.begin(), buffer.end());
}

// Reads into an object the caller supplies, so tests can fill it beforehand and see what loading
// replaces. Bytes left over are not reported; storing the result again and comparing reveals them.
template <class T> void load(const CBytes& bytes, T& value)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"points.arc");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	archive >> value;
}

// Little-endian pieces of an archive.
struct CWriter
{
	CBytes Bytes;

	// Appends the value's memory as it is, so the argument's type sets the width: 0.0 takes eight
	// bytes, 1.f four and uint8_t{0} one. Plain integer literals would take the size of int, hence
	// the explicit types in the callers.
	template <class T> CWriter& operator()(T value)
	{
		const auto* raw = reinterpret_cast<const unsigned char*>(&value);
		Bytes.insert(Bytes.end(), raw, raw + sizeof(T));
		return *this;
	}
	CWriter& Append(const CBytes& more)
	{
		Bytes.insert(Bytes.end(), more.begin(), more.end());
		return *this;
	}
};

LObj::CPtr<CPointDescriptor> binaryDescriptor(int bitCount, unsigned char fill)
{
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	// Rounds up to whole bytes: 486 bits take (486 + 7) / 8 = 61.
	const CBytes bytes((bitCount + 7) / 8, fill);
	descriptor->InitializeAsBinary(bytes.data(), static_cast<int>(bytes.size()), bitCount);
	return descriptor;
}

LObj::CPtr<CPointDescriptor> floatDescriptor(std::vector<float> values)
{
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return descriptor;
}

// No scalar field keeps its default, so a field skipped in storing or loading is noticed.
CDescribedPoint describedPoint(double x, LObj::CPtr<CPointDescriptor> descriptor)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, x + 0.5);
	point.Size = 7.25;
	point.Angle = 1.5;
	point.Octave = 2;
	point.Score = 0.125;
	point.Id = 0x2000005;
	point.Descriptor = descriptor;
	return point;
}

void expectSamePoint(const CFeaturePoint& a, const CFeaturePoint& b)
{
	// Comparing memory separates −0.0 from 0.0, which == would accept as equal.
	EXPECT_EQ(std::memcmp(&a.Point, &b.Point, sizeof(CFPoint)), 0);
	EXPECT_EQ(a.Size, b.Size);
	EXPECT_EQ(a.Angle, b.Angle);
	EXPECT_EQ(a.Octave, b.Octave);
	EXPECT_EQ(a.Score, b.Score);
	EXPECT_EQ(a.Id, b.Id);
}

} // namespace

TEST(FeaturePointTests, DefaultPointIsStoredAsItsVersionAndFortyEightBytes)
{
	const CBytes bytes = store(CFeaturePoint());
	// One version byte, then four doubles, an int, a double and an int: 1 + 32 + 4 + 8 + 4 = 49.
	const CBytes expected = CWriter()(uint8_t{0})(0.0)(0.0)(-1.0)(-1.0)(int32_t{0})(0.0)(int32_t{0}).Bytes;
	EXPECT_EQ(bytes, expected);
	EXPECT_EQ(bytes.size(), 49u);

	CFeaturePoint point;
	point.Point = CFPoint(-0.0, 1e300);
	point.Octave = -3;
	point.Id = 0x1000007;
	CFeaturePoint read;
	// A stale value that loading has to overwrite.
	read.Size = 99;
	load(store(point), read);
	expectSamePoint(read, point);
	EXPECT_EQ(store(read), store(point));
}

TEST(FeaturePointTests, DescribedPointsRoundTripEachKind)
{
	for (const auto& descriptor : {floatDescriptor({0.5f, -1.f, 3.f}), binaryDescriptor(486, 0xFF)}) {
		const CDescribedPoint point = describedPoint(3, descriptor);
		const CBytes bytes = store(point);
		// The point record with its own version, then the descriptor's own record.
		const CBytes expected =
		    CWriter()(uint8_t{0}).Append(store(static_cast<const CFeaturePoint&>(point))).Bytes;
		// The length is checked first because std::equal reads as many bytes from the second range
		// as the first one holds.
		ASSERT_GT(bytes.size(), expected.size());
		EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));

		const LObj::CPtr<CPointDescriptor> old = floatDescriptor({9.f});
		CDescribedPoint read;
		read.Descriptor = old;
		// Held by the local pointer and by the point. Loading must install a new descriptor and
		// release this one, since writing into the shared object would change it for its other
		// owner.
		EXPECT_EQ(old->RefCount(), 2);
		load(bytes, read);
		EXPECT_EQ(old->RefCount(), 1);
		expectSamePoint(read, point);
		ASSERT_NE(dynamic_cast<const CPointDescriptor*>(read.Descriptor.Ptr()), nullptr);
		EXPECT_EQ(read.Descriptor->IsBinaryDescriptor(), descriptor->IsBinaryDescriptor());
		EXPECT_EQ(store(read), bytes);
	}
	const CBytes binaryRecord = store(*binaryDescriptor(486, 0xFF));
	// Version, binary flag, bit count, byte count, data. 486 bits fill 60 bytes and 6 bits of the
	// next, so 0xFF loses its two lowest bits and becomes 0xFC; three zero bytes then pad the data
	// to 64.
	CBytes expectedBinary = CWriter()(uint8_t{0})(uint8_t{1})(int32_t{486})(int32_t{64}).Bytes;
	expectedBinary.insert(expectedBinary.end(), 60, 0xFF);
	expectedBinary.insert(expectedBinary.end(), {0xFC, 0, 0, 0});
	EXPECT_EQ(binaryRecord, expectedBinary);
	// A float record has flag 0 and the number of values, with no separate byte count.
	EXPECT_EQ(store(*floatDescriptor({2.f})), (CWriter()(uint8_t{0})(uint8_t{0})(int32_t{1})(2.f).Bytes));
}

TEST(FeaturePointTests, TarfFeatureRoundTrips)
{
	CTARFFeature feature;
	feature.Blob = describedPoint(1, floatDescriptor({1.f, 2.f}));
	feature.BlobId = 11;
	feature.BlobScale = 2.75;
	feature.Corner1 = describedPoint(2, binaryDescriptor(512, 0x5A));
	feature.Corner1Id = 12;
	feature.Corner2 = describedPoint(3, binaryDescriptor(512, 0xA5));
	feature.Corner2Id = -13;
	const CBytes bytes = store(feature);
	// Each nested point brings its own version bytes, and the ids and the scale follow the point
	// they belong to.
	const CBytes expected = CWriter()(uint8_t{0})
	                            .Append(store(feature.Blob))(int32_t{11})(2.75)
	                            .Append(store(feature.Corner1))(int32_t{12})
	                            .Append(store(feature.Corner2))(int32_t{-13})
	                            .Bytes;
	EXPECT_EQ(bytes, expected);

	CTARFFeature read;
	load(bytes, read);
	EXPECT_EQ(read.BlobId, 11);
	EXPECT_EQ(read.BlobScale, 2.75);
	EXPECT_EQ(read.Corner2Id, -13);
	EXPECT_EQ(store(read), bytes);

	LObj::CArray<CTARFFeature> features;
	features.Add(feature);
	features.Add(read);
	LObj::CArray<CTARFFeature> readFeatures;
	load(store(features), readFeatures);
	EXPECT_EQ(store(readFeatures), store(features));
}

TEST(FeaturePointTests, BadArchivesRaiseTheirErrorsWithTheFileName)
{
	const CBytes point = store(CFeaturePoint());
	// A valid start of a described point, so that the cases built on it fail only in the
	// descriptor that follows.
	const CBytes withPoint = CWriter()(uint8_t{0}).Append(point).Bytes;
	struct CCase
	{
		const char* What;
		CBytes Bytes;
		const LObj::CError* Error;
		std::function<void(LObj::CArchive&)> Read;
	};
	const auto readPoint = [](LObj::CArchive& archive) {
		CFeaturePoint read;
		archive >> read;
	};
	const auto readDescribed = [](LObj::CArchive& archive) {
		CDescribedPoint read;
		archive >> read;
	};
	// The data after the header is 64 bytes long, more than the 61 announced, so the error must
	// come from the count itself and not from running out of input.
	CBytes byteCount61 = CWriter().Append(withPoint)(uint8_t{0})(uint8_t{1})(int32_t{486})(int32_t{61}).Bytes;
	byteCount61.resize(byteCount61.size() + 64, 0);
	// An unknown version and bad contents are told apart: each version byte of 1 expects
	// ERR_BAD_ARCHIVE_VERSION, the other cases ERR_BAD_ARCHIVE.
	const CCase cases[] = {
	    {"point version 1", CWriter()(uint8_t{1}).Append(CBytes(48, 0)).Bytes, &LObj::ERR_BAD_ARCHIVE_VERSION,
	     readPoint},
	    {"described point version 1", CWriter()(uint8_t{1}).Append(point).Bytes,
	     &LObj::ERR_BAD_ARCHIVE_VERSION, readDescribed},
	    {"descriptor version 1", CWriter().Append(withPoint)(uint8_t{1})(uint8_t{0}).Bytes,
	     &LObj::ERR_BAD_ARCHIVE_VERSION, readDescribed},
	    {"flag 2", CWriter().Append(withPoint)(uint8_t{0})(uint8_t{2})(int32_t{1})(1.f).Bytes,
	     &LObj::ERR_BAD_ARCHIVE, readDescribed},
	    {"byte count 61", byteCount61, &LObj::ERR_BAD_ARCHIVE, readDescribed},
	    {"bit size 0",
	     CWriter()
	         .Append(withPoint)(uint8_t{0})(uint8_t{1})(int32_t{0})(int32_t{16})
	         .Append(CBytes(16, 0))
	         .Bytes,
	     &LObj::ERR_BAD_ARCHIVE, readDescribed},
	    {"float count 0", CWriter().Append(withPoint)(uint8_t{0})(uint8_t{0})(int32_t{0}).Bytes,
	     &LObj::ERR_BAD_ARCHIVE, readDescribed},
	    {"negative array count", CWriter()(int32_t{-1}).Bytes, &LObj::ERR_BAD_ARCHIVE,
	     [](LObj::CArchive& archive) {
		     LObj::CArray<CDescribedPoint> read;
		     archive >> read;
	     }},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.What);
		LObj::CMemoryFile file(c.Bytes.data(), static_cast<int>(c.Bytes.size()), L"points.arc");
		LObj::CArchive archive(&file, LObj::CArchive::load);
		try {
			c.Read(archive);
			// Records the failure without throwing, so the remaining cases still run.
			ADD_FAILURE() << "no error";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(*c.Error)) << error.MessageId();
			// The first parameter of the error is the name given to the memory file.
			EXPECT_EQ(error.Param(0), L"points.arc");
		}
	}
}

TEST(FeaturePointTests, FailedDescriptorLeavesTheOldOne)
{
	// The point itself is valid and the descriptor announces zero floats, so reading fails only
	// after the point has been read.
	const CBytes bad =
	    CWriter()(uint8_t{0}).Append(store(CFeaturePoint()))(uint8_t{0})(uint8_t{0})(int32_t{0}).Bytes;
	const LObj::CPtr<CPointDescriptor> old = floatDescriptor({4.f});
	CDescribedPoint read;
	read.Descriptor = old;
	EXPECT_THROW(load(bad, read), LObj::CCheckError);
	// The same object must still be there with its contents intact: a new descriptor may replace
	// it only once it has been read completely.
	EXPECT_EQ(read.Descriptor.Ptr(), old.Ptr());
	EXPECT_EQ(read.Descriptor->GetDescriptorData(), CDescriptorFloats{4.f});
}

TEST(FeaturePointTests, PointWithoutDescriptorIsNotWritten)
{
	LObj::CMemoryFile file(L"points.arc");
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		// The missing descriptor must be noticed before the first byte goes out; even the version
		// byte would make the buffer non-empty after Close.
		EXPECT_THROW(archive << CDescribedPoint(), LObj::CInternalError);
		archive.Close();
	}
	EXPECT_EQ(file.GetBuffer().Size(), 0);
}
