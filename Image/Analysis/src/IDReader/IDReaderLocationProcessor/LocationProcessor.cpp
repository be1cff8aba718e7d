#include "LocationProcessor.h"

#include <Cobalt.Geometry.ConvexPolygon.h>
#include <Cobalt.Geometry.PolygonRelations.h>
#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Image::IDReader::LocationProcessor {

using Cobalt::Geometry::CFConvexPolygon;
using Cobalt::Geometry::CFPolygon;

namespace {

constexpr int Side = CFieldModel::HeatmapSide;
// The grid's cell and half cell, in single precision as the trained heat maps were made.
const float Cell = 1.0f / Side;
const float HalfCell = Cell / 2;
// A cell is cold for a field below this heat.
constexpr float ColdHeat = 0.005f;

// The centre of column or row i.
float cellCentre(int i)
{
	return i * Cell + HalfCell;
}

// A grid index from a position in cells, limited to [0, Side] (not a number gives 0).
int gridIndex(double cells)
{
	if (!(cells > 0)) {
		return 0;
	}
	return cells >= Side ? Side : static_cast<int>(cells);
}

// Rounded half away from zero.
int nearestGridIndex(double cells)
{
	return gridIndex(std::round(cells));
}

// Per column of the grid, the lowest and highest y at which the polygon's edges cross the column's
// centre line.
void findColumnHits(const CFPolygon& polygon, std::array<double, Side>& lowest,
                    std::array<double, Side>& highest)
{
	static const std::array<Cobalt::Geometry::CFLine, Side> columnLines = [] {
		std::array<Cobalt::Geometry::CFLine, Side> lines;
		for (int i = 0; i < Side; i++) {
			lines[i] = Cobalt::Geometry::CFLine(CFPoint(cellCentre(i), 0), Cobalt::Geometry::CFVector(0, 1));
		}
		return lines;
	}();
	lowest.fill(50.0);
	highest.fill(0.0);
	const int count = polygon.Size();
	for (int k = 0; k < count; k++) {
		const Cobalt::Geometry::CFSegment edge(polygon[k], polygon[(k + 1) % count]);
		const int first = gridIndex(std::floor(std::min(edge.start.x, edge.end.x) / Cell));
		const int last = gridIndex(std::ceil(std::max(edge.start.x, edge.end.x) / Cell));
		for (int column = first; column < last; column++) {
			CFPoint hit;
			if (Cobalt::Geometry::TryIntersect(edge, columnLines[column], hit)) {
				lowest[column] = std::min(lowest[column], hit.y);
				highest[column] = std::max(highest[column], hit.y);
			}
		}
	}
}

} // namespace

void buildHeatmap(CFieldModel::CHeatmap& heatmap, const LObj::CArray<CFPolygon>& polygons, float weight)
{
	std::array<int, Side * Side> counts{};
	std::array<double, Side> lowest;
	std::array<double, Side> highest;
	for (const CFPolygon& polygon : polygons) {
		findColumnHits(polygon, lowest, highest);
		for (int column = 0; column < Side; column++) {
			const int lastRow = nearestGridIndex(highest[column] / Cell);
			for (int row = nearestGridIndex(lowest[column] / Cell); row < lastRow; row++) {
				counts[column * Side + row]++;
			}
		}
	}
	const float scale = polygons.IsEmpty() ? 0.0f : weight / polygons.Size();
	for (int column = 0; column < Side; column++) {
		for (int row = 0; row < Side; row++) {
			heatmap(column, row) = std::min(1.0f, counts[column * Side + row] * scale);
		}
	}
}

void TrainField(const LObj::CArray<CFPolygon>& own, const LObj::CArray<CFPolygon>& others, int fieldsOnPage,
                CFieldModel* field)
{
	LOBJ_CHECK(field != nullptr);
	LObj::CArray<CFPoint> points;
	for (const CFPolygon& polygon : own) {
		for (const CFPoint& point : polygon) {
			points.Add(point);
		}
	}
	field->SetConvexHull(CFConvexPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size()));
	CFieldModel::CHeatmap heatmap;
	buildHeatmap(heatmap, own, 1.0f);
	field->SetOwnLocationHeatmap(heatmap);
	buildHeatmap(heatmap, others, static_cast<float>(fieldsOnPage));
	field->SetOtherFieldsHeatmap(heatmap);
}

CHypothesisQuality GetQualityByQuadrangle(const CFieldModel* field, const IFieldHypothesis* hypothesis,
                                          const CContext* context)
{
	LOBJ_CHECK(field != nullptr);
	LOBJ_CHECK(hypothesis != nullptr);
	LOBJ_CHECK(context != nullptr);
	const int page = hypothesis->GetPageIndex();
	LOBJ_CHECK(page != -1);
	CHypothesisQuality quality;
	if (page != field->GetPageIndex()) {
		return quality;
	}
	const CImageContext* imageContext = context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	const LObj::CSize pageSize = imageContext->GetPageContext(page)->GetCroppedImageSize();
	const float width = static_cast<float>(pageSize.cx);
	const float height = static_cast<float>(pageSize.cy);
	const LObj::CVector<CFPoint, 4> corners = hypothesis->GetQuadrangleOnPage();
	std::array<CFPoint, 4> normalised;
	for (int i = 0; i < 4; i++) {
		normalised[i] = CFPoint(corners[i].x / width, corners[i].y / height);
	}
	const CFConvexPolygon hull = CFConvexPolygon::ConstructFromPointsArray(normalised.data(), 4);

	// Containment allows 1e-8 of the boundary; cells further outside the bounding rect than this are
	// outside without asking.
	constexpr double margin = 1e-6;
	const CFRect& bounds = hull.GetRect();
	const CFieldModel::CHeatmap& own = field->GetOwnLocationHeatmap();
	const CFieldModel::CHeatmap& others = field->GetOtherFieldsHeatmap();
	for (int column = 0; column < Side; column++) {
		const float x = cellCentre(column);
		const bool columnMayHit = x >= bounds.left - margin && x <= bounds.right + margin;
		for (int row = 0; row < Side; row++) {
			const float y = cellCentre(row);
			const bool inside = columnMayHit && y >= bounds.top - margin && y <= bounds.bottom + margin &&
			                    hull.Contains(CFPoint(x, y));
			const float heat = own(column, row);
			const bool isCold = heat < ColdHeat;
			if (inside) {
				quality.OwnHeatScore += isCold ? -1.0 : heat;
				quality.OtherHeatSum += others(column, row);
			}
			// A warm cell agrees with being inside, a cold one with being outside.
			(inside != isCold ? quality.AgreementShare : quality.DisagreementShare) += 1;
		}
	}
	quality.AgreementShare /= Side * Side;
	quality.DisagreementShare /= Side * Side;

	const CFConvexPolygon& fieldHull = field->GetConvexHull();
	quality.HullOverlap = Cobalt::Geometry::JaccardIndex(hull, fieldHull);
	// A hypothesis of no area lies in no hull.
	const double area = hull.Area();
	quality.HullInclusion = area > 0 ? Cobalt::Geometry::Intersect(hull, fieldHull).Area() / area : 0;
	return quality;
}

} // namespace Image::IDReader::LocationProcessor
