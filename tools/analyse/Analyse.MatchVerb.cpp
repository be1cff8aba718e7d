// analyse match --kind sift|brisk|orb|akaze [--lsh] [--model similarity|homography] A B: describes
// the feature points of two images, pairs them with the module's feature points matcher (its
// nearest-neighbour searchers, or with --lsh the other image's points as visual words of an LSH
// cascade, which takes 512-bit or 128-value descriptors) and verifies the pairs with a transformation
// from A onto B (3 pixels at most): the module's similarity estimator, or with --model homography
// OpenCV's RANSAC homography, which also verifies two views of a plane in perspective. Prints the
// images, the matches, the inliers and the transformation as JSON. Large images are described on a
// reduced copy (Analyse.FeatureImages.h), their points mapped back to the images' own pixels.

#include "Analyse.Drawing.h"
#include "Analyse.FeatureImages.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/FeaturePointsMatcher.h>
#include <Image/FeaturesExtractor.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>
#include <RobustTransformationEstimation.PlanarModel.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace Analyse {

namespace {

constexpr int maxTransformationError = 3;
constexpr int hypothesesCount = 200;

struct CKind
{
	const wchar_t* Extractor;
	const wchar_t* DetectorParams; // null: the extractor takes its defaults
	// The descriptor distance within which points match: the share of a binary descriptor's bits
	// that may differ, or the Euclidean distance of descriptors of unit length. 90 bits suit 512-bit
	// BRISK; of ORB's 256 they paired a box's points with clutter of a scene holding it, and the
	// similarity fitted to them was turned far off.
	double Threshold;
};

const std::map<std::string, CKind>& kinds()
{
	static const std::map<std::string, CKind> known = {
	    {"akaze", {L"Image.Analysis.AKAZEFeaturesExtractor", nullptr, 90.0 / 512}},
	    {"brisk",
	     {L"Image.Analysis.BRISKFeaturesExtractor", L"Image.Analysis.BRISKDetectorParams", 90.0 / 512}},
	    {"orb", {L"Image.Analysis.ORBFeaturesExtractor", L"Image.Analysis.ORBDetectorParams", 40.0 / 256}},
	    {"sift", {L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams", 0.5}},
	};
	return known;
}

// The matching distance of the kind for these descriptors.
double thresholdOf(const CKind& kind, const LObj::CArray<Image::CDescribedPoint>& points)
{
	const Image::IPointDescriptor& descriptor = *points[0].Descriptor;
	return descriptor.IsBinaryDescriptor()
	           ? std::floor(kind.Threshold * descriptor.GetBinaryDescriptorBitSize())
	           : kind.Threshold;
}

LObj::CArray<Image::CDescribedPoint> describedPoints(const CKind& kind, const std::string& file)
{
	const auto extractor = LObj::CastOrFail<Image::IFeaturesExtractor>(LObj::DoCreateObject(kind.Extractor));
	LObj::CPtr<Image::IFeaturesDetectorParams> params;
	if (kind.DetectorParams != nullptr) {
		params = LObj::CastOrFail<Image::IFeaturesDetectorParams>(LObj::DoCreateObject(kind.DetectorParams));
	}
	const CFeatureImage image = ImageForFeatures(ReadImage(file));
	extractor->SetImage(image.Image.Ptr(), nullptr);
	LObj::CArray<Image::CFeaturePoint> points;
	extractor->DetectFeaturePoints(params.Ptr(), points);
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
	extractor->ComputeDescriptors(nullptr, points, descriptors);
	LObj::CArray<Image::CDescribedPoint> described;
	for (int i = 0; i < points.Size(); i++) {
		Image::CDescribedPoint point;
		static_cast<Image::CFeaturePoint&>(point) = points[i];
		image.MapBack(point);
		point.Descriptor = descriptors[i];
		described.Add(point);
	}
	return described;
}

// The homography from the first points onto the second and the indexes of the pairs that fit it, or
// false when no homography fits four pairs or more.
bool estimateHomography(const LObj::CArray<CFPoint>& first, const LObj::CArray<CFPoint>& second,
                        LObj::CArray<Image::CIndexPair>& inliers, cv::Matx33d& homography)
{
	inliers.DeleteAll();
	constexpr int minimumPairs = 4;
	if (first.Size() < minimumPairs) {
		return false;
	}
	std::vector<cv::Point2f> from;
	std::vector<cv::Point2f> to;
	for (int i = 0; i < first.Size(); i++) {
		from.emplace_back(first[i].x, first[i].y);
		to.emplace_back(second[i].x, second[i].y);
	}
	std::vector<uchar> fits;
	const cv::Mat found = cv::findHomography(from, to, cv::RANSAC, maxTransformationError, fits);
	if (found.empty()) {
		return false;
	}
	homography = found;
	for (int i = 0; i < first.Size(); i++) {
		if (fits[static_cast<size_t>(i)] != 0) {
			inliers.Add({i, i});
		}
	}
	return inliers.Size() >= minimumPairs;
}

std::string pointJson(const CFPoint& point)
{
	return "[" + JsonNumber(point.x) + ", " + JsonNumber(point.y) + "]";
}

int match(const std::vector<std::string>& arguments)
{
	std::string kindName;
	bool lsh = false;
	bool homographyModel = false;
	std::string drawing;
	std::vector<std::string> images;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--kind") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError("--kind needs a value");
			}
			kindName = arguments[++i];
			if (kinds().count(kindName) == 0) {
				throw CUsageError("unknown feature kind of match: " + kindName +
				                  " (sift, brisk, orb or akaze)");
			}
		} else if (arguments[i] == "--lsh") {
			lsh = true;
		} else if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
		} else if (arguments[i] == "--model") {
			const std::string& model = OptionValue(arguments, i);
			if (model != "similarity" && model != "homography") {
				throw CUsageError("unknown model of match: " + model + " (similarity or homography)");
			}
			homographyModel = model == "homography";
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of match: " + arguments[i]);
		} else {
			images.push_back(RequireFile(arguments[i]));
		}
	}
	if (kindName.empty()) {
		throw CUsageError("match needs --kind sift|brisk|orb|akaze");
	}
	if (images.size() != 2) {
		throw CUsageError("match needs two image files");
	}
	if (lsh && kindName != "sift" && kindName != "brisk") {
		throw CUsageError("--lsh takes the 512-bit or 128-value descriptors of brisk or sift, not " +
		                  kindName);
	}
	const CKind& kind = kinds().at(kindName);
	const LObj::CArray<Image::CDescribedPoint> first = describedPoints(kind, images[0]);
	const LObj::CArray<Image::CDescribedPoint> second = describedPoints(kind, images[1]);
	LObj::CArray<Image::CIndexPair> pairs;
	if (!first.IsEmpty() && !second.IsEmpty()) {
		const auto matcher = LObj::CastOrFail<Image::IFeaturePointsMatcher>(
		    LObj::DoCreateObject(L"Image.Analysis.FeaturePointsMatcher"));
		matcher->MatchFeatures(first, second,
		                       lsh ? Image::IFeaturePointsMatcher::MT_VisualWordsLSH
		                           : Image::IFeaturePointsMatcher::MT_NearestNeighbours,
		                       thresholdOf(kind, first), pairs);
	}
	LObj::CArray<CFPoint> firstPoints;
	LObj::CArray<CFPoint> secondPoints;
	LObj::CArray<Image::CIndexPair> inliers;
	for (int i = 0; i < pairs.Size(); i++) {
		firstPoints.Add(first[pairs[i].first].Point);
		secondPoints.Add(second[pairs[i].second].Point);
		inliers.Add({i, i});
	}
	Image::CPlanarTransformationParams similarity;
	cv::Matx33d homography;
	const bool found =
	    homographyModel
	        ? estimateHomography(firstPoints, secondPoints, inliers, homography)
	        : Image::EstimatePlanarTransformationParameters(firstPoints, secondPoints, maxTransformationError,
	                                                        hypothesesCount, inliers, similarity);
	if (!found) {
		inliers.DeleteAll();
	}
	std::printf("{\"first\": %s, \"second\": %s, \"kind\": \"%s\", \"lsh\": %s, \"model\": \"%s\", "
	            "\"points\": [%d, %d], \"matches\": [",
	            JsonText(images[0]).c_str(), JsonText(images[1]).c_str(), kindName.c_str(),
	            lsh ? "true" : "false", homographyModel ? "homography" : "similarity", first.Size(),
	            second.Size());
	for (int i = 0; i < pairs.Size(); i++) {
		std::printf("%s\n  {\"first\": %d, \"second\": %d, \"from\": %s, \"to\": %s}", i > 0 ? "," : "",
		            pairs[i].first, pairs[i].second, pointJson(firstPoints[i]).c_str(),
		            pointJson(secondPoints[i]).c_str());
	}
	std::printf("],\n \"inliers\": [");
	for (int i = 0; i < inliers.Size(); i++) {
		std::printf("%s%d", i > 0 ? ", " : "", inliers[i].first);
	}
	std::printf("],\n \"transformation\": ");
	if (found && homographyModel) {
		std::string rows;
		for (int r = 0; r < 3; r++) {
			rows += std::string(r > 0 ? ", [" : "[") + JsonNumber(homography(r, 0)) + ", " +
			        JsonNumber(homography(r, 1)) + ", " + JsonNumber(homography(r, 2)) + "]";
		}
		std::printf("{\"homography\": [%s]}}\n", rows.c_str());
	} else if (found) {
		std::printf("%s}\n", JsonSimilarity(similarity).c_str());
	} else {
		std::printf("null}\n");
	}
	if (!drawing.empty()) {
		// Both images side by side: every match joined thinly in red, the inliers in green.
		CDrawing picture(images[0], images[1]);
		std::vector<bool> inlier(static_cast<size_t>(pairs.Size()), false);
		for (const Image::CIndexPair& pair : inliers) {
			inlier[static_cast<size_t>(pair.first)] = true;
		}
		for (int pass = 0; pass < 2; pass++) {
			for (int i = 0; i < pairs.Size(); i++) {
				if (inlier[static_cast<size_t>(i)] == (pass == 1)) {
					const cv::Point2d from(firstPoints[i].x, firstPoints[i].y);
					const cv::Point2d to =
					    cv::Point2d(secondPoints[i].x, secondPoints[i].y) + picture.SecondOffset();
					picture.Line(from, to, pass == 1 ? CDrawing::Green : CDrawing::Red, pass == 1 ? 2 : 1);
				}
			}
		}
		picture.Write(drawing);
	}
	return 0;
}

const CVerbRegistrar registrar(
    {"match", "--kind sift|brisk|orb|akaze [--lsh] [--model similarity|homography] [--draw OUT.png] A B",
     "feature points of two images matched and verified by a similarity (or a "
     "homography), as JSON",
     match});

} // namespace

} // namespace Analyse
