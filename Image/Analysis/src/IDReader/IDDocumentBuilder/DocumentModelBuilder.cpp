/*
 * Collects pages, their fields and the generator class names, and turns them into a document model
 * on request. A page builder returned by AddPage also stays in the document builder's list, so
 * fields added through it later still reach the next Build. Repeated names are refused as they are
 * added, while the page count and the presence of a generator are checked only in Build.
 */
#include "DocumentModelBuilder.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CDocumentModelBuilder, L"Image.Analysis.IDReader.DocumentModelBuilder");

namespace {

// The number of pages a layout of the type has; -1, which no builder has, for a type no reader
// accepts.
int pagesCountOf(TIDDocumentType type)
{
	switch (type) {
	case IDDT_IDCard:
		return 1;
	case IDDT_Passport:
		return 2;
	}
	return -1;
}

} // namespace

void CPageModelBuilder::AddField(const LObj::CUnicodeString& fieldName, bool isMultiLine,
                                 bool isMultiFragment)
{
	// Names must be unique within one page only: two pages may each have a field of the same name.
	const bool isNewName =
	    std::none_of(fields.begin(), fields.end(),
	                 [&](const LObj::CPtr<CFieldModel>& field) { return field->GetName() == fieldName; });
	LOBJ_CHECK(isNewName);
	// The field model refuses the multi-line flag without the multi-fragment flag.
	fields.Add(LObj::CPtr<CFieldModel>(new CFieldModel(fieldName, pageIndex, isMultiLine, isMultiFragment)));
}

LObj::CPtr<CPageModel> CPageModelBuilder::Build() const
{
	return LObj::CPtr<CPageModel>(new CPageModel(name, fields));
}

LObj::CPtr<IPageModelBuilder> CDocumentModelBuilder::AddPage(const LObj::CUnicodeString& name)
{
	const bool isNewName =
	    std::none_of(pageBuilders.begin(), pageBuilders.end(),
	                 [&](const LObj::CPtr<CPageModelBuilder>& page) { return page->GetName() == name; });
	LOBJ_CHECK(isNewName);
	// The size before the add is the new page's index: 0 for the first page, 1 for the second. Its
	// fields carry this index too.
	LObj::CPtr<CPageModelBuilder> page(new CPageModelBuilder(name, pageBuilders.Size()));
	pageBuilders.Add(page);
	return page;
}

void CDocumentModelBuilder::AddHypothesesGeneratorClassName(const LObj::CUnicodeString& className)
{
	generatorClassNames.Add(className);
}

LObj::CPtr<LObj::IObject> CDocumentModelBuilder::Build(const LObj::CUnicodeString& documentName,
                                                       TIDDocumentType type)
{
	LOBJ_CHECK(!generatorClassNames.IsEmpty());
	// The match is exact, so a passport with one page is refused, and so is one with three.
	LOBJ_CHECK(pageBuilders.Size() == pagesCountOf(type));
	LObj::CArray<LObj::CPtr<CPageModel>> pages;
	for (const LObj::CPtr<CPageModelBuilder>& page : pageBuilders) {
		pages.Add(page->Build());
	}
	return LObj::CPtr<LObj::IObject>(new CDocumentModel(documentName, pages, type, generatorClassNames));
}

} // namespace Image::IDReader
