/*
 * Holds the tree of a document model and moves it to and from an archive: the document writes its
 * pages, each page its fields, and every record starts with its own version number. Loading reads
 * into locals and assigns the members only after the last read. The class table, which gives the
 * fields the numbers 2 and up, is rebuilt from the pages by initialize after construction and
 * after each load.
 */
#include "IDDocumentModel.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CFieldModel, L"Image.Analysis.IDReader.FieldModel.Internal");
LOBJ_REGISTER_CLASS(CPageModel, L"Image.Analysis.IDReader.PageModel.Internal");
LOBJ_REGISTER_CLASS(CDocumentModel, L"Image.Analysis.IDReader.DocumentModel.Internal");

namespace {

// The fewest bytes of an object record or a string: its int32 length.
constexpr int MinRecordSize = sizeof(int32_t);
// A hull point: two float64.
constexpr int HullPointSize = 2 * sizeof(double);
// With 4-byte floats this is 50 * 50 * 4 = 10000 bytes for each heat map.
constexpr int HeatmapBytes = CFieldModel::HeatmapSide * CFieldModel::HeatmapSide * sizeof(float);

void serializeHeatmap(LObj::CArchive& archive, CFieldModel::CHeatmap& heatmap)
{
	// The matrix is moved as one raw block, so it must consist of its floats alone. The assertion
	// stops the build if the type gains a member or padding, which would otherwise change the
	// stored format.
	static_assert(sizeof(CFieldModel::CHeatmap) == HeatmapBytes);
	// Rows are x, so element (x, y) is the (x * 50 + y)-th value, as stored.
	if (archive.IsLoading()) {
		archive.Read(heatmap.GetPtr(), HeatmapBytes);
	} else {
		archive.Write(heatmap.GetPtr(), HeatmapBytes);
	}
}

// Hull points are normalised page coordinates, near [0, 1]. Beyond this bound (or not finite) the
// hull's cross products overflow and its construction would fail: such a file is damaged.
bool isHullCoordinate(double value)
{
	constexpr double bound = 1e100;
	// One comparison covers all the cases: a NaN compares false and an infinity exceeds the bound.
	// Two values at the bound multiply to 1e200, which a double still holds, whereas 1e200 * 1e200
	// would overflow.
	return std::abs(value) <= bound;
}

// `count` records that must all be T (a null record is none).
template <class T> LObj::CArray<LObj::CPtr<T>> readRecords(LObj::CArchive& archive)
{
	const int count = archive.ReadCount(MinRecordSize);
	LObj::CArray<LObj::CPtr<T>> records;
	for (int i = 0; i < count; i++) {
		LObj::CPtr<T> record = archive.ReadObjectOf<T>();
		// The class table is built by dereferencing each page, and later code dereferences the
		// fields, so a null must not get into the list.
		if (record == nullptr) {
			archive.ThrowBadArchive();
		}
		records.Add(std::move(record));
	}
	return records;
}

template <class T> void writeRecords(LObj::CArchive& archive, const LObj::CArray<LObj::CPtr<T>>& records)
{
	archive.WriteCount(records.Size());
	for (const LObj::CPtr<T>& record : records) {
		archive.WriteObject(record.Ptr());
	}
}

} // namespace

// ---------------------------------------------------------------------------------------------------

CFieldModel::CFieldModel(const LObj::CUnicodeString& name, int pageIndex, bool isMultiLine,
                         bool isMultiFragment)
    : name(name), pageIndex(pageIndex), isMultiLine(isMultiLine), isMultiFragment(isMultiFragment)
{
	// Of the four flag combinations only multi-line without multi-fragment is refused.
	LOBJ_CHECK(!isMultiLine || isMultiFragment);
}

void CFieldModel::Serialize(LObj::CArchive& archive)
{
	// Runs in both directions, so the version comes first in the record. The reads below must keep
	// exactly the order of the writes.
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		// The page index is written as an int32_t and read back through one, so the format does
		// not depend on the size of int.
		archive << name << int32_t{pageIndex} << isMultiLine << isMultiFragment;
		serializeHeatmap(archive, ownLocationHeatmap);
		serializeHeatmap(archive, otherFieldsHeatmap);
		archive.WriteCount(convexHull.Size());
		for (const CFPoint& point : convexHull) {
			archive << point.x << point.y;
		}
		return;
	}
	// Read aside, so that a failed load leaves the field as it was. A stored multi-line field without
	// the multi-fragment flag loads: the line builder refuses it.
	CFieldModel loaded;
	int32_t storedPage = 0;
	archive >> loaded.name >> storedPage >> loaded.isMultiLine >> loaded.isMultiFragment;
	loaded.pageIndex = storedPage;
	serializeHeatmap(archive, loaded.ownLocationHeatmap);
	serializeHeatmap(archive, loaded.otherFieldsHeatmap);
	const int pointCount = archive.ReadCount(HullPointSize);
	LObj::CArray<CFPoint> points;
	points.SetBufferSize(pointCount);
	for (int i = 0; i < pointCount; i++) {
		CFPoint point;
		archive >> point.x >> point.y;
		if (!isHullCoordinate(point.x) || !isHullCoordinate(point.y)) {
			archive.ThrowBadArchive();
		}
		points.Add(point);
	}
	// The hull is constructed anew from the stored points, so the member goes through the same
	// construction as any other convex polygon instead of trusting the order in the archive.
	loaded.convexHull =
	    Cobalt::Geometry::CFConvexPolygon::ConstructFromPointsArray(points.GetPtr(), pointCount);
	name = std::move(loaded.name);
	pageIndex = loaded.pageIndex;
	isMultiLine = loaded.isMultiLine;
	isMultiFragment = loaded.isMultiFragment;
	ownLocationHeatmap = loaded.ownLocationHeatmap;
	otherFieldsHeatmap = loaded.otherFieldsHeatmap;
	convexHull = loaded.convexHull;
}

// ---------------------------------------------------------------------------------------------------

CPageModel::CPageModel(const LObj::CUnicodeString& name, const LObj::CArray<LObj::CPtr<CFieldModel>>& fields)
    : name(name), fields(fields)
{
}

void CPageModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << name;
		writeRecords(archive, fields);
		return;
	}
	// Both reads finish before either member changes, so a bad field record cannot leave the new
	// name beside the old fields.
	LObj::CUnicodeString loadedName;
	archive >> loadedName;
	LObj::CArray<LObj::CPtr<CFieldModel>> loadedFields = readRecords<CFieldModel>(archive);
	name = std::move(loadedName);
	fields = std::move(loadedFields);
}

// ---------------------------------------------------------------------------------------------------

CDocumentModel::CDocumentModel()
{
	// Even an empty model gets the two reserved entries, so its class count is 2, not 0.
	initialize();
}

CDocumentModel::CDocumentModel(const LObj::CUnicodeString& name,
                               const LObj::CArray<LObj::CPtr<CPageModel>>& pages, TIDDocumentType type,
                               const LObj::CArray<LObj::CUnicodeString>& generatorClassNames)
    : name(name), pages(pages), documentType(type), generatorClassNames(generatorClassNames)
{
	initialize();
}

LObj::CPtr<const CFieldModel> CDocumentModel::GetFieldByClass(int k) const
{
	// Classes 0 and 1 have no field and are refused rather than answered with null. With five
	// fields the table has 7 entries and k runs from 2 to 6.
	LOBJ_CHECK(k >= 2 && k < classTable.Size());
	return classTable[k];
}

LObj::CPtr<const IHypothesesClassifierData> CDocumentModel::GetHypothesesClassifierData() const
{
	// A model fresh from the builder has no data until SetHypothesesClassifierData or a load
	// supplies it.
	LOBJ_CHECK(classifierData != nullptr);
	return classifierData;
}

LObj::CPtr<IHypothesesClassifierData> CDocumentModel::GetHypothesesClassifierData()
{
	LOBJ_CHECK(classifierData != nullptr);
	return classifierData;
}

const LObj::CUnicodeString& CDocumentModel::GetHypothesesGeneratorClassName(int i) const
{
	LOBJ_CHECK(i >= 0 && i < generatorClassNames.Size());
	return generatorClassNames[i];
}

void CDocumentModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << name;
		writeRecords(archive, pages);
		archive.WriteSmallValue(documentType);
		archive.WriteObject(classifierData.Ptr());
		archive << generatorClassNames;
		return;
	}
	// Read aside, so that a failed load leaves the model as it was.
	LObj::CUnicodeString loadedName;
	archive >> loadedName;
	LObj::CArray<LObj::CPtr<CPageModel>> loadedPages = readRecords<CPageModel>(archive);
	const TIDDocumentType loadedType = static_cast<TIDDocumentType>(archive.ReadSmallValue());
	// Null is accepted here, unlike in readRecords: a model without classifier data can be loaded,
	// and the check in GetHypothesesClassifierData reports the lack when the data is asked for.
	LObj::CPtr<IHypothesesClassifierData> loadedData = archive.ReadObjectOf<IHypothesesClassifierData>();
	LObj::CArray<LObj::CUnicodeString> loadedGenerators;
	archive >> loadedGenerators;
	name = std::move(loadedName);
	pages = std::move(loadedPages);
	documentType = loadedType;
	classifierData = std::move(loadedData);
	generatorClassNames = std::move(loadedGenerators);
	// Must follow the assignment of the pages. Without it GetFieldByClass would go on returning
	// the fields of the former pages.
	initialize();
}

void CDocumentModel::initialize()
{
	// Serialize may run on a model that already has a table. Without the clearing, the new fields
	// would be numbered after the old ones.
	classTable.DeleteAll();
	// The two empty entries make the index equal to the class number. Pages with 3 and 2 fields
	// give classes 2 to 4 and 5 to 6, and a table of 7 entries.
	classTable.Add(nullptr, 2);
	for (const LObj::CPtr<CPageModel>& page : pages) {
		for (const LObj::CPtr<CFieldModel>& field : page->GetFields()) {
			classTable.Add(field);
		}
	}
}

} // namespace Image::IDReader
