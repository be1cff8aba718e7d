/*
 * Converts gray images and feature points between the engine's types and those of cvHelper. An
 * image is copied inverted into a buffer the wrapper owns, and the view points into that buffer,
 * so each SetImage replaces what an earlier view referred to. Feature points go both ways, with
 * markers for a missing size or angle translated.
 */
#include <OpenCVWrapper.h>

#include <LObj/Errors.h>

#include <numbers>

namespace Image {

void CGrayImageWrapper::SetImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	LOBJ_CHECK(width >= 0 && height >= 0);
	pixels.SetSize(width * height);
	unsigned char* out = pixels.GetPtr();
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader->GetLine(y);
		for (int x = 0; x < width; x++) {
			out[x] = static_cast<unsigned char>(255 - row[x]);
		}
		reader->ReleaseLine(y);
		out += width;
	}
	// An image without pixels gets a null data pointer, whatever its other dimension.
	view = cvHelper::CImageView{width, height, pixels.IsEmpty() ? nullptr : pixels.GetPtr()};
}

CFeaturePoint ConvertFeaturePoint(const cvHelper::CCvKeyPoint& keyPoint)
{
	return ConvertFeaturePoint(keyPoint, 0);
}

CFeaturePoint ConvertFeaturePoint(const cvHelper::CCvKeyPoint& keyPoint, int id)
{
	CFeaturePoint point;
	point.Point = CFPoint(keyPoint.x, keyPoint.y);
	point.Size = keyPoint.size == 0 ? -1 : double{keyPoint.size};
	// Degrees become radians, 90 giving pi/2; a negative angle is a marker and skips the scaling,
	// which would turn -1 into about -0.017.
	point.Angle = keyPoint.angle < 0 ? -1 : keyPoint.angle * std::numbers::pi / 180;
	point.Octave = keyPoint.octave;
	point.Score = keyPoint.response;
	point.Id = id;
	return point;
}

// Id has no counterpart in the key point and is lost here.
cvHelper::CCvKeyPoint ConvertFeaturePoint(const CFeaturePoint& point)
{
	cvHelper::CCvKeyPoint keyPoint{};
	keyPoint.x = static_cast<float>(point.Point.x);
	keyPoint.y = static_cast<float>(point.Point.y);
	keyPoint.size = point.Size < 0 ? 0.f : static_cast<float>(point.Size);
	keyPoint.angle = point.Angle < 0 ? -1.f : static_cast<float>(point.Angle * 180 / std::numbers::pi);
	keyPoint.octave = point.Octave;
	keyPoint.response = static_cast<float>(point.Score);
	return keyPoint;
}

} // namespace Image
