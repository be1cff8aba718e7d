// The shipped quality estimators' page quality against two peers on held-out pages with degradations
// of known severity (the committed sharp held-out render and rendered pages of held-out seeds, each at
// every level of the degradation table): the variance of the Laplacian (cv::Laplacian and
// cv::meanStdDev) and OpenCV's BRISQUE score with the trained model that Debian's opencv-data ships.
// Printed first, the Spearman rank correlation of each score with the severity (each score turned so
// that a higher value means a worse page: 1 - our quality, minus the Laplacian's variance, BRISQUE as
// it is); then the time of each on the sharp page.

#include <Degradations.h>
#include <TextRenderer.h>

#include <BenchmarkRatios.h>
#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TestImages.h>

#include <Image/QualityAssessment.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/quality/qualitybrisque.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;
using namespace QualityTraining;

const std::string BrisqueModel = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_model_live.yml";
const std::string BrisqueRange = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_range_live.yml";

// Held-out seeds of the rendered pages (the training's held-out renders start at 2800000).
constexpr uint64_t FirstHeldOutSeed = 2800000;
constexpr int RenderedPages = 3;

cv::Mat sharpPage()
{
	static const cv::Mat page =
	    cv::imread(std::string(QUALITY_TEST_IMAGES) + "/quality-sharp.png", cv::IMREAD_GRAYSCALE);
	return page;
}

struct CJudgedPage
{
	cv::Mat Gray;
	int Severity = 0;
};

const std::vector<CJudgedPage>& heldOutPages()
{
	static const std::vector<CJudgedPage> pages = [] {
		std::vector<cv::Mat> sources = {sharpPage()};
		const TextRender::CTextRenderer renderer;
		for (int i = 0; i < RenderedPages; i++) {
			cv::Mat gray;
			cv::cvtColor(renderer.Render(TextRender::TKind::Page, FirstHeldOutSeed + 1 + i).Image, gray,
			             cv::COLOR_BGR2GRAY);
			sources.push_back(gray);
		}
		std::vector<CJudgedPage> judged;
		for (size_t s = 0; s < sources.size(); s++) {
			const double letterHeight = LetterHeight(sources[s]);
			for (const CDegradationLevel& level : DegradationTable()) {
				cv::RNG random(s * 1000 + judged.size());
				judged.push_back({Degrade(sources[s], level, letterHeight, random), level.Severity});
			}
		}
		return judged;
	}();
	return pages;
}

const Image::IImageQualityAssesment& assessment()
{
	static const CPtr<Image::IImageQualityAssesment> instance = [] {
		ModelPackage::UsePatterns();
		return LObj::CastOrFail<Image::IImageQualityAssesment>(
		    LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	}();
	return *instance;
}

double ourQuality(const cv::Mat& gray)
{
	Image::CQualityAssessmentParams params;
	params.Area = {LObj::CPoint(0, 0), LObj::CPoint(gray.cols, 0), LObj::CPoint(gray.cols, gray.rows),
	               LObj::CPoint(0, gray.rows)};
	Image::CQualityAssessmentResult result;
	assessment().IsSuitableForOcr(TestImages::GrayImage(gray).Ptr(), params, result);
	return result.Quality;
}

double laplacianVariance(const cv::Mat& gray)
{
	cv::Mat laplacian;
	cv::Laplacian(gray, laplacian, CV_64F);
	cv::Scalar mean;
	cv::Scalar sigma;
	cv::meanStdDev(laplacian, mean, sigma);
	return sigma[0] * sigma[0];
}

double brisque(const cv::Mat& gray)
{
	return cv::quality::QualityBRISQUE::compute(gray, BrisqueModel, BrisqueRange)[0];
}

// Ranks from 1, ties the mean of their ranks.
std::vector<double> ranks(const std::vector<double>& values)
{
	std::vector<size_t> order(values.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
	std::vector<double> result(values.size());
	for (size_t i = 0; i < order.size();) {
		size_t j = i;
		while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) {
			j++;
		}
		for (size_t k = i; k <= j; k++) {
			result[order[k]] = (static_cast<double>(i + j) / 2) + 1;
		}
		i = j + 1;
	}
	return result;
}

// Pearson's correlation of the ranks.
double spearman(const std::vector<double>& a, const std::vector<double>& b)
{
	const std::vector<double> ra = ranks(a);
	const std::vector<double> rb = ranks(b);
	const double n = static_cast<double>(a.size());
	const double meanA = std::accumulate(ra.begin(), ra.end(), 0.) / n;
	const double meanB = std::accumulate(rb.begin(), rb.end(), 0.) / n;
	double ab = 0;
	double aa = 0;
	double bb = 0;
	for (size_t i = 0; i < ra.size(); i++) {
		ab += (ra[i] - meanA) * (rb[i] - meanB);
		aa += (ra[i] - meanA) * (ra[i] - meanA);
		bb += (rb[i] - meanB) * (rb[i] - meanB);
	}
	return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

void ourPageQuality(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourQuality(sharpPage()));
	}
}
BENCHMARK(ourPageQuality)->Unit(benchmark::kMillisecond);

void laplacianOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(laplacianVariance(sharpPage()));
	}
}
BENCHMARK(laplacianOpenCv)->Unit(benchmark::kMillisecond);

void brisqueOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(brisque(sharpPage()));
	}
}
BENCHMARK(brisqueOpenCv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	if (sharpPage().empty()) {
		std::fprintf(stderr, "no sharp page in %s\n", QUALITY_TEST_IMAGES);
		return EXIT_FAILURE;
	}
	std::vector<double> severities;
	std::vector<double> ours;
	std::vector<double> laplacian;
	std::vector<double> brisqueScores;
	for (const CJudgedPage& page : heldOutPages()) {
		severities.push_back(page.Severity);
		ours.push_back(1 - ourQuality(page.Gray));
		laplacian.push_back(-laplacianVariance(page.Gray));
		brisqueScores.push_back(brisque(page.Gray));
	}
	const double oursRho = spearman(ours, severities);
	const double laplacianRho = spearman(laplacian, severities);
	const double brisqueRho = spearman(brisqueScores, severities);
	std::printf("Spearman correlation with the severity on %zu held-out pages: ours %.3f, variance of the "
	            "Laplacian %.3f, BRISQUE %.3f (goal: ours above both)\n",
	            severities.size(), oursRho, laplacianRho, brisqueRho);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ourPageQuality", "brisqueOpenCv"}, {"ourPageQuality", "laplacianOpenCv"}},
	    "Page quality of the sharp held-out page, ours over each peer (goal <= 1 against BRISQUE)");
}
