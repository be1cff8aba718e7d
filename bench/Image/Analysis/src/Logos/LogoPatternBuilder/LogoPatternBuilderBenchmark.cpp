// A BRISK logo pattern built from five photographs of 1280 × 960 (the fourth of another logo) against
// the same road on bare OpenCV: the images scaled, smoothed and padded as ours are, cv::BRISK in their
// logo rectangles, every pair matched once by cv::FlannBasedMatcher over an LSH index both ways with a
// mutual check and cv::estimateAffinePartial2D, the reference chosen by the average inlier count, the
// images without inliers or whose pixels do not correlate with the reference's left out, two turned
// and rescaled copies of every other image matched with the reference and with their own image, the
// reference's matched points averaged into pattern points and a mean of the warped images as the
// pattern's picture. Before timing, each road's pattern is found on a page (ours by the logo finder,
// the peer's by cv::BRISK, LSH matching and cv::estimateAffinePartial2D) with its corners within 5
// pixels of the truth.

#include "LogoPatternBuilderTestAccess.h"
#include "LogoScenes.h"

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Access = Image::CLogoPatternBuilderTestAccess;

constexpr double SceneScale = 1.6; // 1280 × 960
constexpr double CornerTolerance = 5;
// Where the logo stands on the test page. The drawing in work() and the true corners in onPage
// both use it, so they cannot drift apart.
const LogoScenes::CPlacement PagePlacement{1.2, 15, cv::Point2d(800, 600)};

struct CWork
{
	// Scenes, Images and Areas run in parallel; the shared index is also the training image's id
	// on both roads.
	std::vector<LogoScenes::CTrainingScene> Scenes;
	std::vector<LObj::CPtr<Image::IImage>> Images;
	std::vector<LObj::CPtr<Image::IRegion>> Areas;
	cv::Mat Page;
	LObj::CPtr<Image::IImage> PageImage;
};

const CWork& work()
{
	static const CWork made = [] {
		CWork result;
		result.Scenes = LogoScenes::FiveTrainingScenes(SceneScale);
		for (const LogoScenes::CTrainingScene& scene : result.Scenes) {
			result.Images.push_back(TestImages::GrayImage(scene.Image));
			result.Areas.push_back(Image::CreateRegion());
			// The area is given as left, top, right, bottom; the peer's prepare reads the four
			// numbers in the same order.
			result.Areas.back()->SetRect(
			    LObj::CRect(scene.Area[0], scene.Area[1], scene.Area[2], scene.Area[3]));
		}
		result.Page = LogoScenes::Background(1600, 1200, 77);
		// The page shows the logo of the first scene, so a pattern passes the check only if its
		// reference shows that logo too.
		LogoScenes::DrawLogo(result.Page, result.Scenes[0].Logo, PagePlacement);
		result.PageImage = TestImages::GrayImage(result.Page);
		return result;
	}();
	return made;
}

// Expects a 2 x 3 matrix of doubles, as OpenCV's affine functions return it.
cv::Point2d apply(const cv::Mat& matrix, const cv::Point2d& point)
{
	return {matrix.at<double>(0, 0) * point.x + matrix.at<double>(0, 1) * point.y + matrix.at<double>(0, 2),
	        matrix.at<double>(1, 0) * point.x + matrix.at<double>(1, 1) * point.y + matrix.at<double>(1, 2)};
}

cv::Mat inverted(const cv::Mat& matrix)
{
	cv::Mat inverse;
	cv::invertAffineTransform(matrix, inverse);
	return inverse;
}

// The page position of a point of a training image's logo scene.
cv::Point2d onPage(const LogoScenes::CTrainingScene& scene, const cv::Point2d& inImage)
{
	const cv::Point2d inLogo =
	    apply(inverted(LogoScenes::PlacementMatrix(scene.Logo, scene.Placement)), inImage);
	// The way leads through the logo's own frame: the training placement is undone first, then the
	// page placement applied. This gives the true page position whichever training image became
	// the reference.
	return apply(LogoScenes::PlacementMatrix(scene.Logo, PagePlacement), inLogo);
}

// Describes the first corner that is more than CornerTolerance away from the truth; an empty text
// means that all four agree.
std::string cornersDiffer(const std::array<cv::Point2d, 4>& found, const std::array<cv::Point2d, 4>& truth)
{
	for (size_t k = 0; k < 4; k++) {
		if (cv::norm(found[k] - truth[k]) > CornerTolerance) {
			char text[160];
			std::snprintf(text, sizeof(text), "corner %zu at (%.1f, %.1f), not (%.1f, %.1f)", k, found[k].x,
			              found[k].y, truth[k].x, truth[k].y);
			return text;
		}
	}
	return {};
}

// Ours.

void addTrainingImages(Image::CLogoPatternBuilder& builder)
{
	// The index is passed as the id, so that the reference's TrainingImageId can be used to look
	// up its scene.
	for (size_t k = 0; k < work().Images.size(); k++) {
		builder.AddTrainingImage(work().Images[k].Ptr(), static_cast<int>(k), work().Areas[k].Ptr());
	}
}

// Builds the pattern with the same settings as the measured runs, lets the logo finder search the
// page for it and compares the corners found with those computed from the scenes. An empty text
// means success.
std::string checkOurs()
{
	Image::CLogoPatternBuilder builder;
	addTrainingImages(builder);
	if (!builder.BuildLogoPattern({Image::LPT_BRISK, 0.85}, L"logo", -1)) {
		return "our build yields no pattern";
	}
	const LObj::CPtr<const Image::ILogoPattern> pattern = builder.GetLogoPattern();
	const LObj::CPtr<Image::ILogoFinder> finder =
	    LObj::CheckedCast<Image::ILogoFinder>(LObj::DoCreateObject(L"Image.Analysis.LogoFinder"));
	finder->AddLogoPattern(1, pattern.Ptr());
	LObj::CArray<Image::CDetectedLogo> logos;
	finder->FindLogos(work().PageImage.Ptr(), Image::CLogoFinderParams(), logos);
	std::printf("ours: %d pattern points, %d skipped, %d logos found\n", pattern->GetPatternPoints().Size(),
	            builder.GetNumberOfSkippedImages(), logos.Size());
	// Exactly one detection is expected: the page has one logo, and a second find would be a false
	// one.
	if (logos.Size() != 1) {
		return "our pattern is not found once";
	}
	// Picture pixel (x, y) is the reference's prepared pixel (x − 1 + left, y − 1 + top).
	const CFRect rect = Access::SurroundingRect(builder, Access::AccumulatedPattern(builder).Ptr());
	const Access::CDetectionImage& reference =
	    Access::PreparedImages(builder).at(Access::ReferenceImageId(builder));
	const double width = pattern->GetPatternImage()->GetImageInfo()->GetWidth();
	const double height = pattern->GetPatternImage()->GetImageInfo()->GetHeight();
	const cv::Point2d corners[] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
	std::array<cv::Point2d, 4> found;
	std::array<cv::Point2d, 4> truth;
	for (size_t k = 0; k < 4; k++) {
		CFPoint prepared(corners[k].x - 1 + rect.left, corners[k].y - 1 + rect.top);
		// The flag true converts backwards, from the prepared image to the training image, where
		// the scene's placement holds.
		reference.Converter->ConvertPoint(prepared, true);
		truth[k] =
		    onPage(work().Scenes[static_cast<size_t>(reference.TrainingImageId)], {prepared.x, prepared.y});
		found[k] = cv::Point2d(logos[0].Quadrangle[static_cast<int>(k)].x,
		                       logos[0].Quadrangle[static_cast<int>(k)].y);
	}
	const std::string differ = cornersDiffer(found, truth);
	return differ.empty() ? differ : "ours: " + differ;
}

// The peer.

// Our detector's settings: threshold 5 and its default of four octaves.
constexpr int BriskThreshold = 5;
constexpr int BriskOctaves = 4;
// Descriptors are compared by the number of differing bits; matches at 90 or more are dropped.
constexpr double MatchThreshold = 90;
// A pair of images with fewer inliers counts as not matching at all.
constexpr int MinInliers = 5;
// The same value as the one passed to our builder; an image whose correlation does not exceed it
// is left out.
constexpr double RasterThreshold = 0.85;

// One prepared view of a training image. Several views may share a TrainingId, as the turned and
// rescaled copies do.
struct CDetectionImage
{
	int TrainingId = -1;
	cv::Mat Pixels;
	// Training-image coordinates onto prepared coordinates.
	cv::Mat ToPrepared;
	// Point i is described by row i of Descriptors.
	std::vector<cv::KeyPoint> Points;
	cv::Mat Descriptors;
};

// Inliers (index in the first image, index in the second) and the similarity from the first onto the
// second.
struct CPairResult
{
	std::vector<std::pair<int, int>> Inliers;
	// Remains the identity when the pair was rejected; Inliers is empty then.
	cv::Mat Transformation;
};

struct COpenCvPattern
{
	// In the picture's pixels, in step with the rows of Descriptors.
	std::vector<cv::Point2f> Points;
	cv::Mat Descriptors;
	cv::Mat Picture;
	int ReferenceTrainingId = -1;
	// Reference-prepared coordinates of the picture's pixel (0, 0).
	cv::Point2d Origin;
	// Training-image coordinates of the reference onto its prepared ones; checkOpenCv inverts it
	// to get back to the scene.
	cv::Mat ReferenceToPrepared;
	int Skipped = 0;
};

// Carries out the peer's build in a fixed order: prepare the originals, match them all with each
// other, choose the reference, drop the unfit images, add copies of the rest, match these and
// merge the points. The steps share the list of images and the store of matched pairs, whose keys
// are positions in that list.
class COpenCvBuild
{
public:
	COpenCvPattern Build()
	{
		// Both are cleared together, because the pairs refer to images by position.
		images.clear();
		pairs.clear();
		const std::vector<LogoScenes::CTrainingScene>& scenes = work().Scenes;
		for (size_t k = 0; k < scenes.size(); k++) {
			// The originals come first, so for them the position in images equals the training id.
			// skippedImages and patternOf rely on this.
			images.push_back(prepare(static_cast<int>(k), 960, 0));
		}
		// The number of originals, taken before the copies lengthen the list.
		const int prepared = static_cast<int>(images.size());
		const int reference = chooseReference(prepared);
		std::set<int> skipped = skippedImages(reference, prepared);
		// The reference is among the remaining images, as skippedImages never returns it.
		const int remaining = prepared - static_cast<int>(skipped.size());
		for (int k = 0; k < prepared; k++) {
			if (skipped.count(k) != 0) {
				continue;
			}
			images.push_back(prepare(k, 960, 15));
			images.push_back(prepare(k, 640, 0));
			// With few images left, more copies make up for them: of five images with one skipped,
			// four remain and give 8 copies; with two skipped, three remain and give 12.
			if (remaining <= 3) {
				images.push_back(prepare(k, 960, 25));
				images.push_back(prepare(k, 1280, 0));
			}
		}
		for (int id = prepared; id < static_cast<int>(images.size()); id++) {
			match(reference, id);
			// For a copy of the reference itself both calls name the same pair, and the second one
			// finds the stored result.
			match(images[static_cast<size_t>(id)].TrainingId, id);
		}
		COpenCvPattern pattern = patternOf(reference, skipped);
		pattern.Skipped = static_cast<int>(skipped.size());
		return pattern;
	}

private:
	cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(BriskThreshold, BriskOctaves);
	std::vector<CDetectionImage> images;
	std::map<std::pair<int, int>, CPairResult> pairs;

	// Scaled so that the longer side is near the target, turned, smoothed and padded; BRISK points in
	// the logo rectangle.
	CDetectionImage prepare(int trainingId, int target, double angle) const
	{
		const LogoScenes::CTrainingScene& scene = work().Scenes[static_cast<size_t>(trainingId)];
		CDetectionImage image;
		image.TrainingId = trainingId;
		const double longer = std::max(scene.Image.cols, scene.Image.rows);
		// The size is left alone unless it is off by more than a fifth. A side of 1280 gives the
		// factor 0.75 for the target 960 and 0.5 for 640, and stays as it is for 1280.
		double factor = 1;
		if (longer / target > 1.2) {
			factor = target / longer;
		} else if (target / longer > 1.2) {
			factor = target / longer;
		}
		cv::Mat scaled;
		cv::resize(scene.Image, scaled, cv::Size(), factor, factor, cv::INTER_LINEAR);
		cv::Mat matrix = (cv::Mat_<double>(2, 3) << factor, 0, 0, 0, factor, 0);
		// Taken from the size before turning: 72 for 960 x 720, and the minimum of 50 for 640 x
		// 480, where a tenth would be 48.
		const int border = std::max(50, std::min(scaled.cols, scaled.rows) / 10);
		cv::Mat turned = scaled;
		if (angle != 0) {
			cv::Mat rotation =
			    cv::getRotationMatrix2D(cv::Point2f(scaled.cols / 2.0f, scaled.rows / 2.0f), angle, 1.0);
			// The rectangle that holds the whole turned image, so that no corner is cut off. 960 x
			// 720 turned by 15 degrees needs about 1113.6 x 943.9, rounded up to 1114 x 944.
			const cv::Rect2f box =
			    cv::RotatedRect(cv::Point2f(), scaled.size(), static_cast<float>(angle)).boundingRect2f();
			// getRotationMatrix2D keeps the centre of the old image in place; the shift moves it
			// to the centre of the larger one, by about 76.8 pixels across in that example.
			rotation.at<double>(0, 2) += box.width / 2.0 - scaled.cols / 2.0;
			rotation.at<double>(1, 2) += box.height / 2.0 - scaled.rows / 2.0;
			cv::warpAffine(
			    scaled, turned, rotation,
			    cv::Size(static_cast<int>(std::ceil(box.width)), static_cast<int>(std::ceil(box.height))),
			    cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
			// The scaling is widened to 3 x 3 so that the matrices can be multiplied. The rotation
			// stands on the left because it is applied after the scaling.
			cv::Mat full = cv::Mat::eye(3, 3, CV_64F);
			matrix.copyTo(full.rowRange(0, 2));
			matrix = rotation * full;
		}
		cv::Mat smoothed;
		cv::GaussianBlur(turned, smoothed, cv::Size(), 1.0);
		cv::copyMakeBorder(smoothed, image.Pixels, border, border, border, border, cv::BORDER_CONSTANT,
		                   cv::Scalar(0));
		// The padding moves the pixels last, so it is added to the finished matrix and is neither
		// scaled nor turned.
		matrix.at<double>(0, 2) += border;
		matrix.at<double>(1, 2) += border;
		image.ToPrepared = matrix;

		cv::Mat mask = cv::Mat::zeros(image.Pixels.size(), CV_8UC1);
		const std::array<int, 4>& area = scene.Area;
		const cv::Point2d corners[] = {{double(area[0]), double(area[1])},
		                               {double(area[2]), double(area[1])},
		                               {double(area[2]), double(area[3])},
		                               {double(area[0]), double(area[3])}};
		// The logo rectangle is mapped corner by corner and filled as a polygon, since after a
		// turn it is no longer parallel to the axes.
		std::vector<cv::Point> polygon;
		for (const cv::Point2d& corner : corners) {
			const cv::Point2d mapped = apply(matrix, corner);
			polygon.emplace_back(static_cast<int>(std::lround(mapped.x)),
			                     static_cast<int>(std::lround(mapped.y)));
		}
		cv::fillConvexPoly(mask, polygon, cv::Scalar(255));
		// The mask keeps only points inside the logo rectangle, so that the background of a
		// training image does not enter the pattern.
		brisk->detectAndCompute(image.Pixels, mask, image.Points, image.Descriptors);
		return image;
	}

	// Mutual nearest neighbours through LSH indices both ways, then the similarity's inliers; the
	// count, 0 when fewer than five remain. Each pair is matched once.
	int match(int first, int second)
	{
		// A pair stored in the opposite order serves as well, because only the count is returned.
		// The five originals thus need 10 matchings and not 20.
		if (const CPairResult* known = find(first, second)) {
			return static_cast<int>(known->Inliers.size());
		}
		// The entry is made before the early returns, so that a failed pair is remembered too: it
		// is not tried again, and find returns an empty result for it and not null.
		CPairResult& result = pairs[{first, second}];
		result.Transformation = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
		const CDetectionImage& a = images[static_cast<size_t>(first)];
		const CDetectionImage& b = images[static_cast<size_t>(second)];
		// There is nothing to index or to search for without descriptors.
		if (a.Points.empty() || b.Points.empty()) {
			return 0;
		}
		const std::vector<int> forward = nearest(a.Descriptors, b.Descriptors);
		const std::vector<int> backward = nearest(b.Descriptors, a.Descriptors);
		std::vector<std::pair<int, int>> mutual;
		std::vector<cv::Point2f> from;
		std::vector<cv::Point2f> to;
		for (int i = 0; i < static_cast<int>(forward.size()); i++) {
			const int j = forward[static_cast<size_t>(i)];
			// Kept only if the choice is mutual: when point 4 of the first image chooses point 9,
			// point 9 must choose point 4 in turn. The value -1 marks a point without a match and
			// must be ruled out before it is used as an index.
			if (j >= 0 && backward[static_cast<size_t>(j)] == i) {
				mutual.emplace_back(i, j);
				from.push_back(a.Points[static_cast<size_t>(i)].pt);
				to.push_back(b.Points[static_cast<size_t>(j)].pt);
			}
		}
		// Two pairs of points are the least that determine a similarity.
		if (mutual.size() < 2) {
			return 0;
		}
		std::vector<uchar> inliers;
		const cv::Mat transformation = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, 2);
		// The result keeps its empty inlier list here, which the later steps read as no match.
		if (transformation.empty() || cv::countNonZero(inliers) < MinInliers) {
			return 0;
		}
		for (size_t k = 0; k < mutual.size(); k++) {
			// The flags follow the order of from and to, which were filled in step with mutual.
			if (inliers[k] != 0) {
				result.Inliers.push_back(mutual[k]);
			}
		}
		result.Transformation = transformation;
		return static_cast<int>(result.Inliers.size());
	}

	// For each query row, the index of the closest train row, or -1. The search is approximate and
	// may find no neighbour, so the results start at -1 and are filled in by queryIdx. The index
	// is built anew on each call, as part of the measured work.
	static std::vector<int> nearest(const cv::Mat& query, const cv::Mat& train)
	{
		cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2));
		std::vector<std::vector<cv::DMatch>> matches;
		matcher.knnMatch(query, train, matches, 1);
		std::vector<int> result(static_cast<size_t>(query.rows), -1);
		for (const std::vector<cv::DMatch>& candidates : matches) {
			if (!candidates.empty() && candidates[0].distance < MatchThreshold) {
				result[static_cast<size_t>(candidates[0].queryIdx)] = candidates[0].trainIdx;
			}
		}
		return result;
	}

	// Looks the pair up in either order. A caller that needs more than the inlier count must know
	// which order was stored and should use fromReference. The pointer stays valid while pairs are
	// added, since a std::map does not move its elements.
	const CPairResult* find(int first, int second) const
	{
		auto found = pairs.find({first, second});
		if (found == pairs.end()) {
			found = pairs.find({second, first});
		}
		return found == pairs.end() ? nullptr : &found->second;
	}

	// The similarity from the reference's prepared coordinates onto the image's, and the inliers as
	// (reference index, image index).
	cv::Mat fromReference(int reference, int id, std::vector<std::pair<int, int>>* inliers = nullptr) const
	{
		// Stored in the wanted direction, so it can be handed out as it is.
		if (const auto found = pairs.find({reference, id}); found != pairs.end()) {
			if (inliers != nullptr) {
				*inliers = found->second.Inliers;
			}
			return found->second.Transformation;
		}
		// Stored the other way round: the index pairs are swapped and the matrix inverted. The
		// pair must have been matched before, as at throws for an unknown one.
		const CPairResult& stored = pairs.at({id, reference});
		if (inliers != nullptr) {
			inliers->clear();
			for (const auto& [mine, theirs] : stored.Inliers) {
				inliers->emplace_back(theirs, mine);
			}
		}
		return inverted(stored.Transformation);
	}

	// Chooses the image with the highest average number of inliers with the others. It needs at
	// least two images, as the sum is divided by the number of partners.
	int chooseReference(int count)
	{
		int best = 0;
		int bestId = 0;
		for (int id = 0; id < count; id++) {
			int sum = 0;
			for (int partner = 0; partner < count; partner++) {
				sum += partner == id ? 0 : match(id, partner);
			}
			// The averages are whole numbers: 83 inliers over four partners count as 20. On a tie
			// the lower id stays, and if nothing matches at all the reference is image 0.
			if (sum / (count - 1) > best) {
				best = sum / (count - 1);
				bestId = id;
			}
		}
		for (int id = 0; id < count; id++) {
			if (id != bestId) {
				match(bestId, id);
			}
		}
		return bestId;
	}

	// Drops images in two steps: first those without inliers with the reference, then those whose
	// pixels do not correlate with it. The second step catches images whose points fit a
	// similarity by chance.
	std::set<int> skippedImages(int reference, int count) const
	{
		std::set<int> skipped;
		int bestCount = 0;
		int best = -1;
		for (int id = 0; id < count; id++) {
			if (id == reference) {
				continue;
			}
			// find cannot return null here, since chooseReference has matched all originals with
			// the reference.
			const int inliers = static_cast<int>(find(reference, id)->Inliers.size());
			if (inliers == 0) {
				skipped.insert(id);
			} else if (inliers > bestCount) {
				bestCount = inliers;
				best = id;
			}
		}
		// Without any matching partner there are no points from which to build the mask.
		if (best == -1) {
			return skipped;
		}
		const CDetectionImage& referenceImage = images[static_cast<size_t>(reference)];
		cv::Mat squares = cv::Mat::zeros(referenceImage.Pixels.size(), CV_8UC1);
		std::vector<std::pair<int, int>> inliers;
		// The mask comes from the partner with the most inliers alone, so that the images are all
		// judged on the same parts of the reference.
		fromReference(reference, best, &inliers);
		for (const auto& [index, other] : inliers) {
			const cv::Point2f& p = referenceImage.Points[static_cast<size_t>(index)].pt;
			const cv::Point centre(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
			// A square of 15 x 15 pixels centred on the point, from 7 before it to 7 after it;
			// drawing clips it at the image's edge.
			cv::rectangle(squares, cv::Rect(centre.x - 7, centre.y - 7, 15, 15), cv::Scalar(255), cv::FILLED);
		}
		std::set<int> failed;
		for (int id = 0; id < count; id++) {
			if (id != reference && skipped.count(id) == 0 &&
			    correlation(referenceImage, images[static_cast<size_t>(id)], fromReference(reference, id),
			                squares) <= RasterThreshold) {
				failed.insert(id);
			}
		}
		skipped.insert(failed.begin(), failed.end());
		return skipped;
	}

	// The correlation of the reference's pixels under the mask with the image's pixels mapped there.
	static double correlation(const CDetectionImage& reference, const CDetectionImage& image,
	                          const cv::Mat& toImage, const cv::Mat& squares)
	{
		cv::Mat warped;
		cv::Mat valid;
		// toImage leads from reference pixels to image pixels, which is the direction
		// WARP_INVERSE_MAP expects, so the result lies in the reference's frame.
		cv::warpAffine(image.Pixels, warped, toImage, reference.Pixels.size(),
		               cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
		// A white image warped in the same way shows which reference pixels have a counterpart.
		// The others would be filled with black and would distort the correlation.
		cv::warpAffine(cv::Mat(image.Pixels.size(), CV_8UC1, cv::Scalar(255)), valid, toImage,
		               reference.Pixels.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
		cv::Mat mask = squares & valid;
		if (cv::countNonZero(mask) == 0) {
			// No common pixels: the lowest possible correlation, so that the image fails the
			// threshold.
			return -1;
		}
		cv::Mat a;
		cv::Mat b;
		reference.Pixels.convertTo(a, CV_64F);
		warped.convertTo(b, CV_64F);
		cv::Scalar meanA, deviationA, meanB, deviationB;
		cv::meanStdDev(a, meanA, deviationA, mask);
		cv::meanStdDev(b, meanB, deviationB, mask);
		// A flat area has no deviation to divide by. Two flat areas count as equal, one flat area
		// against a textured one as unrelated.
		if (deviationA[0] < 0.01 || deviationB[0] < 0.01) {
			return deviationA[0] < 0.01 && deviationB[0] < 0.01 ? 1 : 0;
		}
		const double product = cv::mean(a.mul(b), mask)[0];
		// The mean of the products minus the product of the means, over both deviations. All are
		// taken under the same mask, which keeps the value between -1 and 1 up to rounding.
		return (product - meanA[0] * meanB[0]) / (deviationA[0] * deviationB[0]);
	}

	// Every reference point with matches becomes the mean of its matched points in reference
	// coordinates; the picture is the mean of the usable prepared images over the points' rectangle.
	COpenCvPattern patternOf(int reference, const std::set<int>& skipped) const
	{
		const CDetectionImage& referenceImage = images[static_cast<size_t>(reference)];
		// Keyed by the index of the reference point. The loop below fills points and descriptors
		// from the same entry, so they stay in step.
		std::map<int, std::vector<cv::Point2d>> clusters;
		for (int id = 0; id < static_cast<int>(images.size()); id++) {
			if (id == reference || find(reference, id) == nullptr) {
				continue;
			}
			std::vector<std::pair<int, int>> inliers;
			// The call also fills inliers, with the reference index first. Its matrix leads away
			// from the reference, hence the inversion.
			const cv::Mat toReference = inverted(fromReference(reference, id, &inliers));
			for (const auto& [index, other] : inliers) {
				const cv::Point2f& p = images[static_cast<size_t>(id)].Points[static_cast<size_t>(other)].pt;
				clusters[index].push_back(apply(toReference, p));
			}
		}
		COpenCvPattern pattern;
		pattern.ReferenceTrainingId = referenceImage.TrainingId;
		pattern.ReferenceToPrepared = referenceImage.ToPrepared;
		double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
		for (const auto& [index, members] : clusters) {
			const cv::KeyPoint& own = referenceImage.Points[static_cast<size_t>(index)];
			cv::Point2d sum = own.pt;
			for (const cv::Point2d& member : members) {
				sum += member;
			}
			// The reference's own point counts as one more member: 100 with matches at 101 and 102
			// gives 303 / 3 = 101.
			const cv::Point2d centre = sum / static_cast<double>(members.size() + 1);
			// Room around the point in proportion to its size: 3.875 pixels for a size of 12.
			const double margin = 31.0 / 12 * own.size / 2 * 0.25;
			left = std::min(left, centre.x - margin);
			top = std::min(top, centre.y - margin);
			right = std::max(right, centre.x + margin);
			bottom = std::max(bottom, centre.y + margin);
			pattern.Points.emplace_back(centre);
			// The position is averaged but the descriptor is not: it remains the one computed on
			// the reference.
			pattern.Descriptors.push_back(referenceImage.Descriptors.row(index));
		}
		// The picture starts one pixel outside the rectangle, and the size below adds two for both
		// sides. A rectangle from 100 to 300 gives the origin 99 and the width 202, and a point at
		// 110 moves to 11.
		pattern.Origin = cv::Point2d(left - 1, top - 1);
		for (cv::Point2f& point : pattern.Points) {
			point -= cv::Point2f(static_cast<float>(pattern.Origin.x), static_cast<float>(pattern.Origin.y));
		}
		const cv::Size size(static_cast<int>(std::ceil(right - left + 2)),
		                    static_cast<int>(std::ceil(bottom - top + 2)));
		cv::Mat sum = cv::Mat::zeros(size, CV_32F);
		cv::Mat count = cv::Mat::zeros(size, CV_32F);
		const cv::Mat shift =
		    (cv::Mat_<double>(3, 3) << 1, 0, pattern.Origin.x, 0, 1, pattern.Origin.y, 0, 0, 1);
		// Runs over the originals only; the copies contribute points but no pixels.
		for (int id = 0; id < static_cast<int>(work().Scenes.size()); id++) {
			if (skipped.count(id) != 0) {
				continue;
			}
			const cv::Mat toImage =
			    id == reference ? (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0) : fromReference(reference, id);
			cv::Mat full = cv::Mat::eye(3, 3, CV_64F);
			toImage.copyTo(full.rowRange(0, 2));
			// Applied from right to left: picture to reference, then reference to image. The order
			// matters, because the shift is in the reference's coordinates.
			const cv::Mat composed = full * shift;
			const cv::Mat pictureToImage = composed.rowRange(0, 2);
			const CDetectionImage& image = images[static_cast<size_t>(id)];
			cv::Mat warped;
			cv::Mat valid;
			cv::warpAffine(image.Pixels, warped, pictureToImage, size,
			               cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
			// Filled with ones, so that adding it up counts how many images cover each pixel.
			cv::warpAffine(cv::Mat(image.Pixels.size(), CV_8UC1, cv::Scalar(1)), valid, pictureToImage, size,
			               cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
			cv::accumulate(warped, sum);
			cv::accumulate(valid, count);
		}
		// Where no image reaches, the count is raised to 1, so that the pixel becomes 0 and is not
		// divided by zero.
		cv::Mat mean = sum / cv::max(count, 1);
		mean.convertTo(pattern.Picture, CV_8U);
		return pattern;
	}
};

// The page scaled as the finder scales it, BRISK, LSH matching with the ratio test and a similarity.
std::string checkOpenCv()
{
	const COpenCvPattern pattern = COpenCvBuild().Build();
	// 960 / 1600 = 0.6 for the test page.
	const double factor = 960.0 / std::max(work().Page.cols, work().Page.rows);
	cv::Mat page;
	cv::resize(work().Page, page, cv::Size(), factor, factor, cv::INTER_LINEAR);
	std::vector<cv::KeyPoint> points;
	cv::Mat descriptors;
	cv::BRISK::create(BriskThreshold, BriskOctaves)
	    ->detectAndCompute(page, cv::noArray(), points, descriptors);
	cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2));
	std::vector<std::vector<cv::DMatch>> matches;
	matcher.knnMatch(descriptors, pattern.Descriptors, matches, 2);
	std::vector<cv::Point2f> from;
	std::vector<cv::Point2f> to;
	for (const std::vector<cv::DMatch>& pair : matches) {
		if (pair.empty() || pair[0].distance >= MatchThreshold ||
		    (pair.size() > 1 && pair[0].distance > 0.8 * pair[1].distance)) {
			continue;
		}
		// The index of the pattern descriptor also selects the point, as the two are kept in the
		// same order.
		from.push_back(pattern.Points[static_cast<size_t>(pair[0].trainIdx)]);
		to.push_back(points[static_cast<size_t>(pair[0].queryIdx)].pt);
	}
	std::printf("OpenCV road: %zu pattern points, %d skipped, %zu matches on the page\n",
	            pattern.Points.size(), pattern.Skipped, from.size());
	if (from.size() < 4) {
		return "the OpenCV road's pattern is not found";
	}
	std::vector<uchar> inliers;
	const cv::Mat transformation = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, 3);
	if (transformation.empty() || cv::countNonZero(inliers) < 8) {
		return "the OpenCV road's pattern is not found";
	}
	const double width = pattern.Picture.cols;
	const double height = pattern.Picture.rows;
	const cv::Point2d corners[] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
	const cv::Mat toSource = inverted(pattern.ReferenceToPrepared);
	std::array<cv::Point2d, 4> found;
	std::array<cv::Point2d, 4> truth;
	for (size_t k = 0; k < 4; k++) {
		// The similarity ends on the scaled page, so the result is divided by the factor: 480
		// becomes 800.
		found[k] = apply(transformation, corners[k]) / factor;
		// Adding Origin takes the picture's corner to the reference's prepared coordinates,
		// toSource then to the training image, and onPage from there to the page.
		truth[k] = onPage(work().Scenes[static_cast<size_t>(pattern.ReferenceTrainingId)],
		                  apply(toSource, corners[k] + pattern.Origin));
	}
	const std::string differ = cornersDiffer(found, truth);
	return differ.empty() ? differ : "OpenCV road: " + differ;
}

// Both checks run even if the first one fails, so that the figures of both roads are printed; our
// message takes precedence.
std::string bothFound()
{
	const std::string ours = checkOurs();
	const std::string theirs = checkOpenCv();
	return ours.empty() ? theirs : ours;
}

void buildOurs(benchmark::State& state)
{
	for (auto _ : state) {
		// A new builder in each iteration, so that training images do not pile up; handing them
		// over is part of the measured time.
		Image::CLogoPatternBuilder builder;
		addTrainingImages(builder);
		benchmark::DoNotOptimize(builder.BuildLogoPattern({Image::LPT_BRISK, 0.85}, L"logo", -1));
	}
}

void buildOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		// The detector is created together with the object, so each iteration carries the whole
		// cost of a build.
		benchmark::DoNotOptimize(COpenCvBuild().Build());
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Draws the scenes and the page before the measurement starts, as both roads read them.
	work();
	benchmark::RegisterBenchmark("BuildLogoPattern/Ours", buildOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("BuildLogoPattern/OpenCV", buildOpenCv)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"BuildLogoPattern/Ours", "BuildLogoPattern/OpenCV", bothFound}},
	    "A BRISK logo pattern build relative to the same road on OpenCV (goal: <= 2)");
}
