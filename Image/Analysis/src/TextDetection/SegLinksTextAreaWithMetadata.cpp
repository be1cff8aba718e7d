/*
 * Keeps the geometry of one word or line consistent while words are merged. Construction and Merge
 * both change the segments first, then refit the area through SegLinkUtils, and then derive the
 * centre and the centre line from the new quadrangle. The quadrangle is therefore the source for
 * the hull, the centre and the centre line, and these hold only after a refit.
 */
#include "SegLinksMergeWordsBasic.h"
#include "SegLinksUtils.h"

#include <Cobalt.Geometry.PolygonRelations.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image {

using CRecord = CSegLinkMergeWordsBasic::CTextAreaWithMetadata;
using Cobalt::Geometry::CFConvexPolygon;
using Cobalt::Geometry::CFSegment;

namespace {

double length(const CFSegment& segment)
{
	return std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
}

CFPoint middle(const CFPoint& a, const CFPoint& b)
{
	return CFPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
}

} // namespace

CRecord::CTextAreaWithMetadata(const CClassifiedTextArea& word)
    : CTextAreaWithMetadata(word.Segments, word.ClassProbabilities)
{
}

CRecord::CTextAreaWithMetadata(const LObj::CArray<CSegmentPolygon>& segments,
                               const LObj::CArray<float>& probabilities)
{
	LOBJ_CHECK(!segments.IsEmpty());
	area.Segments = segments;
	area.ClassProbabilities = probabilities;
	buildWordPolygon();
}

CFConvexPolygon CRecord::GetConvexPolygon() const
{
	return CFConvexPolygon::ConstructFromPointsArray(area.Quadrangle.GetPtr(), area.Quadrangle.Size());
}

// The angle is imposed on the refit instead of being found from the segments, so the caller
// decides the direction of the merged line.
void CRecord::Merge(const CTextAreaWithMetadata& other, double angle, bool asBoxes)
{
	if (asBoxes) {
		// Both boxes come from the quadrangles as they are before the merge, so this has to happen
		// ahead of the refit below.
		const CSegmentPolygon own = convertQuadrangleToSegmentPolygon(area.Quadrangle);
		area.Segments.DeleteAll();
		area.Segments.Add(own);
		area.Segments.Add(convertQuadrangleToSegmentPolygon(other.area.Quadrangle));
	} else {
		area.Segments.Add(other.area.Segments);
	}
	buildWordPolygon(angle);
	accumulateProbabilities(other);
	mergedWordsCount++;
}

// Symmetric in the two records: it also holds when the other one is larger and covers this one.
// With areas 100 and 20 and a ratio of 0.5, a common area of 10 is enough.
bool CRecord::Contains(const CTextAreaWithMetadata& other, float ratio) const
{
	const CFConvexPolygon own = GetConvexPolygon();
	const CFConvexPolygon others = other.GetConvexPolygon();
	const double common = Cobalt::Geometry::Intersect(own, others).Area();
	return common >= ratio * std::min(own.Area(), others.Area());
}

// Meant for the end of merging: a second call would divide the values again.
void CRecord::NormalizeProbabilities()
{
	for (float& probability : area.ClassProbabilities) {
		probability /= static_cast<float>(mergedWordsCount);
	}
}

void CRecord::buildWordPolygon()
{
	// The segments read here belong to the same area that is being filled.
	SegLinkUtils::FillSegLinksTextArea(area, area.Segments);
	updateCenterAndCenterLine();
}

void CRecord::buildWordPolygon(double angle)
{
	SegLinkUtils::FillSegLinksTextArea(area, area.Segments, angle);
	updateCenterAndCenterLine();
}

void CRecord::updateCenterAndCenterLine()
{
	center = getWordCenterPoint(area.Quadrangle);
	calculateWordCenterLine();
}

CFPoint CRecord::getWordCenterPoint(const LObj::CVector<CFPoint, 4>& quadrangle)
{
	CFPoint sum(0, 0);
	for (int i = 0; i < 4; i++) {
		sum.x += quadrangle[i].x;
		sum.y += quadrangle[i].y;
	}
	return CFPoint(sum.x / 4, sum.y / 4);
}

// Joins the middles of opposite sides and keeps the longer of the two lines; on a tie the one from
// side 0-3 to side 1-2 wins. For corners (0, 0), (10, 0), (10, 4), (0, 4) that is (0, 2) to (10,
// 2).
void CRecord::calculateWordCenterLine()
{
	const LObj::CVector<CFPoint, 4>& q = area.Quadrangle;
	const CFSegment along(middle(q[0], q[3]), middle(q[1], q[2]));
	const CFSegment across(middle(q[0], q[1]), middle(q[2], q[3]));
	centerLine = length(across) > length(along) ? across : along;
}

CSegmentPolygon CRecord::convertQuadrangleToSegmentPolygon(const LObj::CVector<CFPoint, 4>& quadrangle)
{
	CSegmentPolygon segment;
	for (int i = 0; i < 4; i++) {
		segment.Polygon.Add(quadrangle[i]);
	}
	segment.Center = getWordCenterPoint(quadrangle);
	const CFSegment first(quadrangle[0], quadrangle[1]);
	const CFSegment second(quadrangle[1], quadrangle[2]);
	const CFSegment& longer = length(second) > length(first) ? second : first;
	segment.Height = length(longer);
	segment.Angle = CSegLinkMergeWordsBasic::getAngleOfLineSegment(longer);
	return segment;
}

// A record without probabilities adds nothing, and a record that has none yet starts from zeros.
// When both have them, the class counts must agree.
void CRecord::accumulateProbabilities(const CTextAreaWithMetadata& other)
{
	const LObj::CArray<float>& others = other.area.ClassProbabilities;
	if (others.IsEmpty()) {
		return;
	}
	LObj::CArray<float>& own = area.ClassProbabilities;
	if (own.IsEmpty()) {
		own.Add(0.f, others.Size());
	}
	LOBJ_CHECK(own.Size() == others.Size());
	for (int i = 0; i < own.Size(); i++) {
		own[i] += others[i];
	}
}

} // namespace Image
