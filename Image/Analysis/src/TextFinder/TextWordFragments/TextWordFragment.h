#pragma once
// The objects every stage of the classical text finder shares: the letter candidate, the word
// fragment (an ordered group of letters with its lines and summary measures) and the found word.
// All members are public; the stages read and write them directly.

#include <Cobalt.GeometryPrimitives.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

enum TLetterClass
{
	LC_NotText = 0,
	LC_Text = 1,
	LC_PossiblyText = 2,
};

// A serial number that stands for one letter object: a copy is a new letter and gets a new number,
// and assignment keeps the target's own. Keys built from it do not depend on addresses.
class CLetterIdentity
{
public:
	CLetterIdentity();
	CLetterIdentity(const CLetterIdentity&) : CLetterIdentity() {}
	CLetterIdentity& operator=(const CLetterIdentity&) { return *this; }

	int32_t Value() const { return value; }

private:
	int32_t value;
};

class CTextLetter : public virtual LObj::IObject
{
public:
	LObj::CPtr<const IRegion> Region;
	bool IsDark = false;
	int Class = LC_NotText;
	// 1 + the class the letter classifier returned; 0 when none ran.
	int ClassifierVerdict = 0;
	// 0 not classified, 1 taken over from the previous frame, 2 classified on this frame.
	int ClassificationSource = 0;
	// -1 when unknown.
	double StrokeWidth = -1;
	double StrokeWidthDeviation = 0;
	double MeanGrayLevel = 0;
	double Contrast = 0;
	CFPoint Center;
	double EffectiveRadius = 0;
	// In doubled coordinates: pixel (x, y) is the square (2x - 1, 2y - 1) … (2x + 1, 2y + 1).
	Cobalt::GeometryOld::CPolygon UpscaledConvexHull;
	int RegionId = 0;
	bool HasSupplementaryData = false;

	CTextLetter() = default;
	CTextLetter(const IRegion* region, bool isDark) : Region(region), IsDark(isDark) {}

	// The letter's stable identity for hashing (not its address).
	int32_t GetIdentity() const { return identity.Value(); }

private:
	CLetterIdentity identity;
};

class CTextWordFragment : public virtual LObj::IObject
{
public:
	// Ordered by the left edge of their rects in Frame once the parameters are calculated.
	LObj::CArray<LObj::CPtr<const CTextLetter>> Letters;
	Cobalt::GeometryOld::CTwoDimensionalLine CentralLine;
	CFPoint Center;
	// Image point -> (along CentralLine, across it), both relative to Center.
	Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation Frame;
	double Angle = 0;
	LObj::CArray<CFRect> LetterRects;
	CFRect RectInFrame;
	Cobalt::GeometryOld::CQuadrangle Quadrangle;
	double CentersDeviation = 0;
	double MaxCenterDistance = 0;
	double MeanLetterWidth = 0;
	double MeanLetterHeight = 0;
	double MeanStrokeWidth = 0;
	double StrokeWidthSpread = 0;
	double MeanGap = 0;
	double MeanLetterSpacing = 0;
	double MeanOverlap = 0;
	double MaxGap = 0;
	// The caller's index of the text area the fragment stands for; -1 when none.
	int SourceIndex = -1;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperSupplBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerSupplBaseLine;
	bool IsDark = false;
	Cobalt::GeometryOld::CQuadrangle BoundingQuadrangle;
	int Id = 0;
	bool AreParametersCalculated = false;
	bool AreBaseLinesFound = false;
	bool IsBoundingBoxBuilt = false;
};

class CTextWordBoundingBox : public virtual LObj::IObject
{
public:
	Cobalt::GeometryOld::CQuadrangle Quadrangle;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperSupplBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerSupplBaseLine;
	// Light letters on a dark background.
	bool IsInverted = false;
	double MeanLetterWidth = 0;
	double MeanLetterHeight = 0;
	LObj::CPtr<const IRegion> LettersRegion;
};

} // namespace Image

// Maps and sets keyed by fragment pointers hash a fragment by its Id and compare by identity.
template <> struct LObj::CDefaultHash<const Image::CTextWordFragment*>
{
	static size_t HashKey(const Image::CTextWordFragment* fragment)
	{
		return static_cast<size_t>(static_cast<uint32_t>(fragment->Id));
	}
	static bool IsEqual(const Image::CTextWordFragment* first, const Image::CTextWordFragment* second)
	{
		return first == second;
	}
};
