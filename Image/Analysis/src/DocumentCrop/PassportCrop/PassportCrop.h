#pragma once
// The passport crop service and its keypoint implementation; the segmentation implementation is in
// PassportCropSegmentator.h.

#include <Image/Cnn/Storage.h>
#include <Image/PassportCrop.h>

#include <Cobalt.Geometry.Line.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image {

// The spread of neither implementation: page 0 on the left half and page 1 on the right half of the
// image, sharing the middle column, both of confidence 0 (unusable, left out of two-page images).
LObj::CPtr<IPassportCropHypothesis> CreateFallbackHypothesis(const IImageInfo* info);

// Chooses the implementation of a mode (modes 0 and 4: keypoints; 1 to 3: segmentation), keeps it
// while the modes stay in its group, and forwards the request.
class CPassportCrop : public IPassportCrop
{
public:
	LObj::CPtr<IPassportCropHypothesis> Crop(const IImage* image, TPassportCropMode mode) override;

private:
	LObj::CPtr<IPassportCrop> implementation;
	// 5: none yet.
	int implementationVersion = 5;

	int determineImplVersion(TPassportCropMode mode) const;
	LObj::CPtr<IPassportCrop> createImpl(int version) const;
};

// Six keypoints of "Image.PassportCrop.6Points.cnnmodel", (x, y) each in -1 .. 1 across the image:
// 0 and 5 the far edge of page 0, 1 and 4 the pages' shared edge, 2 and 3 the far edge of page 1.
class CPassportCropKeypointDetectorImpl : public IPassportCrop
{
public:
	// Loads the network through the patterns manager.
	CPassportCropKeypointDetectorImpl();

	// Mode 4 only.
	LObj::CPtr<IPassportCropHypothesis> Crop(const IImage* image, TPassportCropMode mode) override;

private:
	LObj::CPtr<Cnn::IStorage> network;

	// Null when a corner is not a number or lies far beyond any image.
	LObj::CPtr<ICropHypothesis> decodeOnePage(const LObj::CArray<float>& points,
	                                          const LObj::CVector<int, 4>& indices, int width,
	                                          int height) const;
	bool isHypothesisSane(const IPassportCropHypothesis* hypothesis) const;
	// a and b strictly on opposite sides of the line through the segment.
	static bool areDividedByCentralLine(const Cobalt::Geometry::CSegment& line, const LObj::CPoint& a,
	                                    const LObj::CPoint& b);
};

} // namespace Image
