/*
 * Exercises the archive by storing values into a memory file and reading the bytes back, then by
 * feeding it shortened, altered and hand-built bytes. The helper store() runs a writer lambda and
 * returns the bytes, and load() runs a reader lambda over such bytes, so most tests are a pair of
 * the two. Both name their file "sample.arc", and expectCheckError() relies on that name as the
 * error's first parameter. CSample is the usual payload. Bad data is expected to raise check or
 * file exceptions, while wrong use by a writer raises CInternalError.
 */
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <MutationFuzzer.h>

#include <gtest/gtest.h>

#include <functional>

using namespace LObj;

namespace {

// A serialisable class of every stored kind, with a polymorphic member.
class CSample : public IObject
{
public:
	// Stored as a small value right after the class name. It has to stay below 255 to take one
	// byte, because NewerVersionIsRejected patches that single byte.
	static constexpr int Version = 2;

	int Small = 0;
	bool Flag = false;
	int32_t Int32 = 0;
	int64_t Int64 = 0;
	float Float = 0;
	double Double = 0;
	CString Text8;
	CUnicodeString Text;
	CArray<int32_t> Numbers;
	CArray<CUnicodeString> Names;
	CMap<CUnicodeString, int32_t> Multimap;
	CRect Rect;
	// A further CSample or null. A null child ends the recursion of both Serialize and operator==.
	CPtr<CSample> Child;

	// One method serves both directions, so the order of the calls is the stored layout. Changing
	// the order alters the bytes for writer and reader together, which a round trip alone would
	// not reveal.
	void Serialize(CArchive& archive) override
	{
		archive.SerializeVersion(Version);
		// Small values have separate read and write calls, so the direction has to be chosen here,
		// unlike for the fields below.
		if (archive.IsStoring()) {
			archive.WriteSmallValue(Small);
		} else {
			Small = archive.ReadSmallValue();
		}
		archive.Serialize(Flag);
		archive.Serialize(Int32);
		archive.Serialize(Int64);
		archive.Serialize(Float);
		archive.Serialize(Double);
		archive.Serialize(Text8);
		archive.Serialize(Text);
		archive.Serialize(Numbers);
		archive.Serialize(Names);
		archive.Serialize(Multimap);
		archive.Serialize(Rect);
		archive.SerializeObject(Child);
	}

	// Floating-point members are compared exactly, since a round trip must keep their bits. Of the
	// multimap only the total size and the values under "k" are compared, so a sample using other
	// keys needs more than this.
	bool operator==(const CSample& other) const
	{
		CArray<int32_t> mine;
		CArray<int32_t> theirs;
		Multimap.GetAll(L"k", mine);
		other.Multimap.GetAll(L"k", theirs);
		// The order of several values under one key is not part of equality, so both lists are
		// sorted before they are compared.
		mine.QuickSort();
		theirs.QuickSort();
		// Two null children are equal, one null child is not, and two present children are
		// compared by content through this same operator.
		const bool children =
		    Child == nullptr ? other.Child == nullptr : other.Child != nullptr && *Child == *other.Child;
		return Small == other.Small && Flag == other.Flag && Int32 == other.Int32 && Int64 == other.Int64 &&
		       Float == other.Float && Double == other.Double && Text8 == other.Text8 && Text == other.Text &&
		       Numbers == other.Numbers && Names == other.Names && Multimap.Size() == other.Multimap.Size() &&
		       mine == theirs && Rect == other.Rect && children;
	}
};
// The name is written into the archive and looks up the class on reading. NewerVersionIsRejected
// derives a byte offset from its length, so the two must change together.
LOBJ_REGISTER_CLASS(CSample, L"Test.Archive.Sample");

// Registered under a name that is removed again: archives naming it cannot be read back.
class CVanishing : public IObject
{
public:
	void Serialize(CArchive& archive) override { archive.SerializeVersion(0); }
};

// Picks values that strain the format: a negative 64-bit number beyond 32 bits, a double too small
// for a float, a character above U+FFFF, an empty string in an array and two map values under one
// key.
CPtr<CSample> makeSample()
{
	CPtr<CSample> sample = new CSample;
	// 300 does not fit the one-byte form, so it is stored as the marker 255 and an int32. The
	// child's 254 is the largest value that still takes one byte.
	sample->Small = 300;
	sample->Flag = true;
	sample->Int32 = -123456;
	sample->Int64 = -(int64_t{1} << 40);
	sample->Float = 1.5f;
	sample->Double = -2.25e-300;
	sample->Text8 = "Models\\a.icp";
	sample->Text = L"Zeichen \U0001F600";
	sample->Numbers = {1, -2, 3};
	sample->Names = {L"", L"b"};
	sample->Multimap.Add(L"k", 1);
	sample->Multimap.Add(L"k", 2);
	sample->Rect = CRect(1, 2, 30, 40);
	sample->Child = new CSample;
	sample->Child->Small = 254;
	sample->Child->Text = L"child";
	return sample;
}

// Returns what the writer lambda stored. A small bufferSize forces the archive to pass its bytes
// on in many pieces.
CArray<unsigned char> store(const std::function<void(CArchive&)>& write,
                            int bufferSize = CArchive::DefaultBufferSize)
{
	CMemoryFile file(L"sample.arc");
	CArchive archive(&file, CArchive::store, bufferSize);
	write(archive);
	// The bytes are taken from the file, not from the archive, so the archive must be finished
	// before GetBuffer is called.
	archive.Close();
	return file.GetBuffer();
}

// Runs the reader lambda over the bytes. Exceptions pass through to the caller, which is how the
// error tests see them.
void load(const CArray<unsigned char>& bytes, const std::function<void(CArchive&)>& read,
          int bufferSize = CArchive::DefaultBufferSize)
{
	CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"sample.arc");
	CArchive archive(&file, CArchive::load, bufferSize);
	read(archive);
}

// Passes only if the action raises a CCheckError with this very id. An exception of another type
// is not caught here and fails the calling test. The action has to go through load() for the file
// name to match.
void expectCheckError(const std::function<void()>& action, const CError& error)
{
	try {
		action();
		ADD_FAILURE() << "no error raised";
	} catch (const CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.what();
		EXPECT_EQ(raised.Param(0), L"sample.arc");
	}
}

// Registered, but without an archive form.
class CNoArchiveForm : public IObject
{
};
// Registration makes the name known to the reader although the class overrides no Serialize.
// MutatedRecordsRaiseOnlyArchiveErrors uses it on the reading and the writing side.
LOBJ_REGISTER_CLASS(CNoArchiveForm, L"Test.Archive.NoArchiveForm");

} // namespace

TEST(ArchiveTests, RegisteredObjectRoundTripsThroughReadObject)
{
	const CPtr<CSample> sample = makeSample();
	// Small buffers make every value cross a buffer boundary somewhere.
	for (const int bufferSize : {1, 3, 7, CArchive::DefaultBufferSize}) {
		const CArray<unsigned char> bytes =
		    store([&](CArchive& archive) { archive.WriteObject(sample.Ptr()); }, bufferSize);
		load(
		    bytes,
		    [&](CArchive& archive) {
			    const CPtr<CSample> read = archive.ReadObjectOf<CSample>();
			    ASSERT_NE(read, nullptr);
			    EXPECT_TRUE(*read == *sample) << "buffer " << bufferSize;
			    // Nothing left over shows that the reader took exactly the bytes the writer
			    // produced, which equal objects alone would not prove.
			    EXPECT_EQ(archive.RemainingLength(), 0);
		    },
		    bufferSize);
	}
	// A null object still has a record of its own and comes back as null, not as an error.
	const CArray<unsigned char> nothing = store([](CArchive& archive) { archive.WriteObject(nullptr); });
	load(nothing, [](CArchive& archive) { EXPECT_EQ(archive.ReadObject(), nullptr); });

	// References in containers are object records too.
	const CArray<CPtr<CSample>> references = {sample, nullptr};
	load(store([&](CArchive& archive) { archive << references; }), [&](CArchive& archive) {
		CArray<CPtr<CSample>> read;
		archive >> read;
		ASSERT_EQ(read.Size(), 2);
		EXPECT_TRUE(*read[0] == *sample);
		EXPECT_EQ(read[1], nullptr);
	});

	// The copy must be a separate object with equal content, so both the pointer and the value are
	// checked.
	const CPtr<CSample> copy = DuplicateObjectOf(sample.Ptr());
	EXPECT_NE(copy.Ptr(), sample.Ptr());
	EXPECT_TRUE(*copy == *sample);
}

// Pins the stored bytes themselves, since a change made to both reader and writer would still pass
// a round trip.
TEST(ArchiveTests, LayoutIsLittleEndianAndStable)
{
	const CArray<unsigned char> bytes = store([](CArchive& archive) {
		archive.WriteSmallValue(0);
		archive.WriteSmallValue(254);
		archive.WriteSmallValue(255);
		archive.WriteSmallValue(-1);
		archive << true << int32_t{0x01020304} << CString("ab") << CUnicodeString(L"\U0001F600");
		archive << CArray<int16_t>{7};
	});
	// In order: 0 and 254 take one byte each; 255 and -1 take the marker 255 and four bytes; true
	// is 1; 0x01020304 is 4, 3, 2, 1; "ab" is its length 2 and two bytes; the wide string is
	// length 1 and the four-byte code 0x0001F600; the array is count 1 and the two bytes 7, 0.
	const CArray<unsigned char> expected = {0, 254,  255,  255,  0,    0, 0, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1,
	                                        4, 3,    2,    1,    2,    0, 0, 0,   'a',  'b',  1,    0,    0,
	                                        0, 0x00, 0xF6, 0x01, 0x00, 1, 0, 0,   0,    7,    0};
	EXPECT_EQ(bytes, expected);
	load(bytes, [](CArchive& archive) {
		EXPECT_EQ(archive.ReadSmallValue(), 0);
		EXPECT_EQ(archive.ReadSmallValue(), 254);
		EXPECT_EQ(archive.ReadSmallValue(), 255);
		EXPECT_EQ(archive.ReadSmallValue(), -1);
	});
}

TEST(ArchiveTests, NewerVersionIsRejected)
{
	CArray<unsigned char> bytes = store([](CArchive& archive) { archive.WriteObject(makeSample().Ptr()); });
	// The version follows the class name (int32 length + name).
	const int versionAt = 4 + CString("Test.Archive.Sample").Length();
	// The name has 19 characters, so the version is at 4 + 19 = 23. This check stops the test if
	// the layout has moved, before a wrong byte gets patched.
	ASSERT_EQ(bytes[versionAt], CSample::Version);
	bytes[versionAt] = CSample::Version + 1;
	expectCheckError([&] { load(bytes, [](CArchive& archive) { archive.ReadObject(); }); },
	                 ERR_BAD_ARCHIVE_VERSION);
	// Older versions are read.
	load(store([](CArchive& archive) { archive.WriteSmallValue(1); }),
	     [](CArchive& archive) { EXPECT_EQ(archive.SerializeVersion(CSample::Version), 1); });
}

TEST(ArchiveTests, EveryTruncationRaisesEndOfFile)
{
	const CArray<unsigned char> bytes =
	    store([](CArchive& archive) { archive.WriteObject(makeSample().Ptr()); });
	// Runs from the empty archive up to one byte short of the whole, so a cut falls inside each
	// stored field.
	for (int length = 0; length < bytes.Size(); length++) {
		CArray<unsigned char> cut = bytes;
		cut.SetSize(length);
		// A memory file knows how many bytes it has, while the stream does not and hands out 5 at
		// a time. Both ways of finding the end must give the same error and file name.
		for (const bool stream : {false, true}) {
			try {
				std::unique_ptr<CMemoryFile> file =
				    stream ? std::make_unique<TestSupport::CUnknownLengthStream>(TestSupport::AsString(cut),
				                                                                 5, L"sample.arc")
				           : std::make_unique<CMemoryFile>(cut.GetPtr(), length, L"sample.arc");
				CArchive archive(file.get(), CArchive::load);
				archive.ReadObject();
				ADD_FAILURE() << "read a truncated archive of " << length << " bytes";
			} catch (const CFileException& error) {
				EXPECT_EQ(error.Type(), FET_EndOfFile);
				EXPECT_EQ(error.FileName(), L"sample.arc");
			}
		}
	}
}

TEST(ArchiveTests, CorruptCountsAreRejectedBeforeAllocation)
{
	// Builds eight bytes: the given count and a single int32 of 5, far too little data for a huge
	// count.
	const auto withCount = [](int32_t count) {
		return store([&](CArchive& archive) { archive << count << int32_t{5}; });
	};
	// A count far beyond the bytes left: end of file at once, nothing allocated for it.
	EXPECT_THROW(load(withCount(INT32_MAX),
	                  [](CArchive& archive) {
		                  CArray<double> numbers;
		                  archive >> numbers;
	                  }),
	             CFileException);
	// The same from a stream that cannot tell its length, for every kind of counted value.
	const std::string huge = TestSupport::AsString(withCount(INT32_MAX));
	// The readers cover arrays, a string, a map, a pointer array and a direct request for 2^40
	// bytes. With the length unknown, the count cannot be compared with the bytes left.
	const std::vector<std::function<void(CArchive&)>> readers = {
	    [](CArchive& archive) {
		    CArray<CUnicodeString> names;
		    archive >> names;
	    },
	    [](CArchive& archive) {
		    CArray<double> numbers;
		    archive >> numbers;
	    },
	    [](CArchive& archive) {
		    CUnicodeString text;
		    archive >> text;
	    },
	    [](CArchive& archive) {
		    CMap<int32_t, int32_t> map;
		    archive >> map;
	    },
	    [](CArchive& archive) {
		    // Takes no bytes of its own, so the failure has to come from what the array itself
		    // reads, not from an element.
		    struct CRecord
		    {
			    void Serialize(CArchive&) {}
		    };
		    CPointerArray<CRecord> records;
		    records.Serialize(archive);
	    },
	    [](CArchive& archive) { archive.RequireBytes(int64_t{1} << 40); },
	};
	for (const auto& read : readers) {
		TestSupport::CUnknownLengthStream stream(huge, 1 << 16);
		CArchive archive(&stream, CArchive::load);
		// Any CException will do here, as the readers need not fail in the same way.
		EXPECT_THROW(read(archive), CException);
	}

	// A negative length can never be valid, so it is reported as a bad archive and not as an early
	// end of file.
	expectCheckError(
	    [&] {
		    load(withCount(-1), [](CArchive& archive) {
			    CString text;
			    archive >> text;
		    });
	    },
	    ERR_BAD_ARCHIVE);
	// A stored bool is one byte. The value 2 is refused instead of being taken as true.
	expectCheckError(
	    [&] {
		    load(CArray<unsigned char>{2}, [](CArchive& archive) {
			    bool flag = false;
			    archive >> flag;
		    });
	    },
	    ERR_BAD_ARCHIVE);
}

TEST(ArchiveTests, UnknownClassNameIsAClearError)
{
	CArray<unsigned char> bytes;
	{
		// The class is known only while this registrar lives. The object must be stored inside the
		// block, and the bytes outlive the registration.
		const CObjectRegistrar<CVanishing> registrar(L"Test.Archive.Vanishing");
		CPtr<CVanishing> object = new CVanishing;
		bytes = store([&](CArchive& archive) { archive.WriteObject(object.Ptr()); });
	}
	try {
		load(bytes, [](CArchive& archive) { archive.ReadObject(); });
		FAIL();
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(0), L"sample.arc");
		// The second parameter carries the class name, so the message tells which class could not
		// be found.
		EXPECT_EQ(error.Param(1), L"Test.Archive.Vanishing");
	}
	// An object of another class than the one asked for.
	const CArray<unsigned char> sample =
	    store([](CArchive& archive) { archive.WriteObject(makeSample().Ptr()); });
	// The stored class is registered here, so what fails is the match with the requested type.
	expectCheckError([&] { load(sample, [](CArchive& archive) { archive.ReadObjectOf<CVanishing>(); }); },
	                 ERR_BAD_ARCHIVE);
	// Writing an object of an unregistered class is the writer's fault.
	CPtr<CVanishing> unregistered = new CVanishing;
	EXPECT_THROW(store([&](CArchive& archive) { archive.WriteObject(unregistered.Ptr()); }), CInternalError);
}

TEST(ArchiveTests, StreamsGivingFewBytesAtATimeAreReadOn)
{
	CArray<int32_t> large;
	// 5000 numbers make 20000 bytes, so even the pieces of 4096 bytes need several reads to fill
	// the one array.
	for (int i = 0; i < 5000; i++) {
		large.Add(i * 7);
	}
	const CPtr<CSample> sample = makeSample();
	sample->Numbers = large;
	const std::string bytes =
	    TestSupport::AsString(store([&](CArchive& archive) { archive.WriteObject(sample.Ptr()); }));
	// Pieces of 1 and 3 bytes also split single int32 values between reads.
	for (const int piece : {1, 3, 4096}) {
		TestSupport::CUnknownLengthStream stream(bytes, piece);
		CArchive archive(&stream, CArchive::load);
		const CPtr<CSample> read = archive.ReadObjectOf<CSample>();
		EXPECT_TRUE(*read == *sample) << piece;
	}
}

TEST(ArchiveTests, MutatedRecordsRaiseOnlyArchiveErrors)
{
	const std::string bytes =
	    TestSupport::AsString(store([](CArchive& archive) { archive.WriteObject(makeSample().Ptr()); }));
	for (const bool stream : {false, true}) {
		// Hands altered copies of one good record to the lambda. Beyond the errors the helper
		// accepts by itself, only the two listed ids may come out.
		TestSupport::ExpectOnlyNamedErrors(
		    {bytes}, 3000,
		    [&](const std::string& mutated) {
			    // Both files are built on each run but only the chosen one is read, so the same
			    // lambda serves the stream and the memory case.
			    TestSupport::CUnknownLengthStream sequential(mutated, 7);
			    CMemoryFile memory(mutated.data(), static_cast<int>(mutated.size()));
			    CArchive archive(stream ? static_cast<CBaseFile*>(&sequential) : &memory, CArchive::load);
			    archive.ReadObject();
		    },
		    {&ERR_BAD_ARCHIVE, &ERR_BAD_ARCHIVE_VERSION});
	}
	// A record naming a registered class that has no archive form is a bad archive, not our fault.
	const CArray<unsigned char> noForm =
	    store([](CArchive& archive) { archive << CString("Test.Archive.NoArchiveForm"); });
	// The stored string alone looks like the start of an object record, because a record begins
	// with the class name in the same form.
	expectCheckError([&] { load(noForm, [](CArchive& archive) { archive.ReadObject(); }); }, ERR_BAD_ARCHIVE);
	const CPtr<CNoArchiveForm> object = new CNoArchiveForm;
	// The same class gives another error on writing: here the program chose the object, so it is
	// an internal error and not a bad archive.
	EXPECT_THROW(store([&](CArchive& archive) { archive.WriteObject(object.Ptr()); }), CInternalError);
}

// Covers the form that stores only the elements present: the count, then an index before each
// element, then the count again as the end mark. Nulls are implied by the gaps between indices.
TEST(ArchiveTests, PointerArrayIndexedForm)
{
	struct CRecord
	{
		int32_t Id = -1;
		void Serialize(CArchive& archive) { archive.Serialize(Id); }
	};
	CPointerArray<CRecord> records;
	records.Add(new CRecord{4});
	records.Add(nullptr);
	records.Add(new CRecord{6});
	records.Add(nullptr);
	const CArray<unsigned char> bytes = store([&](CArchive& archive) { records.Serialize(archive); });
	// N, (0, 4), (2, 6), N
	EXPECT_EQ(bytes.Size(), 4 * 6);
	CPointerArray<CRecord> read;
	// An element already in the array must be gone after reading. The checks below would see 9 in
	// place of 4 if it stayed.
	read.Add(new CRecord{9});
	load(bytes, [&](CArchive& archive) { read.Serialize(archive); });
	ASSERT_EQ(read.Size(), 4);
	EXPECT_EQ(read[0]->Id, 4);
	EXPECT_EQ(read[1], nullptr);
	EXPECT_EQ(read[2]->Id, 6);
	EXPECT_EQ(read[3], nullptr);
	// Indices must rise up to the closing count.
	const CArray<unsigned char> falling =
	    store([](CArchive& archive) { archive << int32_t{3} << int32_t{1} << int32_t{0} << int32_t{0}; });
	// The bytes say count 3, then index 1 with Id 0, then index 0. As 0 does not rise above 1, the
	// record is refused.
	expectCheckError([&] { load(falling, [&](CArchive& archive) { read.Serialize(archive); }); },
	                 ERR_BAD_ARCHIVE);
}

// Loading reads ahead into a buffer, so the file may stand beyond the last value taken. Closing
// has to set it back for whoever reads the file next.
TEST(ArchiveTests, ClosingALoadGivesBackUnreadBytes)
{
	CMemoryFile file(L"sample.arc");
	{
		// The inner block ends the archive before "tail" is written, so the stored number comes
		// first in the file.
		CArchive archive(&file, CArchive::store);
		archive << int32_t{1};
	}
	file.Write("tail", 4);
	file.SeekToBegin();
	{
		CArchive archive(&file, CArchive::load);
		int32_t value = 0;
		archive >> value;
		EXPECT_EQ(value, 1);
	}
	// The file holds 8 bytes, and only the first 4 were consumed as the int32.
	EXPECT_EQ(file.GetPosition(), 4);
}

TEST(ArchiveTests, GeometryValuesAndRationals)
{
	const CArray<CFPoint> points = {CFPoint(0.5, -1.25), CFPoint(3, 4)};
	const CFRect rect(1.5, 2.5, 3.5, 4.5);
	const CArray<unsigned char> bytes = store([&](CArchive& archive) {
		archive << points << CFSize(7, 8) << rect << rational(-3, 6) << CSize(9, 10);
	});
	// The parts are the count, two points of two doubles, a size of two doubles, a rectangle of
	// four doubles, and two int32 each for the rational and the integer size: 100 bytes in all.
	EXPECT_EQ(bytes.Size(), 4 + 2 * 16 + 16 + 32 + 8 + 8);
	load(bytes, [&](CArchive& archive) {
		CArray<CFPoint> readPoints;
		CFSize size;
		CFRect readRect;
		rational value;
		CSize intSize;
		archive >> readPoints >> size >> readRect >> value >> intSize;
		EXPECT_EQ(readPoints, points);
		EXPECT_EQ(size, CFSize(7, 8));
		EXPECT_EQ(readRect, rect);
		// -3/6 is reduced to -1/2 with the sign in the numerator.
		EXPECT_EQ(value.numerator(), -1);
		EXPECT_EQ(value.denominator(), 2);
		EXPECT_EQ(intSize, CSize(9, 10));
	});
	// Numerator 1 and denominator 0, written as plain integers because such a value has to be
	// built by hand. Reading it must report a bad archive.
	const CArray<unsigned char> zero = store([](CArchive& archive) { archive << int32_t{1} << int32_t{0}; });
	expectCheckError(
	    [&] {
		    load(zero, [](CArchive& archive) {
			    rational value;
			    archive >> value;
		    });
	    },
	    ERR_BAD_ARCHIVE);
}
