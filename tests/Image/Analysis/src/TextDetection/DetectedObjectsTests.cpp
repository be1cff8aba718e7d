/*
 * Tests a list of detected objects through its interface: adding and deleting entries, deep
 * copies, filtering by type, coordinate conversion and archiving. Two builders supply text objects
 * of fixed geometry, one of each kind, and two small classes stand for objects that are not text
 * or not detected objects. Archive tests turn a list into a byte string and read it back from
 * memory, so a test can compare, cut or alter the bytes. Null entries are legal and run through
 * nearly every test, because each operation has to keep them or step over them.
 */
#include "TextObjectsTestSupport.h"

#include <DetectedCRAFTTextObject.h>
#include <DetectedFASTTextObject.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace TextDetectionTests;
using Cobalt::Geometry::CPolyline;
using Image::IDetectedObject;
using Image::IDetectedObjects;
using Image::IDetectedTextObject;
using LObj::CPtr;

// A detected object that is not text.
class CPlainObject : public IDetectedObject
{
public:
	LObj::CPtr<const Image::IRegion> Region() const override { return nullptr; }
	LObj::CRect Rect() const override { return {}; }
	Cobalt::Geometry::CFFixedPolygon<4> FQuadrangle() const override { return {}; }
	Cobalt::Geometry::CFixedPolygon<4> Quadrangle() const override { return {}; }
	double Quality() const override { return 0; }
	// Counts the calls and never looks at the converter, so a test may pass null.
	void ApplyConverter(const Image::ICoordinatesConverter*, bool) override { Converted++; }
	LObj::CPtr<IDetectedObject> Duplicate() const override { return new CPlainObject; }

	int Converted = 0;
};

// A registered object that is no detected object.
class CForeignObject : public LObj::IObject
{
public:
	void Serialize(LObj::CArchive&) override {}
};
// The name has to be registered so that an archive record can refer to an existing class; the load
// is then refused for the object's type.
LOBJ_REGISTER_CLASS(CForeignObject, L"Test.TextDetection.ForeignObject");

// Here the central polyline is given, not derived from corners. Its middle point lies off the
// straight line, so a copy that recomputed it from the quadrangle could be told apart.
CPtr<IDetectedTextObject> craftObject()
{
	return Image::CreateCRAFTTextObject(QuadOf({{10, 20}, {50, 20}, {50, 30}, {10, 30}}),
	                                    CPolyline::ConstructFromPointsArray({{10, 25}, {30, 26}, {50, 25}}),
	                                    0.75);
}

CPtr<IDetectedTextObject> fastObject()
{
	return Image::CreateFASTTextObject(QuadOf({{0, 0}, {20, 0}, {20, 100}, {0, 100}}),
	                                   QuadOf({{5, 5}, {15, 5}, {15, 95}, {5, 95}}), 0.25);
}

// Takes bare pointers, nulls included. Callers may pass pointers of temporaries: these live until
// the end of the full expression, and by then the list holds its own references.
CPtr<IDetectedObjects> listOf(std::initializer_list<IDetectedObject*> objects)
{
	CPtr<IDetectedObjects> list = Image::CreateDetectedObjects();
	for (IDetectedObject* object : objects) {
		list->Add(object);
	}
	return list;
}

std::string store(IDetectedObjects& list)
{
	LObj::CMemoryFile file;
	{
		// The inner scope destroys the archive before the buffer is read, so nothing is left
		// pending in it.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		list.Serialize(archive);
	}
	const auto& buffer = file.GetBuffer();
	return std::string(buffer.begin(), buffer.end());
}

void load(IDetectedObjects& list, const std::string& bytes)
{
	// The file name matters: BadArchives expects it as the first parameter of the check errors.
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"objects.bin");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	list.Serialize(archive);
}

TEST(DetectedObjectsTest, AddDeleteAndIndexChecks)
{
	const auto first = craftObject(), second = fastObject();
	const auto list = listOf({first.Ptr(), nullptr, second.Ptr()});
	ASSERT_EQ(list->Count(), 3);
	EXPECT_EQ(list->Item(1), nullptr);
	EXPECT_EQ(list->AsArray()[2], second);
	// Valid indexes run from 0 to Count() - 1, so with three entries both 3 and -1 must raise.
	EXPECT_THROW(list->Item(3), LObj::CInternalError);
	EXPECT_THROW(list->Item(-1), LObj::CInternalError);
	EXPECT_THROW(list->DeleteAt(3), LObj::CInternalError);

	list->DeleteAt(0);
	ASSERT_EQ(list->Count(), 2);
	EXPECT_EQ(list->Item(0), nullptr);
	EXPECT_EQ(list->Item(1), second.Ptr());
	// The entry left the list only: its other holders keep it.
	EXPECT_EQ(first->RefCount(), 1);

	// Changes through the array are the list's.
	list->AsArray().DeleteAt(0);
	EXPECT_EQ(list->Count(), 1);
}

TEST(DetectedObjectsTest, DuplicateMakesDeepCopiesAndKeepsNulls)
{
	const auto list = listOf({craftObject().Ptr(), nullptr, fastObject().Ptr()});
	const auto copy = list->Duplicate();
	ASSERT_EQ(copy->Count(), 3);
	EXPECT_EQ(copy->Item(1), nullptr);
	for (int i : {0, 2}) {
		ASSERT_NE(copy->Item(i), nullptr);
		// The copy must be another object with equal content; comparing content alone would also
		// pass for a shared pointer.
		EXPECT_NE(copy->Item(i), list->Item(i));
		ExpectSameTextObject(dynamic_cast<IDetectedTextObject&>(*copy->Item(i)),
		                     dynamic_cast<IDetectedTextObject&>(*list->Item(i)));
	}
	// Converting the copy leaves the source alone.
	copy->ApplyConverter(
	    Image::CreateConvertersCreator()->CreateShiftConverter({100, 100}, {200, 200}, {5, 5}).Ptr(), false);
	// The rectangle's right and bottom are exclusive: corners up to (50, 30) give 51 and 31. The
	// shift by 5 moves all four sides of the copy, 10, 20, 51, 31 to 15, 25, 56, 36.
	EXPECT_EQ(list->Item(0)->Rect(), LObj::CRect(10, 20, 51, 31));
	EXPECT_EQ(copy->Item(0)->Rect(), LObj::CRect(15, 25, 56, 36));
}

TEST(DetectedObjectsTest, FilterKeepsCopiesOfTextObjects)
{
	const CPtr<CPlainObject> plain(new CPlainObject);
	const auto text = fastObject();
	for (const auto& list :
	     {listOf({}), listOf({nullptr, nullptr}), listOf({plain.Ptr(), nullptr, plain.Ptr()})}) {
		const auto filtered = list->Filter<IDetectedTextObject>();
		// With nothing to keep, the result is an empty list and not null, whether the source was
		// empty, all nulls or all of another type.
		ASSERT_NE(filtered, nullptr);
		EXPECT_EQ(filtered->Count(), 0);
	}
	const auto mixed = listOf({plain.Ptr(), text.Ptr(), nullptr, text.Ptr()});
	const auto filtered = mixed->Filter<IDetectedTextObject>();
	ASSERT_EQ(filtered->Count(), 2);
	// The same object is listed twice, and each occurrence gets its own copy.
	EXPECT_NE(filtered->Item(0), filtered->Item(1));
	for (int i = 0; i < 2; i++) {
		EXPECT_NE(filtered->Item(i), text.Ptr());
		ExpectSameTextObject(dynamic_cast<IDetectedTextObject&>(*filtered->Item(i)), *text);
	}
	EXPECT_EQ(mixed->Count(), 4);
}

TEST(DetectedObjectsTest, ApplyConverterSkipsNulls)
{
	const CPtr<CPlainObject> plain(new CPlainObject);
	const auto list = listOf({nullptr, plain.Ptr(), nullptr, plain.Ptr()});
	list->ApplyConverter(nullptr, true);
	// One object fills two slots, so it is converted once per slot, not once per distinct object.
	EXPECT_EQ(plain->Converted, 2);
}

TEST(DetectedObjectsTest, ArchiveRoundTrip)
{
	const auto list = listOf({craftObject().Ptr(), fastObject().Ptr(), nullptr});
	// Fill the caches first: what is stored is the data, not a cache.
	dynamic_cast<IDetectedTextObject&>(*list->Item(1)).CentralPolyline();
	const std::string bytes = store(*list);

	// Loaded over a full list: its old entries go.
	const auto loaded =
	    listOf({fastObject().Ptr(), fastObject().Ptr(), fastObject().Ptr(), fastObject().Ptr()});
	load(*loaded, bytes);
	ASSERT_EQ(loaded->Count(), 3);
	EXPECT_EQ(loaded->Item(2), nullptr);
	// Slot 0 held a FAST object before the load, so finding a CRAFT one shows that entries are
	// created from the stored class name, not read into the old objects.
	ASSERT_NE(dynamic_cast<Image::CCRAFTTextObject*>(loaded->Item(0)), nullptr);
	ASSERT_NE(dynamic_cast<Image::CFASTTextObject*>(loaded->Item(1)), nullptr);
	for (int i = 0; i < 2; i++) {
		ExpectSameTextObject(dynamic_cast<IDetectedTextObject&>(*loaded->Item(i)),
		                     dynamic_cast<IDetectedTextObject&>(*list->Item(i)));
	}
	EXPECT_EQ(store(*loaded), bytes);

	// The empty list: the version, then the count 0.
	const auto empty = listOf({});
	// The length is given because a string built from the literal alone would end at its first
	// zero byte.
	EXPECT_EQ(store(*empty), std::string("\0\0\0\0\0", 5));
	load(*loaded, store(*empty));
	EXPECT_EQ(loaded->Count(), 0);
}

// A FAST object loaded over a used one answers for the loaded geometry only.
TEST(DetectedObjectsTest, LoadedObjectDropsItsCaches)
{
	const auto source = listOf({fastObject().Ptr()});
	const std::string bytes = store(*source);
	// The used object is 100 wide and 20 high, the stored one 20 wide and 100 high, so a line or
	// segment kept from before the load would not fit the new geometry.
	const auto target = listOf({Image::CreateFASTTextObject(QuadOf({{0, 0}, {100, 0}, {100, 20}, {0, 20}}),
	                                                        QuadOf({{0, 0}, {100, 0}, {100, 20}, {0, 20}}), 1)
	                                .Ptr()});
	auto& object = dynamic_cast<IDetectedTextObject&>(*target->Item(0));
	object.CentralPolyline();
	object.UpperBaseSegment();
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
	LObj::CArchive archive(&file, LObj::CArchive::load);
	// These two calls consume the list's own header, one version byte and a four-byte count, which
	// leaves the archive at the first entry.
	archive.SerializeVersion(0);
	archive.ReadCount(4);
	// Skip the class name record, then load the object's own data into the used object.
	LObj::CString name;
	archive >> name;
	EXPECT_EQ(name, "Image.Analysis.FASTTextObject");
	// Called on the object itself, since loading through the list would replace the entry and
	// never reach the filled caches.
	object.Serialize(archive);
	ExpectSameTextObject(object, dynamic_cast<IDetectedTextObject&>(*source->Item(0)));
}

std::string int32Bytes(int32_t value)
{
	return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A name is stored as its four-byte length followed by the characters, with no terminator.
std::string nameRecord(const std::string& name)
{
	return int32Bytes(static_cast<int32_t>(name.size())) + name;
}

TEST(DetectedObjectsTest, BadArchives)
{
	// Dropping the five header bytes leaves the bare object record, which the cases below put
	// behind headers of their own.
	const std::string craft = store(*listOf({craftObject().Ptr()})).substr(5);
	// The CRAFT record with its quadrangle's count (after the name, the version and the quality) set to 3.
	std::string threeCorners = craft;
	// The name record takes 4 + 30 bytes and 11 more follow, so the count starts at offset 45.
	// Four bytes replace four, and the rest of the record stays in place.
	threeCorners.replace(nameRecord("Image.Analysis.CRAFTTextObject").size() + 1 + 2 + 8, 4, int32Bytes(3));

	struct CCase
	{
		const char* Name;
		std::string Bytes;
		const LObj::CError* Error; // null: the end of the file
		// A bad version or count is found before the old entries go, so both remain. A failure
		// among the entries leaves those read before it: one after the good CRAFT record, none
		// when the first record is bad.
		int EntriesLeft;           // of the two entries already held
	};
	const CCase cases[] = {
	    {"newer version", std::string(1, '\1') + int32Bytes(0), &LObj::ERR_BAD_ARCHIVE_VERSION, 2},
	    {"negative count", std::string(1, '\0') + int32Bytes(-1), &LObj::ERR_BAD_ARCHIVE, 2},
	    {"count beyond the data", std::string(1, '\0') + int32Bytes(1000) + int32Bytes(0), nullptr, 2},
	    {"foreign object",
	     std::string(1, '\0') + int32Bytes(2) + craft + nameRecord("Test.TextDetection.ForeignObject"),
	     &LObj::ERR_BAD_ARCHIVE, 1},
	    {"quadrangle of three corners", std::string(1, '\0') + int32Bytes(1) + threeCorners,
	     &LObj::ERR_BAD_ARCHIVE, 0},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const auto list = listOf({fastObject().Ptr(), fastObject().Ptr()});
		try {
			load(*list, test.Bytes);
			// Reached only if the load returns normally, which is a failure in every case.
			ADD_FAILURE() << "loaded";
		} catch (const LObj::CCheckError& error) {
			ASSERT_NE(test.Error, nullptr) << error.what();
			EXPECT_TRUE(error.Is(*test.Error)) << error.what();
			EXPECT_EQ(error.Param(0), L"objects.bin");
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(test.Error, nullptr);
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
		}
		EXPECT_EQ(list->Count(), test.EntriesLeft);
	}
}

TEST(DetectedObjectsTest, EveryTruncationRaises)
{
	const std::string bytes = store(*listOf({craftObject().Ptr(), fastObject().Ptr(), nullptr}));
	// Stops one byte short of the full length, which would load. The last entry is null, so cuts
	// inside its record must raise as well.
	for (size_t length = 0; length < bytes.size(); length++) {
		const auto list = Image::CreateDetectedObjects();
		EXPECT_THROW(load(*list, bytes.substr(0, length)), LObj::CException) << length;
	}
}

} // namespace
