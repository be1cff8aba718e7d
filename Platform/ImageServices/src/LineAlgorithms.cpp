/*
 * Wraps OpenCV thresholding, weighted blending and line segment detection behind the image service
 * interfaces and registers the classes by name. The line search is the bulk of it: FindLines turns
 * the image gray, runs the detector, replaces paired edges of thin lines by centre lines, extends
 * those through dark pixels, joins pieces that continue each other, filters and sorts them, and
 * stores them as curves. GetLines hands out the curves of the latest FindLines call and gives an
 * empty array before the first. SetParams copies the settings into the finder; until it is called
 * the defaults hold.
 */
#include "CvBridge.h"

#include <Image/LineAlgorithms.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <numbers>

namespace Image::EngineServices {

namespace {

class COtsuThresholdFinder : public IOtsuThresholdFinder
{
public:
	int GetThreshold(const IImage* image) const override
	{
		LOBJ_CHECK(image != nullptr);
		cv::Mat ignored;
		// With THRESH_OTSU the passed level 0 is ignored and the call returns the level it worked
		// out from the histogram; the binarised matrix is a by-product.
		return static_cast<int>(
		    cv::threshold(ImageToGrayMat(image), ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
	}
};

class CImageBlendingParams : public IImageBlendingParams
{
public:
	double GetShare() const override { return share; }
	void SetShare(double value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value >= 0 && value <= 1);
		share = value;
	}

private:
	double share = 0.5;
};

class CImageBlending : public IImageBlending
{
public:
	LObj::CPtr<IImage> Blend(const IImage* a, const IImage* b,
	                         const IImageBlendingParams* params) const override
	{
		LOBJ_CHECK(a != nullptr && b != nullptr);
		const double share = params != nullptr ? params->GetShare() : 0.5;
		const cv::Mat first = ImageToGrayMat(a);
		const cv::Mat second = ImageToGrayMat(b);
		// addWeighted needs matrices of one size, so images of different sizes are refused rather
		// than scaled.
		LOBJ_CHECK(first.size() == second.size());
		cv::Mat blended;
		// The share is the weight of a: with 0.25, levels 100 and 200 blend to 0.25 * 100 + 0.75 *
		// 200 = 175.
		cv::addWeighted(first, share, second, 1 - share, 0, blended);
		// The result takes its resolution from a; that of b has no effect.
		const IImageInfo* info = a->GetImageInfo();
		return MatToImage(blended, info->GetHorizontalResolution(), info->GetVerticalResolution());
	}
};

class CImageCurve : public IImageCurve
{
public:
	CImageCurve(const LObj::CPoint& from, const LObj::CPoint& to) : points{from, to} {}
	int GetPointCount() const override { return 2; }
	const LObj::CPoint* GetPoints() const override { return points.data(); }

private:
	std::array<LObj::CPoint, 2> points;
};

// The setters, except SetLogEpsilon, check their value, so FindLines uses the settings without
// testing them again.
class CLineFinderNewParams : public ILineFinderNewParams
{
public:
	int GetMode() const override { return mode; }
	void SetMode(int value) override
	{
		LOBJ_CHECK(value >= 0 && value <= 2);
		mode = value;
	}
	int GetBorderBand() const override { return borderBand; }
	void SetBorderBand(int value) override { borderBand = nonNegative(value); }
	double GetMaxGap() const override { return maxGap; }
	void SetMaxGap(double value) override { maxGap = nonNegative(value); }
	int GetLineWidth() const override { return lineWidth; }
	void SetLineWidth(int value) override
	{
		// 0 is allowed and turns off the pairing of edges into centre lines in FindLines.
		LOBJ_CHECK(value >= 0 && value <= 64);
		lineWidth = value;
	}
	int GetBackgroundComplement() const override { return backgroundComplement; }
	void SetBackgroundComplement(int value) override
	{
		LOBJ_CHECK(value >= 0 && value <= 255);
		backgroundComplement = value;
	}
	double GetAngleTolerance() const override { return angleTolerance; }
	void SetAngleTolerance(double value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value >= 0 && value <= 90);
		angleTolerance = value;
	}
	double GetDensity() const override { return density; }
	void SetDensity(double value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value >= 0 && value <= 1);
		density = value;
	}
	double GetQuantization() const override { return quantization; }
	void SetQuantization(double value) override { quantization = nonNegative(value); }
	int GetRefinement() const override { return refinement; }
	void SetRefinement(int value) override
	{
		LOBJ_CHECK(value >= 0 && value <= 2);
		refinement = value;
	}
	int GetMinLength() const override { return minLength; }
	void SetMinLength(int value) override { minLength = nonNegative(value); }
	double GetScale() const override { return scale; }
	void SetScale(double value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value > 0 && value <= 1);
		scale = value;
	}
	int GetLogEpsilon() const override { return logEpsilon; }
	void SetLogEpsilon(int value) override { logEpsilon = value; }
	int GetMaxLines() const override { return maxLines; }
	void SetMaxLines(int value) override { maxLines = nonNegative(value); }
	int GetGradientAngleTolerance() const override { return gradientAngleTolerance; }
	void SetGradientAngleTolerance(int value) override
	{
		LOBJ_CHECK(value >= 0 && value <= 90);
		gradientAngleTolerance = value;
	}
	double GetMinContrast() const override { return minContrast; }
	void SetMinContrast(const double& value) override { minContrast = nonNegative(value); }
	void SetSigmaScale(const double& value) override
	{
		LOBJ_CHECK(std::isfinite(value) && value > 0);
		sigmaScale = value;
	}
	double GetSigmaScale() const override { return sigmaScale; }
	double GetJoinShift() const override { return joinShift; }
	void SetJoinShift(double value) override
	{
		// -1 is the one negative value let through: it makes joined() use the largest gap as the
		// sideways limit too.
		LOBJ_CHECK(std::isfinite(value) && (value >= 0 || value == -1));
		joinShift = value;
	}
	void SetSortByLength(int value) override
	{
		LOBJ_CHECK(value == 0 || value == 1);
		sortByLength = value;
	}
	int GetSortByLength() const override { return sortByLength; }

private:
	int mode = 0;
	int borderBand = 0;
	double maxGap = 3;
	int lineWidth = 1;
	int backgroundComplement = 0;
	double angleTolerance = 5;
	double density = 0.7;
	double quantization = 2;
	int refinement = 1;
	int minLength = 10;
	double scale = 0.8;
	int logEpsilon = 0;
	// 0 sets no limit on the number of lines.
	int maxLines = 0;
	// In degrees; 0 makes FindLines pass 22.5 to the detector.
	int gradientAngleTolerance = 0;
	double minContrast = 0;
	double sigmaScale = 0.6;
	double joinShift = -1;
	int sortByLength = 1;

	template <class T> static T nonNegative(T value)
	{
		// The cast lets one test serve int and double. NaN already fails the comparison; isfinite
		// is there to stop infinity.
		LOBJ_CHECK(value >= 0 && std::isfinite(static_cast<double>(value)));
		return value;
	}
};

// The order of the ends matters: stripes() tells the two edges of a thin line apart by their
// opposite directions, whereas Angle() is the same whichever end comes first.
struct CSegment
{
	cv::Point2d From;
	cv::Point2d To;
	// The centre line of a thin line's two edges.
	bool IsStripe = false;

	double Length() const { return cv::norm(To - From); }
	// Degrees in [0, 180).
	double Angle() const
	{
		// atan2 gives -180 to 180 degrees, and the next line folds opposite directions together:
		// -135 becomes 45, and 180 becomes 0.
		const double degrees = std::atan2(To.y - From.y, To.x - From.x) * 180 / std::numbers::pi;
		return degrees < 0 ? degrees + 180 : (degrees >= 180 ? degrees - 180 : degrees);
	}
};

// Whether no point of one segment lies within the margin of the other, by their bounding boxes: the
// cheap test before the exact ones.
bool areApart(const CSegment& a, const CSegment& b, double margin)
{
	// The comparisons are strict, so boxes exactly a margin apart still go on to the exact tests.
	return std::max(a.From.x, a.To.x) + margin < std::min(b.From.x, b.To.x) ||
	       std::max(b.From.x, b.To.x) + margin < std::min(a.From.x, a.To.x) ||
	       std::max(a.From.y, a.To.y) + margin < std::min(b.From.y, b.To.y) ||
	       std::max(b.From.y, b.To.y) + margin < std::min(a.From.y, a.To.y);
}

double angleDifference(double a, double b)
{
	// Angles wrap round at 180: 178 and 3 differ by min(175, 5) = 5 degrees, not 175.
	const double difference = std::abs(a - b);
	return std::min(difference, 180 - difference);
}

// Joins b to a when they run the same way on one line (b's ends within maxShift across it) and
// their facing ends are close.
bool tryJoin(CSegment& a, const CSegment& b, double maxGap, double maxShift, double tolerance)
{
	// Ends within maxGap across and along lie within 1.5 maxGap of the other segment.
	if (areApart(a, b, 1.5 * maxGap) || angleDifference(a.Angle(), b.Angle()) > tolerance) {
		return false;
	}
	// Needs a to have a length above zero, which joined() ensures by skipping empty segments.
	const cv::Point2d direction = (a.To - a.From) / a.Length();
	auto along = [&](const cv::Point2d& p) { return (p - a.From).dot(direction); };
	auto across = [&](const cv::Point2d& p) { return std::abs((p - a.From).cross(direction)); };
	if (across(b.From) > maxShift || across(b.To) > maxShift) {
		return false;
	}
	const double start = std::min(along(b.From), along(b.To));
	const double end = std::max(along(b.From), along(b.To));
	// Positions are measured along a from its From end. With a 100 long and a gap of 3, a piece
	// from 102 to 150 joins and a becomes 150 long; one starting at 104 does not.
	if (start > a.Length() + maxGap || end < -maxGap) {
		return false;
	}
	// The line only ever grows, and it keeps its own direction: the sideways offset of b is
	// dropped, not averaged in.
	const double first = std::min(0.0, start);
	const double last = std::max(a.Length(), end);
	// The copy is needed because a.From is overwritten before a.To is worked out from the same
	// origin.
	const cv::Point2d origin = a.From;
	a.From = origin + direction * first;
	a.To = origin + direction * last;
	return true;
}

class CLineFinderNew : public ILineFinderNew
{
public:
	void SetParams(const ILineFinderNewParams* newParams) override
	{
		LOBJ_CHECK(newParams != nullptr);
		// Copying through the setters puts values from any implementation of the interface through
		// the same range checks, and later changes to newParams do not reach the finder. A setting
		// added to the interface must be copied here too, or the search keeps using its default.
		params = CLineFinderNewParams();
		params.SetMode(newParams->GetMode());
		params.SetBorderBand(newParams->GetBorderBand());
		params.SetMaxGap(newParams->GetMaxGap());
		params.SetLineWidth(newParams->GetLineWidth());
		params.SetBackgroundComplement(newParams->GetBackgroundComplement());
		params.SetAngleTolerance(newParams->GetAngleTolerance());
		params.SetDensity(newParams->GetDensity());
		params.SetQuantization(newParams->GetQuantization());
		params.SetRefinement(newParams->GetRefinement());
		params.SetMinLength(newParams->GetMinLength());
		params.SetScale(newParams->GetScale());
		params.SetLogEpsilon(newParams->GetLogEpsilon());
		params.SetMaxLines(newParams->GetMaxLines());
		params.SetGradientAngleTolerance(newParams->GetGradientAngleTolerance());
		params.SetMinContrast(newParams->GetMinContrast());
		params.SetSigmaScale(newParams->GetSigmaScale());
		params.SetJoinShift(newParams->GetJoinShift());
		params.SetSortByLength(newParams->GetSortByLength());
	}

	int FindLines(const IImage* image, int& mode, const IRegion* region) override
	{
		LOBJ_CHECK(image != nullptr && mode >= 0 && mode <= 2);
		curves.clear();
		const cv::Mat original = ImageToGrayMat(image);
		// The clone keeps the whitening below out of original, on which contrast() measures later.
		cv::Mat gray = original.clone();
		if (params.GetBackgroundComplement() > 0) {
			// Whitens a nearly white background: with a complement of 10, levels above 245 become
			// 255.
			gray.setTo(255, gray > 255 - params.GetBackgroundComplement());
		}
		const cv::Ptr<cv::LineSegmentDetector> detector = cv::createLineSegmentDetector(
		    params.GetRefinement(), params.GetScale(), params.GetSigmaScale(), params.GetQuantization(),
		    params.GetGradientAngleTolerance() == 0 ? 22.5 : params.GetGradientAngleTolerance(),
		    params.GetLogEpsilon(), params.GetDensity(), 1024);
		std::vector<cv::Vec4f> found;
		// The detector scales the image first and fails on a side scaled to no pixel; no line fits there.
		if (std::min(gray.cols, gray.rows) * params.GetScale() >= 1) {
			detector->detect(gray, found);
		}
		std::vector<CSegment> segments;
		for (const cv::Vec4f& line : found) {
			segments.push_back({cv::Point2d(line[0], line[1]), cv::Point2d(line[2], line[3])});
		}
		const int lineWidth = params.GetLineWidth();
		if (lineWidth > 0) {
			// The two extra pixels leave room for edges found slightly outside the line: for a
			// width of 1, edges up to 3 pixels apart can pair up.
			segments = stripes(std::move(segments), lineWidth + 2);
			for (CSegment& segment : segments) {
				if (segment.IsStripe) {
					// Done before joining, so that a line broken by a crossing one has its gap
					// narrowed or closed first.
					runOnThroughInk(segment, gray, lineWidth + 2);
				}
			}
		}
		// Joining has to come before the filters, which judge whole lines: two pieces of 6 pixels
		// with a gap of 2 make a line of 14 and pass a minimum length of 10, while each alone
		// would fail.
		segments = joined(std::move(segments));
		const double tolerance = params.GetAngleTolerance();
		const IImageInfo* info = image->GetImageInfo();
		const double band = params.GetBorderBand();
		std::vector<CSegment> kept;
		for (const CSegment& segment : segments) {
			const double angle = segment.Angle();
			const bool horizontal = angleDifference(angle, 0) <= tolerance;
			const bool vertical = angleDifference(angle, 90) <= tolerance;
			// Mode 0 keeps lines of any direction, 1 only horizontal ones, 2 horizontal and
			// vertical ones, each within the angle tolerance.
			if ((mode == 1 && !horizontal) || (mode == 2 && !horizontal && !vertical) ||
			    segment.Length() < params.GetMinLength()) {
				continue;
			}
			auto inBand = [&](const cv::Point2d& p) {
				return p.x < band || p.y < band || p.x > info->GetWidth() - band ||
				       p.y > info->GetHeight() - band;
			};
			// One end in the band is not enough: a line that starts at the border and ends further
			// in stays. A band of 0 switches the test off.
			if (band > 0 && inBand(segment.From) && inBand(segment.To)) {
				continue;
			}
			// Only the middle, cut to whole pixels, decides on the region, so a kept line may
			// reach beyond it.
			const cv::Point2d middle = (segment.From + segment.To) / 2;
			if (region != nullptr && !region->ContainsPoint(LObj::CPoint(static_cast<int>(middle.x),
			                                                             static_cast<int>(middle.y)))) {
				continue;
			}
			// The last test, as it is the one that reads pixels.
			if (params.GetMinContrast() > 0 && contrast(original, segment) < params.GetMinContrast()) {
				continue;
			}
			kept.push_back(segment);
		}
		if (params.GetSortByLength() == 1) {
			// The stable sort leaves lines of equal length in the order joined() gave them.
			std::stable_sort(kept.begin(), kept.end(),
			                 [](const CSegment& a, const CSegment& b) { return a.Length() > b.Length(); });
		}
		// Comes after sorting, so that the cut drops the shortest lines. With sorting off, the
		// first ones in the order of joined() are kept.
		if (params.GetMaxLines() > 0 && static_cast<int>(kept.size()) > params.GetMaxLines()) {
			kept.resize(params.GetMaxLines());
		}
		for (const CSegment& segment : kept) {
			curves.emplace_back(new CImageCurve(rounded(segment.From), rounded(segment.To)));
		}
		return static_cast<int>(curves.size());
	}

	void GetLines(LObj::CArray<LObj::CPtr<const IImageCurve>>& result) const override
	{
		result.DeleteAll();
		for (const auto& curve : curves) {
			result.Add(curve);
		}
	}

private:
	CLineFinderNewParams params;
	// Replaced by each FindLines call, so lines of an earlier search must be fetched before the
	// next one.
	std::vector<LObj::CPtr<const IImageCurve>> curves;

	// The mean spread of the gray levels across the segment (the largest less the smallest of the
	// pixel on it and those one pixel to either side), at every fourth pixel along it: an edge's
	// step, or a thin line's darkness against its sides. Points outside the image are left out.
	static double contrast(const cv::Mat& gray, const CSegment& segment)
	{
		// Must not be zero, as the next line divides by it; joined() lets no empty segment
		// through.
		const double length = segment.Length();
		const cv::Point2d along = (segment.To - segment.From) / length;
		const cv::Point2d across(-along.y, along.x);
		const cv::Rect bounds(0, 0, gray.cols, gray.rows);
		double sum = 0;
		int count = 0;
		// Starts at 0, so even a segment shorter than 4 pixels is sampled once.
		for (double t = 0; t <= length; t += 4) {
			const cv::Point2d centre = segment.From + along * t;
			int low = 255;
			int high = 0;
			bool inside = true;
			for (const int side : {-1, 0, 1}) {
				const cv::Point point(cvRound(centre.x + across.x * side),
				                      cvRound(centre.y + across.y * side));
				// One point outside drops the whole sample, not just that point. A sample with
				// sides of 250 and a line of 40 adds 210.
				inside = inside && bounds.contains(point);
				if (inside) {
					low = std::min<int>(low, gray.at<uint8_t>(point));
					high = std::max<int>(high, gray.at<uint8_t>(point));
				}
			}
			if (inside) {
				sum += high - low;
				count++;
			}
		}
		// With no sample inside the image the contrast is 0, and any minimum above 0 rejects the
		// segment.
		return count == 0 ? 0 : sum / count;
	}

	static LObj::CPoint rounded(const cv::Point2d& point)
	{
		return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
	}

	// The two edges of a thin dark or light line run opposite ways (the detector keeps the dark
	// side on one hand): segments near a longer one's line, overlapping it, of both directions, are
	// replaced by the centre line over all of them. Lone edges stay as they are.
	std::vector<CSegment> stripes(std::vector<CSegment> segments, double maxWidth) const
	{
		// Longest first makes the front edge of each group its longest one, the most reliable
		// direction to measure the others against.
		std::stable_sort(segments.begin(), segments.end(),
		                 [](const CSegment& a, const CSegment& b) { return a.Length() > b.Length(); });
		struct CStripe
		{
			std::vector<CSegment> Edges;
			bool BothWays = false;
		};
		std::vector<CStripe> found;
		for (const CSegment& segment : segments) {
			// An empty segment has no direction, and isEdgeOf divides by the length of the seed.
			if (segment.Length() <= 0) {
				continue;
			}
			CStripe* stripe = nullptr;
			for (CStripe& candidate : found) {
				// Segments are compared with the seed alone, not with later members, so a group
				// cannot drift sideways. The first group that fits takes the segment.
				if (isEdgeOf(candidate.Edges.front(), segment, maxWidth)) {
					stripe = &candidate;
					break;
				}
			}
			if (stripe == nullptr) {
				found.push_back({{segment}, false});
				continue;
			}
			const CSegment& seed = stripe->Edges.front();
			// A negative dot product means the segment runs against the seed, so the group holds
			// both edges of a line.
			stripe->BothWays = stripe->BothWays || (seed.To - seed.From).dot(segment.To - segment.From) < 0;
			// Has to come after the last use of seed: growing Edges may move its elements and
			// leave that reference dangling.
			stripe->Edges.push_back(segment);
		}
		std::vector<CSegment> result;
		for (const CStripe& stripe : found) {
			// centreLine divides by the total length of either direction, so it may be called only
			// for groups with both.
			if (stripe.BothWays) {
				result.push_back(centreLine(stripe.Edges));
			} else {
				result.insert(result.end(), stripe.Edges.begin(), stripe.Edges.end());
			}
		}
		return result;
	}

	// Whether the segment lies along the seed's line within the width and overlaps it.
	bool isEdgeOf(const CSegment& seed, const CSegment& segment, double maxWidth) const
	{
		if (areApart(seed, segment, maxWidth) ||
		    angleDifference(seed.Angle(), segment.Angle()) > params.GetAngleTolerance()) {
			return false;
		}
		const cv::Point2d direction = (seed.To - seed.From) / seed.Length();
		auto along = [&](const cv::Point2d& p) { return (p - seed.From).dot(direction); };
		auto across = [&](const cv::Point2d& p) { return std::abs((p - seed.From).cross(direction)); };
		const double start = std::min(along(segment.From), along(segment.To));
		const double end = std::max(along(segment.From), along(segment.To));
		// The segment must overlap the seed or touch its end, with no gap allowed: beside a seed
		// 100 long, one from 95 to 140 passes and one from 101 to 140 does not.
		return across(segment.From) <= maxWidth && across(segment.To) <= maxWidth && start <= seed.Length() &&
		       end >= 0;
	}

	// The middle between the mean offsets of the edges of either direction, over their whole extent,
	// in the first edge's direction.
	static CSegment centreLine(const std::vector<CSegment>& edges)
	{
		const CSegment& seed = edges.front();
		const cv::Point2d direction = (seed.To - seed.From) / seed.Length();
		const cv::Point2d normal(-direction.y, direction.x);
		double offsets[2] = {0, 0};
		double weights[2] = {0, 0};
		double first = 0;
		double last = seed.Length();
		for (const CSegment& edge : edges) {
			// 0 collects edges running like the seed, 1 those running against it.
			const int way = (edge.To - edge.From).dot(direction) < 0 ? 1 : 0;
			const double offset = ((edge.From + edge.To) / 2 - seed.From).dot(normal);
			// Weighting by length keeps short fragments from pulling the line aside.
			offsets[way] += offset * edge.Length();
			weights[way] += edge.Length();
			for (const cv::Point2d& end : {edge.From, edge.To}) {
				first = std::min(first, (end - seed.From).dot(direction));
				last = std::max(last, (end - seed.From).dot(direction));
			}
		}
		// For example, a seed of 100 at offset 0 and a piece of 50 at 0.6 average 30 / 150 = 0.2;
		// with the opposite edge at 3 the centre lies at (0.2 + 3) / 2 = 1.6.
		const double centre = (offsets[0] / weights[0] + offsets[1] / weights[1]) / 2;
		const cv::Point2d origin = seed.From + normal * centre;
		return {origin + direction * first, origin + direction * last, true};
	}

	// The edges of a dark line stop where another line's ink begins: its centre line runs on along
	// its direction while the image stays as dark as the line (at most the middle of its level and
	// white), by up to maxReach pixels.
	static void runOnThroughInk(CSegment& segment, const cv::Mat& gray, double maxReach)
	{
		const auto level = [&gray](const cv::Point2d& p) {
			const int x = static_cast<int>(std::lround(p.x));
			const int y = static_cast<int>(std::lround(p.y));
			// Points outside count as white, so a line never runs on past the image border.
			return x < 0 || y < 0 || x >= gray.cols || y >= gray.rows ? 255 : gray.at<uint8_t>(y, x);
		};
		const cv::Point2d from = segment.From;
		const cv::Point2d to = segment.To;
		const double length = cv::norm(to - from);
		if (length <= 0) {
			return;
		}
		std::vector<int> levels;
		for (double t = 0; t <= length; t += 1) {
			levels.push_back(level(from + (to - from) * (t / length)));
		}
		// The median ignores a few odd pixels, such as where another line crosses. The list is
		// never empty, as t = 0 is always sampled.
		std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
		const int median = levels[levels.size() / 2];
		// A line this light has no dark ink to follow, so its ends stay put.
		if (median >= 128) {
			return;
		}
		// A median of 40 gives 147.5, so the ends move on over levels up to 147.
		const double ink = (median + 255) / 2.0;
		const cv::Point2d direction = (to - from) / length;
		const auto runOn = [&](const cv::Point2d& end, const cv::Point2d& outwards) {
			double reach = 0;
			// Goes in half-pixel steps and stops at the first lighter point, even if ink follows
			// beyond it; a reach of 3 allows six steps.
			for (double step = 0.5; step <= maxReach && level(end + outwards * step) <= ink; step += 0.5) {
				reach = step;
			}
			return end + outwards * reach;
		};
		segment.From = runOn(from, -direction);
		segment.To = runOn(to, direction);
	}

	std::vector<CSegment> joined(std::vector<CSegment> segments) const
	{
		// Longest first, so that short pieces join the long line they continue.
		std::stable_sort(segments.begin(), segments.end(),
		                 [](const CSegment& a, const CSegment& b) { return a.Length() > b.Length(); });
		std::vector<CSegment> result;
		for (const CSegment& segment : segments) {
			if (segment.Length() <= 0) {
				continue;
			}
			bool merged = false;
			// Each piece goes to the first line that accepts it and is tested against that line as
			// already grown, so a chain of pieces can build up one long line.
			for (CSegment& line : result) {
				const double shift = params.GetJoinShift() < 0 ? params.GetMaxGap() : params.GetJoinShift();
				if (tryJoin(line, segment, params.GetMaxGap(), shift, params.GetAngleTolerance())) {
					merged = true;
					break;
				}
			}
			if (!merged) {
				result.push_back(segment);
			}
		}
		return result;
	}
};

} // namespace

// The strings are registered apart from the class names, so renaming a class must leave its string
// unchanged.
LOBJ_REGISTER_CLASS(COtsuThresholdFinder, L"Image.OtsuThresholdFinder");
LOBJ_REGISTER_CLASS(CImageBlendingParams, L"Image.ImageBlendingParamsClass");
LOBJ_REGISTER_CLASS(CImageBlending, L"Image.Blending");
LOBJ_REGISTER_CLASS(CLineFinderNewParams, L"Image.LineFinderNewParams");
LOBJ_REGISTER_CLASS(CLineFinderNew, L"Image.LineFinderNew");

} // namespace Image::EngineServices
