/*
 * Turns angles into whole-degree indices and stores per-letter results under them. The three
 * caches use raw letter pointers as keys and keep a counted reference beside them, added when a
 * letter is first stored; this keeps the address from passing to another letter while entries
 * exist. Callers ask the Has methods first, since the getters need an existing entry.
 */
#include "LetterProfilesCache.h"

#include <LObj/Errors.h>

#include <cmath>
#include <numbers>

namespace Image {

namespace {
constexpr double degree = std::numbers::pi / 180;
}

int GetIndexOfAnAngle(double angle)
{
	LOBJ_CHECK(std::isfinite(angle));
	// Adding π until the angle is not negative, in one step.
	if (angle < 0) {
		// The remainder lies in (-π, 0], so a single addition is enough: -30° becomes 150°.
		angle = std::fmod(angle, std::numbers::pi);
		if (angle < 0) {
			angle += std::numbers::pi;
		}
	}
	// The modulus follows the rounding because 179.6° rounds to 180, which must become 0. It also
	// comes before the conversion to int, keeping large angles in range.
	const int index = static_cast<int>(std::fmod(std::round(angle / degree), 180.0));
	LOBJ_CHECK(index >= 0);
	return index;
}

double GetAngleByIndex(int index)
{
	LOBJ_CHECK(index >= 0 && index < 180);
	return index * degree;
}

int GetIndexOfAnAngle2Pi(double angle)
{
	LOBJ_CHECK(std::isfinite(angle));
	// -90° gives 90 and 0° gives 180. An angle more than half a degree below -π rounds to a
	// negative index and fails the check.
	const int index = static_cast<int>(std::fmod(std::round((angle + std::numbers::pi) / degree), 360.0));
	LOBJ_CHECK(index >= 0);
	return index;
}

double GetAngleByIndex2Pi(int index)
{
	LOBJ_CHECK(index >= 0 && index < 360);
	return index * degree - std::numbers::pi;
}

bool CLettersProfilesCache::HasProfile(const CTextLetter* letter, int index) const
{
	const CLetterProfilesCache* letterProfiles = profiles.Lookup(letter);
	return letterProfiles != nullptr && letterProfiles->Has(index);
}

LObj::CPtr<const CLetterProfileAtGivenDirection> CLettersProfilesCache::GetProfile(const CTextLetter* letter,
                                                                                   int index) const
{
	return profiles.Get(letter).Get(index);
}

void CLettersProfilesCache::SetProfile(const CTextLetter* letter, int index,
                                       const CLetterProfileAtGivenDirection* profile)
{
	LOBJ_CHECK(letter != nullptr && profile != nullptr);
	CLetterProfilesCache* letterProfiles = profiles.Lookup(letter);
	if (letterProfiles == nullptr) {
		letters.Add(LObj::CPtr<const CTextLetter>(letter));
		// Points at the stored map, so the profile set below lands in the cache and not in the
		// temporary.
		letterProfiles = &profiles.Set(letter, CLetterProfilesCache());
	}
	letterProfiles->Set(index, LObj::CPtr<const CLetterProfileAtGivenDirection>(profile));
}

bool CLettersSurroundingRectsCache::HasSurroundingRect(const CTextLetter* letter, int index) const
{
	return rects.Has({letter, index});
}

CFRect CLettersSurroundingRectsCache::GetSurroundingRect(const CTextLetter* letter, int index) const
{
	return rects.Get({letter, index});
}

void CLettersSurroundingRectsCache::SetSurroundingRect(const CTextLetter* letter, int index,
                                                       const CFRect& rect)
{
	LOBJ_CHECK(letter != nullptr);
	// A letter can have many rects, one for each index, but needs only one reference.
	if (knownLetters.Add(letter)) {
		letters.Add(LObj::CPtr<const CTextLetter>(letter));
	}
	rects.Set({letter, index}, rect);
}

const LObj::CArray<CBoundaryPoint>& CLettersBoundariesCache::GetBoundary(const CTextLetter* letter) const
{
	return boundaries.Get(letter);
}

void CLettersBoundariesCache::SetBoundary(const CTextLetter* letter,
                                          const LObj::CArray<CBoundaryPoint>& points)
{
	LOBJ_CHECK(letter != nullptr);
	// Has to be asked before Set, after which the letter would always be found.
	if (!boundaries.Has(letter)) {
		letters.Add(LObj::CPtr<const CTextLetter>(letter));
	}
	boundaries.Set(letter, points);
}

} // namespace Image
