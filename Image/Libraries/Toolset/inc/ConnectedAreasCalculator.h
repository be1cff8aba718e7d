#pragma once
// Connected areas of black run-length rows, labelled in one pass from the top row down: each
// stroke of a new row joins the areas of the previous-row strokes it touches, areas that one stroke
// bridges are merged (the absorbed one points at its absorber through Next), and every area keeps
// its bounding rectangle and counters.
//
// The calculator serves one image: rows come in order from row 0. With an external record buffer
// it writes the labelled rows of the whole image there one after another; absorbed areas then stay
// alive (in the side list) until redirectHangingStrokes points every record at its final area.
// Without one it keeps only the current and the previous row.
//
// An area is a node of the object library's intrusive tree: the area list is a tree node whose
// children are the areas, in the order of their creation, and it deletes them with itself.

#include <Image/RleStroke.h>
#include <LObj/Errors.h>
#include <LObj/Memory.h>
#include <LObj/Tree.h>
#include <LObj/Values.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>

namespace Image {
class CBWImageHelper;
class CRegionIntersectionsChecker;
} // namespace Image

// Touching rules between a stroke p of the previous row and a stroke s of the new row.
// 8-connectivity: pixels that meet only at a corner touch.
struct CStandardConnectivityChecker
{
	bool AreConnected(const Image::CRleStroke& p, const Image::CRleStroke& s) const
	{
		return p.Start <= s.End && s.Start <= p.End;
	}
};
// 4-connectivity: the strokes share a column.
struct CFourConnectivityChecker
{
	bool AreConnected(const Image::CRleStroke& p, const Image::CRleStroke& s) const
	{
		return p.Start < s.End && s.Start < p.End;
	}
};

// The data of one area; TArea derives from CConnectedAreaBase<TArea>. Areas are allocated from a
// memory manager or from the heap; deleting one gives its block back to where it came from.
template <class TArea> class CConnectedAreaBase : public LObj::CTree<TArea, LObj::CTreeBase, TArea>
{
public:
	// Right and bottom exclusive; empty (inverted) until the first stroke.
	LObj::CRect Bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
	// Null while the area is alive; the area that absorbed it once it was merged.
	TArea* Next = nullptr;
	int StrokeCount = 0;
	int BlackCount = 0;
	// For every stroke added to an existing area: the columns it shares with the previous-row
	// strokes it touches (a corner contact adds nothing).
	int ContactCount = 0;

	// Called after each stroke is added.
	virtual void OnAddStrokeCalculations(const Image::CRleStroke&) {}
	// Called on the surviving area after it took over the counters of an area it absorbed.
	virtual void OnAbsorb(const TArea&) {}

	// The area that holds this one's strokes now.
	TArea* FinalArea()
	{
		TArea* area = static_cast<TArea*>(this);
		while (area->Next != nullptr) {
			area = area->Next;
		}
		return area;
	}

	static void* operator new(std::size_t size) { return allocate(size, nullptr); }
	static void* operator new(std::size_t size, LObj::IMemoryManager* manager)
	{
		return allocate(size, manager);
	}
	static void operator delete(void* block) { release(block); }
	static void operator delete(void* block, LObj::IMemoryManager*) { release(block); }

private:
	// The manager of a block sits in front of it.
	struct alignas(std::max_align_t) CBlockHeader
	{
		LObj::IMemoryManager* Manager;
	};

	static void* allocate(std::size_t size, LObj::IMemoryManager* manager)
	{
		const std::size_t total = sizeof(CBlockHeader) + size;
		void* block = manager != nullptr ? manager->Alloc(total) : ::operator new(total);
		CBlockHeader* header = static_cast<CBlockHeader*>(block);
		header->Manager = manager;
		return header + 1;
	}
	static void release(void* object)
	{
		if (object == nullptr) {
			return;
		}
		CBlockHeader* header = static_cast<CBlockHeader*>(object) - 1;
		if (header->Manager != nullptr) {
			header->Manager->Free(header);
		} else {
			::operator delete(header);
		}
	}
};

class CConnectedArea final : public CConnectedAreaBase<CConnectedArea>
{
};

template <class TArea, class TChecker, class TAreaList = LObj::CTree<TArea, LObj::CTreeBase, TArea>>
class CConnectedAreasCalculator
{
public:
	using CAreaList = TAreaList;
	using CChecker = TChecker;

	// One labelled stroke. A labelled row ends with a record holding the terminator (its area unset).
	struct CRLEStrokeExt
	{
		Image::CRleStroke Stroke;
		TArea* Area;
	};

	// areas: receives every new area at its end (owned by the caller). buffer: room for the labelled
	// rows of the whole image (bufferSize records: strokes plus one terminator a row), or null.
	// checker and manager may be null (new areas then come from the heap).
	CConnectedAreasCalculator(CAreaList* areas, int width, CRLEStrokeExt* buffer, int bufferSize,
	                          const CChecker* checker, LObj::IMemoryManager* manager);
	CConnectedAreasCalculator(const CConnectedAreasCalculator&) = delete;
	CConnectedAreasCalculator& operator=(const CConnectedAreasCalculator&) = delete;

	// Labels the next row; returns the position past its terminator. A row with more records than
	// the room left raises the internal error.
	const Image::CRleStroke* AddLine(const Image::CRleStroke* row);

	// Areas created minus areas absorbed.
	int LiveAreaCount() const { return liveAreaCount; }

private:
	static constexpr int inlineRecords = 64;

	int liveAreaCount = 0;
	CAreaList* areas;
	CRLEStrokeExt* externalBuffer;
	CRLEStrokeExt* externalEnd;
	CRLEStrokeExt* currentRow;
	CRLEStrokeExt* previousRow;
	// Where the room of the current row ends.
	CRLEStrokeExt* currentLimit;
	int y = 0;
	CChecker checker;
	// Absorbed areas until nothing points at them any more.
	CAreaList sideList;
	LObj::IMemoryManager* memoryManager;
	int rowCapacity;
	CRLEStrokeExt inlineRows[2][inlineRecords];
	std::unique_ptr<CRLEStrokeExt[]> wideRows[2];

	const Image::CRleStroke* scanNewLine(CRLEStrokeExt* previous, const Image::CRleStroke* row,
	                                     CRLEStrokeExt* out, bool& merged, int rowIndex);
	TArea* createArea();
	void absorbMergedAreas();
	// Points every labelled record of the external buffer at its final area and deletes the
	// absorbed areas; called once after the last row.
	void redirectHangingStrokes();
	bool hasHangingAreas() const { return sideList.HasChildren(); }

	friend class Image::CBWImageHelper;
	friend class Image::CRegionIntersectionsChecker;
};

template <class TArea, class TChecker, class TAreaList>
CConnectedAreasCalculator<TArea, TChecker, TAreaList>::CConnectedAreasCalculator(
    CAreaList* areas, int width, CRLEStrokeExt* buffer, int bufferSize, const CChecker* checker,
    LObj::IMemoryManager* manager)
    : areas(areas), externalBuffer(buffer), externalEnd(buffer != nullptr ? buffer + bufferSize : nullptr),
      checker(checker != nullptr ? *checker : CChecker()), memoryManager(manager),
      rowCapacity((std::max(width, 0) + 3) / 2)
{
	LOBJ_CHECK(areas != nullptr && width >= 0 && (buffer == nullptr || bufferSize >= 0));
	CRLEStrokeExt* rows[2] = {inlineRows[0], inlineRows[1]};
	if (rowCapacity > inlineRecords) {
		for (int i = 0; i < 2; i++) {
			wideRows[i] = std::make_unique<CRLEStrokeExt[]>(rowCapacity);
			rows[i] = wideRows[i].get();
		}
	}
	previousRow = rows[1];
	previousRow->Stroke = Image::CRleStroke::Sentinel;
	previousRow->Area = nullptr;
	if (externalBuffer != nullptr) {
		currentRow = externalBuffer;
		currentLimit = externalEnd;
	} else {
		currentRow = rows[0];
		currentLimit = rows[0] + rowCapacity;
	}
}

template <class TArea, class TChecker, class TAreaList>
const Image::CRleStroke*
CConnectedAreasCalculator<TArea, TChecker, TAreaList>::AddLine(const Image::CRleStroke* row)
{
	bool merged = false;
	const Image::CRleStroke* end = scanNewLine(previousRow, row, currentRow, merged, y);
	if (merged) {
		absorbMergedAreas();
	}
	if (externalBuffer != nullptr) {
		previousRow = currentRow;
		currentRow += end - row;
	} else {
		sideList.DeleteAllChildren();
		CRLEStrokeExt* const written = currentRow;
		currentRow = previousRow;
		previousRow = written;
		currentLimit = currentRow + rowCapacity;
	}
	y++;
	return end;
}

template <class TArea, class TChecker, class TAreaList>
const Image::CRleStroke* CConnectedAreasCalculator<TArea, TChecker, TAreaList>::scanNewLine(
    CRLEStrokeExt* previous, const Image::CRleStroke* row, CRLEStrokeExt* out, bool& merged, int rowIndex)
{
	merged = false;
	CRLEStrokeExt* cursor = previous;
	for (; !row->IsSentinel(); row++, out++) {
		// Room for this record and the row's terminator.
		LOBJ_CHECK(currentLimit - out >= 2);
		const Image::CRleStroke s = *row;
		// The cursor never moves back; the terminator record (Start 32767) stops it.
		while (cursor->Stroke.End < s.Start && !cursor->Stroke.IsSentinel()) {
			cursor++;
		}
		TArea* area = nullptr;
		TArea* finalArea = nullptr;
		int contact = 0;
		// The terminator's Start lies past every stroke's End.
		for (const CRLEStrokeExt* p = cursor; p->Stroke.Start <= s.End; p++) {
			if (!checker.AreConnected(p->Stroke, s)) {
				continue;
			}
			if (area == nullptr) {
				area = p->Area;
				contact = std::min(s.End, p->Stroke.End) - std::max(s.Start, p->Stroke.Start);
				continue;
			}
			contact += std::min(s.End, p->Stroke.End) - p->Stroke.Start;
			if (finalArea == nullptr) {
				finalArea = area->FinalArea();
			}
			TArea* const other = p->Area->FinalArea();
			if (other != finalArea) {
				other->Next = finalArea;
				merged = true;
			}
		}
		const bool isNew = area == nullptr;
		if (isNew) {
			area = createArea();
		}
		LObj::CRect& bounds = area->Bounds;
		bounds.top = std::min(bounds.top, rowIndex);
		bounds.left = std::min(bounds.left, static_cast<int>(s.Start));
		bounds.bottom = std::max(bounds.bottom, rowIndex + 1);
		bounds.right = std::max(bounds.right, static_cast<int>(s.End));
		area->StrokeCount++;
		area->BlackCount += s.End - s.Start;
		if (!isNew) {
			area->ContactCount += contact;
		}
		area->OnAddStrokeCalculations(s);
		out->Stroke = s;
		out->Area = area;
	}
	LOBJ_CHECK(currentLimit - out >= 1);
	out->Stroke = Image::CRleStroke::Sentinel;
	out->Area = nullptr;
	return row + 1;
}

template <class TArea, class TChecker, class TAreaList>
TArea* CConnectedAreasCalculator<TArea, TChecker, TAreaList>::createArea()
{
	TArea* area = memoryManager != nullptr ? new (memoryManager) TArea() : new TArea();
	areas->AddLastChild(area);
	liveAreaCount++;
	return area;
}

// After a row that merged areas: the row's records get their final areas, and every area absorbed
// on it hands its bounds and counters to its final area and moves to the side list.
template <class TArea, class TChecker, class TAreaList>
void CConnectedAreasCalculator<TArea, TChecker, TAreaList>::absorbMergedAreas()
{
	for (CRLEStrokeExt* record = currentRow; !record->Stroke.IsSentinel(); record++) {
		if (record->Area->Next != nullptr) {
			record->Area = record->Area->FinalArea();
		}
	}
	for (CRLEStrokeExt* record = previousRow; !record->Stroke.IsSentinel(); record++) {
		TArea* const absorbed = record->Area;
		if (absorbed->Next == nullptr || absorbed->GetParentBase() == &sideList) {
			continue;
		}
		TArea* const target = absorbed->FinalArea();
		LObj::CRect& bounds = target->Bounds;
		bounds.left = std::min(bounds.left, absorbed->Bounds.left);
		bounds.top = std::min(bounds.top, absorbed->Bounds.top);
		bounds.right = std::max(bounds.right, absorbed->Bounds.right);
		bounds.bottom = std::max(bounds.bottom, absorbed->Bounds.bottom);
		target->StrokeCount += absorbed->StrokeCount;
		target->BlackCount += absorbed->BlackCount;
		target->ContactCount += absorbed->ContactCount;
		target->OnAbsorb(*absorbed);
		liveAreaCount--;
		sideList.AddLastChild(absorbed->Detach());
	}
}

template <class TArea, class TChecker, class TAreaList>
void CConnectedAreasCalculator<TArea, TChecker, TAreaList>::redirectHangingStrokes()
{
	LOBJ_CHECK(externalBuffer != nullptr);
	for (CRLEStrokeExt* record = externalBuffer; record < currentRow; record++) {
		if (record->Stroke.IsSentinel() || record->Area->Next == nullptr) {
			continue;
		}
		TArea* const target = record->Area->FinalArea();
		for (TArea* area = record->Area; area != target;) {
			TArea* const next = area->Next;
			area->Next = target;
			area = next;
		}
		record->Area = target;
	}
	sideList.DeleteAllChildren();
}
