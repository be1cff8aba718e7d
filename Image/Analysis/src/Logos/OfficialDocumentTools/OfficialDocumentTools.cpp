/*
 * Shared helpers with which the document finder and the pattern builder prepare images and handle
 * projective transformations. On the image side a picture is reduced and then described by SIFT
 * points with descriptors, whose coordinates refer to the reduced picture. On the geometry side
 * point pairs become a linear system, a solution vector becomes a 3x3 matrix, and a determinant
 * test rejects degenerate ones. The functions keep no state between calls.
 */
#include "OfficialDocumentTools.h"

#include <ImageServicesFacades.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Image {

namespace {

constexpr int EquationsRowLength = 9;
// SIFT with two layers per octave: the matcher's pages are small.
constexpr int SiftOctaveLayerCount = 2;
constexpr double SiftDescriptorDistance = 0.5;
constexpr int EtalonArchiveBuffer = 4096;
// Halving stops where the result would drop to 849 px or below; it never goes below 425 px.
constexpr int SmallestHalvedSide = 849;
constexpr int SmallestSide = 425;

} // namespace

// Each pair gives two rows, the x equation at 2k and the y equation at 2k + 1. A row holds eight
// coefficients, in the order of the matrix elements without the last, and the right-hand side in
// column 8.
void COfficialDocumentTools::BuildEquationsSystem(const LObj::CArray<CFeaturePoint>& source,
                                                  const LObj::CArray<CFeaturePoint>& target,
                                                  CEquationsSystem& system)
{
	LOBJ_CHECK(source.Size() == target.Size());
	// Sized in place, so that a system rebuilt for every sample keeps its rows.
	system.SetSize(2 * target.Size());
	for (LObj::CArray<double>& row : system) {
		// Rows that are reused may hold old values; this does no harm, as fillX and fillY write
		// all nine columns.
		row.SetSize(EquationsRowLength);
	}
	for (int k = 0; k < target.Size(); k++) {
		fillX(2 * k, source[k], target[k], system);
		fillY(2 * k + 1, source[k], target[k], system);
	}
}

// From x = (aX + bY + c) / (gX + hY + 1), multiplied out so that the unknowns stand linearly: aX +
// bY + c - gXx - hYx = x. Source (2, 3) with target x = 10 gives 2, 3, 1, 0, 0, 0, -20, -30 and
// 10.
void COfficialDocumentTools::fillX(int row, const CFeaturePoint& source, const CFeaturePoint& target,
                                   CEquationsSystem& system)
{
	const double X = source.Point.x;
	const double Y = source.Point.y;
	const double x = target.Point.x;
	double* values = system[row].GetPtr();
	values[0] = X;
	values[1] = Y;
	values[2] = 1;
	values[3] = 0;
	values[4] = 0;
	values[5] = 0;
	values[6] = -X * x;
	values[7] = -x * Y;
	values[8] = x;
}

// The same for y, with the second matrix row as unknowns: source (2, 3) and target y = 20 give 0,
// 0, 0, 2, 3, 1, -40, -60 and 20.
void COfficialDocumentTools::fillY(int row, const CFeaturePoint& source, const CFeaturePoint& target,
                                   CEquationsSystem& system)
{
	const double X = source.Point.x;
	const double Y = source.Point.y;
	const double y = target.Point.y;
	double* values = system[row].GetPtr();
	values[0] = 0;
	values[1] = 0;
	values[2] = 0;
	values[3] = X;
	values[4] = Y;
	values[5] = 1;
	values[6] = -X * y;
	values[7] = -y * Y;
	values[8] = y;
}

void COfficialDocumentTools::BuildProjectiveTransformationMatrix(const LObj::CArray<double>& solution,
                                                                 CProjectiveMatrix& matrix)
{
	LOBJ_CHECK(solution.Size() == 8 || solution.Size() == 9);
	for (int i = 0; i < solution.Size(); i++) {
		matrix(i / 3, i % 3) = solution[i];
	}
	// The equations assume that this element is 1, so a ninth solution value is overwritten.
	matrix(2, 2) = 1.0;
}

bool COfficialDocumentTools::CheckDeterminant(const CProjectiveMatrix& m)
{
	const double determinant = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
	                           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
	                           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
	// The absolute value lets mirroring transformations pass. A determinant that is NaN fails the
	// comparison and is rejected as well.
	return std::abs(determinant) >= DBL_EPSILON;
}

void COfficialDocumentTools::GetImageDescription(const IImage* image, int pointCount,
                                                 TOfficialDocumentPatternType type,
                                                 LObj::CArray<CDescribedPoint>& points)
{
	LOBJ_CHECK(type == ODPT_Sift);
	GetImageDescriptionSIFT(image, pointCount, points);
}

void COfficialDocumentTools::GetImageDescriptionSIFT(const IImage* image, int pointCount,
                                                     LObj::CArray<CDescribedPoint>& points)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<ISIFTDetectorParams> params =
	    FacadesDetail::CreateByName<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	params->SetFeaturePointCount(pointCount);
	params->SetOctaveLayerCount(SiftOctaveLayerCount);
	const LObj::CPtr<IFeaturesExtractor> extractor =
	    FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
	extractor->SetImage(image, params.Ptr());
	LObj::CArray<CFeaturePoint> detected;
	extractor->DetectFeaturePoints(params.Ptr(), detected);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	extractor->ComputeDescriptors(params.Ptr(), detected, descriptors);
	// Points and descriptors are joined by index below, so the two lists must be equally long.
	LOBJ_CHECK(descriptors.Size() == detected.Size());
	points.DeleteAll();
	points.SetBufferSize(detected.Size());
	for (int i = 0; i < detected.Size(); i++) {
		CDescribedPoint& point = points.Append();
		// Assigns only the base part, the geometry of the point; the descriptor follows
		// separately.
		static_cast<CFeaturePoint&>(point) = detected[i];
		point.Descriptor = descriptors[i];
	}
}

double COfficialDocumentTools::GetDistanceAccordingToType(TOfficialDocumentPatternType type)
{
	LOBJ_CHECK(type == ODPT_Sift);
	return SiftDescriptorDistance;
}

// Never enlarges. When no reduction is needed the result is the given image itself, not a copy.
// Stretching brings the longer side to the target, so 3000 x 2000 with target 1500 is scaled by
// 0.5, while halving only approximates the target.
LObj::CPtr<const IImage> COfficialDocumentTools::ResizeImage(const IImage* image, int targetSize,
                                                             bool stretch)
{
	LOBJ_CHECK(image != nullptr && targetSize > 0);
	const LObj::CSize size = GetImageSize(image);
	const int longerSide = std::max(size.cx, size.cy);
	if (!stretch) {
		return rowOfScalingDownTwice(image, targetSize, longerSide);
	}
	if (longerSide <= targetSize) {
		return LObj::CPtr<const IImage>(image);
	}
	return StretchImage(image, static_cast<double>(targetSize) / longerSide, SM_Default, nullptr);
}

// Works out the number of halvings on the longer side first and only then touches pixels. For 3000
// and target 1000 the side goes to 1500 and 750; as 750 is not above 849, one halving is taken
// back and the result is 1500 px long.
LObj::CPtr<const IImage> COfficialDocumentTools::rowOfScalingDownTwice(const IImage* image, int targetSize,
                                                                       int longerSide)
{
	int halvings = 0;
	while (targetSize < longerSide) {
		longerSide /= 2;
		halvings++;
	}
	if (longerSide <= SmallestHalvedSide) {
		halvings--;
		// For target 400 the side 3000 falls to 375 after three halvings. One is taken back above
		// and another here, which leaves one.
		while (longerSide < SmallestSide) {
			longerSide *= 2;
			halvings--;
		}
	}
	LObj::CPtr<const IImage> result(image);
	// The count can turn negative, for instance when a small image needed no halving and one was
	// still taken back.
	if (halvings <= 0) {
		return result;
	}
	const LObj::CPtr<IScaleDownTwiceParams> params =
	    FacadesDetail::CreateByName<IScaleDownTwiceParams>(L"Image.ScaleDownTwiceParams");
	for (int i = 0; i < halvings; i++) {
		result = ScaleDownImageTwice(result.Ptr(), params.Ptr(), nullptr);
	}
	return result;
}

// The image must not be null; it is not checked here.
LObj::CSize COfficialDocumentTools::GetImageSize(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

LObj::CPtr<COfficialDocumentPatternImpl>
COfficialDocumentTools::CreateEtalonFromFile(const LObj::CUnicodeString& path)
{
	// Declared before the archive that reads from it, so that the file is destroyed after it.
	LObj::CFile file(path, LObj::OF_ReadExisting);
	LObj::CArchive archive(&file, LObj::CArchive::load, EtalonArchiveBuffer);
	// Type and size are only initial values, since loading replaces them. If loading throws, no
	// etalon is returned.
	const LObj::CPtr<COfficialDocumentPatternImpl> etalon(new COfficialDocumentPatternImpl(ODPT_Sift, 0, 0));
	etalon->Serialize(archive);
	return etalon;
}

} // namespace Image
