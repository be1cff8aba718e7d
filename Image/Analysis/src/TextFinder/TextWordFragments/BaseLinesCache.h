#pragma once
// Base lines found once for a set of letters, reused for every fragment made of the same letters
// whatever their order.

#include "TextWordFragment.h"

#include <Cobalt.GeometryPrimitives.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>

namespace Image {

// Stands for the set of a fragment's letters (by identity); holds a reference to each.
class CLettersHashTableKey
{
public:
	LObj::CArray<LObj::CPtr<const CTextLetter>> Letters;

	CLettersHashTableKey() = default;
	explicit CLettersHashTableKey(const CTextWordFragment* fragment);

	// The same for any order of the letters.
	int HashKey() const;
	bool operator==(const CLettersHashTableKey& other) const;
};

struct CCachedBaseLines
{
	Cobalt::GeometryOld::CTwoDimensionalLine CentralLine;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperSupplBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerSupplBaseLine;

	// Fits the lines to a fragment whose normalised central line is the cached one, possibly
	// pointing the other way: then every line is turned around and upper and lower change places.
	// Another line is a contract violation.
	void CheckAndAdjustDirection(const Cobalt::GeometryOld::CTwoDimensionalLine& centralLine);
};

class CBaseLinesCache : public virtual LObj::IObject
{
public:
	bool Has(const CTextWordFragment* fragment) const;
	// The fragment's letters must be cached.
	CCachedBaseLines Get(const CTextWordFragment* fragment) const;
	// Stores (or replaces) the lines of a fragment whose base lines are found.
	void Set(const CTextWordFragment* fragment);

private:
	struct CKeyHash
	{
		static size_t HashKey(const CLettersHashTableKey& key) { return static_cast<size_t>(key.HashKey()); }
		static bool IsEqual(const CLettersHashTableKey& first, const CLettersHashTableKey& second)
		{
			return first == second;
		}
	};

	LObj::CMap<CLettersHashTableKey, CCachedBaseLines, CKeyHash> lines;
};

} // namespace Image
