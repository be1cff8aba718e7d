// The gray picture a built pattern carries: the rectangle of the reference image that the pattern
// points cover, widened by their descriptor extent, every pixel a trimmed mean of the pixels of the
// non-skipped prepared images mapped there.

#include "LogoPatternBuilder.h"

#include "LogoImageTools.h"
#include "LogoPattern.h"

#include <Image/ImageServices.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Image {

namespace {

// The picture's border around the points' rectangle, in pixels.
constexpr int PictureBorder = 1;
// The part of a point's radius its descriptor extends over.
constexpr double DescriptorExtent = 0.25;

// A side that covers the extent: the truncated value, plus one below the exact value.
int coveringSide(double extent)
{
	// An extent of 12.0 gives 12 and one of 12.3 gives 13.
	const int truncated = static_cast<int>(extent);
	return truncated < extent ? truncated + 1 : truncated;
}

// One image to sample, with the mapping that leads from reference coordinates to its own. The
// reference image has no pair with itself and keeps the default members.
struct CSource
{
	const IImage* Image = nullptr;
	CPlanarTransformationCoordinatesConverter Converter;
	// True when the pair's first image is the reference, so that its transformation leads away
	// from the reference.
	bool Forward = true;
};

} // namespace

LObj::CPtr<ILogoPattern> CLogoPatternBuilder::addRasterPatternImage(const ILogoPattern* pattern) const
{
	const CFRect rect = getPatternSurroundingRect(pattern);
	const LObj::CPtr<IImage> picture = createRasterPatternImage(rect, PictureBorder);
	const LObj::CPtr<CLogoPattern> result(new CLogoPattern);
	result->SetPatternType(pattern->GetPatternType());
	result->SetLogoId(pattern->GetLogoId());
	// A copy, so the shift below leaves the given pattern unchanged. It is the inverse of the
	// pixel mapping in createRasterPatternImage: with left at 10.5, a point at x = 30 moves to
	// 20.5, and 20.5 − 1 + 10.5 is 30 again.
	LObj::CArray<CDescribedPoint> points = pattern->GetPatternPoints();
	for (CDescribedPoint& point : points) {
		point.Point.x += PictureBorder - rect.left;
		point.Point.y += PictureBorder - rect.top;
	}
	result->SetPatternPoints(points);
	result->SetPatternImage(picture.Ptr());
	return LObj::CPtr<ILogoPattern>(result.Ptr());
}

CFRect CLogoPatternBuilder::getPatternSurroundingRect(const ILogoPattern* pattern) const
{
	// Starts inverted, so that the first point replaces all four sides.
	CFRect rect(DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX);
	for (const CDescribedPoint& point : pattern->GetPatternPoints()) {
		// With a normalization factor of 12, a point of size 10 has a radius of 60 and a margin of
		// 15.
		const double margin =
		    featuresExtractor->GetScaleNormalizationFactor() * point.Size / 2 * DescriptorExtent;
		rect.left = std::min(rect.left, point.Point.x - margin);
		rect.top = std::min(rect.top, point.Point.y - margin);
		rect.right = std::max(rect.right, point.Point.x + margin);
		rect.bottom = std::max(rect.bottom, point.Point.y + margin);
	}
	// A pattern without points leaves the rectangle inverted and fails here, before a picture size
	// is derived from it.
	LOBJ_CHECK(rect.left <= rect.right && rect.top <= rect.bottom);
	return rect;
}

LObj::CPtr<IImage> CLogoPatternBuilder::createRasterPatternImage(const CFRect& rect, int border) const
{
	LObj::CArray<CSource> sources;
	for (const auto& [id, image] : preparedImages) {
		// The map is keyed by prepared image id, but the skipped set holds training image ids, so
		// the two must not be interchanged.
		if (skippedImages.count(image.TrainingImageId) != 0) {
			continue;
		}
		CSource source;
		source.Image = image.PreparedImage.Ptr();
		if (id != referenceImageId) {
			// The call also sets the direction in which the pair has to be applied to start from
			// the reference.
			const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, id, source.Forward);
			LOBJ_CHECK(pair != nullptr);
			source.Converter.Initialize(pair->Transformation);
		}
		sources.Add(source);
	}

	// The border counts on both sides: a rectangle 40.3 wide with a border of 1 needs 42.3, hence
	// 43 pixels.
	const int width = coveringSide(rect.Width() + 2 * border);
	const int height = coveringSide(rect.Height() + 2 * border);
	const IImageInfo* referenceInfo = getPreparedImage(referenceImageId).PreparedImage->GetImageInfo();
	// The new picture takes a single resolution, so the reference must have the same one on both
	// axes.
	LOBJ_CHECK(referenceInfo->GetHorizontalResolution() == referenceInfo->GetVerticalResolution());
	const LObj::CPtr<IImage> picture =
	    CreateImageServices()->CreateGrayImage(width, height, referenceInfo->GetHorizontalResolution(), 4);
	LOBJ_CHECK(picture != nullptr);
	auto* writer = dynamic_cast<IGrayImageWriter*>(picture->GetWriter());
	LOBJ_CHECK(writer != nullptr);

	LObj::CArray<int> values;
	for (int y = 0; y < height; y++) {
		uint8_t* line = writer->GetLineBuffer(y);
		for (int x = 0; x < width; x++) {
			values.DeleteAll();
			// The picture's pixel in reference coordinates, usually between whole pixels because
			// the rectangle's sides are fractional.
			const CFPoint point(x - border + rect.left, y - border + rect.top);
			for (const CSource& source : sources) {
				const CFPoint mapped = source.Forward ? source.Converter.ConvertCoordinatesForward(point)
				                                      : source.Converter.ConvertCoordinatesBackward(point);
				// The nearest pixel is taken, without interpolation. The bounds are tested before
				// the row is narrowed to int, and an image that does not reach this place adds no
				// value, so the number of values varies from pixel to pixel.
				const long u = std::lround(mapped.x);
				const long v = std::lround(mapped.y);
				const IImageInfo* info = source.Image->GetImageInfo();
				if (u >= 0 && u < info->GetWidth() && v >= 0 && v < info->GetHeight()) {
					const IGrayImageReader& reader = GrayReaderOf(*source.Image);
					const int row = static_cast<int>(v);
					values.Add(reader.GetLine(row)[u]);
					reader.ReleaseLine(row);
				}
			}
			line[x] = getAveragePixelValue(values);
		}
		writer->CommitLine(y);
	}
	return picture;
}

// A trimmed mean: from four values on, a quarter at each end is left out.
unsigned char CLogoPatternBuilder::getAveragePixelValue(LObj::CArray<int>& values)
{
	const int n = values.Size();
	if (n == 0) {
		// No image covers the pixel, so it becomes 0.
		return 0;
	}
	if (n == 1) {
		return static_cast<unsigned char>(values[0]);
	}
	int first = 0;
	int count = n;
	// Four values lose one at each end and average the middle two; eight lose two at each end and
	// average four. With two or three values the plain mean is taken, and no sorting is needed.
	if (n >= 4) {
		std::sort(values.begin(), values.end());
		const int trimmed = std::max(1, n / 4);
		LOBJ_CHECK(2 * trimmed < n);
		first = trimmed;
		count = n - 2 * trimmed;
	}
	int sum = 0;
	for (int i = first; i < first + count; i++) {
		sum += values[i];
	}
	// Adding half the count rounds to nearest: 10 and 11 give (21 + 1) / 2 = 11.
	return static_cast<unsigned char>((sum + count / 2) / count);
}

} // namespace Image
