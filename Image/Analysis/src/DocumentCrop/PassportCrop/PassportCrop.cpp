/*
 * Turns a picture of an open passport into two page quadrangles, by a network of six keypoints or
 * by handing the request to the segmentation implementation. The mode is mapped to an
 * implementation version, and the implementation is created on demand and kept until a mode of the
 * other version arrives. On the keypoint path twelve numbers become two quadrangles with a common
 * edge, which then have to pass a geometric check. A page that can't be decoded or a spread that
 * fails the check is answered with the fallback spread, so the caller gets two pages there, too.
 */
#include "PassportCrop.h"

#include "PassportCropSegmentator.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <Quadrangle.h>

#include <Cobalt.Geometry.Vector.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image {

namespace {

constexpr int segmentationVersion = 1;
constexpr int keypointsVersion = 4;
// Keypoint numbers in corner order. Keypoints 1 and 4 are the last two corners of page 0 and the
// first two of page 1, in opposite order, so both lists must change together or the checks in
// isHypothesisSane fail.
const LObj::CVector<int, 4> indicesPage0 = {0, 5, 4, 1};
const LObj::CVector<int, 4> indicesPage1 = {1, 4, 3, 2};

// Far beyond any image, yet well inside an int.
bool isPixelCoordinate(float value)
{
	return std::isfinite(value) && std::abs(value) < 1e9f;
}

LObj::CPtr<ICropHypothesis> newPage()
{
	return FacadesDetail::CreateByName<ICropHypothesis>(L"Image.CropHypothesis");
}

LObj::CPtr<IPassportCropHypothesis> newSpread()
{
	return FacadesDetail::CreateByName<IPassportCropHypothesis>(L"Image.Analysis.PassportCropHypothesis");
}

// Reduces a vector product to -1, 0 or 1, so that two of them can be multiplied without overflow.
int sign(int64_t value)
{
	return (value > 0) - (value < 0);
}

} // namespace

LObj::CPtr<IPassportCropHypothesis> CreateFallbackHypothesis(const IImageInfo* info)
{
	LOBJ_CHECK(info != nullptr);
	// The last column and row, not the size; an empty image gives 0 instead of -1. For 1000 x 600
	// pixels right is 999, bottom 599 and middle 499.
	const int right = std::max(0, info->GetWidth() - 1);
	const int bottom = std::max(0, info->GetHeight() - 1);
	const int middle = right / 2;
	const LObj::CPoint corners[2][4] = {
	    {LObj::CPoint(0, 0), LObj::CPoint(middle, 0), LObj::CPoint(middle, bottom), LObj::CPoint(0, bottom)},
	    {LObj::CPoint(middle, 0), LObj::CPoint(right, 0), LObj::CPoint(right, bottom),
	     LObj::CPoint(middle, bottom)}};
	const LObj::CPtr<IPassportCropHypothesis> spread = newSpread();
	for (int page = 0; page < 2; page++) {
		const LObj::CPtr<ICropHypothesis> quadrangle = newPage();
		quadrangle->SetConfidence(0);
		for (int i = 0; i < 4; i++) {
			quadrangle->SetCorner(i, corners[page][i]);
		}
		spread->SetPage(static_cast<TPassportPage>(page), quadrangle.Ptr());
	}
	return spread;
}

LObj::CPtr<IPassportCropHypothesis> CPassportCrop::Crop(const IImage* image, TPassportCropMode mode)
{
	// The default has to be replaced before the lookup, which takes modes 1 to 4 only, and the
	// replaced mode is passed on because the keypoint implementation accepts no other.
	const TPassportCropMode used = mode == PCM_Default ? PCM_Keypoints : mode;
	const int version = determineImplVersion(used);
	// Going from mode 1 to mode 3 keeps the version at 1 and the loaded implementation with it;
	// the initial 5 equals neither version, so the first call creates one.
	if (version != implementationVersion) {
		implementation = nullptr;
		implementation = createImpl(version);
		implementationVersion = version;
	}
	return implementation->Crop(image, used);
}

int CPassportCrop::determineImplVersion(TPassportCropMode mode) const
{
	static constexpr int versions[4] = {segmentationVersion, segmentationVersion, segmentationVersion,
	                                    keypointsVersion};
	LOBJ_CHECK(mode >= 1 && mode <= 4);
	return versions[mode - 1];
}

LObj::CPtr<IPassportCrop> CPassportCrop::createImpl(int version) const
{
	switch (version) {
	case keypointsVersion:
		return LObj::CPtr<IPassportCrop>(new CPassportCropKeypointDetectorImpl);
	case segmentationVersion:
		return LObj::CPtr<IPassportCrop>(new CPassportCropSegmentatorImpl);
	default:
		LOBJ_CHECK(false);
		return nullptr;
	}
}

CPassportCropKeypointDetectorImpl::CPassportCropKeypointDetectorImpl()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	network = patterns->LoadMutableExportedCnn(L"Image.PassportCrop.6Points.cnnmodel");
}

LObj::CPtr<IPassportCropHypothesis> CPassportCropKeypointDetectorImpl::Crop(const IImage* image,
                                                                            TPassportCropMode mode)
{
	LOBJ_CHECK(mode == PCM_Keypoints);
	LOBJ_CHECK(image != nullptr);
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// Six points of an x and a y each; decodeOnePage indexes the array without a check of its own.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == 12);
	LObj::CArray<float> points;
	points.SetSize(12);
	output->CopyTo(points.GetPtr());
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const LObj::CPtr<ICropHypothesis> first = decodeOnePage(points, indicesPage0, width, height);
	const LObj::CPtr<ICropHypothesis> second = decodeOnePage(points, indicesPage1, width, height);
	if (first == nullptr || second == nullptr) {
		return CreateFallbackHypothesis(image->GetImageInfo());
	}
	const LObj::CPtr<IPassportCropHypothesis> spread = newSpread();
	spread->SetPage(PP_First, first.Ptr());
	spread->SetPage(PP_Second, second.Ptr());
	return isHypothesisSane(spread.Ptr()) ? spread : CreateFallbackHypothesis(image->GetImageInfo());
}

// Keypoint i lies at points[2i] and points[2i + 1]. The range -1 .. 1 is mapped to 0 .. size: at
// width 1000 a value of 0.5 gives 1000 * 1.5 / 2 = 750. Nothing is clamped, so a corner may lie
// outside the image.
LObj::CPtr<ICropHypothesis> CPassportCropKeypointDetectorImpl::decodeOnePage(
    const LObj::CArray<float>& points, const LObj::CVector<int, 4>& indices, int width, int height) const
{
	const LObj::CPtr<ICropHypothesis> page = newPage();
	for (int k = 0; k < 4; k++) {
		const int i = indices[k];
		// In single precision, rounded down.
		const float x = static_cast<float>(width) * ((points[2 * i] + 1.f) / 2.f);
		const float y = static_cast<float>(height) * ((points[2 * i + 1] + 1.f) / 2.f);
		// Must come before the casts below: converting a NaN or a value outside the range of int
		// is undefined.
		if (!isPixelCoordinate(x) || !isPixelCoordinate(y)) {
			return nullptr;
		}
		// The floor matters left of and above the image: -0.3 becomes -1, while a bare cast would
		// give 0.
		page->SetCorner(k, LObj::CPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))));
		page->SetCornerFlag(k, false);
	}
	// Any value but 0 would pass isHypothesisSane; 0 marks an unusable page.
	page->SetConfidence(1.0);
	return page;
}

bool CPassportCropKeypointDetectorImpl::isHypothesisSane(const IPassportCropHypothesis* hypothesis) const
{
	const LObj::CPtr<const ICropHypothesis> first = hypothesis->GetPage(PP_First);
	const LObj::CPtr<const ICropHypothesis> second = hypothesis->GetPage(PP_Second);
	// Cheap rejections come first: an unusable page, then a quadrangle that isn't convex, such as
	// one with crossed sides.
	if (first->GetConfidence() == 0 || second->GetConfidence() == 0) {
		return false;
	}
	if (!IsConvex(CreateQuadrangle(first.Ptr())) || !IsConvex(CreateQuadrangle(second.Ptr()))) {
		return false;
	}
	// The shared keypoints 1 and 4.
	LOBJ_CHECK(first->GetCorner(QC_BottomLeft) == second->GetCorner(QC_TopLeft));
	LOBJ_CHECK(first->GetCorner(QC_BottomRight) == second->GetCorner(QC_TopRight));
	const Cobalt::Geometry::CSegment centralLine(first->GetCorner(QC_BottomLeft),
	                                             first->GetCorner(QC_BottomRight));
	// The far corners at both ends of the shared edge must lie on opposite sides of it; two pages
	// folded over the same side are rejected.
	return areDividedByCentralLine(centralLine, first->GetCorner(QC_TopLeft),
	                               second->GetCorner(QC_BottomLeft)) &&
	       areDividedByCentralLine(centralLine, first->GetCorner(QC_TopRight),
	                               second->GetCorner(QC_BottomRight));
}

// For the line (0, 0) - (10, 0), a = (3, -5) and b = (4, 6) the products are 50 and 60 in size
// with opposite signs, so the result is true. A point on the line or a segment of zero length
// gives 0 and therefore false.
bool CPassportCropKeypointDetectorImpl::areDividedByCentralLine(const Cobalt::Geometry::CSegment& line,
                                                                const LObj::CPoint& a, const LObj::CPoint& b)
{
	using Cobalt::Geometry::CVector2D;
	const CVector2D along(line.start, line.end);
	const int sideOfA = sign(CVector2D::VectorProduct(along, CVector2D(line.end, a)));
	const int sideOfB = sign(CVector2D::VectorProduct(along, CVector2D(line.end, b)));
	return sideOfA * sideOfB < 0;
}

LOBJ_REGISTER_CLASS(CPassportCrop, L"Image.Analysis.PassportCrop");

} // namespace Image
