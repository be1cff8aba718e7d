// The adapted RANSAC on 1,000 matched pairs of a page homography with 40 % outliers and half a pixel
// of noise, against cv::findHomography with RANSAC at the same reprojection threshold (10 px). OpenCV
// stops once its confidence is reached: it runs at its tightest confidence, and ours draws as many
// samples as OpenCV's stopping rule lets it draw for the inliers it finds. OpenCV then refines its
// model over all its inliers (Levenberg–Marquardt); ours keeps the best sample's model, which the
// official-document finder refines afterwards. Both find the homography before anything is timed;
// their inliers and corner errors are printed first.

#include <AdaptedRansac.h>

#include <BenchmarkRatios.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PairCount = 1000;
constexpr double OutlierShare = 0.4;
constexpr double Noise = 0.5;
constexpr double Threshold = 10;
constexpr int MaxIterations = 20000;
const double TightestConfidence = std::nextafter(1.0, 0.0);
const LObj::CSize FirstSize(1000, 700);
const LObj::CSize SecondSize(1100, 800);

Image::CProjectiveMatrix truth()
{
	Image::CProjectiveMatrix h;
	const double values[9] = {0.9, 0.05, 40, -0.04, 0.95, 25, 1e-4, -5e-5, 1};
	std::copy(values, values + 9, h.GetPtr());
	return h;
}

CFPoint project(const Image::CProjectiveMatrix& h, const CFPoint& p)
{
	const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
	return CFPoint((h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w,
	               (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w);
}

struct CScene
{
	LObj::CArray<Image::CDescribedPoint> First;
	LObj::CArray<Image::CDescribedPoint> Second;
	LObj::CArray<Image::CIndexPair> Pairs;
	std::vector<cv::Point2f> From;
	std::vector<cv::Point2f> To;
};

const CScene& scene()
{
	static const CScene instance = [] {
		CScene s;
		std::mt19937 random(29);
		std::uniform_real_distribution<double> x(0, FirstSize.cx);
		std::uniform_real_distribution<double> y(0, FirstSize.cy);
		std::uniform_real_distribution<double> noise(-Noise, Noise);
		std::uniform_real_distribution<double> share(0, 1);
		for (int i = 0; i < PairCount; i++) {
			const CFPoint p(x(random), y(random));
			CFPoint q = project(truth(), p);
			q = share(random) < OutlierShare ? CFPoint(x(random) * 1.1, y(random) * 1.1)
			                                 : CFPoint(q.x + noise(random), q.y + noise(random));
			s.First.Append().Point = p;
			s.Second.Append().Point = q;
			s.Pairs.Add({i, i});
			s.From.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
			s.To.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
		}
		return s;
	}();
	return instance;
}

struct CEstimate
{
	Image::CProjectiveMatrix Matrix;
	int Inliers = 0;
};

CEstimate ours(int iterations)
{
	const CScene& s = scene();
	Image::CAdaptedRansacParams params = Image::CAdaptedRansacParams::FinderSet();
	params.IterationCount = iterations;
	Image::CAdaptedRansac ransac(params);
	ransac.Apply(s.First, s.Second, s.Pairs, FirstSize, SecondSize);
	CEstimate result;
	LObj::CArray<Image::CIndexPair> inliers;
	ransac.GetResult(result.Matrix, inliers);
	result.Inliers = inliers.Size();
	return result;
}

CEstimate openCv()
{
	const CScene& s = scene();
	std::vector<uchar> mask;
	const cv::Mat h =
	    cv::findHomography(s.From, s.To, cv::RANSAC, Threshold, mask, MaxIterations, TightestConfidence);
	CEstimate result;
	if (h.empty()) {
		return result;
	}
	for (int i = 0; i < 9; i++) {
		result.Matrix.GetPtr()[i] = h.at<double>(i / 3, i % 3);
	}
	result.Inliers = cv::countNonZero(mask);
	return result;
}

// The largest distance of the four projected corners of the first image from the true ones.
double cornerError(const CEstimate& estimate)
{
	double worst = 0;
	for (const CFPoint corner : {CFPoint(0, 0), CFPoint(FirstSize.cx, 0), CFPoint(FirstSize.cx, FirstSize.cy),
	                             CFPoint(0, FirstSize.cy)}) {
		const CFPoint a = project(estimate.Matrix, corner);
		const CFPoint b = project(truth(), corner);
		worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
	}
	return worst;
}

// The samples OpenCV draws: its count shrinks, whenever a better model turns up, to
// log(1 − confidence) / log(1 − inlier share⁴) (rounded), and its final model's share sets the last.
int openCvIterations(int inliers)
{
	const double share = static_cast<double>(inliers) / PairCount;
	const double count =
	    std::log(std::max(1.0 - TightestConfidence, DBL_MIN)) / std::log(1.0 - std::pow(share, 4));
	return std::min(MaxIterations, cvRound(count));
}

void adaptedRansac(benchmark::State& state, int iterations)
{
	BenchmarkRatios::TimeCount(state, "inliers", [&] { return ours(iterations).Inliers; });
	state.counters["iterations"] = iterations;
}

void openCvFindHomography(benchmark::State& state, int iterations)
{
	BenchmarkRatios::TimeCount(state, "inliers", [&] { return openCv().Inliers; });
	state.counters["iterations"] = iterations;
}

std::string bothFindTheHomography(int iterations)
{
	const CEstimate a = ours(iterations);
	const CEstimate b = openCv();
	std::printf(
	    "inliers: ours %d, OpenCV %d (%d planted); largest corner error: ours %.3f px, OpenCV %.3f px\n",
	    a.Inliers, b.Inliers, static_cast<int>(PairCount * (1 - OutlierShare)), cornerError(a),
	    cornerError(b));
	if (cornerError(a) > 5 || cornerError(b) > 5) {
		return "a corner error above 5 px";
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	const int iterations = openCvIterations(openCv().Inliers);
	benchmark::RegisterBenchmark("adaptedRansac", adaptedRansac, iterations)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("openCvFindHomography", openCvFindHomography, iterations)
	    ->Unit(benchmark::kMicrosecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"adaptedRansac", "openCvFindHomography",
	      [iterations] { return bothFindTheHomography(iterations); }}},
	    "Adapted RANSAC against cv::findHomography (RANSAC, 10 px) at its tightest confidence, " +
	        std::to_string(iterations) + " samples on both sides; goal: time ratio at most 1.5");
}
