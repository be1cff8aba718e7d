/*
 * Turns matched hypotheses into padded field quadrangles, one field class at a time. For each
 * class the hypotheses are gathered, a single one is taken as it is, and several are turned so
 * that their text runs horizontally, grouped by height, fitted with straight edges and turned
 * back. The working arrays and the orientation are members refilled for each class, so the private
 * steps depend on the order in which BuildLines calls them. Padding is applied on the page, before
 * the corners are mapped to the original image.
 */
#include "LineBuilder.h"

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Image::IDReader {

namespace {

using Cobalt::Geometry::CFLine;
using Cobalt::Geometry::CFSegment;
using Cobalt::Geometry::CFVector;
using CQuadrangle = LObj::CVector<CFPoint, 4>;

// 9 degrees. It bounds the distance of the mean angle from 0 or from a right angle and, squared,
// the variance of the angles.
constexpr double angleTolerance = std::numbers::pi / 20;
// Keeps the least-squares determinant away from 0 for fragments stacked at one x.
constexpr double determinantGuard = 10 * 2.220446049250313e-16;
constexpr double paddingShare = 0.15;

// The signed angle from the x axis to the edge; a zero-length edge is the internal error.
double edgeAngle(const CFPoint& from, const CFPoint& to)
{
	const CFVector edge(from, to);
	LOBJ_CHECK(edge.x != 0 || edge.y != 0);
	return CFVector::AngleInRadians(CFVector(1, 0), edge);
}

// The least-squares line y = alpha x + beta through the points, as a normalised line.
CFLine fitLine(const LObj::CArray<CFPoint>& points)
{
	// Solves the normal equations from running sums. For (0, 1) and (2, 3) the sums are 2, 4, 4
	// and 6, the determinant is 2 * 4 - 2 * 2 = 4, and alpha = beta = 1, which is y = x + 1.
	double sumX = 0;
	double sumY = 0;
	double sumXX = 0;
	double sumXY = 0;
	for (const CFPoint& point : points) {
		sumX += point.x;
		sumY += point.y;
		sumXX += point.x * point.x;
		sumXY += point.x * point.y;
	}
	const double m = points.Size();
	const double determinant = m * sumXX - sumX * sumX + determinantGuard;
	const double alpha = (m * sumXY - sumX * sumY) / determinant;
	const double beta = (sumY * sumXX - sumX * sumXY) / determinant;
	return CFLine(alpha, -1, beta);
}

// The y of a line that is not vertical at x.
double yAt(const CFLine& line, double x)
{
	LOBJ_CHECK(std::abs(line.B) > 1e-8);
	return -(line.A * x + line.C) / line.B;
}

// The line through the point where the segment from the top line at topX to the bottom line at
// bottomX crosses the middle line, perpendicular to the middle line.
CFLine lineEnd(const CFLine& top, const CFLine& bottom, const CFLine& middle, double topX, double bottomX)
{
	// topX and bottomX may come from different fragments, so this segment can be slanted. Only its
	// crossing with the middle line is kept, which settles on one end position between the two.
	const CFSegment segment(CFPoint(topX, yAt(top, topX)), CFPoint(bottomX, yAt(bottom, bottomX)));
	return CFLine::Penpendicular(middle, Cobalt::Geometry::Intersect(segment, middle));
}

CFPoint corner(const CFLine& a, const CFLine& b)
{
	return Cobalt::Geometry::Intersect(a, b).GetPoint();
}

} // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to this file. The value is about 0.0247.
const double angleVarienceTolerance = angleTolerance * angleTolerance;

CQuadrangle convertQuandrangle(const CQuadrangle& quadrangle, const ICoordinatesConverter* converter)
{
	LOBJ_CHECK(converter != nullptr);
	// ConvertBackward changes the point it is given, so the work is done on a copy and the
	// caller's quadrangle stays in page coordinates.
	CQuadrangle converted = quadrangle;
	for (int i = 0; i < 4; i++) {
		converter->ConvertBackward(converted[i]);
	}
	return converted;
}

CLineBuilder::CHypothesisInfo::CHypothesisInfo(const IFieldHypothesis* hypothesis,
                                               const CFieldClassificationResult& result)
    : Hypothesis(hypothesis), ClassificationResult(result)
{
	LOBJ_CHECK(hypothesis != nullptr);
	// An own copy of the corners, because rotateQuadrangles turns it in place while the hypothesis
	// itself must keep its page position.
	Quadrangle = hypothesis->GetQuadrangleOnPage();
}

CLineBuilder::CLineBuilder(const CDocumentModel* model, CContext* context) : model(model), context(context)
{
	LOBJ_CHECK(model != nullptr && context != nullptr);
}

// Stops at the first inconsistent field, when the lines of lower classes are already in the result
// builder. An unsettled orientation only skips its own field: the loop goes on and the status is
// reported at the end.
int CLineBuilder::BuildLines(const CFieldHypotheses& hypotheses,
                             const LObj::CArray<CFieldClassificationResult>& results,
                             const CMatchResult& matchResult, CResultBuilder& resultBuilder)
{
	LOBJ_CHECK(hypotheses.Size() == matchResult.Size() && results.Size() == matchResult.Size());
	bool unsettledOrientation = false;
	for (int fieldClass = 2; fieldClass < model->GetClassesCount(); fieldClass++) {
		// combineLines requires this to be empty, and a field left without lines must not pass on
		// those of the class before it.
		builtLines.DeleteAll();
		filterHypotheses(fieldClass, hypotheses, results, matchResult);
		if (!isConsistent(fieldClass)) {
			return S_SeveralHypotheses;
		}
		if (hypothesisInfos.Size() > 1) {
			textOrientation = detectTextOrientation();
			if (textOrientation != TO_NotSettled) {
				const int page = model->GetFieldByClass(fieldClass)->GetPageIndex();
				rotateQuadrangles(page);
				// Must stand between the two turns: grouping and fitting both take y as the
				// direction across the lines.
				combineLines();
				backwardRotateQuadrangles(page);
			} else {
				unsettledOrientation = true;
			}
		} else if (hypothesisInfos.Size() == 1) {
			builtLines.Add(hypothesisInfos[0].BuildAsIs());
		}
		addPadding();
		createInformation(fieldClass, resultBuilder);
	}
	return unsettledOrientation ? S_UnsettledOrientation : S_Built;
}

// Uses differences of y, not edge lengths, so the quadrangles must already be turned: for text
// still running down the page the result would be near 0. Edges of 10 and 12 in one fragment and
// 14 and 12 in another give 48 * 0.5 / 2 = 12.
double CLineBuilder::calculateAvgHeight() const
{
	LOBJ_CHECK(hypothesisInfos.Size() > 0);
	double sum = 0;
	for (const CHypothesisInfo& info : hypothesisInfos) {
		const CQuadrangle& q = info.Quadrangle;
		sum += (q[3].y - q[0].y) + (q[2].y - q[1].y);
	}
	return sum * 0.5 / hypothesisInfos.Size();
}

void CLineBuilder::filterHypotheses(int fieldClass, const CFieldHypotheses& hypotheses,
                                    const LObj::CArray<CFieldClassificationResult>& results,
                                    const CMatchResult& matchResult)
{
	hypothesisInfos.DeleteAll();
	for (int i = 0; i < matchResult.Size(); i++) {
		// One index addresses the same hypothesis in all three arrays, which is why BuildLines
		// checks their lengths first.
		if (matchResult[i] == fieldClass) {
			hypothesisInfos.Add(CHypothesisInfo(hypotheses[i].Ptr(), results[i]));
		}
	}
}

bool CLineBuilder::isConsistent(int fieldClass) const
{
	const LObj::CPtr<const CFieldModel> field = model->GetFieldByClass(fieldClass);
	if (field->IsMultiFragment()) {
		return true;
	}
	// A field that may span several lines has to be multi-fragment too; a model that says
	// otherwise is an internal error.
	LOBJ_CHECK(!field->IsMultiLine());
	return hypothesisInfos.Size() <= 1;
}

CLineBuilder::TTextOrientation CLineBuilder::detectTextOrientation() const
{
	const int count = hypothesisInfos.Size();
	LOBJ_CHECK(count > 0);
	double sum = 0;
	double sumOfSquares = 0;
	for (const CHypothesisInfo& info : hypothesisInfos) {
		const CQuadrangle& q = info.Quadrangle;
		const double angle = (edgeAngle(q[0], q[1]) + edgeAngle(q[3], q[2])) / 2;
		sum += angle;
		sumOfSquares += angle * angle;
	}
	const double mean = sum / count;
	const double variance = sumOfSquares / count - mean * mean;
	if (variance > angleVarienceTolerance) {
		return TO_NotSettled;
	}
	if (std::abs(mean) < angleTolerance) {
		return TO_Horizontal;
	}
	if (std::abs(mean - std::numbers::pi / 2) < angleTolerance) {
		return TO_Vertical;
	}
	return TO_NotSettled;
}

int CLineBuilder::croppedPageWidth(int page) const
{
	const CImageContext* imageContext = context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	return imageContext->GetPageContext(page)->GetCroppedImageSize().cx;
}

void CLineBuilder::rotateQuadrangles(int page)
{
	LOBJ_CHECK(textOrientation == TO_Horizontal || textOrientation == TO_Vertical);
	if (textOrientation == TO_Horizontal) {
		return;
	}
	// A quarter turn that lays text running down the page horizontally.
	const double width = croppedPageWidth(page);
	for (CHypothesisInfo& info : hypothesisInfos) {
		for (int i = 0; i < 4; i++) {
			CFPoint& point = info.Quadrangle[i];
			// With width 100 the point (90, 20) becomes (20, 10). Lines further right on the page
			// get a smaller y and so come first.
			point = CFPoint(point.y, width - point.x);
		}
	}
}

void CLineBuilder::backwardRotateQuadrangles(int page)
{
	LOBJ_CHECK(textOrientation == TO_Horizontal || textOrientation == TO_Vertical);
	if (textOrientation == TO_Horizontal) {
		return;
	}
	const double width = croppedPageWidth(page);
	for (CBuiltInfo& line : builtLines) {
		for (int i = 0; i < 4; i++) {
			CFPoint& point = line.Quadrangle[i];
			// The exact inverse of the turn in rotateQuadrangles: (20, 10) with width 100 gives
			// (90, 20) again. Only the built lines are turned back; the hypotheses stay turned
			// until the next class replaces them.
			point = CFPoint(width - point.y, point.x);
		}
	}
}

void CLineBuilder::combineLines()
{
	LOBJ_CHECK(builtLines.Size() == 0);
	LObj::CArray<LObj::CArray<const CHypothesisInfo*>> clusters;
	// The clusters hold pointers into hypothesisInfos, so that array must not be changed or
	// reordered before the lines are made.
	clusterizeLines(calculateAvgHeight(), clusters);
	for (const LObj::CArray<const CHypothesisInfo*>& cluster : clusters) {
		builtLines.Add(makeLine(cluster));
	}
}

void CLineBuilder::clusterizeLines(double height,
                                   LObj::CArray<LObj::CArray<const CHypothesisInfo*>>& clusters)
{
	LOBJ_CHECK(clusters.Size() == 0);
	for (CHypothesisInfo& info : hypothesisInfos) {
		const CQuadrangle& q = info.Quadrangle;
		info.AvgY = (q[0].y + q[1].y + q[2].y + q[3].y) / 4;
	}
	// Stable, so that the grouping does not depend on the sort's choice among equal heights.
	std::stable_sort(hypothesisInfos.begin(), hypothesisInfos.end(),
	                 [](const CHypothesisInfo& a, const CHypothesisInfo& b) { return a.AvgY < b.AvgY; });
	// The average y of the cluster's first fragment, not of the latest one, so a cluster never
	// spans more than the height and close fragments cannot chain lines together. With height 10,
	// values 0, 8 and 12 give {0, 8} and {12}.
	double anchor = 0;
	for (const CHypothesisInfo& info : hypothesisInfos) {
		if (clusters.Size() == 0 || info.AvgY - anchor > height) {
			clusters.Add(LObj::CArray<const CHypothesisInfo*>());
			anchor = info.AvgY;
		}
		clusters[clusters.Size() - 1].Add(&info);
	}
}

CLineBuilder::CBuiltInfo CLineBuilder::makeLine(const LObj::CArray<const CHypothesisInfo*>& cluster) const
{
	LOBJ_CHECK(cluster.Size() > 0);
	CFieldClassificationResult::CProbabilities probabilities;
	// One zero per class, so that the fragments' probabilities can be summed class by class and
	// then divided by their number.
	probabilities.Add(0.0, model->GetClassesCount());
	const CQuadrangle& first = cluster[0]->Quadrangle;
	double topLeftX = first[0].x;
	double topRightX = first[1].x;
	double bottomRightX = first[2].x;
	double bottomLeftX = first[3].x;
	LObj::CArray<CFPoint> topPoints;
	LObj::CArray<CFPoint> bottomPoints;
	for (const CHypothesisInfo* info : cluster) {
		probabilities += info->ClassificationResult.GetProbabilities();
		const CQuadrangle& q = info->Quadrangle;
		topLeftX = std::min(topLeftX, q[0].x);
		topRightX = std::max(topRightX, q[1].x);
		bottomRightX = std::max(bottomRightX, q[2].x);
		bottomLeftX = std::min(bottomLeftX, q[3].x);
		// Both ends of each edge go in, so even a cluster of one fragment gives two points to fit.
		topPoints.Add({q[0], q[1]});
		bottomPoints.Add({q[3], q[2]});
	}
	probabilities /= cluster.Size();

	const CFLine top = fitLine(topPoints);
	const CFLine bottom = fitLine(bottomPoints);
	const CFLine middle = CFLine::Bisector(bottom, top, true);
	const CFLine left = lineEnd(top, bottom, middle, topLeftX, bottomLeftX);
	const CFLine right = lineEnd(top, bottom, middle, topRightX, bottomRightX);
	// Keeps the corner order of the fragments: top left, top right, bottom right, bottom left. The
	// turn back and addPadding rely on it.
	const CQuadrangle quadrangle{corner(left, top), corner(right, top), corner(right, bottom),
	                             corner(left, bottom)};
	return {quadrangle, CFieldClassificationResult(probabilities)};
}

void CLineBuilder::addPadding()
{
	for (CBuiltInfo& line : builtLines) {
		CQuadrangle& q = line.Quadrangle;
		const CFVector leftEdge(q[3], q[0]);
		const CFVector rightEdge(q[2], q[1]);
		const double pad = paddingShare * (rightEdge.Length() + leftEdge.Length()) / 2;
		// All four directions are taken before any corner moves, since a moved corner would tilt
		// the edges used for the others. They point up and to the right: an upright 100 x 20 box
		// at the origin has a pad of 3, and its top left corner goes to (-3, -3).
		const CFVector left = leftEdge.Normalized();
		const CFVector right = rightEdge.Normalized();
		const CFVector top = CFVector(q[0], q[1]).Normalized();
		const CFVector bottom = CFVector(q[3], q[2]).Normalized();
		// Every corner moves outwards along both of its edges.
		q[0] = q[0] + (left - top) * pad;
		q[1] = q[1] + (top + right) * pad;
		q[2] = q[2] + (bottom - right) * pad;
		q[3] = q[3] + (left + bottom) * -pad;
	}
}

void CLineBuilder::createInformation(int fieldClass, CResultBuilder& resultBuilder) const
{
	const LObj::CPtr<const CFieldModel> field = model->GetFieldByClass(fieldClass);
	const CImageContext* imageContext = context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	const CPageContext* page = imageContext->GetPageContext(field->GetPageIndex());
	if (builtLines.Size() == 0) {
		return;
	}
	const ICoordinatesConverter* converter = page->GetConverter();
	LOBJ_CHECK(converter != nullptr);
	for (const CBuiltInfo& line : builtLines) {
		// The confidence is the probability of this field's own class, which for a combined line
		// is the mean over its fragments.
		resultBuilder.AddField(field->GetName(), convertQuandrangle(line.Quadrangle, converter),
		                       line.ClassificationResult.GetProbabilities()[fieldClass]);
	}
}

} // namespace Image::IDReader
