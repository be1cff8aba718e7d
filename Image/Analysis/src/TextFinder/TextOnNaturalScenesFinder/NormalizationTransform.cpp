// The projective transform that maps a word box onto an upright rectangle, for cutting a rectified
// image of the word; a word running closer to the vertical stays upright as a tall strip.

#include "TextOnNaturalScenesFinder.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <Image/ImageTransformationServices.h>
#include <Image/ImageTypes.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

template <class T> LObj::CPtr<T> createByName(const wchar_t* name)
{
	const LObj::CPtr<T> object =
	    LObj::CheckedCast<T>(LObj::DoCreateObject(name, LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(object != nullptr);
	return object;
}

// The engine's white in its three words, as the rectified images are filled.
constexpr CColorValue RectifiedFill{16777215, 1, 16777215};

} // namespace

LObj::CPtr<IProjectiveTransformationParams>
CTextOnNaturalScenesFinder::GetNormalizationProjectiveTransform(const CTextWordBoundingBox* box,
                                                                bool& isVertical)
{
	LOBJ_CHECK(box != nullptr);
	Cobalt::GeometryOld::CTwoDimensionalLine middle =
	    Cobalt::GeometryOld::GetBisector(box->LowerBaseLine, box->UpperBaseLine, true);
	isVertical = std::abs(middle.a) > std::abs(middle.b);
	// The normal points up for a horizontal word, right for a vertical one.
	if (isVertical ? middle.a < 0 : middle.b > 0) {
		middle = Cobalt::GeometryOld::CTwoDimensionalLine(-middle.a, -middle.b, -middle.c);
	}
	const Cobalt::GeometryOld::CQuadrangle& corners = box->Quadrangle;
	LObj::CArray<CFPoint> negative;
	LObj::CArray<CFPoint> positive;
	LObj::CArray<double> crossingLengths;
	LObj::CArray<double> sideLengths;
	for (int i = 0; i < 4; i++) {
		(Cobalt::GeometryOld::GetSignedDistanceToLine(corners[i], middle) <= 0 ? negative : positive)
		    .Add(corners[i]);
		const Cobalt::GeometryOld::CFLineSegment edge(corners[i], corners[(i + 1) % 4]);
		(Cobalt::GeometryOld::DoLineAndSegmentIntersect(middle, edge) ? crossingLengths : sideLengths)
		    .Add(Cobalt::GeometryOld::GetSegmentLength(edge));
	}
	LOBJ_CHECK(negative.Size() == 2 && positive.Size() == 2);
	LOBJ_CHECK(crossingLengths.Size() == 2 && sideLengths.Size() == 2);
	const double shortEnd = std::min(crossingLengths[0], crossingLengths[1]);
	const double longEnd = std::max(crossingLengths[0], crossingLengths[1]);
	const double longSide = std::max(sideLengths[0], sideLengths[1]);
	LOBJ_CHECK(longEnd > 0 && longSide > 0);
	const double length = longSide * std::sqrt(1 + (1 - shortEnd / longEnd) * (1 - shortEnd / longEnd));
	const double thickness = longEnd;

	// Each pair in the order of its projections along the word.
	const auto alongWord = [&](LObj::CArray<CFPoint>& pair) {
		const CFPoint first = Cobalt::GeometryOld::ProjectPtToLine(pair[0], middle);
		const CFPoint second = Cobalt::GeometryOld::ProjectPtToLine(pair[1], middle);
		if (isVertical ? second.y < first.y : second.x < first.x) {
			std::swap(pair[0], pair[1]);
		}
	};
	alongWord(negative);
	alongWord(positive);
	const CFPoint source[4] = {isVertical ? negative[0] : positive[0], isVertical ? positive[0] : positive[1],
	                           isVertical ? positive[1] : negative[1],
	                           isVertical ? negative[1] : negative[0]};
	const double width = isVertical ? thickness : length;
	const double height = isVertical ? length : thickness;
	const CFPoint target[4] = {CFPoint(0, 0), CFPoint(width, 0), CFPoint(width, height), CFPoint(0, height)};
	double matrix[9];
	LOBJ_CHECK(createByName<IImageTransformationServices>(L"Image.ImageTransformationServices")
	               ->GetProjectiveMatrix(source, target, matrix));
	const LObj::CPtr<IProjectiveTransformationParams> params =
	    createByName<IProjectiveTransformationParams>(L"Image.ProjectiveTransformationParams");
	params->SetMatrix(matrix);
	params->SetOutputSize(
	    LObj::CSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
	params->SetFillColor(RectifiedFill);
	return params;
}

} // namespace Image
