/*
 * Remembers the five lines of a fragment under a key built from its letters, and turns a
 * remembered set to fit a fragment running the opposite way. Set stores a copy and Get hands one
 * out, so a caller can run CheckAndAdjustDirection on what it received without changing the cache.
 * Has tells whether Get may be called.
 */
#include "BaseLinesCache.h"

#include <LObj/Errors.h>

#include <cmath>
#include <cstdint>
#include <utility>

namespace Image {

using Cobalt::GeometryOld::CTwoDimensionalLine;

CLettersHashTableKey::CLettersHashTableKey(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr);
	Letters = fragment->Letters;
}

int CLettersHashTableKey::HashKey() const
{
	// 32-bit wrapping sum of v + (v mod 4001)², the remainder truncated toward zero.
	uint32_t hash = 0;
	for (const LObj::CPtr<const CTextLetter>& letter : Letters) {
		const int32_t v = letter->GetIdentity();
		// The remainder stays within ±4000, so its square fits int32_t; an identity of 4002
		// contributes 4002 + 1² = 4003.
		const int32_t remainder = v % 4001;
		hash += static_cast<uint32_t>(v) + static_cast<uint32_t>(remainder * remainder);
	}
	return static_cast<int>(hash);
}

bool CLettersHashTableKey::operator==(const CLettersHashTableKey& other) const
{
	if (Letters.Size() != other.Letters.Size()) {
		return false;
	}
	LObj::CHashTable<const CTextLetter*> own;
	for (const LObj::CPtr<const CTextLetter>& letter : Letters) {
		own.Add(letter.Ptr());
	}
	for (const LObj::CPtr<const CTextLetter>& letter : other.Letters) {
		if (!own.Has(letter.Ptr())) {
			return false;
		}
	}
	return true;
}

void CCachedBaseLines::CheckAndAdjustDirection(const CTwoDimensionalLine& centralLine)
{
	LOBJ_CHECK(centralLine.IsNormalized());
	CentralLine.Normalize(false);
	// Both normals have unit length here, so this is 1 for the same direction and -1 for the
	// opposite one.
	const double cosine = CentralLine.a * centralLine.a + CentralLine.b * centralLine.b;
	LOBJ_CHECK(std::fabs(std::fabs(cosine) - 1) <= 1e-12);
	if (cosine < 0) {
		for (CTwoDimensionalLine* line :
		     {&CentralLine, &UpperBaseLine, &UpperSupplBaseLine, &LowerBaseLine, &LowerSupplBaseLine}) {
			*line = CTwoDimensionalLine(-line->a, -line->b, -line->c);
		}
		// Reversing the direction exchanges the two sides of the central line, so the upper pair
		// has to become the lower one.
		std::swap(UpperBaseLine, LowerBaseLine);
		std::swap(UpperSupplBaseLine, LowerSupplBaseLine);
	}
	// Parallel but distinct lines pass the cosine test, so the offsets are compared too, once the
	// flip has settled the sign of c.
	LOBJ_CHECK(std::fabs(CentralLine.c - centralLine.c) <= 1e-12 * std::fabs(CentralLine.c));
}

bool CBaseLinesCache::Has(const CTextWordFragment* fragment) const
{
	return lines.Has(CLettersHashTableKey(fragment));
}

CCachedBaseLines CBaseLinesCache::Get(const CTextWordFragment* fragment) const
{
	return lines.Get(CLettersHashTableKey(fragment));
}

void CBaseLinesCache::Set(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr && fragment->AreBaseLinesFound);
	CCachedBaseLines cached;
	cached.CentralLine = fragment->CentralLine;
	cached.UpperBaseLine = fragment->UpperBaseLine;
	cached.UpperSupplBaseLine = fragment->UpperSupplBaseLine;
	cached.LowerBaseLine = fragment->LowerBaseLine;
	cached.LowerSupplBaseLine = fragment->LowerSupplBaseLine;
	lines.Set(CLettersHashTableKey(fragment), cached);
}

} // namespace Image
