// Planar similarity estimation from 1,000 matches with 30% outliers, against OpenCV's
// estimateAffinePartial2D (the same model) with the same error bound and no refinement steps (ours
// refines nothing). The estimator here scores every hypothesis it is asked for; OpenCV stops once
// its confidence is reached. OpenCV runs at its tightest confidence (the largest double below 1) and
// ours scores as many hypotheses as OpenCV's stopping rule lets it score for the inliers it finds.
// Both find the planted similarity and nearly the same inliers before anything is timed.

#include <RobustTransformationEstimation.PlanarModel.h>

#include <BenchmarkRatios.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int MatchCount = 1000;
constexpr int MaxError = 3;
constexpr int MaxHypotheses = 1000;
const double TightestConfidence = std::nextafter(1.0, 0.0);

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

// The similarity as a, b (scale times the cosine and sine of the angle) and the shift, and the inliers.
struct CEstimate
{
	double A = 0;
	double B = 0;
	double ShiftX = 0;
	double ShiftY = 0;
	int Inliers = 0;
};

CEstimate ours(int hypotheses)
{
	const CScene& s = scene();
	LObj::CArray<Image::CIndexPair> matches = s.Matches;
	Image::CPlanarTransformationParams params;
	if (!Image::EstimatePlanarTransformationParameters(s.Points1, s.Points2, MaxError, hypotheses, matches,
	                                                   params)) {
		return {};
	}
	return {params.Scale * std::cos(params.Angle), params.Scale * std::sin(params.Angle), params.ShiftX,
	        params.ShiftY, matches.Size()};
}

CEstimate openCvEstimate()
{
	const CScene& s = scene();
	std::vector<uchar> mask;
	const cv::Mat m = cv::estimateAffinePartial2D(s.From, s.To, mask, cv::RANSAC, MaxError, MaxHypotheses,
	                                              TightestConfidence, 0);
	if (m.empty()) {
		return {};
	}
	return {m.at<double>(0, 0), m.at<double>(1, 0), m.at<double>(0, 2), m.at<double>(1, 2),
	        cv::countNonZero(mask)};
}

// The hypotheses OpenCV scores: its count shrinks, whenever a better model turns up, to
// log(1 - confidence) / log(1 - inlier share²) (rounded), and its final model's share sets the last.
int openCvHypotheses(int inliers)
{
	const double outlierShare = 1.0 - static_cast<double>(inliers) / MatchCount;
	const double count = std::log(std::max(1.0 - TightestConfidence, DBL_MIN)) /
	                     std::log(1.0 - std::pow(1.0 - outlierShare, 2));
	return std::min(MaxHypotheses, cvRound(count));
}

void planarModel(benchmark::State& state, int hypotheses)
{
	BenchmarkRatios::TimeCount(state, "inliers", [&] { return ours(hypotheses).Inliers; });
	state.counters["hypotheses"] = hypotheses;
}

void openCv(benchmark::State& state)
{
	int inliers = 0;
	for (auto _ : state) {
		inliers = openCvEstimate().Inliers;
		benchmark::DoNotOptimize(inliers);
	}
	state.counters["inliers"] = inliers;
	state.counters["hypotheses"] = openCvHypotheses(inliers);
}

// Both near the planted similarity (a shift of a pixel moves the far corner by less than one), with
// inlier counts within 2% of each other: ours counts a match whose errors both ways are in bounds,
// OpenCV the forward error only.
std::string sameModel(int hypotheses)
{
	const CEstimate a = ours(hypotheses);
	const CEstimate b = openCvEstimate();
	const auto near = [](const CEstimate& e) {
		return std::abs(e.A - 1.5 * std::cos(0.3)) < 2e-3 && std::abs(e.B - 1.5 * std::sin(0.3)) < 2e-3 &&
		       std::abs(e.ShiftX - 40) < 1 && std::abs(e.ShiftY + 25) < 1;
	};
	if (!near(a) || !near(b) || std::abs(a.Inliers - b.Inliers) > MatchCount / 50) {
		return "ours: scale " + std::to_string(std::hypot(a.A, a.B)) + ", " + std::to_string(a.Inliers) +
		       " inliers; OpenCV: scale " + std::to_string(std::hypot(b.A, b.B)) + ", " +
		       std::to_string(b.Inliers) + " inliers (planted: scale 1.5)";
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	const int hypotheses = openCvHypotheses(openCvEstimate().Inliers);
	benchmark::RegisterBenchmark("planarModel", planarModel, hypotheses)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("openCv", openCv)->Unit(benchmark::kMicrosecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"planarModel", "openCv", [hypotheses] { return sameModel(hypotheses); }}},
	    "Planar model estimation against cv::estimateAffinePartial2D at its tightest confidence, " +
	        std::to_string(hypotheses) + " hypotheses on both sides (" + std::to_string(MatchCount * 7 / 10) +
	        " true inliers; see the inliers counters)");
}
