#pragma once
// What the module hands to the feature helper library: a gray image as one contiguous buffer of
// complemented bytes, and key points converted to and from the module's feature points.

#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <LObj/Array.h>
#include <cvHelper/Records.h>

namespace Image {

// A private gray copy of an image for the helper: width × height bytes, rows contiguous, each byte
// 255 − v of the engine's gray value v. The buffer is reused by later images.
class CGrayImageWrapper
{
public:
	// A gray image only (callers convert first); another format is refused before anything changes.
	void SetImage(const IImage* image);

	// What the helper operations take.
	const cvHelper::CImageView* GetImageView() const { return &view; }
	int GetWidth() const { return view.width; }
	int GetHeight() const { return view.height; }

private:
	LObj::CArray<unsigned char> pixels;
	cvHelper::CImageView view{0, 0, nullptr};
};

// Key points carry degrees and size 0 for none; feature points radians and -1 for none. The id is
// not part of a key point.
CFeaturePoint ConvertFeaturePoint(const cvHelper::CCvKeyPoint& keyPoint);
CFeaturePoint ConvertFeaturePoint(const cvHelper::CCvKeyPoint& keyPoint, int id);
cvHelper::CCvKeyPoint ConvertFeaturePoint(const CFeaturePoint& point);

} // namespace Image
