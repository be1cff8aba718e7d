// The official-document finder on photographs of a synthetic official page, against an OpenCV
// pipeline on the same reduced page: cv::SIFT with the same point count (and two layers per octave),
// cv::BFMatcher with the 0.8 ratio test against cv::SIFT points of the etalon image, and
// cv::findHomography with RANSAC at our inlier distance. Our etalon is built from the page and four
// photographs; the fifth is searched. Corner errors of both on all five photographs are printed
// first; then one search on the fifth is timed.

#include <OfficialDocumentFinder.h>
#include <OfficialDocumentPatternBuilder.h>
#include <OfficialDocumentScenes.h>

#include <BenchmarkRatios.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace OfficialDocumentScenes;

constexpr int PagePointCount = 2000;

// Photos and Images run in parallel, and row i of PeerEtalonDescriptors belongs to
// PeerEtalonPoints[i].
struct CSetting
{
	std::vector<CPhoto> Photos;
	std::vector<LObj::CPtr<Image::IImage>> Images;
	LObj::CPtr<Image::IOfficialDocumentPattern> Etalon;
	std::vector<cv::KeyPoint> PeerEtalonPoints;
	cv::Mat PeerEtalonDescriptors;
};

const CSetting& setting()
{
	// Built on the first call and shared afterwards, so the building of both etalons is not
	// repeated per search.
	static const CSetting instance = [] {
		CSetting s;
		const cv::Mat page = DocumentPage();
		s.Photos = Photographs(page);
		LObj::CArray<LObj::CPtr<const Image::IImage>> additional;
		for (const CPhoto& photo : s.Photos) {
			s.Images.push_back(TestImages::GrayImage(photo.Image));
			// The size is read after the push, so photographs 1 to 4 go into the etalon and the
			// fifth stays unseen.
			if (s.Images.size() <= 4) {
				additional.Add(LObj::CPtr<const Image::IImage>(s.Images.back()));
			}
		}
		Image::COfficialDocumentPatternBuilder builder;
		builder.BuildOfficialDocumentPattern(TestImages::GrayImage(page).Ptr(), additional,
		                                     Image::COfficialDocumentPatternBuilderParams());
		s.Etalon = builder.GetOfficialDocumentPattern();
		cv::SIFT::create(PagePointCount, 2)
		    ->detectAndCompute(page, cv::noArray(), s.PeerEtalonPoints, s.PeerEtalonDescriptors);
		return s;
	}();
	return instance;
}

using CCorners = std::array<LObj::CPoint, 4>;

// Returns false and leaves the corners untouched when nothing is found. The finder is created per
// call, so its construction is part of the timed work.
bool ours(int photo, CCorners& corners)
{
	Image::COfficialDocumentFinder finder;
	const LObj::CPtr<Image::ICropHypothesis> found = finder.FindOfficialDocument(
	    setting().Images[photo].Ptr(), setting().Etalon.Ptr(), Image::COfficialDocumentFinderParams());
	if (found == nullptr) {
		return false;
	}
	for (int i = 0; i < 4; i++) {
		corners[i] = found->GetCorner(i);
	}
	return true;
}

// Reduces the photograph, detects, matches and fits a homography from etalon page to reduced
// photograph, then projects the page's corners. The reduction is timed too; the etalon's points
// come ready from setting().
bool peer(int photo, CCorners& corners)
{
	const CSetting& s = setting();
	const Image::IImage* image = s.Images[photo].Ptr();
	const LObj::CPtr<const Image::IImage> working =
	    Image::COfficialDocumentTools::ResizeImage(image, 1400, false);
	const cv::Mat page = TestImages::MatOf(working.Ptr());
	std::vector<cv::KeyPoint> points;
	cv::Mat descriptors;
	cv::SIFT::create(PagePointCount, 2)->detectAndCompute(page, cv::noArray(), points, descriptors);
	std::vector<std::vector<cv::DMatch>> nearest;
	cv::BFMatcher(cv::NORM_L2).knnMatch(s.PeerEtalonDescriptors, descriptors, nearest, 2);
	std::vector<cv::Point2f> from;
	std::vector<cv::Point2f> to;
	for (const auto& pair : nearest) {
		// A match counts only when clearly better than the runner-up: with the second at 260 the
		// limit is 208, so 200 passes; with the second at 240 it is 192, so 200 is dropped. The
		// size test covers photographs with fewer than two descriptors.
		if (pair.size() == 2 && pair[0].distance < 0.8f * pair[1].distance) {
			from.push_back(s.PeerEtalonPoints[pair[0].queryIdx].pt);
			to.push_back(points[pair[0].trainIdx].pt);
		}
	}
	// A homography needs at least four pairs; asking for eight leaves some beyond the minimum.
	if (from.size() < 8) {
		return false;
	}
	// The inlier distance of 10 is in pixels of the reduced photograph, the space of the target
	// points.
	const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 10);
	if (h.empty()) {
		return false;
	}
	// Takes corners back to the full-size photograph, where the true corners are given. A height
	// of 2800 reduced to 1400 gives 2, so 350.6 becomes 701.2 and is cut to 701. The one factor
	// serves both axes.
	const double scale = static_cast<double>(image->GetImageInfo()->GetHeight()) / page.rows;
	// The corners have to be listed in the order of the photograph's true corners, as CornerError
	// gets both arrays.
	std::vector<cv::Point2f> rect = {{0, 0}, {PageWidth, 0}, {PageWidth, PageHeight}, {0, PageHeight}};
	std::vector<cv::Point2f> projected;
	cv::perspectiveTransform(rect, projected, h);
	for (int i = 0; i < 4; i++) {
		corners[i] =
		    LObj::CPoint(static_cast<int>(projected[i].x * scale), static_cast<int>(projected[i].y * scale));
	}
	return true;
}

void finder(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "found", [] {
		CCorners corners;
		// Index 4 is the fifth photograph, the one kept out of the etalon.
		return ours(4, corners) ? 1 : 0;
	});
}

void openCvPipeline(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "found", [] {
		CCorners corners;
		return peer(4, corners) ? 1 : 0;
	});
}

// Checks all five photographs and gathers every failure instead of stopping at the first; an empty
// string means both sides passed.
std::string bothFindThePage()
{
	std::string failures;
	for (int photo = 0; photo < 5; photo++) {
		CCorners a{};
		CCorners b{};
		const bool foundA = ours(photo, a);
		const bool foundB = peer(photo, b);
		// A miss is printed as -1. That value would pass the 30 px limit, so the found flags are
		// tested separately below.
		const double errorA = foundA ? CornerError(setting().Photos[photo].Corners, a) : -1;
		const double errorB = foundB ? CornerError(setting().Photos[photo].Corners, b) : -1;
		std::printf("photo %d%s: largest corner error ours %.2f px, OpenCV %.2f px\n", photo + 1,
		            photo == 4 ? " (not in the etalon)" : "", errorA, errorB);
		if (!foundA || !foundB || errorA > 30 || errorB > 30) {
			failures += "photo " + std::to_string(photo + 1) + " not found near its corners; ";
		}
	}
	return failures;
}

} // namespace

int main(int argc, char** argv)
{
	// Keeps OpenCV's own parallel loops to one thread, so the peer's time is not shortened by
	// extra cores.
	cv::setNumThreads(1);
	benchmark::RegisterBenchmark("finder", finder)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvPipeline", openCvPipeline)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"finder", "openCvPipeline", bothFindThePage}},
	    "Official-document finder against SIFT, BFMatcher and "
	    "cv::findHomography on the same reduced page; goal: ratio at most 1.5");
}
