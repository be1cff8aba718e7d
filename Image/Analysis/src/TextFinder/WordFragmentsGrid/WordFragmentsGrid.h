#pragma once
// A coarse spatial index of word fragments: the plane is cut into square cells, and every fragment
// stands under each cell that its letters' bounding rects touch. A neighbour query returns the
// other fragments that share a cell with the query's rects widened by a margin: a superset of the
// close ones, which callers test exactly.
//
// Orders are independent of addresses, so that the greedy steps built on the grid repeat: a
// footprint lists its cells by row, then column, and a cell lists its fragments in order of
// addition.

#include <TextWordFragment.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CWordFragmentsGrid : public virtual LObj::IObject
{
public:
	// A cell: x its column, y its row.
	struct CPointWithHashFunction : LObj::CPoint
	{
		CPointWithHashFunction() = default;
		CPointWithHashFunction(const LObj::CPoint& point) : LObj::CPoint(point) {}
		int HashKey() const
		{
			return static_cast<int>(static_cast<uint32_t>(x) * 33u + static_cast<uint32_t>(y));
		}
	};

	// Cells of cellSize pixels (positive).
	explicit CWordFragmentsGrid(int cellSize);

	// The fragment must not be in the grid; the grid holds a reference to it. Its letters must not
	// change while it is in the grid.
	void AddWordFragment(const CTextWordFragment* fragment);
	bool HasFragment(const CTextWordFragment* fragment) const { return fragmentSet.Has(fragment); }
	// Every fragment in order of addition.
	const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& GetFragments() const { return fragments; }
	// The fragment must be in the grid; the others keep their order.
	void DeleteFragment(const CTextWordFragment* fragment);
	// The other fragments under the cells of the query's letter rects widened by ceil(distance)
	// pixels, each once, in order of discovery. The query must be in the grid.
	void GetClosebyFragments(const CTextWordFragment* fragment, double distance,
	                         LObj::CArray<const CTextWordFragment*>& result) const;
	// The cells that the fragment's letter rects widened by the margin (not negative) touch.
	void getIntersectionCells(const CTextWordFragment* fragment, int margin,
	                          LObj::CArray<LObj::CPoint>& cells) const;

private:
	struct CCellHash
	{
		static size_t HashKey(const CPointWithHashFunction& cell)
		{
			return static_cast<uint32_t>(cell.HashKey());
		}
		static bool IsEqual(const CPointWithHashFunction& first, const CPointWithHashFunction& second)
		{
			return first == second;
		}
	};

	int cellSize;
	LObj::CArray<LObj::CPtr<const CTextWordFragment>> fragments;
	LObj::CHashTable<const CTextWordFragment*> fragmentSet;
	// Each cell's fragments in order of addition.
	LObj::CMap<CPointWithHashFunction, LObj::CArray<const CTextWordFragment*>, CCellHash> cells;
};

} // namespace Image
