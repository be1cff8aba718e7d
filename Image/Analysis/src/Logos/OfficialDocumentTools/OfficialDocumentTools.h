#pragma once
// Helpers of the official-document matcher: the linear system of a projective transformation from
// point pairs and the matrix of its solution, the determinant check, the SIFT description of an
// image, the matching threshold of a pattern type, the reduction of a page to the working size and
// the loading of an etalon file.

#include <OfficialDocumentPattern.h>

#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <Image/OfficialDocuments.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// Rows of eight coefficients of h00, h01, h02, h10, h11, h12, h20, h21 and the right-hand side.
using CEquationsSystem = LObj::CArray<LObj::CArray<double>>;
// Maps (X, Y) to ((h00 X + h01 Y + h02) / w, (h10 X + h11 Y + h12) / w), w = h20 X + h21 Y + h22.
using CProjectiveMatrix = LObj::CMatrix<double, 3, 3>;

class COfficialDocumentTools
{
public:
	COfficialDocumentTools() = delete;

	// Two rows per pair k: row 2k for x', row 2k + 1 for y'; the arrays are of one length.
	static void BuildEquationsSystem(const LObj::CArray<CFeaturePoint>& source,
	                                 const LObj::CArray<CFeaturePoint>& target, CEquationsSystem& system);
	// Eight or nine values row by row; the last entry then becomes 1.
	static void BuildProjectiveTransformationMatrix(const LObj::CArray<double>& solution,
	                                                CProjectiveMatrix& matrix);
	// |det| is at least the double machine epsilon.
	static bool CheckDeterminant(const CProjectiveMatrix& matrix);

	// Up to `pointCount` points in detection order, each with its descriptor; SIFT only.
	static void GetImageDescription(const IImage* image, int pointCount, TOfficialDocumentPatternType type,
	                                LObj::CArray<CDescribedPoint>& points);
	static void GetImageDescriptionSIFT(const IImage* image, int pointCount,
	                                    LObj::CArray<CDescribedPoint>& points);
	// The descriptor distance below which the matcher pairs two points of this type.
	static double GetDistanceAccordingToType(TOfficialDocumentPatternType type);

	// The image with its longer side brought near `targetSize`: stretched to it exactly, or halved
	// as long as the result stays above 849 px (and at least 425 px); the image itself when nothing
	// is to be done.
	static LObj::CPtr<const IImage> ResizeImage(const IImage* image, int targetSize, bool stretch);

	// The image's width and height.
	static LObj::CSize GetImageSize(const IImage* image);

	// A stored etalon; file errors and bad archives are raised as they come.
	static LObj::CPtr<COfficialDocumentPatternImpl> CreateEtalonFromFile(const LObj::CUnicodeString& path);

private:
	static void fillX(int row, const CFeaturePoint& source, const CFeaturePoint& target,
	                  CEquationsSystem& system);
	static void fillY(int row, const CFeaturePoint& source, const CFeaturePoint& target,
	                  CEquationsSystem& system);
	static LObj::CPtr<const IImage> rowOfScalingDownTwice(const IImage* image, int targetSize,
	                                                      int longerSide);
};

} // namespace Image
