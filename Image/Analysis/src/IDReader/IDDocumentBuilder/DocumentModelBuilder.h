#pragma once
// The builder of an untrained document model: pages in the order they are added, each with its
// fields, and the generator class names. Build makes a model of the current layout and may be
// called again.
//
// Every model built from one builder shares the builder's field-model objects: training one of them
// writes the field location models that the others (and later builds) see too.

#include <IDDocumentModel.h>

#include <Image/IDReader.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

class CPageModelBuilder : public IPageModelBuilder
{
public:
	CPageModelBuilder(const LObj::CUnicodeString& name, int pageIndex) : name(name), pageIndex(pageIndex) {}

	const LObj::CUnicodeString& GetName() const { return name; }
	int GetPageIndex() const { return pageIndex; }

	void AddField(const LObj::CUnicodeString& fieldName, bool isMultiLine, bool isMultiFragment) override;
	// A page model of the name and the current fields (shared, the list copied).
	LObj::CPtr<CPageModel> Build() const;

private:
	const LObj::CUnicodeString name;
	const int pageIndex;
	LObj::CArray<LObj::CPtr<CFieldModel>> fields;
};

// "Image.Analysis.IDReader.DocumentModelBuilder".
class CDocumentModelBuilder : public IDocumentModelBuilder
{
public:
	LObj::CPtr<IPageModelBuilder> AddPage(const LObj::CUnicodeString& name) override;
	void AddHypothesesGeneratorClassName(const LObj::CUnicodeString& className) override;
	// A CDocumentModel without classifier data.
	LObj::CPtr<LObj::IObject> Build(const LObj::CUnicodeString& documentName, TIDDocumentType type) override;

private:
	LObj::CArray<LObj::CPtr<CPageModelBuilder>> pageBuilders;
	LObj::CArray<LObj::CUnicodeString> generatorClassNames;
};

} // namespace Image::IDReader
