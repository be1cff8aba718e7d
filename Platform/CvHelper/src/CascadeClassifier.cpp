/*
 * Finds objects in a gray image with an OpenCV cascade, after checking the structure of the
 * cascade file. Load first walks the parsed file through isSoundCascade and only then lets the
 * classifier read the same path, so a file that fails the check is never loaded by OpenCV. Detect
 * needs a loaded cascade and fills the results, which stay readable by index until the next Load
 * or Detect.
 */
#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <opencv2/core/persistence.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <string>

namespace cvHelper {

namespace {

// The fallback doubles as a failure value: a missing or non-integer entry becomes -1, which fails
// the range and count checks of the callers, unless they pass a default of their own.
int intOf(const cv::FileNode& node, int fallback = -1)
{
	return node.isInt() ? static_cast<int>(node) : fallback;
}

// A HAAR rectangle "x y w h weight" (turned by 45 degrees when tilted) or an LBP block "x y w h" of
// 3 x 3 cells, inside the window.
bool isInsideWindow(const cv::FileNode& rect, bool lbp, bool tilted, int width, int height)
{
	if (!rect.isSeq() || rect.size() != (lbp ? 4u : 5u)) {
		return false;
	}
	int values[4];
	for (int i = 0; i < 4; i++) {
		if (!rect[i].isInt() && !rect[i].isReal()) {
			return false;
		}
		// Coordinates may be written as reals, so they are read as double and cut to whole pixels.
		values[i] = static_cast<int>(static_cast<double>(rect[i]));
		// Bounding each value first also keeps the sums below small: with sides of at most 1024, x
		// + 3 * w cannot exceed 4096.
		if (values[i] < 0 || values[i] > std::max(width, height)) {
			return false;
		}
	}
	const auto [x, y, w, h] = values;
	if (lbp) {
		// The block spans three cells each way: in a window 24 wide, x = 6 and w = 6 just fit, as
		// 6 + 3 * 6 = 24.
		return w > 0 && h > 0 && x + 3 * w <= width && y + 3 * h <= height;
	}
	// A tilted rectangle hangs from its top corner (x, y): it reaches h to the left, w to the
	// right and w + h down.
	if (tilted) {
		return w > 0 && h > 0 && x - h >= 0 && x + w <= width && y + w + h <= height;
	}
	return w > 0 && h > 0 && x + w <= width && y + h <= height;
}

// OpenCV reads a cascade's indices without checking them: a damaged file makes it read outside its
// arrays. Counts that agree, rectangles inside the window, and node, leaf and feature indices inside
// their arrays, in the format OpenCV writes (HAAR or LBP, trees of boosted stages).
bool isSoundCascade(const cv::FileNode& cascade)
{
	if (!cascade.isMap() || static_cast<std::string>(cascade["stageType"]) != "BOOST") {
		return false;
	}
	const std::string featureType = cascade["featureType"];
	if (featureType != "HAAR" && featureType != "LBP") {
		return false;
	}
	const bool lbp = featureType == "LBP";
	const int width = intOf(cascade["width"]);
	const int height = intOf(cascade["height"]);
	const cv::FileNode features = cascade["features"];
	const cv::FileNode stages = cascade["stages"];
	// A missing size or stageNum arrives as -1 and is refused here, as no sequence has that many
	// stages.
	if (width < 1 || height < 1 || width > 1024 || height > 1024 || !features.isSeq() || !stages.isSeq() ||
	    intOf(cascade["stageNum"]) != static_cast<int>(stages.size())) {
		return false;
	}
	for (const cv::FileNode& feature : features) {
		if (lbp) {
			if (!isInsideWindow(feature["rect"], true, false, width, height)) {
				return false;
			}
			continue;
		}
		const cv::FileNode rects = feature["rects"];
		const bool tilted = intOf(feature["tilted"], 0) != 0;
		// OpenCV holds the rectangles of a HAAR feature in an array of three.
		if (!rects.isSeq() || rects.size() < 2 || rects.size() > 3) {
			return false;
		}
		for (const cv::FileNode& rect : rects) {
			if (!isInsideWindow(rect, false, tilted, width, height)) {
				return false;
			}
		}
	}
	// A node is stored as left child, right child and feature index, followed by one threshold or,
	// for categorical features, by a bit set in 32-bit words. With maxCatCount 256 that makes 3 +
	// 287 / 32 = 11 entries; with 0 it makes 4.
	const int maxCatCount = intOf(cascade["featureParams"]["maxCatCount"], 0);
	const size_t nodeSize = maxCatCount > 0 ? 3 + (maxCatCount + 31) / 32 : 4;
	const int featureCount = static_cast<int>(features.size());
	for (const cv::FileNode& stage : stages) {
		const cv::FileNode weak = stage["weakClassifiers"];
		if (!weak.isSeq() || weak.size() == 0 ||
		    intOf(stage["maxWeakCount"]) != static_cast<int>(weak.size())) {
			return false;
		}
		for (const cv::FileNode& tree : weak) {
			const cv::FileNode nodes = tree["internalNodes"];
			const cv::FileNode leaves = tree["leafValues"];
			if (!nodes.isSeq() || !leaves.isSeq() || nodes.size() == 0 || nodes.size() % nodeSize != 0) {
				return false;
			}
			const int nodeCount = static_cast<int>(nodes.size() / nodeSize);
			// A binary tree has one leaf more than it has inner nodes.
			if (static_cast<int>(leaves.size()) != nodeCount + 1) {
				return false;
			}
			for (int n = 0; n < nodeCount; n++) {
				const size_t at = static_cast<size_t>(n) * nodeSize;
				for (size_t child = at; child < at + 2; child++) {
					// A positive child is a node index; zero or a negative one is the leaf at
					// -index. With 3 nodes and 4 leaves, -3 to 2 pass. A non-integer entry falls
					// back to nodeCount, which fails the test.
					const int index = intOf(nodes[static_cast<int>(child)], nodeCount);
					if (index >= nodeCount || -index > nodeCount) {
						return false;
					}
				}
				const int feature = intOf(nodes[static_cast<int>(at + 2)]);
				if (feature < 0 || feature >= featureCount) {
					return false;
				}
			}
		}
	}
	return true;
}

// A file without a top-level "cascade" node gives an empty node, which isSoundCascade refuses as
// not being a map.
bool isSoundCascadeFile(const char* path)
{
	cv::FileStorage storage(path, cv::FileStorage::READ);
	return storage.isOpened() && isSoundCascade(storage["cascade"]);
}

class CCascadeClassifier final : public ICascadeClassifier
{
public:
	bool Load(const char* path) override
	{
		// Cleared before anything can fail, so detections of an earlier cascade do not outlive a
		// failed load.
		results.clear();
		if (path == nullptr) {
			return false;
		}
		try {
			return isSoundCascadeFile(path) && classifier.load(path);
		} catch (const cv::Exception&) {
			// A file OpenCV cannot parse.
			return false;
		}
	}
	void Detect(const CImageView* view, const CCascadeParams& params) override
	{
		results.clear();
		if (classifier.empty()) {
			throw std::logic_error("cvHelper: cascade detection without a loaded cascade");
		}
		// ToImage turns the complemented bytes back, so the cascade sees the picture as it looks;
		// an empty view leaves no results.
		const cv::Mat image = ToImage(view);
		if (!image.empty()) {
			classifier.detectMultiScale(image, results, params.scaleFactor, params.minNeighbours, 0,
			                            cv::Size(params.minSize.width, params.minSize.height),
			                            cv::Size(params.maxSize.width, params.maxSize.height));
		}
	}
	int GetResultCount() const override { return static_cast<int>(results.size()); }
	CCascadeRect GetResult(int index) const override
	{
		CheckIndex(index, results.size(), "detection");
		const cv::Rect& r = results[index];
		return CCascadeRect{r.x, r.y, r.width, r.height};
	}

private:
	cv::CascadeClassifier classifier;
	std::vector<cv::Rect> results;
};

} // namespace

std::unique_ptr<ICascadeClassifier> NewCascadeClassifier()
{
	return std::make_unique<CCascadeClassifier>();
}

} // namespace cvHelper
