#pragma once
// The trained model of one kind of identity document: its pages, each with its named fields, and for
// each field what training learnt about where it lies on its page; the classifier data and the
// hypothesis generators the reader runs. Fields are numbered for classification by the class table:
// class 0 is no field, class 1 several fields at once, classes 2 and up the fields in page order.
//
// A loaded model is shared read-only by every reader of its name; only the trainer changes one.

#include <HypothesesClassifier.h>

#include <Cobalt.Geometry.ConvexPolygon.h>

#include <Image/IDReader.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::IDReader {

// "Image.Analysis.IDReader.FieldModel.Internal".
class CFieldModel : public LObj::IObject
{
public:
	static constexpr int HeatmapSide = 50;
	// Cell (x, y) of the page normalised to [0, 1]: column x from the left, row y from the top, each
	// 1 / 50 of the page.
	using CHeatmap = LObj::CMatrix<float, HeatmapSide, HeatmapSide>;

	// Page -1, no flags, zero heat maps, empty hull: what an archive reads into.
	CFieldModel() = default;
	// The multi-line flag requires the multi-fragment flag.
	CFieldModel(const LObj::CUnicodeString& name, int pageIndex, bool isMultiLine, bool isMultiFragment);

	const LObj::CUnicodeString& GetName() const { return name; }
	int GetPageIndex() const { return pageIndex; }
	bool IsMultiLine() const { return isMultiLine; }
	// Several hypotheses may together form the field.
	bool IsMultiFragment() const { return isMultiFragment; }
	// How often each cell was covered by this field in training, addressed (x, y).
	const CHeatmap& GetOwnLocationHeatmap() const { return ownLocationHeatmap; }
	// The same for the other fields of the page.
	const CHeatmap& GetOtherFieldsHeatmap() const { return otherFieldsHeatmap; }
	// The hull of the training locations, in normalised page coordinates.
	const Cobalt::Geometry::CFConvexPolygon& GetConvexHull() const { return convexHull; }

	void SetOwnLocationHeatmap(const CHeatmap& heatmap) { ownLocationHeatmap = heatmap; }
	void SetOtherFieldsHeatmap(const CHeatmap& heatmap) { otherFieldsHeatmap = heatmap; }
	void SetConvexHull(const Cobalt::Geometry::CFConvexPolygon& hull) { convexHull = hull; }

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CUnicodeString name;
	int pageIndex = -1;
	bool isMultiLine = false;
	bool isMultiFragment = false;
	CHeatmap ownLocationHeatmap;
	CHeatmap otherFieldsHeatmap;
	Cobalt::Geometry::CFConvexPolygon convexHull;
};

// "Image.Analysis.IDReader.PageModel.Internal".
class CPageModel : public LObj::IObject
{
public:
	CPageModel() = default;
	// The array is copied; the fields are shared.
	CPageModel(const LObj::CUnicodeString& name, const LObj::CArray<LObj::CPtr<CFieldModel>>& fields);

	const LObj::CUnicodeString& GetName() const { return name; }
	const LObj::CArray<LObj::CPtr<CFieldModel>>& GetFields() const { return fields; }

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CUnicodeString name;
	LObj::CArray<LObj::CPtr<CFieldModel>> fields;
};

// "Image.Analysis.IDReader.DocumentModel.Internal".
class CDocumentModel : public LObj::IObject
{
public:
	CDocumentModel();
	// Copies of the arrays; no classifier data yet.
	CDocumentModel(const LObj::CUnicodeString& name, const LObj::CArray<LObj::CPtr<CPageModel>>& pages,
	               TIDDocumentType type, const LObj::CArray<LObj::CUnicodeString>& generatorClassNames);

	const LObj::CUnicodeString& GetName() const { return name; }
	const LObj::CArray<LObj::CPtr<CPageModel>>& GetPages() const { return pages; }
	// Not range-checked: a stored model may hold any value.
	TIDDocumentType GetDocumentType() const { return documentType; }

	// 2 + the number of fields.
	int GetClassesCount() const { return classTable.Size(); }
	// The field of class 2 ≤ k < GetClassesCount().
	LObj::CPtr<const CFieldModel> GetFieldByClass(int k) const;

	// The internal error when the model has none.
	LObj::CPtr<const IHypothesesClassifierData> GetHypothesesClassifierData() const;
	LObj::CPtr<IHypothesesClassifierData> GetHypothesesClassifierData();
	void SetHypothesesClassifierData(IHypothesesClassifierData* data) { classifierData = data; }

	int GetHypothesesGeneratorsCount() const { return generatorClassNames.Size(); }
	const LObj::CUnicodeString& GetHypothesesGeneratorClassName(int i) const;

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CUnicodeString name;
	LObj::CArray<LObj::CPtr<CPageModel>> pages;
	TIDDocumentType documentType = IDDT_IDCard;
	LObj::CPtr<IHypothesesClassifierData> classifierData;
	LObj::CArray<LObj::CUnicodeString> generatorClassNames;
	// Derived from the pages, never stored: entries 0 and 1 empty, entry k the field of class k.
	LObj::CArray<LObj::CPtr<const CFieldModel>> classTable;

	void initialize();
};

} // namespace Image::IDReader
