/*
 * Shrinks an image that has more pixels than a configured limit, so that a feature extractor's
 * work stays bounded, and keeps the factors that lead back. ImageForFeatures hands back the image
 * itself or a smaller copy with its factors; after detection the caller passes each point found
 * through MapBack once, which divides by them.
 */
#include "Analyse.FeatureImages.h"

#include <ImageServicesFacades.h>
#include <LObj/Setup.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Analyse {

namespace {

int64_t maxFeaturePixels()
{
	return LObj::GetPositiveSetupValue(FeatureImagesSetupSection, MaxFeaturePixelsSetupName, 3'000'000);
}

} // namespace

void CFeatureImage::MapBack(Image::CFeaturePoint& point) const
{
	point.Point.x /= ScaleX;
	point.Point.y /= ScaleY;
	// A size that is not positive is left alone. A size is one length, so it takes the horizontal
	// factor only; the two factors differ just by the rounding of the sides.
	if (point.Size > 0) {
		point.Size /= ScaleX;
	}
}

CFeatureImage ImageForFeatures(const LObj::CPtr<Image::IImage>& image)
{
	const Image::IImageInfo* info = image->GetImageInfo();
	// The cast comes before the multiplication, so the product of two large sides is not formed in
	// int.
	const double pixels = static_cast<double>(info->GetWidth()) * info->GetHeight();
	const double limit = static_cast<double>(maxFeaturePixels());
	if (pixels <= limit) {
		return {image, 1, 1};
	}
	// The pixel count goes with the square of the side factor, hence the root: 4000 x 3000 against
	// a limit of 3,000,000 gives 0.5 and a copy of 2000 x 1500. Cutting off the fractions keeps
	// the copy within the limit, and the lower bound of 1 keeps a very thin image from losing a
	// side.
	const double scale = std::sqrt(limit / pixels);
	const LObj::CSize size(std::max(1, static_cast<int>(info->GetWidth() * scale)),
	                       std::max(1, static_cast<int>(info->GetHeight() * scale)));
	const LObj::CPtr<Image::IImage> source = image->GetFormat() == Image::IF_BlackAndWhite
	                                             ? Image::ConvertToGrayImage(image.Ptr(), nullptr)
	                                             : image;
	const int resolution =
	    std::max(1, static_cast<int>(std::lround(info->GetHorizontalResolution() * scale)));
	// The factors of the sides as they come out whole.
	return {Image::StretchImage(source.Ptr(), size, resolution, resolution, Image::SM_Default, nullptr),
	        static_cast<double>(size.cx) / info->GetWidth(),
	        static_cast<double>(size.cy) / info->GetHeight()};
}

} // namespace Analyse
