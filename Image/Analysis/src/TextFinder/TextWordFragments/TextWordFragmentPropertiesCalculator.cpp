/*
 * Measures letters from the runs of their regions, and word fragments from their letters.
 * CalcFragmentParameters fixes a central line first, derives the rotated frame from it, then sorts
 * the letters with their rects in that frame, because the gaps are read from neighbouring rects.
 * Letters must have their centre and upscaled hull set before a fragment is calculated. The const
 * methods share four caches, filled on demand: the base-line finder reads letter boundaries from
 * one of them, so those are built before it runs.
 */
#include "TextWordFragmentPropertiesCalculator.h"

#include "AdvancedWordBaseLineFinder.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <RegionConvexHull.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace Image {

using Cobalt::GeometryOld::CTwoDimensionalLine;
using Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation;

namespace {

// Calls visit(y, start, end) for every run [start, end) of the region, row by row.
template <class TVisit> void forEachRun(const IRegion* region, TVisit&& visit)
{
	// Each row's runs end with a sentinel, so a row without pixels needs no case of its own.
	const LObj::CRect bounds = region->GetBoundingRect();
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			visit(y, static_cast<int>(run->Start), static_cast<int>(run->End));
		}
	}
}

void copyBaseLines(const CAdvancedWordBaseLineFinder& finder, CTextWordFragment* fragment)
{
	fragment->LowerBaseLine = finder.GetLowerBaseLine();
	fragment->LowerSupplBaseLine = finder.GetLowerSupplBaseLine();
	fragment->UpperBaseLine = finder.GetUpperBaseLine();
	fragment->UpperSupplBaseLine = finder.GetUpperSupplBaseLine();
	fragment->AreBaseLinesFound = true;
}

} // namespace

void CTextWordFragmentPropertiesCalculator::CAscendingForRectAndLetter::Swap(CRectAndLetter& first,
                                                                             CRectAndLetter& second) const
{
	// Rect and letter move as a pair, so after the sort each rect still belongs to its letter.
	std::swap(first.Rect, second.Rect);
	first.Letter.Swap(second.Letter);
}

CTextWordFragmentPropertiesCalculator::CTextWordFragmentPropertiesCalculator(const IImage* image)
    : profilesCache(new CLettersProfilesCache), baseLinesCache(new CBaseLinesCache),
      rectsCache(new CLettersSurroundingRectsCache), boundariesCache(new CLettersBoundariesCache),
      image(image)
{
}

void CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(CTextLetter* letter)
{
	LOBJ_CHECK(letter != nullptr);
	const IRegion* region = letter->Region.Ptr();
	// The centre comes first because the radius is measured from it.
	letter->Center = findLetterCenter(region);
	letter->EffectiveRadius = getLetterEffectiveRadius(region, letter->Center);
	BuildUpscaledConvexHull(region, letter->UpscaledConvexHull);
	letter->HasSupplementaryData = true;
}

CFPoint CTextWordFragmentPropertiesCalculator::findLetterCenter(const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	double sumX = 0;
	double sumY = 0;
	forEachRun(region, [&](int y, int start, int end) {
		// Sums x over the run without visiting its pixels: for [3, 6) it adds (3 + 6 - 1) * 3 / 2
		// = 12, which is 3 + 4 + 5.
		sumX += (static_cast<double>(start) + end - 1) * (end - start) / 2;
		sumY += static_cast<double>(y) * (end - start);
	});
	const int64_t area = region->GetArea();
	// An empty region has no centre; the check stops the division by zero below.
	LOBJ_CHECK(area >= 1);
	return CFPoint(sumX / area, sumY / area);
}

double CTextWordFragmentPropertiesCalculator::getLetterEffectiveRadius(const IRegion* region,
                                                                       const CFPoint& center)
{
	LOBJ_CHECK(region != nullptr);
	double sum = 0;
	forEachRun(region, [&](int y, int start, int end) {
		const double dy = y - center.y;
		for (int x = start; x < end; x++) {
			// Distances are taken from pixel centres: two pixels side by side lie 0.5 from their
			// centre each, so the radius is 0.5, and a single pixel gives 0.
			const double dx = x - center.x;
			sum += dx * dx + dy * dy;
		}
	});
	const int64_t area = region->GetArea();
	LOBJ_CHECK(area >= 1);
	return std::sqrt(sum / area);
}

void CTextWordFragmentPropertiesCalculator::BuildUpscaledConvexHull(const IRegion* region,
                                                                    Cobalt::GeometryOld::CPolygon& hull)
{
	// Both arrays hold end pixels, not positions past the end. The single pixel (3, 4) yields the
	// corners (7, 7), (7, 9), (5, 9), (5, 7), one closed path round it.
	LObj::CArray<LObj::CPoint> leftEnds;
	LObj::CArray<LObj::CPoint> rightEnds;
	GetRegionOrderedEndPoints(region, leftEnds, rightEnds);
	// The outer corners of the end pixels: down the right side, back up the left side.
	LObj::CArray<LObj::CPoint> corners;
	for (const LObj::CPoint& end : rightEnds) {
		corners.Add({2 * end.x + 1, 2 * end.y - 1});
		corners.Add({2 * end.x + 1, 2 * end.y + 1});
	}
	for (int i = leftEnds.Size() - 1; i >= 0; i--) {
		corners.Add({2 * leftEnds[i].x - 1, 2 * leftEnds[i].y + 1});
		corners.Add({2 * leftEnds[i].x - 1, 2 * leftEnds[i].y - 1});
	}
	FindConvexHullVertices(corners, hull);
	LOBJ_CHECK(!hull.IsEmpty());
}

LObj::CPtr<IRegion> CTextWordFragmentPropertiesCalculator::buildLetterBoundary(const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	// Works on two duplicates so that the letter's own region stays as it is. Subtracting the
	// eroded copy leaves the pixels that the erosion removed, along holes as well as along the
	// outline: a solid 5 x 5 square keeps 25 - 9 = 16 pixels.
	LObj::CPtr<IRegion> boundary = region->Duplicate();
	LObj::CPtr<IRegion> inner = region->Duplicate();
	inner->Inflate(-1, -1);
	boundary->Subtract(inner.Ptr());
	LOBJ_CHECK(boundary->GetArea() >= 1);
	return boundary;
}

void CTextWordFragmentPropertiesCalculator::buildBoundaryWithGradientDirections(
    const IRegion* boundary, LObj::CArray<CBoundaryPoint>& points, const IImage* image, bool invert)
{
	// Cleared first, so that a caller can reuse one array for many letters.
	points.DeleteAll();
	LOBJ_CHECK(boundary != nullptr && image != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	// The gradient is read from rows of gray bytes, so an image whose reader is of another type is
	// refused.
	LOBJ_CHECK(reader != nullptr);
	const double sign = invert ? -1 : 1;
	forEachRun(boundary, [&](int y, int start, int end) {
		LOBJ_CHECK(y >= 0 && y < height && start >= 0 && end <= width);
		// At the image border the row or column itself stands in for the neighbour that does not
		// exist, so letters touching the border still get a gradient without reading outside the
		// image.
		const uint8_t* top = reader->GetLine(y > 0 ? y - 1 : y);
		const uint8_t* middle = reader->GetLine(y);
		const uint8_t* bottom = reader->GetLine(y < height - 1 ? y + 1 : y);
		for (int x = start; x < end; x++) {
			const int l = x > 0 ? x - 1 : x;
			const int r = x < width - 1 ? x + 1 : x;
			// Both differences grow from dark to bright. A left column of 0 and a right column of
			// 100 give gx = 400 and gy = 0, hence the direction (1, 0), or (-1, 0) with invert.
			const int gx = (top[r] + 2 * middle[r] + bottom[r]) - (top[l] + 2 * middle[l] + bottom[l]);
			const int gy = (bottom[l] + 2 * bottom[x] + bottom[r]) - (top[l] + 2 * top[x] + top[r]);
			const double magnitude = std::sqrt(static_cast<double>(gx) * gx + static_cast<double>(gy) * gy);
			CBoundaryPoint& point = points.Append();
			point.Point = LObj::CPoint(x, y);
			// In a flat neighbourhood gx and gy are both 0 and a division would give NaN. The
			// point is still added, with Direction left as Append created it.
			if (magnitude > std::numeric_limits<double>::epsilon()) {
				point.Direction = CFPoint(sign * gx / magnitude, sign * gy / magnitude);
			}
		}
	});
}

double CTextWordFragmentPropertiesCalculator::EstimateStrokeWidth(const IRegion* region, double& deviation)
{
	LOBJ_CHECK(region != nullptr);
	// The areas after 0, 1, 2, … one-pixel shrinks, while anything is left.
	LObj::CPtr<IRegion> shrunk = region->Duplicate();
	// At least one area is needed: areas[0] is the base of everything that follows.
	LOBJ_CHECK(!shrunk->IsEmpty());
	LObj::CArray<double> areas;
	for (; !shrunk->IsEmpty(); shrunk->Inflate(-1, -1)) {
		areas.Add(static_cast<double>(shrunk->GetArea()));
	}
	// The region vanished at the first shrink, so it is nowhere three pixels thick and there is
	// nothing to fit; width and deviation are both set to 1.
	if (areas.Size() == 1) {
		deviation = 1;
		return 1;
	}

	// Least squares of A(k) - A(0) = β·k + γ·k²; with x = 2k the removed width, A(x) = A(0) - v·x + u·x².
	const double area = areas[0];
	double s2 = 0, s3 = 0, s4 = 0, t1 = 0, t2 = 0;
	// Keeps running sums for the normal equations. A weight of -1 takes a sample out again, so the
	// fit can be repeated on fewer samples without summing anew.
	const auto addSample = [&](int k, double weight) {
		const double d = areas[k] - area;
		const double k2 = static_cast<double>(k) * k;
		s2 += weight * k2;
		s3 += weight * k2 * k;
		s4 += weight * k2 * k2;
		t1 += weight * d * k;
		t2 += weight * d * k2;
	};
	// The sample k = 0 adds nothing to the sums; the curve passes through A(0) by construction.
	for (int k = 0; k < areas.Size(); k++) {
		addSample(k, 1);
	}
	double v = 0;
	double u = 0;
	for (int samples = areas.Size();; samples--) {
		// Two samples determine only a straight line: the loss of area in the first shrink,
		// divided by the 2 pixels of width that it removes.
		if (samples == 2) {
			v = (areas[0] - areas[1]) / 2;
			u = 0;
			break;
		}
		// With three samples or more, k = 1 and k = 2 both contribute, which makes the determinant
		// positive.
		const double determinant = s2 * s4 - s3 * s3;
		LOBJ_CHECK(determinant != 0);
		// Solves for β and γ, then changes from k to x = 2k, so v = -β / 2 and u = γ / 4. A 5 x 20
		// bar has areas 100, 54, 16, which give β = -50 and γ = 4, so v = 25 and u = 1.
		v = -(s4 * t1 - s3 * t2) / determinant / 2;
		u = (s2 * t2 - s3 * t1) / determinant / 4;
		if (u > 0 && area - v * v / (4 * u) <= 0) {
			// The parabola reaches zero area.
			break;
		}
		// The parabola turns upwards before reaching zero, so the most shrunken sample is dropped
		// and the fit repeated. With u <= 0 the sums stay unchanged, the same result recurs, and
		// the loop runs down to the two-sample line.
		if (u > 0) {
			addSample(samples - 1, -1);
		}
	}

	LOBJ_CHECK(v > 0);
	double width = 0;
	// For a nearly straight curve the root formula would divide by almost zero, so the width is
	// where the line A(0) - v·x reaches zero.
	if (std::fabs(u) < 0.01) {
		width = area / v;
	} else {
		const double discriminant = v * v - 4 * u * area;
		// Holds by the condition on which the loop was left with u > 0.
		LOBJ_CHECK(discriminant >= 0);
		// The smaller root is where the area first reaches zero. For the 5 x 20 bar the
		// discriminant is 625 - 400 = 225 and the width (25 - 15) / 2 = 5; the other root, 20, is
		// the length.
		width = (v - std::sqrt(discriminant)) / (2 * u);
	}
	LOBJ_CHECK(width > 0);
	// A tenth of the width but at least one pixel: a width of 5 gets 1, a width of 30 gets 3.
	deviation = std::max(1.0, 0.1 * width);
	return width;
}

LObj::CPtr<CTextWordFragment>
CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(const CTextLetter* letter)
{
	LOBJ_CHECK(letter != nullptr);
	LObj::CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	// Only the letter and the id are set here. The measures wait for CalcFragmentParameters, and
	// AreParametersCalculated stays false until then.
	fragment->Letters.Add(LObj::CPtr<const CTextLetter>(letter));
	fragment->Id = calcFragmentId(fragment.Ptr());
	return fragment;
}

LObj::CPtr<CTextWordFragment>
CTextWordFragmentPropertiesCalculator::MergeFragments(const CTextWordFragment* a, const CTextWordFragment* b)
{
	LOBJ_CHECK(a != nullptr && b != nullptr);
	LObj::CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	// The letters are simply joined: one present in both fragments would appear twice, and the
	// order is not yet the one along the line. Both sources stay unchanged.
	fragment->Letters = a->Letters;
	fragment->Letters.Add(b->Letters);
	fragment->Id = calcFragmentId(fragment.Ptr());
	return fragment;
}

int CTextWordFragmentPropertiesCalculator::calcFragmentId(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr && !fragment->Letters.IsEmpty());
	LObj::CArray<int> regionIds;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		regionIds.Add(letter->RegionId);
	}
	// Sorting makes the hash independent of letter order: RegionId values 5 and 2 are taken as 2,
	// 5 and give 2 * 33 + 5 = 71. The unsigned arithmetic may wrap round. Different letter sets
	// can share an id, so equal ids do not prove equal fragments.
	regionIds.QuickSort();
	uint32_t hash = 0;
	for (const int id : regionIds) {
		hash = hash * 33 + static_cast<uint32_t>(id);
	}
	return static_cast<int>(hash % 65713);
}

void CTextWordFragmentPropertiesCalculator::CalcFragmentParameters(CTextWordFragment* fragment,
                                                                   bool findBaseLines) const
{
	LOBJ_CHECK(fragment != nullptr);
	// Both flags are lowered before any work, so a calculation that stops halfway does not leave
	// old measures marked as valid.
	fragment->AreParametersCalculated = false;
	fragment->AreBaseLinesFound = false;
	const int count = fragment->Letters.Size();
	LOBJ_CHECK(count > 0);

	if (count == 1) {
		// One letter gives no direction, so the line is the horizontal through its centre and the
		// angle is 0. Base lines are not looked for, even with findBaseLines, and
		// AreBaseLinesFound stays false.
		fragment->Center = fragment->Letters[0]->Center;
		fragment->CentralLine = CTwoDimensionalLine(0, 1, -fragment->Center.y);
	} else {
		CAdvancedWordBaseLineFinder finder;
		if (findBaseLines) {
			// The finder takes the letters' boundaries from the cache, so they must be there
			// before it is called.
			buildFragmentLettersBoundaries(fragment);
			finder.FindAllBaseLines(LObj::CPtr<const CTextWordFragment>(fragment), boundariesCache.Ptr(),
			                        profilesCache.Ptr());
			copyBaseLines(finder, fragment);
		} else {
			finder.FindCentralLineOnly(LObj::CPtr<const CTextWordFragment>(fragment));
		}
		fragment->CentralLine = finder.GetCentralLine();
		fragment->Center = finder.GetCenterPoint();
	}
	const CTwoDimensionalLine& line = fragment->CentralLine;
	// The line's normal is (a, b), so its direction is (b, -a): the sine of the angle is -a and
	// the cosine b. For a = -0.6, b = 0.8 the direction is (0.8, 0.6) and the angle about 36.9
	// degrees.
	fragment->Frame = CTwoDimensionalRotationAndTranslation(-line.a, line.b, fragment->Center);
	fragment->Angle = std::atan2(-line.a, line.b);
	// Must run before the gaps are measured: it sorts Letters and fills LetterRects in the same
	// order, and needs CentralLine, Frame and Angle already set.
	calcAligmentToCentralLineParameters(fragment);

	if (count >= 2) {
		double gaps = 0;
		double overlaps = 0;
		double maxGap = 0;
		for (int i = 0; i + 1 < count; i++) {
			// A negative gap is an overlap. Both means divide by the number of neighbouring pairs,
			// not by the number of gaps of their kind: gaps 4, -2 and 6 give MeanGap 10/3,
			// MeanOverlap 2/3 and MaxGap 6.
			const double gap = fragment->LetterRects[i + 1].left - fragment->LetterRects[i].right;
			if (gap > 0) {
				gaps += gap;
			} else {
				overlaps -= gap;
			}
			maxGap = std::max(maxGap, gap);
		}
		double alongMin = std::numeric_limits<double>::max();
		double alongMax = -std::numeric_limits<double>::max();
		for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
			// The letters are sorted by left edge, so the first and last need not have the
			// outermost centres; the extremes are searched for.
			const double along = fragment->Frame.Transform(letter->Center).x;
			alongMin = std::min(alongMin, along);
			alongMax = std::max(alongMax, along);
		}
		fragment->MeanGap = gaps / (count - 1);
		fragment->MeanOverlap = overlaps / (count - 1);
		fragment->MaxGap = maxGap;
		fragment->MeanLetterSpacing = (alongMax - alongMin) / (count - 1);
	}

	double widths = 0;
	double heights = 0;
	for (const CFRect& rect : fragment->LetterRects) {
		widths += rect.Width();
		heights += rect.Height();
	}
	fragment->MeanLetterWidth = widths / count;
	fragment->MeanLetterHeight = heights / count;

	int measured = 0;
	double sum = 0;
	double squares = 0;
	double deviations = 0;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		// Letters with an unknown width, stored as -1, are left out of the mean and the spread.
		if (letter->StrokeWidth > 0) {
			measured++;
			sum += letter->StrokeWidth;
			squares += letter->StrokeWidth * letter->StrokeWidth;
			deviations += letter->StrokeWidthDeviation * letter->StrokeWidthDeviation;
		}
	}
	if (measured > 0) {
		const double mean = sum / measured;
		// When the widths are all equal, rounding can push the variance slightly below zero; the
		// clamp keeps the root defined.
		const double spread = std::sqrt(std::max(0.0, squares / measured - mean * mean));
		fragment->MeanStrokeWidth = mean;
		// Takes the larger of the error of the mean that follows from the letters' own deviations
		// and the scatter of their widths. Widths 3 and 5 with deviations 1 and 1 give about 0.71
		// and 1, so the spread is 1.
		fragment->StrokeWidthSpread = std::max(std::sqrt(deviations) / measured, spread);
	} else {
		fragment->MeanStrokeWidth = -1;
		fragment->StrokeWidthSpread = 0;
	}
	fragment->AreParametersCalculated = true;
}

void CTextWordFragmentPropertiesCalculator::calcAligmentToCentralLineParameters(
    CTextWordFragment* fragment) const
{
	LOBJ_CHECK(fragment != nullptr && !fragment->Letters.IsEmpty());
	const int count = fragment->Letters.Size();
	double squares = 0;
	double largest = 0;
	LObj::CArray<CRectAndLetter> rects;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		const double distance =
		    Cobalt::GeometryOld::GetSignedDistanceToLine(letter->Center, fragment->CentralLine);
		squares += distance * distance;
		largest = std::max(largest, std::fabs(distance));
		rects.Add(
		    {GetRegionSurroundingRectInRotatedFrame(letter.Ptr(), fragment->Frame, fragment->Angle), letter});
	}
	fragment->CentersDeviation = std::sqrt(squares / count);
	fragment->MaxCenterDistance = largest;

	rects.QuickSort(CAscendingForRectAndLetter());
	// The letters can be removed here because rects holds its own pointer to each of them. Both
	// arrays are then refilled in sorted order, so equal indices mean the same letter.
	fragment->Letters.DeleteAll();
	fragment->LetterRects.DeleteAll();
	CFRect bounds = rects[0].Rect;
	for (const CRectAndLetter& item : rects) {
		fragment->Letters.Add(item.Letter);
		fragment->LetterRects.Add(item.Rect);
		bounds = CFRect(std::min(bounds.left, item.Rect.left), std::min(bounds.top, item.Rect.top),
		                std::max(bounds.right, item.Rect.right), std::max(bounds.bottom, item.Rect.bottom));
	}
	fragment->RectInFrame = bounds;
	const CTwoDimensionalRotationAndTranslation& frame = fragment->Frame;
	// The corners run left-top, right-top, right-bottom, left-bottom in the frame and are mapped
	// back to the image, so the box is tilted with the text.
	fragment->Quadrangle =
	    Cobalt::GeometryOld::CQuadrangle(frame.InverseTransform(CFPoint(bounds.left, bounds.top)),
	                                     frame.InverseTransform(CFPoint(bounds.right, bounds.top)),
	                                     frame.InverseTransform(CFPoint(bounds.right, bounds.bottom)),
	                                     frame.InverseTransform(CFPoint(bounds.left, bounds.bottom)));
}

CFRect CTextWordFragmentPropertiesCalculator::GetRegionSurroundingRectInRotatedFrame(
    const CTextLetter* letter, const CTwoDimensionalRotationAndTranslation& frame, double angle) const
{
	LOBJ_CHECK(rectsCache != nullptr && letter != nullptr);
	// The cached rect is relative to the letter's centre and depends only on the letter and the
	// whole degree, so fragments with nearly the same angle share it wherever their frames lie.
	const int index = GetIndexOfAnAngle2Pi(angle);
	CFRect rect;
	if (rectsCache->HasSurroundingRect(letter, index)) {
		rect = rectsCache->GetSurroundingRect(letter, index);
	} else {
		// Uses the angle of the index, not the one passed in; otherwise the cached rect would
		// depend on which fragment asked first.
		const double theta = GetAngleByIndex2Pi(index);
		const double s = std::sin(theta);
		const double c = std::cos(theta);
		const double infinity = std::numeric_limits<double>::infinity();
		rect = CFRect(infinity, infinity, -infinity, -infinity);
		for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
			// Halving returns to pixel units: the right corner of pixel 3 is stored as 7 and
			// becomes 3.5.
			const double x = vertex.x / 2.0 - letter->Center.x;
			const double y = vertex.y / 2.0 - letter->Center.y;
			const double rotatedX = c * x + s * y;
			const double rotatedY = -s * x + c * y;
			rect = CFRect(std::min(rect.left, rotatedX), std::min(rect.top, rotatedY),
			              std::max(rect.right, rotatedX), std::max(rect.bottom, rotatedY));
		}
		rectsCache->SetSurroundingRect(letter, index, rect);
	}
	// The centre goes through the exact frame; only the letter's outline around it uses the
	// rounded angle.
	const CFPoint center = frame.Transform(letter->Center);
	const CFRect result(rect.left + center.x, rect.top + center.y, rect.right + center.x,
	                    rect.bottom + center.y);
	// A letter with an empty hull keeps the infinite starting bounds and is stopped here.
	LOBJ_CHECK(result.Width() > 0 && result.Height() > 0);
	return result;
}

void CTextWordFragmentPropertiesCalculator::FindBaseLines(CTextWordFragment* fragment) const
{
	LOBJ_CHECK(baseLinesCache != nullptr && fragment != nullptr);
	if (baseLinesCache->Has(fragment)) {
		// The direction is adjusted on a local copy, so the cached entry is not changed for the
		// next fragment with these letters.
		CCachedBaseLines lines = baseLinesCache->Get(fragment);
		lines.CheckAndAdjustDirection(fragment->CentralLine);
		fragment->LowerBaseLine = lines.LowerBaseLine;
		fragment->LowerSupplBaseLine = lines.LowerSupplBaseLine;
		fragment->UpperBaseLine = lines.UpperBaseLine;
		fragment->UpperSupplBaseLine = lines.UpperSupplBaseLine;
		fragment->AreBaseLinesFound = true;
		return;
	}
	buildFragmentLettersBoundaries(fragment);
	CAdvancedWordBaseLineFinder finder;
	finder.FindAllBaseLines(LObj::CPtr<const CTextWordFragment>(fragment), boundariesCache.Ptr(),
	                        profilesCache.Ptr());
	copyBaseLines(finder, fragment);
	// Comes after copyBaseLines because the cache is handed only the fragment and takes the lines
	// from it.
	baseLinesCache->Set(fragment);
}

void CTextWordFragmentPropertiesCalculator::buildFragmentLettersBoundaries(
    const CTextWordFragment* fragment) const
{
	LOBJ_CHECK(fragment != nullptr);
	LObj::CArray<CBoundaryPoint> points;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		// Each letter's gradient is computed once per calculator, however many fragments contain
		// it.
		if (!boundariesCache->HasLetter(letter.Ptr())) {
			CalcLetterBoundaryGradient(letter.Ptr(), points);
			boundariesCache->SetBoundary(letter.Ptr(), points);
		}
	}
}

void CTextWordFragmentPropertiesCalculator::CalcLetterBoundaryGradient(
    const CTextLetter* letter, LObj::CArray<CBoundaryPoint>& points) const
{
	LOBJ_CHECK(letter != nullptr);
	const LObj::CPtr<IRegion> boundary = buildLetterBoundary(letter->Region.Ptr());
	buildBoundaryWithGradientDirections(boundary.Ptr(), points, image.Ptr(), !letter->IsDark);
}

} // namespace Image
