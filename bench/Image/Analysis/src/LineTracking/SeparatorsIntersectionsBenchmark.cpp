// The separators intersections extractor on an A4 form at 300 dpi against OpenCV on the same working
// image: cv::HoughLinesP on its Otsu-binarised ink, every near-vertical segment crossed with every
// near-horizontal one and the crossings merged within the same 10 pixels. Both must find every
// junction of the form before anything is timed.

#include <BenchmarkRatios.h>
#include <SeparatorsIntersectionsExtractor.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Compares two ways of finding where the ruled lines of a form cross. The form is drawn from the
// column and row positions below, which also serve as the expected answer: 6 * 9 = 54 junctions.
// One side asks the extractor for feature points; the other finds line segments, splits them by
// direction, intersects them and averages nearby crossings. Both return points in page pixels, so
// one check serves both before the timing starts.
constexpr int width = 2480;
constexpr int height = 3508;
const std::vector<int> columns = {150, 600, 1000, 1450, 1900, 2330};
const std::vector<int> rows = {200, 600, 1000, 1400, 1800, 2200, 2600, 3000, 3350};

const cv::Mat& Form()
{
	static const cv::Mat form = TestImages::RuledForm(width, height, columns, rows, 5, 2.0, 3);
	return form;
}

std::vector<cv::Point2d> OurJunctions(const Image::IImage* image)
{
	Image::FixedForms::CSeparatorsIntersectionsExtractor extractor;
	LObj::CArray<Image::CFeaturePoint> points;
	extractor.DetectFeaturePoints(image, points);
	std::vector<cv::Point2d> junctions;
	for (int i = 0; i < points.Size(); i++) {
		junctions.emplace_back(points[i].Point.x, points[i].Point.y);
	}
	return junctions;
}

struct CSegment
{
	cv::Point2d From;
	cv::Point2d To;
};

// Lengthened by 5 pixels at each end, as the extractor does.
CSegment extended(const cv::Vec4i& line)
{
	const cv::Point2d from(line[0], line[1]);
	const cv::Point2d to(line[2], line[3]);
	// The direction is scaled to length 5, which needs two distinct ends; the minimum length of
	// 100 asked of HoughLinesP provides that.
	const cv::Point2d step = (to - from) * (5 / cv::norm(to - from));
	return {from - step, to + step};
}

bool cross(const CSegment& a, const CSegment& b, cv::Point2d& point)
{
	const cv::Point2d p = a.From;
	const cv::Point2d r = a.To - a.From;
	const cv::Point2d q = b.From;
	const cv::Point2d s = b.To - b.From;
	const double denominator = r.cross(s);
	if (denominator == 0) {
		return false;
	}
	// Solves p + r * t = q + s * u. For a from (0, 0) to (0, 100) and b from (-10, 40) to (10,
	// 40), t is 0.4 and u is 0.5, so they meet at (0, 40). Values outside 0 to 1 lie beyond a
	// segment's end.
	const double t = (q - p).cross(s) / denominator;
	const double u = (q - p).cross(r) / denominator;
	if (t < 0 || t > 1 || u < 0 || u > 1) {
		return false;
	}
	point = p + r * t;
	return true;
}

std::vector<cv::Point2d> CvJunctions(const cv::Mat& form)
{
	// Makes width plus height about 2750: here 2750 / 5988 is about 0.459, giving roughly 1139 by
	// 1611.
	const double scale = 2750.0 / (form.cols + form.rows);
	cv::Mat working;
	cv::resize(form, working, cv::Size(), scale, scale, cv::INTER_AREA);
	cv::Mat ink;
	// Inverted because HoughLinesP treats nonzero pixels as ink. Otsu's method picks the
	// threshold, so the 0 passed is ignored.
	cv::threshold(working, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
	std::vector<cv::Vec4i> found;
	cv::HoughLinesP(ink, found, 1, CV_PI / 180, 150, 100, 10);
	std::vector<CSegment> vertical;
	std::vector<CSegment> horizontal;
	for (const cv::Vec4i& line : found) {
		(std::abs(line[3] - line[1]) >= std::abs(line[2] - line[0]) ? vertical : horizontal)
		    .push_back(extended(line));
	}
	std::vector<cv::Point2d> crossings;
	for (const CSegment& v : vertical) {
		for (const CSegment& h : horizontal) {
			cv::Point2d point;
			if (cross(v, h, point)) {
				crossings.push_back(point);
			}
		}
	}
	std::vector<bool> used(crossings.size(), false);
	std::vector<cv::Point2d> junctions;
	for (size_t i = 0; i < crossings.size(); i++) {
		if (used[i]) {
			continue;
		}
		cv::Point2d sum(0, 0);
		int count = 0;
		// Crossing i is itself unused and at distance 0, so count is at least 1. Distances are
		// taken from crossing i, not from the running mean.
		for (size_t j = i; j < crossings.size(); j++) {
			if (!used[j] && cv::norm(crossings[j] - crossings[i]) <= 10) {
				used[j] = true;
				sum += crossings[j];
				count++;
			}
		}
		// Dividing by scale returns to page pixels. The merging radius of 10 is about 22 there,
		// far below the smallest line spacing of 350.
		junctions.push_back(sum / count / scale);
	}
	return junctions;
}

void Extractor(benchmark::State& state)
{
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(Form());
	for (auto _ : state) {
		benchmark::DoNotOptimize(OurJunctions(image.Ptr()));
	}
}
BENCHMARK(Extractor)->Unit(benchmark::kMillisecond);

void CvHoughJunctions(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(CvJunctions(Form()));
	}
}
BENCHMARK(CvHoughJunctions)->Unit(benchmark::kMillisecond);

// Every junction of the form, one found point within 3 pixels of each and no other.
void CheckJunctions(const std::vector<cv::Point2d>& junctions, const char* who)
{
	size_t matched = 0;
	for (const int x : columns) {
		for (const int y : rows) {
			for (const cv::Point2d& point : junctions) {
				if (std::abs(point.x - x) <= 3 && std::abs(point.y - y) <= 3) {
					matched++;
					// Stops at the first hit, so a junction counts once even if several points lie
					// near it.
					break;
				}
			}
		}
	}
	// Junctions are at least 350 pixels apart, so no point can match two. Equal counts therefore
	// mean one point per junction and no extras.
	if (matched != columns.size() * rows.size() || junctions.size() != matched) {
		std::fprintf(stderr, "%s: %zu of %zu junctions, %zu points\n", who, matched,
		             columns.size() * rows.size(), junctions.size());
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	CheckJunctions(OurJunctions(TestImages::GrayImage(Form()).Ptr()), "the extractor");
	CheckJunctions(CvJunctions(Form()), "OpenCV");
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"Extractor", "CvHoughJunctions"}},
	                                          "separators intersections on an A4 form (goal: at most 2)");
}
