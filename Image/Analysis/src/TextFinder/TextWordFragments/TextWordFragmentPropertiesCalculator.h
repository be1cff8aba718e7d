#pragma once
// Geometry of letters and word fragments for the letters builder, the words builder and the finder:
// a letter's centre, effective radius, upscaled convex hull, boundary and stroke width; one-letter
// and merged fragments with their ids; a fragment's central line, frame, letter order, letter rects,
// summary measures and base lines.
//
// A calculator serves the letters of one gray image and keeps, for their lifetime, each letter's
// boundary, its rects in frames rotated to whole degrees, its profiles and the base lines of every
// letter set it has seen. It must not outlive its letters nor see letters of another image.
//
// Shrinking a region by one pixel is the region's Inflate(-1, -1), a 3 x 3 box erosion: the stroke
// widths estimated here follow it.

#include "BaseLinesCache.h"
#include "LetterProfilesCache.h"
#include "TextWordFragment.h"

#include <Cobalt.GeometryPrimitives.h>
#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CTextWordFragmentPropertiesCalculator : public virtual LObj::IObject
{
public:
	// A letter's rect in a fragment frame.
	struct CRectAndLetter
	{
		CFRect Rect;
		LObj::CPtr<const CTextLetter> Letter;
	};
	// By the rect's left edge, ascending.
	struct CAscendingForRectAndLetter
	{
		bool Predicate(const CRectAndLetter& first, const CRectAndLetter& second) const
		{
			return first.Rect.left < second.Rect.left;
		}
		bool IsEqual(const CRectAndLetter& first, const CRectAndLetter& second) const
		{
			return first.Rect.left == second.Rect.left;
		}
		void Swap(CRectAndLetter& first, CRectAndLetter& second) const;
	};

	// The gray image on which the letters were found.
	explicit CTextWordFragmentPropertiesCalculator(const IImage* image);

	// Centre, effective radius and upscaled convex hull of the letter's region.
	static void SetLetterSupplimentaryData(CTextLetter* letter);
	// The mean of the region's pixels.
	static CFPoint findLetterCenter(const IRegion* region);
	static CFPoint FindCenterOfMass(const IRegion* region) { return findLetterCenter(region); }
	// The root mean square distance of the region's pixels from the centre.
	static double getLetterEffectiveRadius(const IRegion* region, const CFPoint& center);
	// The hull of the pixels' corners in doubled coordinates.
	static void BuildUpscaledConvexHull(const IRegion* region, Cobalt::GeometryOld::CPolygon& hull);
	// The pixels of the region that touch its outside.
	static LObj::CPtr<IRegion> buildLetterBoundary(const IRegion* region);
	// The boundary's pixels with the unit Sobel gradient of the gray image at each, turned round
	// with invert; the callers invert for light letters, so that it points into the background.
	static void buildBoundaryWithGradientDirections(const IRegion* boundary,
	                                                LObj::CArray<CBoundaryPoint>& points, const IImage* image,
	                                                bool invert);
	// The stroke width from the areas of successive one-pixel shrinks, with its deviation.
	static double EstimateStrokeWidth(const IRegion* region, double& deviation);

	// A fragment of the one letter, with its id.
	static LObj::CPtr<CTextWordFragment> MakeOneLetterFragment(const CTextLetter* letter);
	// A fragment of a's letters followed by b's, with its id.
	static LObj::CPtr<CTextWordFragment> MergeFragments(const CTextWordFragment* a,
	                                                    const CTextWordFragment* b);
	// A hash of the letters' RegionId values in ascending order, in 0..65712: the same for any order
	// of the letters. The fragment must have letters.
	static int calcFragmentId(const CTextWordFragment* fragment);

	// Central line, frame, letter order and rects, summary measures and, with findBaseLines and two
	// letters or more, the base lines.
	void CalcFragmentParameters(CTextWordFragment* fragment, bool findBaseLines) const;
	// The base lines for the fragment's central line, from the cache when its letter set was seen.
	void FindBaseLines(CTextWordFragment* fragment) const;
	// The letter's hull bounds in the frame, the rotation rounded to the whole degree of angle.
	CFRect GetRegionSurroundingRectInRotatedFrame(
	    const CTextLetter* letter, const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation& frame,
	    double angle) const;
	void buildFragmentLettersBoundaries(const CTextWordFragment* fragment) const;
	void calcAligmentToCentralLineParameters(CTextWordFragment* fragment) const;
	// The boundary with directions of one letter, not cached.
	void CalcLetterBoundaryGradient(const CTextLetter* letter, LObj::CArray<CBoundaryPoint>& points) const;

private:
	LObj::CPtr<CLettersProfilesCache> profilesCache;
	LObj::CPtr<CBaseLinesCache> baseLinesCache;
	LObj::CPtr<CLettersSurroundingRectsCache> rectsCache;
	LObj::CPtr<CLettersBoundariesCache> boundariesCache;
	LObj::CPtr<const IImage> image;
};

} // namespace Image
