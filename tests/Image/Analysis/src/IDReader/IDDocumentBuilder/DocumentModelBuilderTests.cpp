/*
 * Checks how a document model is put together from pages, fields and generator names, and which
 * layouts are refused. Pages and fields are added through builders that stay usable after a
 * refused call, and Build then checks the number of pages against the document type and asks for
 * at least one generator. Build also numbers the fields: class 2 is the first field of page 0, and
 * the numbers run on page by page. The second test builds twice from one builder and shows that
 * the two models have separate layouts but common field objects.
 */
#include <DocumentModelBuilder.h>

#include <InternalErrors.h>
#include <RegisteredObjects.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;
using LObj::CUnicodeString;

const wchar_t* const Generator = L"Image.Analysis.IDReader.FindTextGenerator";

CPtr<IDocumentModelBuilder> newBuilder()
{
	return TestSupport::CreateRegistered<IDocumentModelBuilder>(
	    L"Image.Analysis.IDReader.DocumentModelBuilder");
}

// A field as the model numbers it: its name, page and flags.
struct CExpectedField
{
	std::wstring Name;
	int Page;
	// The defaults let a plain single-line field be written as name and page alone.
	bool IsMultiLine = false;
	bool IsMultiFragment = false;
};

TEST(DocumentModelBuilderTests, LayoutsAndTheirModels)
{
	// Each case is run on a builder of its own, so no layout leaks into the next one.
	struct CCase
	{
		const char* Name;
		// Describes the layout; refused calls are expected inside.
		std::function<void(IDocumentModelBuilder&)> Describe;
		TIDDocumentType Type;
		// The internal error of Build; empty when it builds.
		std::string BuildError;
		// Classes 2 and up.
		std::vector<CExpectedField> Fields;
	};
	const std::vector<CCase> cases = {
	    {"one page with one field: three classes",
	     [](IDocumentModelBuilder& builder) {
		     builder.AddPage(L"front")->AddField(L"Surname", false, false);
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_IDCard,
	     "",
	     {{L"Surname", 0}}},
	    {"a repeated page name is refused and changes nothing",
	     [](IDocumentModelBuilder& builder) {
		     builder.AddPage(L"front")->AddField(L"Surname", false, false);
		     // The string is the condition that the internal error reports. If the refused call
		     // had still added a page, Build below would fail, because a card has exactly one
		     // page.
		     TestSupport::ExpectInternalError([&] { builder.AddPage(L"front"); }, "isNewName");
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_IDCard,
	     "",
	     {{L"Surname", 0}}},
	    {"a repeated field name on one page is refused, on two pages accepted",
	     [](IDocumentModelBuilder& builder) {
		     // Both page builders are kept, so that fields can be added to the pages in turn.
		     const CPtr<IPageModelBuilder> data = builder.AddPage(L"data");
		     const CPtr<IPageModelBuilder> visa = builder.AddPage(L"visa");
		     data->AddField(L"Number", false, false);
		     // The flags differ from those of the first "Number", but the name alone decides.
		     // Names are compared within one page, so the visa page may use it again.
		     TestSupport::ExpectInternalError([&] { data->AddField(L"Number", false, true); }, "isNewName");
		     visa->AddField(L"Number", true, true);
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_Passport,
	     "",
	     {{L"Number", 0}, {L"Number", 1, true, true}}},
	    {"a field added to page 0 after page 1 comes before page 1's fields",
	     [](IDocumentModelBuilder& builder) {
		     const CPtr<IPageModelBuilder> data = builder.AddPage(L"data");
		     data->AddField(L"Surname", false, false);
		     builder.AddPage(L"visa")->AddField(L"Visa", false, false);
		     // "Name" is added last and still gets class 3, ahead of "Visa" with class 4: classes
		     // follow the page order, not the order of the calls.
		     data->AddField(L"Name", false, true);
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_Passport,
	     "",
	     {{L"Surname", 0}, {L"Name", 0, false, true}, {L"Visa", 1}}},
	    {"the multi-line flag needs the multi-fragment flag",
	     [](IDocumentModelBuilder& builder) {
		     const CPtr<IPageModelBuilder> front = builder.AddPage(L"front");
		     TestSupport::ExpectInternalError([&] { front->AddField(L"Address", true, false); },
		                                      "!isMultiLine || isMultiFragment");
		     // The same name is accepted now, so the refused call above did not reserve it.
		     front->AddField(L"Address", true, true);
		     // The reverse combination is allowed: several fragments on a single line.
		     front->AddField(L"Place", false, true);
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_IDCard,
	     "",
	     {{L"Address", 0, true, true}, {L"Place", 0, false, true}}},
	    {"a card of two pages is refused",
	     [](IDocumentModelBuilder& builder) {
		     builder.AddPage(L"data");
		     builder.AddPage(L"visa");
		     // A generator is given in the cases with a wrong page count, so that the
		     // missing-generator check cannot be what refuses them.
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_IDCard,
	     "pagesCountOf(type)",
	     {}},
	    {"a passport of one page is refused",
	     [](IDocumentModelBuilder& builder) {
		     builder.AddPage(L"data");
		     builder.AddHypothesesGeneratorClassName(Generator);
	     },
	     IDDT_Passport,
	     "pagesCountOf(type)",
	     {}},
	    {"a type other than card and passport is refused, even without pages",
	     [](IDocumentModelBuilder& builder) { builder.AddHypothesesGeneratorClassName(Generator); },
	     static_cast<TIDDocumentType>(2),
	     "pagesCountOf(type)",
	     {}},
	    {"a model without generator is refused",
	     [](IDocumentModelBuilder& builder) {
		     // One page is right for a card, which leaves the missing generator as the only fault.
		     builder.AddPage(L"front")->AddField(L"Surname", false, false);
	     },
	     IDDT_IDCard,
	     "!generatorClassNames.IsEmpty()",
	     {}},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const CPtr<IDocumentModelBuilder> builder = newBuilder();
		test.Describe(*builder);
		// A refused Build returns no model, so such a case ends here.
		if (!test.BuildError.empty()) {
			TestSupport::ExpectInternalError([&] { builder->Build(L"Document", test.Type); },
			                                 test.BuildError);
			continue;
		}
		const CPtr<CDocumentModel> model =
		    LObj::CheckedCast<CDocumentModel>(builder->Build(L"Document", test.Type));
		ASSERT_NE(model, nullptr);
		EXPECT_EQ(model->GetName(), L"Document");
		EXPECT_EQ(model->GetDocumentType(), test.Type);
		// Classes 0 and 1 belong to no field, hence the 2: three fields make five classes. The
		// loop below asks for classes by number, so a wrong count has to stop the test first.
		ASSERT_EQ(model->GetClassesCount(), static_cast<int>(test.Fields.size()) + 2);
		for (size_t i = 0; i < test.Fields.size(); i++) {
			const CPtr<const CFieldModel> field = model->GetFieldByClass(static_cast<int>(i) + 2);
			EXPECT_EQ(field->GetName(), test.Fields[i].Name) << "class " << i + 2;
			EXPECT_EQ(field->GetPageIndex(), test.Fields[i].Page) << "class " << i + 2;
			EXPECT_EQ(field->IsMultiLine(), test.Fields[i].IsMultiLine) << "class " << i + 2;
			EXPECT_EQ(field->IsMultiFragment(), test.Fields[i].IsMultiFragment) << "class " << i + 2;
		}
		// Fresh fields know nothing of their location yet.
		const CPtr<const CFieldModel> first = model->GetFieldByClass(2);
		EXPECT_EQ(first->GetConvexHull().Size(), 0);
		EXPECT_EQ(first->GetOwnLocationHeatmap(), CFieldModel::CHeatmap());
		EXPECT_EQ(first->GetOtherFieldsHeatmap(), CFieldModel::CHeatmap());
		// The builder sets no classifier data, and the getter raises an error instead of returning
		// null.
		TestSupport::ExpectInternalError([&] { model->GetHypothesesClassifierData(); },
		                                 "classifierData != nullptr");
	}
}

TEST(DocumentModelBuilderTests, ModelsOfOneBuilderShareItsFields)
{
	const CPtr<IDocumentModelBuilder> builder = newBuilder();
	const CPtr<IPageModelBuilder> data = builder->AddPage(L"data");
	data->AddField(L"Surname", false, false);
	builder->AddPage(L"visa")->AddField(L"Visa", false, false);
	builder->AddHypothesesGeneratorClassName(Generator);
	builder->AddHypothesesGeneratorClassName(L"Test.Generator");
	// The generator is added a second time on purpose: the list keeps duplicates and the order of
	// the calls.
	builder->AddHypothesesGeneratorClassName(Generator);

	const CPtr<CDocumentModel> first =
	    LObj::CheckedCast<CDocumentModel>(builder->Build(L"First", IDDT_Passport));
	// The page builder still works after Build; the new field goes into the second model only.
	data->AddField(L"Name", false, false);
	const CPtr<CDocumentModel> second =
	    LObj::CheckedCast<CDocumentModel>(builder->Build(L"Second", IDDT_Passport));
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	// A model keeps the layout it was built with; the builder goes on.
	EXPECT_EQ(first->GetClassesCount(), 4);
	// Three fields plus the two classes without a field; the first model has two fields and so
	// four classes.
	EXPECT_EQ(second->GetClassesCount(), 5);
	EXPECT_EQ(first->GetPages()[0]->GetName(), L"data");
	EXPECT_EQ(first->GetPages()[1]->GetName(), L"visa");
	ASSERT_EQ(second->GetHypothesesGeneratorsCount(), 3);
	EXPECT_EQ(second->GetHypothesesGeneratorClassName(0), Generator);
	EXPECT_EQ(second->GetHypothesesGeneratorClassName(1), L"Test.Generator");
	EXPECT_EQ(second->GetHypothesesGeneratorClassName(2), Generator);

	// The same field objects: what training writes into one model's field, the other sees.
	EXPECT_EQ(first->GetFieldByClass(2).Ptr(), second->GetFieldByClass(2).Ptr());
	// "Visa" is class 3 in the first model and class 4 in the second, because "Name" took class 3
	// there. The object is the same although its number differs, so a class number means something
	// only together with its model.
	EXPECT_EQ(first->GetFieldByClass(3).Ptr(), second->GetFieldByClass(4).Ptr());
	CFieldModel::CHeatmap heat;
	heat(3, 4) = 7;
	// Written through the page list of one model and read through the class numbers of the other,
	// so both ways lead to the same field.
	first->GetPages()[0]->GetFields()[0]->SetOwnLocationHeatmap(heat);
	EXPECT_EQ(second->GetFieldByClass(2)->GetOwnLocationHeatmap()(3, 4), 7);
}

} // namespace
