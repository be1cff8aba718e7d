#pragma once
// Images that take part in logo work (the pages searched for logos, the training images of logo
// patterns) are brought to one form before feature points are detected on them: gray, the longer
// side near a preset length, optionally turned, lightly smoothed and padded on all sides, so that
// points near the border of the caller's image are found too. Every geometric step is appended to
// the caller's converter, which then maps the prepared image back to the caller's.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/ImageTypes.h>
#include <Image/Logos.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>

namespace Image {

// The colour every preparation step fills with: white.
inline constexpr CColorValue LogoImageFillColor = CColorValue::White();

// A new writable gray image, at most 4096 pixels in each direction; `angle` in degrees, 0 for no
// turn.
LObj::CPtr<IImage> PrepareImageWithLogoForFeaturesExtraction(const IImage* image,
                                                             TLogoImagePredefinedSize size,
                                                             LObj::rational angle,
                                                             ICompoundCoordinatesConverter* converter);

// A gray canvas (width + 2 dx) × (height + 2 dy) of the fill colour's gray level holding, shifted by
// (dx, dy), the pixels of the gray image that the validity mask marks black. With `withMask` the
// rest of the canvas then takes its nearest copied pixel, smoothed (the image transformation
// services' margin fill).
LObj::CPtr<IImage> expandGrayImage(const IImage* gray, int dx, int dy, const CColorValue& fill,
                                   const IImage* validityMask, bool withMask,
                                   ICompoundCoordinatesConverter* converter);

} // namespace Image
