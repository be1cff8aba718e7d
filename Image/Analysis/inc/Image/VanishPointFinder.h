#pragma once
// The vanishing-point finder of identity documents ("Image.Analysis.VanishPointFinder"): the
// vanishing points of a photographed document's horizontal and vertical lines, estimated by the
// image services' estimator ("Image.VPFinder") from straight line segments and text quadrangles.

#include <Image/Image.h>
#include <Image/SegLinks.h>
#include <Image/VPFinder.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

enum TVPFDocumentType : int32_t
{
	// The only kind accepted: an identity document.
	VPFDT_IDDocument = 0,
};

// Both estimates in the caller's image coordinates. The kinds are the estimator's; only for kind 4
// (a horizontal point with an angle) the finder adds HorizontalAngle.
struct CVanishPoints
{
	CFPoint HorizontalPoint;
	CFPoint VerticalPoint;
	TVanishPointType HorizontalType = VPT_Direction;
	TVanishPointType VerticalType = VPT_Direction;
	// Radians: the angle at the bottom-left corner between the bottom edge and the line towards the
	// horizontal point, positive when that line meets the right edge at or above the bottom edge.
	double HorizontalAngle = 0;
	// The estimator's third output of each mode, as it gave it.
	double HorizontalValue = 0;
	double VerticalValue = 0;
};

// Serves one call at a time.
class IVanishPointFinder : public virtual LObj::IObject
{
public:
	// Finds the image's line segments and, with the SegLinks identity-document network, its text
	// lines. A document type other than 0 is the internal error.
	virtual CVanishPoints FindVanishPoints(const IImage* image, TVPFDocumentType documentType) = 0;
	// Finds the line segments and takes the quadrangles of the text areas (image coordinates).
	virtual CVanishPoints FindVanishPoints(const IImage* image,
	                                       const LObj::CArray<CSegLinksTextArea>& textAreas,
	                                       TVPFDocumentType documentType) = 0;
};

} // namespace Image
