// Planar similarity estimation from 1,000 matches with 30% outliers, against OpenCV's
// estimateAffinePartial2D (the same model) with the same error bound and at most the same number of
// hypotheses. OpenCV stops as soon as its confidence of 0.99 is reached (a handful of hypotheses at
// 70% inliers), while the estimator here scores every hypothesis it is asked for. Prints the time
// ratio and both inlier counts.

#include <RobustTransformationEstimation.PlanarModel.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int MatchCount = 1000;
constexpr int MaxError = 3;
constexpr int Hypotheses = 200;

struct CScene
{
	LObj::CArray<CFPoint> Points1;
	LObj::CArray<CFPoint> Points2;
	LObj::CArray<Image::CIndexPair> Matches;
	std::vector<cv::Point2f> From;
	std::vector<cv::Point2f> To;
};

// A similarity of scale 1.5, angle 0.3 and shift (40, −25), with one pixel of noise on the inliers
// and 30% of the images moved far away.
const CScene& scene()
{
	static const CScene instance = [] {
		CScene s;
		std::mt19937 random(11);
		std::uniform_real_distribution<double> coordinate(0, 1000);
		std::uniform_real_distribution<double> noise(-0.5, 0.5);
		std::uniform_real_distribution<double> far(50, 300);
		const double a = 1.5 * std::cos(0.3);
		const double b = 1.5 * std::sin(0.3);
		for (int i = 0; i < MatchCount; i++) {
			const CFPoint p(coordinate(random), coordinate(random));
			CFPoint q(a * p.x - b * p.y + 40 + noise(random), b * p.x + a * p.y - 25 + noise(random));
			if (i % 10 < 3) {
				q.x += far(random);
				q.y -= far(random);
			}
			s.Points1.Add(p);
			s.Points2.Add(q);
			s.Matches.Add({i, i});
			s.From.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
			s.To.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
		}
		return s;
	}();
	return instance;
}

void planarModel(benchmark::State& state)
{
	const CScene& s = scene();
	int inliers = 0;
	for (auto _ : state) {
		LObj::CArray<Image::CIndexPair> matches = s.Matches;
		Image::CPlanarTransformationParams params;
		const bool found = Image::EstimatePlanarTransformationParameters(s.Points1, s.Points2, MaxError,
		                                                                 Hypotheses, matches, params);
		benchmark::DoNotOptimize(found);
		inliers = matches.Size();
	}
	state.counters["inliers"] = inliers;
}
BENCHMARK(planarModel)->Unit(benchmark::kMicrosecond);

void openCv(benchmark::State& state)
{
	const CScene& s = scene();
	int inliers = 0;
	for (auto _ : state) {
		std::vector<uchar> mask;
		const cv::Mat transformation =
		    cv::estimateAffinePartial2D(s.From, s.To, mask, cv::RANSAC, MaxError, Hypotheses, 0.99, 10);
		benchmark::DoNotOptimize(transformation.data);
		inliers = cv::countNonZero(mask);
	}
	state.counters["inliers"] = inliers;
}
BENCHMARK(openCv)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"planarModel", "openCv"}},
	    "Planar model estimation against cv::estimateAffinePartial2D (" +
	        std::to_string(MatchCount * 7 / 10) + " true inliers; see the inliers counters)");
}
