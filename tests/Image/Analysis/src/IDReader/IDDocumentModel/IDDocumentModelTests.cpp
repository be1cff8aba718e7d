/*
 * Checks the stored form of document models: what a reload restores, the exact bytes of each
 * record, which broken records are refused, and how models are found by name among the patterns.
 * Some bytes come from the model's own serialization and others from a writer that spells the
 * format out by hand, so the two descriptions check each other. The hand-written form can also
 * carry a chosen fault, which the model classes would not produce themselves. Loading goes through
 * the archive's object reader, which takes the class from the name in front of each record.
 */
#include <IDDocumentModel.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <ImageAnalysisPatternsManager.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <PatternsFolder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;
using LObj::CUnicodeString;

// These names are part of the stored bytes: each record starts with the name of its class.
const wchar_t* const FieldClass = L"Image.Analysis.IDReader.FieldModel.Internal";
const wchar_t* const PageClass = L"Image.Analysis.IDReader.PageModel.Internal";
const wchar_t* const DocumentClass = L"Image.Analysis.IDReader.DocumentModel.Internal";
const wchar_t* const TestDataClass = L"Test.IDReader.ClassifierData";

// Classifier data of a class of the test's own.
class CTestClassifierData : public IHypothesesClassifierData
{
public:
	int32_t Value = 0;

	CUnicodeString GetClassifierClassName() const override { return L"Test.IDReader.Classifier"; }
	// CLayoutWriter::Document writes the same two items by hand, so a change here has to be made
	// there too.
	void Serialize(LObj::CArchive& archive) override
	{
		archive.SerializeVersion(0);
		archive.Serialize(Value);
	}
};
// Without the registration the archive could not create this class from the name in the record.
LOBJ_REGISTER_CLASS(CTestClassifierData, TestDataClass);

CFieldModel::CHeatmap heatmap(float scale)
{
	CFieldModel::CHeatmap map;
	for (int x = 0; x < CFieldModel::HeatmapSide; x++) {
		for (int y = 0; y < CFieldModel::HeatmapSide; y++) {
			// As y stays below 100, each cell has its own value, and swapped axes show up: (3, 4)
			// holds 304 and (4, 3) holds 403. Half of such a number is still exact in a float.
			map(x, y) = scale * static_cast<float>(x * 100 + y);
		}
	}
	return map;
}

// Makes a field with both heatmaps and a hull filled in, so that a round trip has something to
// lose in each part.
CPtr<CFieldModel> field(const wchar_t* name, int page, bool multiFragment = false)
{
	CPtr<CFieldModel> result(new CFieldModel(name, page, false, multiFragment));
	result->SetOwnLocationHeatmap(heatmap(1));
	result->SetOtherFieldsHeatmap(heatmap(-0.5f));
	// The last vertex moves with the page, to y = 0.3 on page 0 and 1.3 on page 1, so hulls of
	// different pages are not equal.
	const CFPoint hull[] = {{0.1, 0.2}, {0.6, 0.2}, {0.6, 0.3 + page}};
	result->SetConvexHull(Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(hull, 3));
	return result;
}

// The common sample: two fields on page 0 and three on page 1, which take the classes 2 to 6. The
// page number given to each field has to match the position of its page in the list.
CPtr<CDocumentModel> passport(bool withData)
{
	LObj::CArray<CPtr<CPageModel>> pages;
	pages.Add(
	    CPtr<CPageModel>(new CPageModel(L"data page", {field(L"Surname", 0, true), field(L"Name", 0)})));
	pages.Add(CPtr<CPageModel>(
	    new CPageModel(L"visa page", {field(L"Number", 1), field(L"Issued", 1), field(L"Authority", 1)})));
	CPtr<CDocumentModel> model(new CDocumentModel(L"Passport", pages, IDDT_Passport,
	                                              {L"Image.Analysis.IDReader.FindTextGenerator"}));
	if (withData) {
		CPtr<CTestClassifierData> data(new CTestClassifierData);
		data->Value = 77;
		model->SetHypothesesClassifierData(data.Ptr());
	}
	return model;
}

// The name given here is the one that archive errors report.
CPtr<LObj::IObject> load(const std::string& bytes, const wchar_t* name = L"Card.pat")
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), name);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return archive.ReadObject();
}

// The model file written field by field as the format lays it out, with the faults a case asks for.
struct CLayout
{
	// The defaults describe a file that loads, so a case needs to change only what it wants
	// broken.
	int FieldVersion = 0;
	// The flags are bytes and not bool, so that a case can store a value such as 2.
	uint8_t MultiLine = 1;
	uint8_t MultiFragment = 1;
	int DocumentType = IDDT_IDCard;
	// The count is written as it stands and is not taken from Hull, so the two can disagree. A
	// case that changes the number of points must set both.
	int32_t HullCount = 3;
	int32_t PageCount = 1;
	int32_t FieldCount = 1;
	int32_t GeneratorCount = 1;
	const wchar_t* PageRecordClass = PageClass;
	// Null: the null record.
	const wchar_t* DataRecordClass = TestDataClass;
	std::vector<CFPoint> Hull = {{0.1, 0.2}, {0.6, 0.2}, {0.6, 0.3}};
};

// Good for one record: Document and Field both close the archive, so call one of them, once. The
// layout is copied, so a temporary may be passed in.
class CLayoutWriter
{
public:
	explicit CLayoutWriter(const CLayout& layout) : layout(layout), archive(&file, LObj::CArchive::store) {}

	std::string Document()
	{
		recordName(DocumentClass);
		archive.WriteSmallValue(0);
		archive << CUnicodeString(L"Card");
		// A negative count is written as it is, and the loop then adds no page.
		archive << layout.PageCount;
		for (int i = 0; i < layout.PageCount; i++) {
			page();
		}
		archive.WriteSmallValue(layout.DocumentType);
		if (layout.DataRecordClass == nullptr) {
			// An empty class name is the null record, and no body follows it.
			recordName(L"");
		} else if (CUnicodeString(layout.DataRecordClass) == TestDataClass) {
			recordName(TestDataClass);
			archive.WriteSmallValue(0);
			archive << int32_t{5};
		} else {
			// Any other class name gets a complete field record, so only its class is wrong in
			// this place.
			field(layout.DataRecordClass);
		}
		archive << layout.GeneratorCount;
		for (int i = 0; i < layout.GeneratorCount; i++) {
			archive << CUnicodeString(L"Image.Analysis.IDReader.FindTextGenerator");
		}
		archive.Close();
		return TestSupport::AsString(file.GetBuffer());
	}

	// One field record alone.
	std::string Field()
	{
		field(FieldClass);
		archive.Close();
		return TestSupport::AsString(file.GetBuffer());
	}

private:
	const CLayout layout;
	// The file must be declared before the archive: members are initialised in this order, and the
	// archive is given the file's address.
	LObj::CMemoryFile file;
	LObj::CArchive archive;

	// Class names go in as UTF-8, unlike the names of documents, pages and fields, which are
	// written as Unicode strings.
	void recordName(const wchar_t* name) { archive << LObj::Utf8FromUnicode(name); }

	void page()
	{
		// Only the class name can be changed; the body that follows is still that of a page.
		recordName(layout.PageRecordClass);
		archive.WriteSmallValue(0);
		archive << CUnicodeString(L"front");
		archive << layout.FieldCount;
		for (int i = 0; i < layout.FieldCount; i++) {
			field(FieldClass);
		}
	}

	void field(const wchar_t* recordClass)
	{
		recordName(recordClass);
		archive.WriteSmallValue(layout.FieldVersion);
		// The zero is the page index, which is right because the layouts here have at most one
		// page.
		archive << CUnicodeString(L"Surname") << int32_t{0};
		archive.Write(&layout.MultiLine, 1);
		archive.Write(&layout.MultiFragment, 1);
		// [x][y] order: element (x, y) is the (x * 50 + y)-th float.
		for (const float scale : {1.0f, -0.5f}) {
			for (int x = 0; x < 50; x++) {
				for (int y = 0; y < 50; y++) {
					archive << scale * static_cast<float>(x * 100 + y);
				}
			}
		}
		archive << layout.HullCount;
		for (const CFPoint& point : layout.Hull) {
			// All points of the list are written, whatever the count before them says.
			archive << point.x << point.y;
		}
	}
};

TEST(IDDocumentModelTests, PassportStoredAndReloaded)
{
	const std::string bytes = TestSupport::WriteObjectToString(passport(true).Ptr());
	const CPtr<CDocumentModel> loaded = LObj::CheckedCast<CDocumentModel>(load(bytes));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName(), L"Passport");
	EXPECT_EQ(loaded->GetDocumentType(), IDDT_Passport);
	ASSERT_EQ(loaded->GetPages().Size(), 2);
	EXPECT_EQ(loaded->GetPages()[1]->GetName(), L"visa page");
	ASSERT_EQ(loaded->GetHypothesesGeneratorsCount(), 1);
	EXPECT_EQ(loaded->GetHypothesesGeneratorClassName(0), L"Image.Analysis.IDReader.FindTextGenerator");
	// One generator is stored, so index 1 is the first one out of range.
	TestSupport::ExpectInternalError([&] { loaded->GetHypothesesGeneratorClassName(1); },
	                                 "i < generatorClassNames");

	// Classes 2 and 3 on page 0, 4 to 6 on page 1, in field order.
	ASSERT_EQ(loaded->GetClassesCount(), 7);
	const wchar_t* const names[] = {L"Surname", L"Name", L"Number", L"Issued", L"Authority"};
	for (int k = 2; k < 7; k++) {
		const CPtr<const CFieldModel> byClass = loaded->GetFieldByClass(k);
		EXPECT_EQ(byClass->GetName(), names[k - 2]);
		// Page 0 has two fields, classes 2 and 3; the classes from 4 on lie on page 1.
		EXPECT_EQ(byClass->GetPageIndex(), k < 4 ? 0 : 1);
		EXPECT_EQ(byClass->GetOwnLocationHeatmap(), heatmap(1));
		EXPECT_EQ(byClass->GetOtherFieldsHeatmap(), heatmap(-0.5f));
		// The helper builds a nameless field of the same page just to supply the expected hull.
		EXPECT_TRUE(byClass->GetConvexHull().IsEqual(field(L"", byClass->GetPageIndex())->GetConvexHull()));
	}
	EXPECT_TRUE(loaded->GetFieldByClass(2)->IsMultiFragment());
	EXPECT_FALSE(loaded->GetFieldByClass(3)->IsMultiFragment());
	// Classes 0 and 1 exist but have no field, and -1 and 7 lie outside the table; all four are
	// refused by the same check.
	for (const int k : {-1, 0, 1, 7}) {
		TestSupport::ExpectInternalError([&] { loaded->GetFieldByClass(k); }, "k < classTable");
	}
	// The cast succeeds only if the reader created the test's own class from the stored name.
	const auto* data = dynamic_cast<const CTestClassifierData*>(loaded->GetHypothesesClassifierData().Ptr());
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->Value, 77);
	// Stored again, the same bytes.
	EXPECT_EQ(TestSupport::WriteObjectToString(loaded.Ptr()), bytes);

	// Without classifier data: the null record, and the getter refuses.
	const CPtr<CDocumentModel> bare =
	    LObj::CheckedCast<CDocumentModel>(load(TestSupport::WriteObjectToString(passport(false).Ptr())));
	ASSERT_NE(bare, nullptr);
	EXPECT_EQ(bare->GetClassesCount(), 7);
	TestSupport::ExpectInternalError([&] { bare->GetHypothesesClassifierData(); },
	                                 "classifierData != nullptr");
	// The const overload is a separate function and has to refuse as well.
	TestSupport::ExpectInternalError([&] { std::as_const(*bare).GetHypothesesClassifierData(); },
	                                 "classifierData != nullptr");
}

TEST(IDDocumentModelTests, RecordsAreLaidOutByteByByte)
{
	// A field record as the format lays it out.
	CPtr<CFieldModel> surname(new CFieldModel(L"Surname", 0, true, true));
	surname->SetOwnLocationHeatmap(heatmap(1));
	surname->SetOtherFieldsHeatmap(heatmap(-0.5f));
	CLayout layout;
	surname->SetConvexHull(
	    Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(layout.Hull.data(), 3));
	// The hull is written as its vertex list.
	layout.Hull.assign(surname->GetConvexHull().begin(), surname->GetConvexHull().end());
	// Hex text makes a differing byte readable in the failure message.
	EXPECT_EQ(TestSupport::ToHex(TestSupport::WriteObjectToString(surname.Ptr())),
	          TestSupport::ToHex(CLayoutWriter(layout).Field()));

	// And a whole model.
	CPtr<CTestClassifierData> data(new CTestClassifierData);
	// The value 5 is the one the writer puts into its classifier data record.
	data->Value = 5;
	CDocumentModel card(L"Card", {CPtr<CPageModel>(new CPageModel(L"front", {surname}))}, IDDT_IDCard,
	                    {L"Image.Analysis.IDReader.FindTextGenerator"});
	card.SetHypothesesClassifierData(data.Ptr());
	EXPECT_EQ(TestSupport::ToHex(TestSupport::WriteObjectToString(&card)),
	          TestSupport::ToHex(CLayoutWriter(layout).Document()));
}

TEST(IDDocumentModelTests, FieldFlagsAndDefaults)
{
	// The constructor refuses this pair of flags, while loading accepts it, as the second half of
	// the test shows.
	TestSupport::ExpectInternalError([] { CFieldModel(L"Address", 0, true, false); }, "isMultiFragment");
	const CFieldModel empty;
	// A default field belongs to no page yet, hence -1.
	EXPECT_EQ(empty.GetPageIndex(), -1);
	EXPECT_TRUE(empty.GetName().empty());
	EXPECT_TRUE(empty.GetConvexHull().IsEmpty());
	EXPECT_EQ(empty.GetOwnLocationHeatmap(), CFieldModel::CHeatmap());
	const CDocumentModel none;
	// Just the two classes that have no field.
	EXPECT_EQ(none.GetClassesCount(), 2);
	EXPECT_EQ(none.GetDocumentType(), IDDT_IDCard);

	// Kept as stored: a multi-line field without the multi-fragment flag loads (the line builder
	// refuses it), and the document type is not range-checked.
	CLayout stored;
	// The multi-line byte is 1 by default, so this makes the very pair that the constructor
	// refuses.
	stored.MultiFragment = 0;
	stored.DocumentType = 9;
	const auto loaded = LObj::CheckedCast<CDocumentModel>(load(CLayoutWriter(stored).Document()));
	ASSERT_NE(loaded, nullptr);
	EXPECT_TRUE(loaded->GetFieldByClass(2)->IsMultiLine());
	EXPECT_FALSE(loaded->GetFieldByClass(2)->IsMultiFragment());
	EXPECT_EQ(static_cast<int>(loaded->GetDocumentType()), 9);
}

TEST(IDDocumentModelTests, HullsLoadAsConvexHulls)
{
	// No points: an empty hull.
	CLayout none;
	none.HullCount = 0;
	// The points have to go together with the count, or their bytes would be read as what follows
	// the hull.
	none.Hull.clear();
	const auto emptyHull = LObj::CheckedCast<CDocumentModel>(load(CLayoutWriter(none).Document()));
	EXPECT_TRUE(emptyHull->GetFieldByClass(2)->GetConvexHull().IsEmpty());

	// A square with a point inside and one on an edge: the square.
	CLayout notConvex;
	// (0.5, 0.5) lies inside and (1, 0.5) on the right edge; of the six points only the four
	// corners remain.
	notConvex.Hull = {{0, 0}, {0.5, 0.5}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}};
	notConvex.HullCount = static_cast<int32_t>(notConvex.Hull.size());
	const auto square = LObj::CheckedCast<CDocumentModel>(load(CLayoutWriter(notConvex).Document()));
	const Cobalt::Geometry::CFConvexPolygon& hull = square->GetFieldByClass(2)->GetConvexHull();
	const CFPoint corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	EXPECT_TRUE(hull.IsEqual(Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(corners, 4)));
	EXPECT_EQ(hull.Size(), 4);
}

TEST(IDDocumentModelTests, BadRecordsAreRefused)
{
	struct CCase
	{
		const char* What;
		std::function<void(CLayout&)> Break;
		// The error that the load must raise. A wrong version has one of its own; the other faults
		// share the general archive error.
		const LObj::CError& Error;
	};
	const CCase cases[] = {
	    {"field version 1", [](CLayout& l) { l.FieldVersion = 1; }, LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"multi-line byte 2", [](CLayout& l) { l.MultiLine = 2; }, LObj::ERR_BAD_ARCHIVE},
	    {"multi-fragment byte 2", [](CLayout& l) { l.MultiFragment = 2; }, LObj::ERR_BAD_ARCHIVE},
	    {"negative page count", [](CLayout& l) { l.PageCount = -1; }, LObj::ERR_BAD_ARCHIVE},
	    {"negative field count", [](CLayout& l) { l.FieldCount = -1; }, LObj::ERR_BAD_ARCHIVE},
	    {"negative generator count", [](CLayout& l) { l.GeneratorCount = -1; }, LObj::ERR_BAD_ARCHIVE},
	    {"negative hull count",
	     [](CLayout& l) {
		     // Without points after it, the negative count is the only fault in the record.
		     l.HullCount = -1;
		     l.Hull.clear();
	     },
	     LObj::ERR_BAD_ARCHIVE},
	    {"a hull point that is no number", [](CLayout& l) { l.Hull[1].y = std::nan(""); },
	     LObj::ERR_BAD_ARCHIVE},
	    {"a hull point far off any page", [](CLayout& l) { l.Hull[2].x = -1e300; }, LObj::ERR_BAD_ARCHIVE},
	    {"a field record for a page", [](CLayout& l) { l.PageRecordClass = FieldClass; },
	     LObj::ERR_BAD_ARCHIVE},
	    {"a null page record", [](CLayout& l) { l.PageRecordClass = L""; }, LObj::ERR_BAD_ARCHIVE},
	    {"classifier data that is a field", [](CLayout& l) { l.DataRecordClass = FieldClass; },
	     LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		CLayout layout;
		// One fault is put into a layout that otherwise loads, as the check after the loop
		// confirms, so the error can only come from that fault.
		item.Break(layout);
		const std::string bytes = CLayoutWriter(layout).Document();
		TestSupport::ExpectCheckError([&] { load(bytes, L"IDReader/Card.pat"); }, item.Error,
		                              CUnicodeString(L"IDReader/Card.pat"));
	}
	// The unbroken layout loads, and a model without classifier data too.
	EXPECT_NE(load(CLayoutWriter(CLayout()).Document()), nullptr);
	CLayout noData;
	noData.DataRecordClass = nullptr;
	EXPECT_NE(load(CLayoutWriter(noData).Document()), nullptr);
}

TEST(IDDocumentModelTests, FailedLoadKeepsTheModel)
{
	const std::string good = TestSupport::WriteObjectToString(passport(true).Ptr());
	CLayout broken;
	// The bad byte lies in a field, so the document's name "Card" has been read by the time the
	// load fails.
	broken.MultiFragment = 2;
	std::string bad = CLayoutWriter(broken).Document();
	// Without its record name: the document's own data.
	bad.erase(0, sizeof(int32_t) + std::wstring_view(DocumentClass).size());
	const CPtr<CDocumentModel> original = LObj::CheckedCast<CDocumentModel>(load(good));
	LObj::CMemoryFile file(bad.data(), static_cast<int>(bad.size()), L"bad.pat");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	// Serialize is called on an existing object and expects its data without a class name, which
	// is why the name was cut off above.
	TestSupport::ExpectCheckError([&] { original->Serialize(archive); }, LObj::ERR_BAD_ARCHIVE);
	EXPECT_EQ(original->GetName(), L"Passport");
	EXPECT_EQ(original->GetClassesCount(), 7);
	// Comparing the stored bytes covers the whole state, not only the two values above.
	EXPECT_EQ(TestSupport::WriteObjectToString(original.Ptr()), good);
}

TEST(IDDocumentModelTests, MutatedModelsRaiseArchiveErrorsOnly)
{
	CLayout noPoints;
	noPoints.HullCount = 0;
	noPoints.Hull.clear();
	const std::vector<std::string> samples = {TestSupport::WriteObjectToString(passport(true).Ptr()),
	                                          TestSupport::WriteObjectToString(passport(false).Ptr()),
	                                          CLayoutWriter(noPoints).Document()};
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 3000,
	    [](const std::string& bytes) {
		    for (const bool stream : {false, true}) {
			    TestSupport::CUnknownLengthStream sequential(bytes);
			    LObj::CMemoryFile memory(bytes.data(), static_cast<int>(bytes.size()));
			    // The cast gives both branches one type; pointers to two unrelated derived classes
			    // would not compile in a conditional.
			    LObj::CArchive archive(stream ? static_cast<LObj::CBaseFile*>(&sequential) : &memory,
			                           LObj::CArchive::load);
			    const CPtr<LObj::IObject> object = archive.ReadObject();
			    // A mutation may turn the record into another class or into the null record. Both
			    // are acceptable results, and the cast then yields null.
			    if (const auto* model = dynamic_cast<const CDocumentModel*>(object.Ptr())) {
				    int fields = 0;
				    for (const CPtr<CPageModel>& page : model->GetPages()) {
					    fields += page->GetFields().Size();
				    }
				    // Whatever still loads has to be consistent: one class per field and the two
				    // classes without a field.
				    EXPECT_EQ(model->GetClassesCount(), fields + 2);
			    }
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

TEST(IDDocumentModelTests, ModelsByNameFromThePatterns)
{
	TestSupport::CPatternsFolder folder("id-document-models");
	// The file is called "Card" but the model in it "Passport", so the checks below show that the
	// lookup goes by file name.
	folder.Write("IDReader/Card.pat", TestSupport::WriteObjectToString(passport(true).Ptr()));
	// A sound page record: it loads without an archive error, and only its class is wrong for a
	// document model.
	folder.Write("IDReader/Page.pat", TestSupport::WriteObjectToString(passport(true)->GetPages()[0].Ptr()));
	const CPtr<Image::CImageAnalysisPatternsManager> manager =
	    Image::CImageAnalysisPatternsManager::GetObjectW();
	const CPtr<const CDocumentModel> model = manager->GetIDDocumentModel(L"Card");
	ASSERT_NE(model, nullptr);
	EXPECT_EQ(model->GetName(), L"Passport");
	EXPECT_EQ(model->GetClassesCount(), 7);
	// A second request on the same thread returns the same object.
	EXPECT_EQ(manager->GetIDDocumentModel(L"Card"), model);
	CPtr<const CDocumentModel> theirs;
	// Joined at once, so theirs is set before it is read. The other thread gets a model object of
	// its own with the same content.
	std::thread([&] { theirs = manager->GetIDDocumentModel(L"Card"); }).join();
	ASSERT_NE(theirs, nullptr);
	EXPECT_NE(theirs, model);
	EXPECT_EQ(theirs->GetName(), L"Passport");
	// A page model where a document model belongs.
	TestSupport::ExpectInternalError([&] { manager->GetIDDocumentModel(L"Page"); }, "result != nullptr");
}

} // namespace
