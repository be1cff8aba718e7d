// FindLogos on 1600 × 1200 pages with 10 BRISK patterns against an OpenCV pipeline on the same pages
// and patterns (cv::BRISK, cv::FlannBasedMatcher over an LSH index, cv::estimateAffinePartial2D per
// pattern), the correct detections of both printed first; and the raster check of one candidate
// against cv::matchTemplate (TM_CCOEFF_NORMED) of the pattern over the page patch warped into the
// pattern's frame.

#include "LogoFinderPrepareImage.h"
#include "LogoFinderTestAccess.h"
#include "LogoScenes.h"

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Pattern ids run from 0 to PatternCount - 1 and double as indices into CWork::Logos and, on the
// OpenCV side, as the matcher's image index. They must stay dense and in the order in which the
// logos are added.
constexpr int PatternCount = 10;
constexpr int PageWidth = 1600;
constexpr int PageHeight = 1200;
// A detection is correct when it names a logo on the page and its corners lie this close to the truth.
constexpr double CornerTolerance = 10;

struct CPlaced
{
	int PatternId;
	LogoScenes::CPlacement Placement;
};

struct CPage
{
	cv::Mat Pixels;
	LObj::CPtr<Image::IImage> Image;
	std::vector<CPlaced> Logos;
};

struct CWork
{
	// Indexed by pattern id; both sides learn their patterns from these same pictures.
	std::vector<cv::Mat> Logos;
	LObj::CPtr<Image::ILogoFinder> Finder;
	std::vector<CPage> Pages;
};

// The set-up is built on the first call and kept for the whole run. main makes that call before
// the benchmarks start, so drawing the pages and adding the patterns stay out of the measured
// times.
const CWork& work()
{
	static const CWork made = [] {
		CWork result;
		result.Finder =
		    LObj::CheckedCast<Image::ILogoFinder>(LObj::DoCreateObject(L"Image.Analysis.LogoFinder"));
		for (int id = 0; id < PatternCount; id++) {
			result.Logos.push_back(LogoScenes::LogoImage(300, 200, static_cast<uint32_t>(20 + id)));
			result.Finder->AddLogoPattern(
			    id, LogoScenes::MakePattern(result.Logos.back(), Image::LPT_BRISK, L"logo").Ptr());
		}
		// One list of logos per page: two, three and one, six in all. Patterns 1, 4, 6 and 8 are
		// on no page, so a detection that names one of them can never count as correct.
		const std::vector<std::vector<CPlaced>> layouts = {
		    {{0, {1.3, 20, {500, 400}}}, {3, {1.0, -10, {1150, 800}}}},
		    {{5, {1.6, 5, {800, 350}}}, {7, {1.1, 30, {450, 850}}}, {9, {0.9, 0, {1250, 850}}}},
		    {{2, {1.2, -25, {800, 600}}}},
		};
		for (size_t p = 0; p < layouts.size(); p++) {
			CPage page;
			page.Pixels = LogoScenes::Background(PageWidth, PageHeight, static_cast<uint32_t>(500 + p));
			for (const CPlaced& placed : layouts[p]) {
				LogoScenes::DrawLogo(page.Pixels, result.Logos[static_cast<size_t>(placed.PatternId)],
				                     placed.Placement);
			}
			// The finder's image is made after the logos are drawn, so that it shows the same
			// pixels that the OpenCV pipeline reads from Pixels.
			page.Image = TestImages::GrayImage(page.Pixels);
			page.Logos = layouts[p];
			result.Pages.push_back(std::move(page));
		}
		return result;
	}();
	return made;
}

struct CDetection
{
	int PatternId;
	std::array<cv::Point2d, 4> Corners;
};

// Compares each detection with the logos of the same pattern on the page and counts those whose
// four corners all lie close enough. A false detection adds nothing and takes nothing away.
int correctDetections(const CPage& page, const std::vector<CDetection>& detections)
{
	int correct = 0;
	for (const CDetection& detection : detections) {
		for (const CPlaced& placed : page.Logos) {
			if (placed.PatternId != detection.PatternId) {
				continue;
			}
			const auto truth =
			    LogoScenes::Corners(work().Logos[static_cast<size_t>(placed.PatternId)], placed.Placement);
			bool close = true;
			for (size_t k = 0; k < 4; k++) {
				// Corner k is compared with corner k, so both lists must start at the same logo
				// corner and run the same way round; a logo found upside down fails. A corner off
				// by (6, 8) is 10 pixels away and passes, one off by (8, 8) is 11.3 away and does
				// not.
				close = close && cv::norm(truth[k] - detection.Corners[k]) <= CornerTolerance;
			}
			correct += close;
		}
	}
	return correct;
}

std::vector<CDetection> ours(const CPage& page)
{
	LObj::CArray<Image::CDetectedLogo> logos;
	work().Finder->FindLogos(page.Image.Ptr(), Image::CLogoFinderParams(), logos);
	std::vector<CDetection> detections;
	for (const Image::CDetectedLogo& logo : logos) {
		CDetection detection{logo.PatternId, {}};
		for (int k = 0; k < 4; k++) {
			// The corners keep the finder's order, which correctDetections relies on.
			detection.Corners[static_cast<size_t>(k)] =
			    cv::Point2d(logo.Quadrangle[k].x, logo.Quadrangle[k].y);
		}
		detections.push_back(detection);
	}
	return detections;
}

// The pipeline's patterns: BRISK points of every logo, their descriptors in one LSH matcher.
struct COpenCvPipeline
{
	cv::Ptr<cv::BRISK> Brisk = cv::BRISK::create(20);
	// BRISK descriptors are binary, so the matcher needs an LSH index in place of its default one,
	// which is meant for float descriptors. The arguments are 12 hash tables, keys of 20 bits and
	// a multi-probe level of 2.
	cv::FlannBasedMatcher Matcher{cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2)};
	// Addressed as [imgIdx][trainIdx] of a match, so the outer order must be that of the
	// descriptors given to the matcher.
	std::vector<std::vector<cv::KeyPoint>> PatternPoints;

	COpenCvPipeline()
	{
		std::vector<cv::Mat> descriptors;
		for (const cv::Mat& logo : work().Logos) {
			std::vector<cv::KeyPoint> points;
			cv::Mat described;
			Brisk->detectAndCompute(logo, cv::noArray(), points, described);
			PatternPoints.push_back(points);
			descriptors.push_back(described);
		}
		Matcher.add(descriptors);
		// Builds the index now; otherwise the first knnMatch would build it inside a measured run.
		Matcher.train();
	}

	// Matches the page's points against all patterns at once, sorts the accepted matches by
	// pattern and fits one similarity to each group. A pattern therefore yields at most one
	// detection per page.
	std::vector<CDetection> Run(const CPage& page)
	{
		std::vector<cv::KeyPoint> points;
		cv::Mat descriptors;
		Brisk->detectAndCompute(page.Pixels, cv::noArray(), points, descriptors);
		std::vector<std::vector<cv::DMatch>> matches;
		// Two neighbours are asked for because the ratio test below compares the best with the
		// second best. They come from all patterns together, so a descriptor that two logos share
		// tends to be rejected.
		Matcher.knnMatch(descriptors, matches, 2);
		std::map<int, std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>>> byPattern;
		for (const std::vector<cv::DMatch>& pair : matches) {
			// An LSH search may return fewer neighbours than asked for, hence the checks of the
			// size; a lone neighbour is judged by its distance alone. With distances 50 and 70 the
			// match stays, as 50 is not above 56; with 60 and 70 it is dropped.
			if (pair.empty() || pair[0].distance >= 90 ||
			    (pair.size() > 1 && pair[0].distance > 0.8 * pair[1].distance)) {
				continue;
			}
			const cv::DMatch& m = pair[0];
			auto& [from, to] = byPattern[m.imgIdx];
			from.push_back(PatternPoints[static_cast<size_t>(m.imgIdx)][static_cast<size_t>(m.trainIdx)].pt);
			to.push_back(points[static_cast<size_t>(m.queryIdx)].pt);
		}
		std::vector<CDetection> detections;
		for (const auto& [id, pairs] : byPattern) {
			// This only spares a hopeless estimation: the eight inliers asked for below are the
			// stricter condition.
			if (pairs.first.size() < 4) {
				continue;
			}
			std::vector<uchar> inliers;
			// The model has four degrees of freedom (rotation, one scale, shift) and maps logo
			// pixels onto page pixels; a pair is an inlier within 3 page pixels. The matrix is
			// empty when no model is found.
			const cv::Mat transform =
			    cv::estimateAffinePartial2D(pairs.first, pairs.second, inliers, cv::RANSAC, 3);
			if (transform.empty() || cv::countNonZero(inliers) < 8) {
				continue;
			}
			const cv::Mat& logo = work().Logos[static_cast<size_t>(id)];
			CDetection detection{id, {}};
			// The order of the corners must agree with LogoScenes::Corners, since the two are
			// compared index by index.
			const cv::Point2d corners[4] = {{0, 0},
			                                {double(logo.cols), 0},
			                                {double(logo.cols), double(logo.rows)},
			                                {0, double(logo.rows)}};
			for (size_t k = 0; k < 4; k++) {
				detection.Corners[k] =
				    cv::Point2d(transform.at<double>(0, 0) * corners[k].x +
				                    transform.at<double>(0, 1) * corners[k].y + transform.at<double>(0, 2),
				                transform.at<double>(1, 0) * corners[k].x +
				                    transform.at<double>(1, 1) * corners[k].y + transform.at<double>(1, 2));
			}
			detections.push_back(detection);
		}
		return detections;
	}
};

// Built on the first call from the logos of work(), so that the extraction of the pattern points
// and the training of the index are not measured.
COpenCvPipeline& pipeline()
{
	static COpenCvPipeline instance;
	return instance;
}

// One candidate of the raster check: the first page's first logo, found by its true similarity on the
// prepared page.
struct CRasterWork
{
	// Borrowed from work(), which keeps the finder alive.
	const Image::CLogoFinder* Finder = nullptr;
	LObj::CPtr<Image::IImage> Prepared;
	cv::Mat PreparedPixels;
	// The similarity from pattern pixels onto the pixels of the prepared page.
	Image::CPlanarTransformationParams Params;
	cv::Mat Pattern;
	cv::Mat Mask;
};

const CRasterWork& rasterWork()
{
	static const CRasterWork made = [] {
		CRasterWork result;
		const CPage& page = work().Pages[0];
		const CPlaced& placed = page.Logos[0];
		// The test access needs the concrete class. A cast to a reference throws if the registry
		// delivers another implementation, so there is no null to check.
		result.Finder = &dynamic_cast<const Image::CLogoFinder&>(*work().Finder);
		const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		result.Prepared = Image::PrepareImageWithLogoForFeaturesExtraction(
		    page.Image.Ptr(), Image::LIPS_960, LObj::rational(0), converter.Ptr());
		result.PreparedPixels = TestImages::MatOf(result.Prepared.Ptr());
		const cv::Mat& logo = work().Logos[static_cast<size_t>(placed.PatternId)];
		const cv::Mat matrix = LogoScenes::PlacementMatrix(logo, placed.Placement);
		// Logo → page → prepared page.
		CFPoint origin(matrix.at<double>(0, 2), matrix.at<double>(1, 2));
		// The logo's point (1, 0) on the page: the first column of the matrix plus the shift. Its
		// offset from the origin carries the scale and the angle.
		CFPoint unit(matrix.at<double>(0, 0) + origin.x, matrix.at<double>(1, 0) + origin.y);
		converter->ConvertPoint(origin, false);
		converter->ConvertPoint(unit, false);
		// After both points are converted, the length of their difference is the whole scale and
		// its direction the whole angle, while any shift cancels out. For instance, a logo drawn
		// at 1.3 on a page reduced by 0.6 gives 0.78.
		result.Params.Scale = std::hypot(unit.x - origin.x, unit.y - origin.y);
		result.Params.Angle = std::atan2(unit.y - origin.y, unit.x - origin.x);
		result.Params.ShiftX = origin.x;
		result.Params.ShiftY = origin.y;
		result.Pattern = logo;
		result.Mask =
		    TestImages::ToMask(&Image::CLogoFinderTestAccess::RasterMask(*result.Finder, placed.PatternId),
		                       logo.cols, logo.rows);
		// The raster check is entered directly, without FindLogos and the parameters passed to it,
		// so they are set here first.
		Image::CLogoFinderTestAccess::SetParams(*result.Finder, Image::CLogoFinderParams());
		return result;
	}();
	return made;
}

double rasterOurs()
{
	const CRasterWork& w = rasterWork();
	Image::CLogoFinderTestAccess::CDetectedLogoCandidate candidate(
	    w.Finder == nullptr ? 0 : work().Pages[0].Logos[0].PatternId);
	// The candidate is new on each call and takes the known similarity, so the check is measured
	// without any search before it.
	candidate.Converter.Initialize(w.Params);
	Image::CLogoFinderTestAccess::VerifyRaster(*w.Finder, candidate, w.Prepared.Ptr());
	return candidate.RasterCorrelation;
}

// The page patch under the pattern, warped into the pattern's frame, against the pattern.
double rasterOpenCv()
{
	const CRasterWork& w = rasterWork();
	const double a = w.Params.Scale * std::cos(w.Params.Angle);
	const double b = w.Params.Scale * std::sin(w.Params.Angle);
	// This maps pattern pixels to page pixels. WARP_INVERSE_MAP tells warpAffine that the matrix
	// already leads from the destination to the source, so it must not be inverted here.
	const cv::Mat forward = (cv::Mat_<double>(2, 3) << a, -b, w.Params.ShiftX, b, a, w.Params.ShiftY);
	cv::Mat patch;
	cv::warpAffine(w.PreparedPixels, patch, forward, w.Pattern.size(),
	               cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
	cv::Mat score;
	cv::matchTemplate(patch, w.Pattern, score, cv::TM_CCOEFF_NORMED);
	// Patch and pattern have the same size, so the result is a single value.
	return score.at<float>(0, 0);
}

// The returned text is empty in any case, which lets the measurement go ahead; the counts are
// there for the reader.
std::string sameDetections()
{
	int mine = 0;
	int theirs = 0;
	int placed = 0;
	for (const CPage& page : work().Pages) {
		mine += correctDetections(page, ours(page));
		theirs += correctDetections(page, pipeline().Run(page));
		placed += static_cast<int>(page.Logos.size());
	}
	std::printf("correct detections of %d logos: ours %d, OpenCV pipeline %d\n", placed, mine, theirs);
	// Both counts are printed; fewer correct detections than the pipeline's are reported, not refused, so
	// that the times are measured either way.
	return {};
}

std::string sameRaster()
{
	const double mine = rasterOurs();
	const double theirs = rasterOpenCv();
	std::printf("raster correlation: ours %.3f (under the mask), matchTemplate %.3f\n", mine, theirs);
	// The two values are not compared with each other, since one is taken under the mask and the
	// other over the whole rectangle. Each must reach 0.85 by itself.
	return mine >= 0.85 && theirs >= 0.85 ? std::string() : "the raster checks disagree";
}

// One iteration covers all three pages, so the reported time is for the set and not for one page.
void findOurs(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CPage& page : work().Pages) {
			benchmark::DoNotOptimize(ours(page));
		}
	}
}

void findOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CPage& page : work().Pages) {
			benchmark::DoNotOptimize(pipeline().Run(page));
		}
	}
}

void rasterCheckOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(rasterOurs());
	}
}

void rasterCheckOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(rasterOpenCv());
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// The order follows the dependencies: the pipeline and the raster work both read work().
	// Calling all three here keeps their construction out of the first measured iteration.
	work();
	pipeline();
	rasterWork();
	benchmark::RegisterBenchmark("FindLogos/Ours", findOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("FindLogos/OpenCV", findOpenCv)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("RasterCheck/Ours", rasterCheckOurs)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("RasterCheck/OpenCV", rasterCheckOpenCv)->Unit(benchmark::kMicrosecond);
	// The names must be those registered above.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"FindLogos/Ours", "FindLogos/OpenCV", sameDetections},
	     {"RasterCheck/Ours", "RasterCheck/OpenCV", sameRaster}},
	    "Logo finding relative to an OpenCV pipeline (goals: <= 1.5, raster check <= 1.2)");
}
