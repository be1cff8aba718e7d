/*
 * Finds corners on a gray, possibly reduced copy of the image and returns them in the coordinates
 * of the original. SetImage has to come before DetectFeaturePoints, which takes the size limit,
 * the wanted count and the list of thresholds from the parameters object. The thresholds are tried
 * in turn until one yields enough corners. The descriptor methods only raise an internal error.
 */
#include "FASTFeaturesDetector.h"
#include "Fast9.h"

#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Image {

LOBJ_REGISTER_CLASS(CFASTFeaturesDetector, L"Image.Analysis.FASTFeaturesDetector");
LOBJ_REGISTER_CLASS(CFASTDetectorParams, L"Image.Analysis.FASTDetectorParams");

void CFASTDetectorParams::SetFeaturePointCount(int count)
{
	LOBJ_CHECK(count >= 1);
	featurePointCount = count;
}

void CFASTDetectorParams::SetMaxImageSize(int size)
{
	LOBJ_CHECK(size >= 1);
	maxImageSize = size;
}

// Detection tries the values in the order given, so a descending list looks for the strongest
// corners first. An empty list is accepted and makes detection return no points.
void CFASTDetectorParams::SetFASTThresholds(const LObj::CArray<int>& values)
{
	thresholds = values;
	for (const int threshold : thresholds) {
		LOBJ_CHECK(threshold >= 0 && threshold <= 255);
	}
}

// One routine serves loading and storing, so the order of the three values is the stored format.
// The members change only after all three calls have succeeded.
void CFASTDetectorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	int32_t size = maxImageSize;
	int32_t count = featurePointCount;
	LObj::CArray<int> stored = thresholds;
	archive.Serialize(size);
	archive.Serialize(count);
	archive.Serialize(stored);
	maxImageSize = size;
	featurePointCount = count;
	thresholds = std::move(stored);
}

void CFASTFeaturesDetector::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	image = newImage;
}

CFeaturePoint FastCornerToFeaturePoint(int x, int y, double ratio)
{
	CFeaturePoint point;
	point.Size = 31;
	point.Point = CFPoint(x, y);
	// With ratio 0.4 the scale is 2.5: corner (101, 41) becomes (252, 102) and the size 77.5.
	if (ratio < 1) {
		const double scale = 1 / ratio;
		point.Point = CFPoint(std::floor(x * scale), std::floor(y * scale));
		point.Size = 31 * scale;
	}
	return point;
}

void CFASTFeaturesDetector::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                LObj::CArray<CFeaturePoint>& points)
{
	points.DeleteAll();
	const auto* fast = dynamic_cast<const IFASTDetectorParams*>(params);
	LOBJ_CHECK(fast != nullptr && image != nullptr);
	LObj::CPtr<IImage> gray = ConvertToGrayImage(image.Ptr(), nullptr);
	const IImageInfo* info = image->GetImageInfo();
	// An image of 1280 × 960 with a limit of 640 gives 0.5. A ratio of 1 or more leaves the image
	// as it is; it is never enlarged.
	const double ratio =
	    static_cast<double>(fast->GetMaxImageSize()) / std::max(info->GetWidth(), info->GetHeight());
	if (ratio < 1) {
		gray = StretchImage(gray.Ptr(), ratio, SM_Default, nullptr);
	}
	std::vector<unsigned char> buffer;
	copyGrayImageToBuffer(gray.Ptr(), buffer);
	const int width = gray->GetImageInfo()->GetWidth();
	const int height = gray->GetImageInfo()->GetHeight();
	LObj::CArray<int> thresholds;
	fast->GetFASTThresholds(thresholds);
	// Each pass replaces the points of the one before. If no threshold reaches the wanted count,
	// the result of the last one stands, even if an earlier one is no better; if one exceeds it,
	// the surplus is kept.
	for (const int threshold : thresholds) {
		int count = 0;
		// The width is passed as the stride too, since the buffer has no padding between rows.
		xy* corners = fast9_detect_nonmax(buffer.data(), width, height, width, threshold, &count);
		points.DeleteAll();
		for (int i = 0; i < count; i++) {
			points.Add(FastCornerToFeaturePoint(corners[i].x, corners[i].y, ratio));
		}
		// The array comes from malloc. It is null when nothing was found, which free accepts.
		std::free(corners);
		if (count >= fast->GetFeaturePointCount()) {
			break;
		}
	}
}

// Copies row by row through the reader, so padding in the image's own lines does not reach the
// buffer. An image whose reader is not an IGrayImageReader ends in an internal error.
void CFASTFeaturesDetector::copyGrayImageToBuffer(const IImage* gray, std::vector<unsigned char>& buffer)
{
	const int width = gray->GetImageInfo()->GetWidth();
	const int height = gray->GetImageInfo()->GetHeight();
	buffer.resize(static_cast<size_t>(width) * height);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	LOBJ_CHECK(reader != nullptr);
	size_t copied = 0;
	for (int y = 0; y < height; y++) {
		std::memcpy(buffer.data() + copied, reader->GetLine(y), width);
		reader->ReleaseLine(y);
		copied += width;
	}
	LOBJ_CHECK(copied == buffer.size());
}

bool CFASTFeaturesDetector::IsBinaryDescriptor() const
{
	// No descriptors.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

int CFASTFeaturesDetector::GetDescriptorSize() const
{
	// No descriptors.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CFASTFeaturesDetector::ComputeDescriptors(
    const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& /*points*/,
    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& /*descriptors*/)
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

} // namespace Image
