/*
 * Works out how large the upright crop of a quadrangle is, performs the projective crop, and
 * formats class names and probabilities as text. The crop overloads end in the one that takes
 * integer corners and an explicit size; the others differ in how they obtain these two. The text
 * functions work separately from the geometry and need the document model to name a field's class.
 */
#include "IDReaderUtils.h"

#include <Cobalt.Geometry.Vector.h>
#include <Cobalt.Geometry.h>

#include <Image/DocumentCrop.h>
#include <Image/ImageTransformer.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <cwchar>
#include <vector>

namespace Image::IDReader::Utils {

namespace {

using Cobalt::Geometry::Detail::RoundHalfAwayFromZero;

template <class TPoint> double length(const TPoint& from, const TPoint& to)
{
	return Cobalt::Geometry::Distance(from, to).GetMetric();
}

// Corners (0,0), (100,0), (104,50), (0,50) have a top edge of 100 and a bottom edge of 104, so the
// width is 102; the left edge of 50 and the right edge of about 50.16 give a height of about
// 50.08.
template <class TQuadrangle> CFSize meanEdges(const TQuadrangle& q)
{
	return CFSize((length(q[0], q[1]) + length(q[3], q[2])) / 2,
	              (length(q[0], q[3]) + length(q[1], q[2])) / 2);
}

LObj::CSize rounded(const CFSize& size)
{
	return LObj::CSize(RoundHalfAwayFromZero(size.cx), RoundHalfAwayFromZero(size.cy));
}

} // namespace

CQuadrangle RoundQuadrangleCorners(const CFQuadrangle& quadrangle)
{
	CQuadrangle result;
	for (int i = 0; i < 4; i++) {
		result[i] =
		    LObj::CPoint(RoundHalfAwayFromZero(quadrangle[i].x), RoundHalfAwayFromZero(quadrangle[i].y));
	}
	return result;
}

LObj::CSize CalcCropDestinationSize(const CQuadrangle& quadrangle)
{
	return rounded(meanEdges(quadrangle));
}

CFSize CalcCropDestinationSize(const CFQuadrangle& quadrangle)
{
	return meanEdges(quadrangle);
}

LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CQuadrangle& quadrangle, const LObj::CSize& size)
{
	// A quadrangle that is nearly flat can arrive with a zero side, since a mean edge of 0.4
	// rounds to 0; it is stopped here.
	LOBJ_CHECK(image != nullptr && size.cx > 0 && size.cy > 0);
	const LObj::CPtr<IProjectiveTransformationParamsFactory> factory =
	    FacadesDetail::CreateByName<IProjectiveTransformationParamsFactory>(
	        L"Image.ProjectiveTransformationParamsFactory");
	// The factory has to know the target size before it creates the algorithm from the source size
	// and the corners.
	factory->SetTargetSize(size);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CPtr<IAlgorithm> algorithm = factory->CreateAlgorithm(
	    LObj::CSize(info->GetWidth(), info->GetHeight()), quadrangle.GetPtr(), false);
	LOBJ_CHECK(algorithm != nullptr);
	return IImageTransformer::TransformImage(image, algorithm.Ptr(), converter);
}

LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CQuadrangle& quadrangle)
{
	LOBJ_CHECK(image != nullptr);
	return CropByQuadrangle(image, converter, quadrangle, CalcCropDestinationSize(quadrangle));
}

LObj::CPtr<IImage> CropByQuadrangle(const IImage* image, ICompoundCoordinatesConverter* converter,
                                    const CFQuadrangle& quadrangle)
{
	LOBJ_CHECK(image != nullptr);
	// The size is measured on the unrounded corners and can differ from that of the rounded ones:
	// an edge from x = 0.4 to 10.6 is 10.2 long and gives 10, while its rounded ends 0 and 11 lie
	// 11 apart.
	return CropByQuadrangle(image, converter, RoundQuadrangleCorners(quadrangle),
	                        rounded(CalcCropDestinationSize(quadrangle)));
}

LObj::CUnicodeString GetClassNameForLogs(int classIndex, const CDocumentModel* model)
{
	LOBJ_CHECK(model != nullptr);
	// Indices 0 and 1 have fixed names and are answered without asking the model for a field.
	switch (classIndex) {
	case 0:
		return notFieldClassName;
	case 1:
		return combinedClassName;
	default:
		return model->GetFieldByClass(classIndex)->GetName();
	}
}

LObj::CUnicodeString GetProbabilitiesForLogs(const CFieldClassificationResult::CProbabilities& probabilities,
                                             const CDocumentModel* model)
{
	LObj::CUnicodeString text;
	for (int i = 0; i < probabilities.Size(); i++) {
		const LObj::CUnicodeString name = GetClassNameForLogs(i, model);
		// Room for the name, ": " and any double printed with three decimals.
		std::vector<wchar_t> entry(name.size() + 400);
		// The largest double has 309 digits before the point; with sign, point, three decimals,
		// the separator and the terminating null that makes 317 characters beyond the name, within
		// the 400 reserved.
		std::swprintf(entry.data(), entry.size(), L"%ls: %.3f", name.Ptr(), probabilities[i]);
		// Written before an entry rather than after it, so the text has no trailing separator and
		// an empty list gives an empty text.
		if (i > 0) {
			text += L"; \n";
		}
		text += entry.data();
	}
	return text;
}

} // namespace Image::IDReader::Utils
