#pragma once
// What every kind of render shares: the paper or card behind the text, a text colour that stands
// out from it, the blur, noise and JPEG artefacts of the finished image, the quadrangle of a box,
// and what the identity documents share: their drawn faces, their values and how they are
// photographed.

#include "RenderRandom.h"
#include "TextRenderer.h"

#include <opencv2/core.hpp>

#include <string>

namespace TextRender {

// Smooth random colour texture of channel levels in [low, high): a few cells blown up.
cv::Mat Texture(cv::Size size, CRandom& random, double low, double high);
// A text colour that stands out from the background's mean colour.
cv::Scalar Contrasting(const cv::Scalar& backgroundMean, CRandom& random);
// Paints the colour into the 8-bit colour image with the coverage of the 8-bit alpha mask.
void Paint(cv::Mat& image, const cv::Mat& alpha, const cv::Scalar& colour);
// Blur, noise and JPEG artefacts, each on half of the images.
void Degrade(cv::Mat& image, CRandom& random);
// The box's corners clockwise from the top left.
CQuad QuadOf(const cv::Rect2f& box);
// `count` random decimal digits.
std::string Digits(int count, CRandom& random);
CQuad Transformed(const CQuad& quad, const cv::Matx33d& homography);
// Appends the glyphs, words and lines of `from` to those of `to`, their quadrangles mapped by the
// homography.
void AppendText(CSample& to, const CSample& from, const cv::Matx33d& homography);
// A homography of the block: turned by `degrees` around its centre, the far side shrunk by up to
// `perspective`, then moved so that the centre lands on `centre`.
cv::Matx33d Placement(cv::Size block, cv::Point2d centre, double degrees, double perspective,
                      CRandom& random);

// A drawn head and shoulders in the photo box (already filled with its backdrop).
void DrawPortrait(cv::Mat& face, const cv::Rect& photo, CRandom& random);
// Fine wavy lines across the whole face, faint.
void DrawGuilloche(cv::Mat& face, CRandom& random);

enum class TCardField
{
	Surname,
	GivenNames,
	Nationality,
	BirthDate,
	Sex,
	Number,
	IssueDate,
	ExpiryDate,
	BirthPlace,
	Authority,
	Height,
};

// An invented value of the field, in the Latin letters of Debian's fonts.
std::string CardFieldValue(TCardField field, CRandom& random);
// A line of machine-readable codes: a document code, the issuer, the number and fillers.
std::string CardCodeLine(CRandom& random);

// 255 inside an identity card of the size, its corners rounded (a radius of about 3.2 of its 54 mm).
cv::Mat RoundedCardShape(cv::Size size);
// Lays the 8-bit colour image, covered as the 8-bit alpha says, onto the floating-point colour image
// through the homography.
void Composite(cv::Mat& image, const cv::Mat& colour, const cv::Mat& alpha, const cv::Matx33d& homography);
// Uneven light on the floating-point colour image: a smooth gain field over the whole of it.
void UnevenLight(cv::Mat& image, CRandom& random);

} // namespace TextRender
