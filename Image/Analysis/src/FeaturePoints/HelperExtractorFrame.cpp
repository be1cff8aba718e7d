/*
 * Carries images, points and descriptors between the library's own types and those of the feature
 * helper. An extractor holds a CHeldImage, turns its points into key points, and after a
 * description sizes its output arrays before filling them one by one.
 */
#include "HelperExtractorFrame.h"

#include <ImageServicesFacades.h>

namespace Image {

void CHeldImage::Set(const IImage* newImage)
{
	LOBJ_CHECK(newImage != nullptr);
	image = newImage;
	const LObj::CPtr<IImage> grayImage = ConvertToGrayImage(newImage, nullptr);
	gray.SetImage(grayImage.Ptr());
}

// The member callers is declared before switcher, so the environment is saved before the
// switcher's constructor can touch it; the reset comes last.
CHelperFloatingPointScope::CHelperFloatingPointScope()
    : callers([] {
	      std::fenv_t environment;
	      std::fegetenv(&environment);
	      return environment;
      }())
{
	Cobalt::Fpu::ResetMode();
}

CHelperFloatingPointScope::~CHelperFloatingPointScope()
{
	std::fesetenv(&callers);
}

std::vector<cvHelper::CCvKeyPoint> ToKeyPoints(const LObj::CArray<CFeaturePoint>& points)
{
	std::vector<cvHelper::CCvKeyPoint> keyPoints;
	keyPoints.reserve(points.Size());
	for (const CFeaturePoint& point : points) {
		keyPoints.push_back(ConvertFeaturePoint(point));
	}
	return keyPoints;
}

// The kept points still hold their old values here. The caller must overwrite each one and add one
// descriptor for it in the same order, so that points[j] and descriptors[j] belong together.
void PrepareDescribedPoints(int describedCount, LObj::CArray<CFeaturePoint>& points,
                            LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	LOBJ_CHECK(describedCount >= 0);
	points.SetSize(describedCount);
	descriptors.DeleteAll();
}

LObj::CPtr<const IPointDescriptor> BinaryDescriptor(const unsigned char* bytes, int byteCount, int bitCount)
{
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsBinary(bytes, byteCount, bitCount);
	return descriptor;
}

LObj::CPtr<const IPointDescriptor> FloatDescriptor(const float* values, int count)
{
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values, count);
	return descriptor;
}

} // namespace Image
