// The verification stage of the logo finder: one vote cluster cut into overlapping windows the size of
// the expected logo, a similarity fitted per window and the pattern's rectangle projected onto the
// page, one report per place, candidates whose page points lie in a narrow band dropped, and the
// pattern image compared with the page under its raster mask.

#include "LogoFinder.h"

#include "LogoImageTools.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <OrthogonalRegression.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <utility>

namespace Image {

namespace {

constexpr int MaxFitError = 3;
constexpr int FitHypotheses = 200;
// Candidates whose corners all lie this close, or whose areas overlap this much, are one.
constexpr double MinMergeTolerance = 5;
constexpr double MergeOverlapShare = 0.8;

LObj::CPtr<IRegion> regionOf(const Cobalt::GeometryOld::CQuadrangle& quadrangle)
{
	const Cobalt::GeometryOld::CPolygon polygon = quadrangle.CreatePolygon();
	const LObj::CPtr<IRegion> region = CreateRegion();
	region->FromPolygon(polygon.GetPtr(), polygon.Size());
	return region;
}

// The similarity that maps the first points of the pairs onto the second ones with the least squared
// error (centred sums; a pure rotation and scale have no reflection to choose).
CPlanarTransformationParams leastSquaresSimilarity(const LObj::CArray<CFPoint>& from,
                                                   const LObj::CArray<CFPoint>& to,
                                                   const LObj::CArray<CIndexPair>& pairs)
{
	CFPoint meanFrom(0, 0);
	CFPoint meanTo(0, 0);
	for (const CIndexPair& pair : pairs) {
		meanFrom = CFPoint(meanFrom.x + from[pair.first].x, meanFrom.y + from[pair.first].y);
		meanTo = CFPoint(meanTo.x + to[pair.second].x, meanTo.y + to[pair.second].y);
	}
	const double n = pairs.Size();
	meanFrom = CFPoint(meanFrom.x / n, meanFrom.y / n);
	meanTo = CFPoint(meanTo.x / n, meanTo.y / n);
	double spread = 0;
	double along = 0;
	double across = 0;
	for (const CIndexPair& pair : pairs) {
		const double x = from[pair.first].x - meanFrom.x;
		const double y = from[pair.first].y - meanFrom.y;
		const double u = to[pair.second].x - meanTo.x;
		const double v = to[pair.second].y - meanTo.y;
		spread += x * x + y * y;
		along += x * u + y * v;
		across += x * v - y * u;
	}
	const double a = along / spread;
	const double b = across / spread;
	CPlanarTransformationParams params;
	params.Scale = std::hypot(a, b);
	params.Angle = std::atan2(b, a);
	params.ShiftX = meanTo.x - (a * meanFrom.x - b * meanFrom.y);
	params.ShiftY = meanTo.y - (b * meanFrom.x + a * meanFrom.y);
	return params;
}

} // namespace

LObj::CSize CLogoFinder::getScaledAndRotatedLogoSize(const LObj::CRect& rect, double scale, double angle)
{
	const double width = (rect.right - rect.left) * scale;
	const double height = (rect.bottom - rect.top) * scale;
	const double c = std::abs(std::cos(angle));
	const double s = std::abs(std::sin(angle));
	return LObj::CSize(roundHalfAway(width * c + height * s), roundHalfAway(width * s + height * c));
}

void CLogoFinder::findAndVerifyLogoWithSlidingWindows(const CClusterMatches& cluster, int patternId,
                                                      LObj::CArray<CDetectedLogoCandidate>& candidates) const
{
	candidates.DeleteAll();
	const LObj::CSize box =
	    getScaledAndRotatedLogoSize(patternRects.Get(patternId), cluster.Scale, cluster.Angle);
	const int sx = box.cx / 2;
	const int sy = box.cy / 2;
	LOBJ_CHECK(sx >= 1 && sy >= 1 && 3 * sx >= box.cx && 3 * sy >= box.cy);

	const CWindows windows = buildWindows(cluster.Matches, sx, sy);
	const LObj::CPtr<const IImage> patternImage = patterns.Get(patternId)->GetPatternImage();
	const double width = patternImage->GetImageInfo()->GetWidth();
	const double height = patternImage->GetImageInfo()->GetHeight();
	for (const auto& [window, windowMatches] : windows) {
		const auto [j, i] = window;
		LObj::CArray<CMatchedPoints> matches = windowMatches;
		if (matches.Size() < currentParams.MinMatchesCount) {
			continue;
		}
		CPlanarTransformationParams params;
		filterMatchesByGeometry(matches, params);
		// A fit that shrinks the pattern to a point has no inverse: no logo there.
		if (matches.Size() < currentParams.MinMatchesCount || params.Scale * params.Scale < DBL_EPSILON) {
			continue;
		}
		CDetectedLogoCandidate candidate(patternId);
		for (const CMatchedPoints& match : matches) {
			candidate.MatchedPoints.Add(CPointMatchedWithLogo{match.PointInQuery, match.PointInIndex});
		}
		candidate.Converter.Initialize(params);
		const CFPoint corners[4] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
		for (int k = 0; k < 4; k++) {
			candidate.Quadrangle[k] = candidate.Converter.ConvertCoordinatesForward(corners[k]);
		}
		const LObj::CRect bounds = Cobalt::GeometryOld::GetSurroundingRect(candidate.Quadrangle);
		// Of the overlapping windows, only the one whose first cell holds the box's centre reports it.
		if ((bounds.left + bounds.right) / 2 / sx == i && (bounds.top + bounds.bottom) / 2 / sy == j) {
			candidates.Add(std::move(candidate));
		}
	}

	const double shorter = std::min(box.cx, box.cy) / 10.0;
	mergeDuplicateCandidates(candidates, shorter > MinMergeTolerance ? shorter : MinMergeTolerance);
}

// Window (i, j), keyed (j, i), holds the matches with i·sx ≤ x < (i + 2)·sx and j·sy ≤ y < (j + 2)·sy:
// windows the size of the logo's box overlapping by half; the map visits them by row, then column, so
// that candidates and merges are reproducible.
CLogoFinder::CWindows CLogoFinder::buildWindows(const LObj::CArray<CMatchedPoints>& matches, int sx, int sy)
{
	CWindows windows;
	for (const CMatchedPoints& match : matches) {
		const int cx = match.PointInQuery.x / sx;
		const int cy = match.PointInQuery.y / sy;
		for (const int j : {cy - 1, cy}) {
			for (const int i : {cx - 1, cx}) {
				windows[{j, i}].Add(match);
			}
		}
	}
	return windows;
}

// A later candidate at the place of an earlier one gives it its matched points and goes.
void CLogoFinder::mergeDuplicateCandidates(LObj::CArray<CDetectedLogoCandidate>& candidates, double tolerance)
{
	for (int v = candidates.Size() - 1; v >= 1; v--) {
		for (int k = 0; k < v; k++) {
			if (doLogoQuadranglesMatch(candidates[k].Quadrangle, candidates[v].Quadrangle, tolerance)) {
				candidates[k].MatchedPoints.Add(candidates[v].MatchedPoints);
				candidates.DeleteAt(v);
				break;
			}
		}
	}
}

// The similarity from the pattern positions to the page positions; the matches become its inliers, or
// none when it cannot be fitted. The robust estimate is the best two-match hypothesis, which carries
// the rounding of the two positions out to the logo's corners: it is refitted over all its inliers.
void CLogoFinder::filterMatchesByGeometry(LObj::CArray<CMatchedPoints>& matches,
                                          CPlanarTransformationParams& params)
{
	LObj::CArray<CFPoint> patternPoints;
	LObj::CArray<CFPoint> pagePoints;
	LObj::CMap<uint64_t, int> patternIndices;
	LObj::CMap<uint64_t, int> pageIndices;
	const auto indexOf = [](const LObj::CPoint& point, LObj::CMap<uint64_t, int>& indices,
	                        LObj::CArray<CFPoint>& points) {
		const uint64_t key =
		    static_cast<uint64_t>(static_cast<uint32_t>(point.x)) << 32 | static_cast<uint32_t>(point.y);
		if (const int* known = indices.Lookup(key)) {
			return *known;
		}
		indices.Set(key, points.Size());
		points.Add(CFPoint(point));
		return points.Size() - 1;
	};
	LObj::CArray<CIndexPair> pairs;
	pairs.SetBufferSize(matches.Size());
	for (const CMatchedPoints& match : matches) {
		const int pattern = indexOf(match.PointInIndex, patternIndices, patternPoints);
		const int page = indexOf(match.PointInQuery, pageIndices, pagePoints);
		pairs.Add(CIndexPair{pattern, page});
	}
	matches.DeleteAll();
	if (!EstimatePlanarTransformationParameters(patternPoints, pagePoints, MaxFitError, FitHypotheses, pairs,
	                                            params)) {
		return;
	}
	params = leastSquaresSimilarity(patternPoints, pagePoints, pairs);
	for (const CIndexPair& pair : pairs) {
		matches.Add(CMatchedPoints{LObj::CPoint(static_cast<int>(patternPoints[pair.first].x),
		                                        static_cast<int>(patternPoints[pair.first].y)),
		                           LObj::CPoint(static_cast<int>(pagePoints[pair.second].x),
		                                        static_cast<int>(pagePoints[pair.second].y))});
	}
}

bool CLogoFinder::doLogoQuadranglesMatch(const Cobalt::GeometryOld::CQuadrangle& first,
                                         const Cobalt::GeometryOld::CQuadrangle& second, double tolerance)
{
	bool close = true;
	for (int k = 0; k < 4 && close; k++) {
		close = std::abs(first[k].x - second[k].x) <= tolerance &&
		        std::abs(first[k].y - second[k].y) <= tolerance;
	}
	if (close) {
		return true;
	}
	const LObj::CPtr<IRegion> a = regionOf(first);
	const LObj::CPtr<IRegion> b = regionOf(second);
	const int64_t smaller = std::min(a->GetArea(), b->GetArea());
	a->Intersect(b.Ptr());
	return a->GetArea() >= std::llround(MergeOverlapShare * static_cast<double>(smaller));
}

// Degenerate when the page points lie within a band around their line narrower than a twentieth of the
// quadrangle's shortest side (2 to 10 pixels): the fit is then not held in two directions.
bool CLogoFinder::isDegenerateLogoCandidate(const CDetectedLogo& logo)
{
	const Cobalt::GeometryOld::CQuadrangle& q = logo.Quadrangle;
	LOBJ_CHECK(q.Size() == 4);
	double shortest = DBL_MAX;
	for (int k = 0; k < 4; k++) {
		shortest = std::min(shortest, Cobalt::GeometryOld::GetDistanceBetweenPoints(q[k], q[(k + 1) % 4]));
	}
	const double band = std::clamp(shortest / 20, 2.0, 10.0);
	COrthogonalRegression regression;
	bool allAlike = true;
	for (const CPointMatchedWithLogo& point : logo.MatchedPoints) {
		regression.AddPoint(CFPoint(point.ImagePoint));
		allAlike = allAlike && point.ImagePoint == logo.MatchedPoints[0].ImagePoint;
	}
	// Points in one place have no line: they span nothing.
	if (allAlike) {
		return true;
	}
	const Cobalt::GeometryOld::CTwoDimensionalLine line = regression.CalcLineParametersOld();
	double farthest = 0;
	for (const CPointMatchedWithLogo& point : logo.MatchedPoints) {
		farthest = std::max(farthest,
		                    std::abs(Cobalt::GeometryOld::GetSignedDistanceToLine(point.ImagePoint, line)));
	}
	return band > farthest;
}

// The correlation of the pattern image with the page under the candidate's transformation, over the
// pattern's raster mask; uniform over uniform passes with 0.
bool CLogoFinder::verifyRasterPattern(CDetectedLogoCandidate& candidate, const IImage* image) const
{
	candidate.RasterCorrelation = 0;
	const IRegion& mask = *rasterMasks.Get(candidate.PatternId);
	const LObj::CPtr<const IImage> patternImage = patterns.Get(candidate.PatternId)->GetPatternImage();
	const IGrayImageReader& patternReader = GrayReaderOf(*patternImage);
	const IGrayImageReader& pageReader = GrayReaderOf(*image);
	const int patternWidth = patternImage->GetImageInfo()->GetWidth();
	const int patternHeight = patternImage->GetImageInfo()->GetHeight();
	const int pageWidth = image->GetImageInfo()->GetWidth();
	const int pageHeight = image->GetImageInfo()->GetHeight();
	CGrayCorrelation correlation;
	for (int y = 0; y < patternHeight; y++) {
		const uint8_t* patternLine = nullptr;
		for (const CRleStroke* run = mask.GetLine(y); !run->IsSentinel(); run++) {
			for (int x = std::max<int>(run->Start, 0); x < std::min<int>(run->End, patternWidth); x++) {
				const CFPoint mapped = candidate.Converter.ConvertCoordinatesForward(CFPoint(x, y));
				const long u = std::lround(mapped.x);
				const long v = std::lround(mapped.y);
				if (u < 0 || u >= pageWidth || v < 0 || v >= pageHeight) {
					continue;
				}
				if (patternLine == nullptr) {
					patternLine = patternReader.GetLine(y);
				}
				correlation.Add(patternLine[x], pageReader.GetLine(static_cast<int>(v))[u]);
			}
		}
		if (patternLine != nullptr) {
			patternReader.ReleaseLine(y);
		}
	}
	if (correlation.Count() == 0) {
		return false;
	}
	if (correlation.IsFlat()) {
		return correlation.BothFlat();
	}
	const double r = correlation.Correlation();
	candidate.RasterCorrelation = r;
	return r >= currentParams.RasterCorrelationThreshold;
}

} // namespace Image
