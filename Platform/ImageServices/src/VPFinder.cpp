/*
 * Estimates where the roughly horizontal (mode 0) or roughly vertical (mode 1) lines of an image
 * meet. Segments and quadrangle sides become lines weighted by length, in coordinates centred on
 * the image with its half-diagonal as the unit. Crossings of random pairs compete for the greatest
 * agreeing length, the winner is refined by least squares, and the result is mapped back to image
 * coordinates or, when very far away, returned as a direction.
 */
#include <Image/VPFinder.h>
#include <LObj/Registry.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <numbers>
#include <random>

namespace Image::EngineServices {

namespace {

// A line of evidence in normalised coordinates: homogeneous form, middle, unit direction, weight.
struct CEvidence
{
	cv::Vec3d Line;
	cv::Vec2d Middle;
	cv::Vec2d Direction;
	double Weight;
};

// How far, in radians, the line misses the homogeneous point: the angle between its direction
// and the direction from its middle to the point.
double miss(const CEvidence& evidence, const cv::Vec3d& point)
{
	cv::Vec2d toPoint;
	// A vanishing third coordinate means a point at infinity, whose first two coordinates are
	// already the direction, the same from every middle.
	if (std::abs(point[2]) < 1e-12) {
		toPoint = cv::Vec2d(point[0], point[1]);
	} else {
		toPoint = cv::Vec2d(point[0] / point[2], point[1] / point[2]) - evidence.Middle;
	}
	const double length = cv::norm(toPoint);
	if (length < 1e-12) {
		return 0;
	}
	// The absolute value makes opposite directions equal, and the minimum keeps a rounding excess
	// over 1 out of acos, which would give NaN.
	const double cosine = std::abs(toPoint.dot(evidence.Direction)) / length;
	return std::acos(std::min(1.0, cosine));
}

class CVPFinder : public IVPFinder
{
public:
	CVanishPointEstimate Estimate(const LObj::CArray<Cobalt::Geometry::CFSegment>& segments,
	                              const LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>>& quadrangles,
	                              const LObj::CRect& imageRect, int mode) const override
	{
		LOBJ_CHECK((mode == 0 || mode == 1) && !imageRect.IsRectEmpty());
		const cv::Vec2d centre((imageRect.left + imageRect.right) / 2.0,
		                       (imageRect.top + imageRect.bottom) / 2.0);
		const double scale = std::hypot(imageRect.Width(), imageRect.Height()) / 2;
		std::vector<CEvidence> evidence;
		auto add = [&](const CFPoint& from, const CFPoint& to) {
			const cv::Vec2d a = (cv::Vec2d(from.x, from.y) - centre) / scale;
			const cv::Vec2d b = (cv::Vec2d(to.x, to.y) - centre) / scale;
			const double length = cv::norm(b - a);
			// Written as a negation so that a NaN length is dropped too, along with segments too
			// short to have a direction.
			if (!(length > 1e-9) || !std::isfinite(length)) {
				return;
			}
			// The cross product of two homogeneous points is the line through them. It is then
			// brought to unit length, so that length counts only through Weight.
			const cv::Vec3d line = cv::Vec3d(a[0], a[1], 1).cross(cv::Vec3d(b[0], b[1], 1));
			evidence.push_back({line / cv::norm(line), (a + b) / 2, (b - a) / length, length});
		};
		for (const Cobalt::Geometry::CFSegment& segment : segments) {
			const bool horizontal =
			    std::abs(segment.end.x - segment.start.x) >= std::abs(segment.end.y - segment.start.y);
			// A segment at exactly 45 degrees counts as horizontal. Quadrangle sides below are
			// chosen by corner index instead, with no slope test.
			if (horizontal == (mode == 0)) {
				add(segment.start, segment.end);
			}
		}
		for (const Cobalt::Geometry::CFFixedPolygon<4>& quadrangle : quadrangles) {
			if (mode == 0) {
				add(quadrangle[0], quadrangle[1]);
				add(quadrangle[3], quadrangle[2]);
			} else {
				add(quadrangle[0], quadrangle[3]);
				add(quadrangle[1], quadrangle[2]);
			}
		}
		CVanishPointEstimate estimate;
		if (evidence.size() < 2) {
			return estimate;
		}
		double total = 0;
		for (const CEvidence& item : evidence) {
			total += item.Weight;
		}
		const double tolerance = 2 * std::numbers::pi / 180;
		// The summed length of the lines that miss the point by less than two degrees.
		auto support = [&](const cv::Vec3d& point) {
			double sum = 0;
			for (const CEvidence& item : evidence) {
				sum += miss(item, point) < tolerance ? item.Weight : 0;
			}
			return sum;
		};
		// The fixed seed makes repeated calls on the same input give the same estimate.
		std::mt19937 random(20261227);
		std::uniform_int_distribution<size_t> pick(0, evidence.size() - 1);
		cv::Vec3d best;
		double bestSupport = -1;
		// Three draws for each possible pair, at most 300: 3 lines get 9 trials, and the limit is
		// reached from 15 lines on.
		const int trials =
		    std::min<int>(300, static_cast<int>(evidence.size() * (evidence.size() - 1) / 2) * 3);
		for (int trial = 0; trial < trials; trial++) {
			const size_t i = pick(random);
			const size_t j = pick(random);
			// The cross product of two lines is their common point; it is near zero when the lines
			// coincide, and such a draw is skipped.
			const cv::Vec3d point = evidence[i].Line.cross(evidence[j].Line);
			if (i == j || cv::norm(point) < 1e-12) {
				continue;
			}
			const double value = support(point);
			if (value > bestSupport) {
				bestSupport = value;
				best = point;
			}
		}
		if (bestSupport < 0) { // every pair was one line twice: all lines are one
			best = cv::Vec3d(evidence[0].Direction[0], evidence[0].Direction[1], 0);
			bestSupport = support(best);
		}
		// Least squares over the agreeing lines: the unit v with the least sum of w (l . v)^2.
		cv::Matx33d scatter = cv::Matx33d::zeros();
		for (const CEvidence& item : evidence) {
			if (miss(item, best) < tolerance) {
				scatter += item.Weight * item.Line * item.Line.t();
			}
		}
		cv::Mat values;
		cv::Mat vectors;
		cv::eigen(cv::Mat(scatter), values, vectors);
		// cv::eigen sorts eigenvalues in descending order and stores eigenvectors as rows, so row
		// 2 belongs to the least one.
		cv::Vec3d refined(vectors.at<double>(2, 0), vectors.at<double>(2, 1), vectors.at<double>(2, 2));
		// The fit may drift away from lines that agreed with the sampled point; it is kept only if
		// it loses no support.
		if (support(refined) < bestSupport) {
			refined = best;
		}
		const double share = support(refined) / total;
		const double planar = std::hypot(refined[0], refined[1]);
		if (std::abs(refined[2]) <= 1e-3 * planar) { // farther than a thousand half-diagonals
			estimate.Kind = VPT_Direction;
			// The sign of this unit direction carries no meaning, since v and -v are the same
			// homogeneous point.
			estimate.Point = CFPoint(refined[0] / planar, refined[1] / planar);
			estimate.Value = share;
			return estimate;
		}
		const cv::Vec2d point = cv::Vec2d(refined[0] / refined[2], refined[1] / refined[2]);
		estimate.Point = CFPoint(centre[0] + point[0] * scale, centre[1] + point[1] * scale);
		if (mode == 0) {
			estimate.Kind = VPT_PointWithAngle;
			// In this kind Value is the angle in degrees from the image centre to the point; in
			// the other two it is the share of line length that agrees.
			estimate.Value = std::atan2(point[1], point[0]) * 180 / std::numbers::pi;
		} else {
			estimate.Kind = VPT_Point;
			estimate.Value = share;
		}
		return estimate;
	}
};

} // namespace

LOBJ_REGISTER_CLASS(CVPFinder, L"Image.VPFinder");

} // namespace Image::EngineServices
