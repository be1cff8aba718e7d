/*
 * Maps marked regions from image pixels into page coordinates and collects them by field class.
 * One of the two Init methods must run first: it computes a projective matrix for each page and
 * empties the locations. ProcessMarkup then splits each region into connected parts, maps their
 * outlines and adds them to the location of the field's class. The results stay until the next
 * Init, and a second ProcessMarkup before that would add to them.
 */
#include "Trainer.h"

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Polygon.h>
#include <Cobalt.Geometry.Vector.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image::IDReader {

namespace {

// A marked point may lie this far outside its page (in page sizes) and still count as on it.
const float BoundsMargin = 0.05f;
const float LowerBound = -BoundsMargin;
const float UpperBound = 1.0f + BoundsMargin;

} // namespace

CTrainer::CMarkupTransformer::CMarkupTransformer(const CDocumentModel* documentModel)
    : transformationServices(
          FacadesDetail::CreateByName<IImageTransformationServices>(L"Image.ImageTransformationServices")),
      model(documentModel)
{
	LOBJ_CHECK(model != nullptr);
	// One location for every class, including 0 and 1, which stay empty, so that a class number
	// indexes the array directly.
	for (int k = 0; k < model->GetClassesCount(); k++) {
		fieldLocations.Add(new CFieldLocation);
	}
}

void CTrainer::CMarkupTransformer::InitWithPages(const CPageQuadrangles& pages,
                                                 const LObj::CFastArray<CFSize, 2>& sizes)
{
	LOBJ_CHECK(pages.Size() == sizes.Size());
	pageMatrices.DeleteAll();
	pageSizes = sizes;
	for (int i = 0; i < pages.Size(); i++) {
		for (int c = 0; c < 4; c++) {
			sourceQuadrangle[c] = pages[i][c];
		}
		// Source corner c goes to target corner c, in the order (0, 0), (width, 0), (width,
		// height), (0, height). A quadrangle listed in another order would turn or mirror the
		// page.
		targetQuadrangle[0] = CFPoint(0, 0);
		targetQuadrangle[1] = CFPoint(sizes[i].cx, 0);
		targetQuadrangle[2] = CFPoint(sizes[i].cx, sizes[i].cy);
		targetQuadrangle[3] = CFPoint(0, sizes[i].cy);
		LObj::CVector<double, 9> matrix;
		// Corners that coincide or lie on one line span no page.
		LOBJ_CHECK(
		    transformationServices->GetProjectiveMatrix(sourceQuadrangle, targetQuadrangle, &matrix[0]));
		pageMatrices.Add(matrix);
	}
	for (int k = 0; k < fieldLocations.Size(); k++) {
		// A location has no method to drop its polygons, so it is replaced. Otherwise the parts of
		// the previous mapping would remain.
		fieldLocations.SetAt(new CFieldLocation, k);
	}
	checksBounds = false;
}

void CTrainer::CMarkupTransformer::InitWithPagesForNormalising(const CPageQuadrangles& pages)
{
	LObj::CFastArray<CFSize, 2> unitSizes;
	for (int i = 0; i < pages.Size(); i++) {
		unitSizes.Add(CFSize(1, 1));
	}
	InitWithPages(pages, unitSizes);
	// Must come after InitWithPages, which switches the check off.
	checksBounds = true;
}

bool CTrainer::CMarkupTransformer::ProcessMarkup(const LObj::CArray<CFieldSampleMarkup>& markup)
{
	for (const CFieldSampleMarkup& entry : markup) {
		LOBJ_CHECK(entry.Region != nullptr && entry.Polygon.IsEmpty());
		LOBJ_CHECK(entry.PageIndex >= 0 && entry.PageIndex < pageMatrices.Size());
		const LObj::CVector<double, 9>& m = pageMatrices[entry.PageIndex];
		// This array and the two point arrays below outlive the loop, so each is emptied before it
		// is filled again.
		parts.DeleteAll();
		entry.Region->SplitToConnectedParts(RC_EightConnected, parts);
		for (const LObj::CPtr<IRegion>& part : parts) {
			partPoints.DeleteAll();
			part->GetPolygon(partPoints);
			mappedPoints.DeleteAll();
			for (const LObj::CPoint& point : partPoints) {
				// The nine values are a 3 x 3 matrix, row by row. The last row gives the divisor
				// w; if it is (0, 0, 1), w is 1 and the mapping is affine.
				const double w = m[6] * point.x + m[7] * point.y + m[8];
				// Where w is 0 the projection sends the point to infinity, and the divisions below
				// would have no usable result.
				LOBJ_CHECK(std::abs(w) > Cobalt::Geometry::Precision);
				const double x = (m[0] * point.x + m[1] * point.y + m[2]) / w;
				const double y = (m[3] * point.x + m[4] * point.y + m[5]) / w;
				// On a unit page x = 1.04 still passes, while 1.06 rejects the whole markup. Parts
				// added before that point remain in fieldLocations, so after false the caller must
				// not use them.
				if (checksBounds && (x < LowerBound || x > UpperBound || y < LowerBound || y > UpperBound)) {
					return false;
				}
				mappedPoints.Add(CFPoint(x, y));
			}
			// Looked up only for a part: an empty region adds nothing, whatever its name.
			const int fieldClass = classOf(entry);
			LOBJ_CHECK(fieldClass >= 2);
			fieldLocations[fieldClass]->Add(Cobalt::Geometry::CFPolygon::ConstructFromPointsArray(
			    mappedPoints.GetPtr(), mappedPoints.Size()));
		}
	}
	return true;
}

int CTrainer::CMarkupTransformer::classOf(const CFieldSampleMarkup& entry) const
{
	for (int k = 2; k < model->GetClassesCount(); k++) {
		const LObj::CPtr<const CFieldModel> field = model->GetFieldByClass(k);
		if (field->GetPageIndex() == entry.PageIndex && field->GetName() == entry.FieldName) {
			return k;
		}
	}
	return -1;
}

} // namespace Image::IDReader
