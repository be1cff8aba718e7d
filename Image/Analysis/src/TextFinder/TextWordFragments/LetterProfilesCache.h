#pragma once
// Per-letter data that the base-line search asks for again and again while words grow: boundary
// pixels with their outward directions, rects in frames rotated to whole degrees and profiles
// across whole-degree directions. Angles become keys through the four index functions. Every cache
// keys letters by identity and holds a reference to each letter it keys on.

#include "TextWordFragment.h"

#include <SimpleFunctionInterpolation.h>

#include <LObj/Array.h>
#include <LObj/DoubleKey.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// Half-turn index: whole degrees of the direction brought into [0, π), 0..179.
int GetIndexOfAnAngle(double angle);
// index° in radians; the index must lie in 0..179.
double GetAngleByIndex(int index);
// Full-turn index: whole degrees of angle + π, 0..359 for angles in [-π, π] (π gives 0).
int GetIndexOfAnAngle2Pi(double angle);
// index° - π in radians; the index must lie in 0..359.
double GetAngleByIndex2Pi(int index);

// A boundary pixel of a letter and the unit vector from the letter into the background ((0, 0)
// where the gray gradient vanishes).
struct CBoundaryPoint
{
	LObj::CPoint Point;
	CFPoint Direction;
};

// A letter's profile across a direction: its boundary points binned by their signed distance to
// the line of that direction through the letter's centre, each adding the square of its direction's
// component along the line's normal to the positive or the non-positive table.
class CLetterProfileAtGivenDirection : public virtual LObj::IObject
{
public:
	double MinDistance = 0;
	double MaxDistance = 0;
	CSimpleFunctionInterpolation NegativeDirectionProfile;
	CSimpleFunctionInterpolation PositiveDirectionProfile;
	double BoundaryPointsCount = 0;
};

// A letter's profile placed against a word's reference line.
struct CLetterProfileRelativToReferenceLine
{
	LObj::CPtr<const CLetterProfileAtGivenDirection> Profile;
	// Signed distance of the letter's centre to the reference line.
	double Offset = 0;
	// Offset + MinDistance and Offset + MaxDistance.
	double Min = 0;
	double Max = 0;
};

// One letter's profiles by half-turn index.
using CLetterProfilesCache = LObj::CMap<int, LObj::CPtr<const CLetterProfileAtGivenDirection>>;

class CLettersProfilesCache : public virtual LObj::IObject
{
public:
	bool HasProfile(const CTextLetter* letter, int index) const;
	// The entry must exist.
	LObj::CPtr<const CLetterProfileAtGivenDirection> GetProfile(const CTextLetter* letter, int index) const;
	// Adds or replaces.
	void SetProfile(const CTextLetter* letter, int index, const CLetterProfileAtGivenDirection* profile);

	int GetLettersCount() const { return letters.Size(); }

private:
	LObj::CArray<LObj::CPtr<const CTextLetter>> letters;
	LObj::CMap<const CTextLetter*, CLetterProfilesCache> profiles;
};

// A letter's hull bounds relative to its centre in a frame rotated to a full-turn index.
class CLettersSurroundingRectsCache : public virtual LObj::IObject
{
public:
	bool HasSurroundingRect(const CTextLetter* letter, int index) const;
	// The entry must exist.
	CFRect GetSurroundingRect(const CTextLetter* letter, int index) const;
	// Adds or replaces.
	void SetSurroundingRect(const CTextLetter* letter, int index, const CFRect& rect);

	int GetLettersCount() const { return letters.Size(); }

private:
	LObj::CArray<LObj::CPtr<const CTextLetter>> letters;
	LObj::CHashTable<const CTextLetter*> knownLetters;
	LObj::CMap<LObj::CDoubleKey<const CTextLetter*, int>, CFRect> rects;
};

class CLettersBoundariesCache : public virtual LObj::IObject
{
public:
	bool HasLetter(const CTextLetter* letter) const { return boundaries.Has(letter); }
	// The entry must exist.
	const LObj::CArray<CBoundaryPoint>& GetBoundary(const CTextLetter* letter) const;
	// Copies the points; replaces an existing entry.
	void SetBoundary(const CTextLetter* letter, const LObj::CArray<CBoundaryPoint>& points);

	int GetLettersCount() const { return letters.Size(); }

private:
	LObj::CArray<LObj::CPtr<const CTextLetter>> letters;
	LObj::CMap<const CTextLetter*, LObj::CArray<CBoundaryPoint>> boundaries;
};

} // namespace Image
