// The whole Lantern document instance segmentation of an 800 x 600 card photograph with the shipped
// SOLO network (the network, the SOLO post-processing and the instances on the image) against the
// same trained weights in OpenCV's dnn (the ONNX file torch exported) with the same post-processing
// written on OpenCV: the masks of each grid cell above the score threshold multiplied with
// cv::multiply, binarised, counted and scored by their maskness, a mask NMS on cv::bitwise_and
// counts, cv::resize to the input, then for each instance cv::connectedComponentsWithStats for the
// largest piece, cv::resize onto the photograph and cv::minAreaRect of its outline. Both find the
// same instances (count, and boxes within a few pixels: the interpolations differ), checked before
// timing; single-threaded. Prints our time over OpenCV's.

#include <LanternDocumentInstanceSegmentator.h>
#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
// The network's input, its grid and its masks.
constexpr int InputWidth = 256;
constexpr int InputHeight = 192;
constexpr int Grid = 8;

const cv::Mat& photograph()
{
	static const cv::Mat image = [] {
		cv::Mat resized;
		cv::resize(TextRender::CTextRenderer().Render(TextRender::TKind::IdCards, 990003).Image, resized,
		           cv::Size(Width, Height), 0, 0, cv::INTER_LINEAR);
		return resized;
	}();
	return image;
}

struct CFound
{
	cv::Rect Box;
	cv::RotatedRect Rect;
};

class CPeer
{
public:
	CPeer() : net(cv::dnn::readNetFromONNX(DOCUMENT_SEGMENTATION_ONNX))
	{
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	}

	std::vector<CFound> Run(const cv::Mat& bgr)
	{
		net.setInput(
		    cv::dnn::blobFromImage(bgr, 1.0 / 255, cv::Size(InputWidth, InputHeight), cv::Scalar(), true));
		net.forward(outputs, {"pred_classes", "pred_mask_x", "pred_mask_y"});
		const int maskHeight = outputs[1].size[2];
		const int maskWidth = outputs[1].size[3];
		const auto map = [&](int output, int index) {
			return cv::Mat(maskHeight, maskWidth, CV_32F, outputs[output].ptr<float>(0, index));
		};
		struct CCandidate
		{
			cv::Mat Soft, Binary;
			int Count;
			float Score;
		};
		std::vector<CCandidate> candidates;
		const float* scores = outputs[0].ptr<float>();
		for (int cell = 0; cell < Grid * Grid; cell++) {
			if (scores[cell] <= 0.1f) {
				continue;
			}
			CCandidate candidate;
			cv::multiply(map(1, cell % Grid), map(2, cell / Grid), candidate.Soft);
			cv::compare(candidate.Soft, 0.5, candidate.Binary, cv::CMP_GT);
			candidate.Count = cv::countNonZero(candidate.Binary);
			if (candidate.Count > 32) {
				candidate.Score =
				    scores[cell] * static_cast<float>(cv::mean(candidate.Soft, candidate.Binary)[0]);
				candidates.push_back(std::move(candidate));
			}
		}
		std::stable_sort(candidates.begin(), candidates.end(),
		                 [](const CCandidate& a, const CCandidate& b) { return a.Score > b.Score; });
		candidates.resize(std::min<size_t>(candidates.size(), 500));
		std::vector<bool> kept(candidates.size(), true);
		for (size_t i = 0; i < candidates.size(); i++) {
			for (size_t j = i + 1; kept[i] && j < candidates.size(); j++) {
				if (kept[j]) {
					cv::bitwise_and(candidates[i].Binary, candidates[j].Binary, overlap);
					const int shared = cv::countNonZero(overlap);
					const int joined = candidates[i].Count + candidates[j].Count - shared;
					kept[j] = joined >= 1 && static_cast<float>(shared) / static_cast<float>(joined) <= 0.5f;
				}
			}
		}
		std::vector<CFound> found;
		for (size_t i = 0; i < candidates.size() && found.size() < 100; i++) {
			if (kept[i] && candidates[i].Score >= 0.34f) {
				found.push_back(instance(candidates[i].Soft));
			}
		}
		return found;
	}

private:
	cv::dnn::Net net;
	std::vector<cv::Mat> outputs;
	cv::Mat overlap, soft, binary, labels, stats, centroids, piece, onImage;
	std::vector<std::vector<cv::Point>> contours;

	// The largest piece of the mask above 0.5 on the photograph, shifted right by a tenth of its box's
	// smaller side.
	CFound instance(const cv::Mat& mask)
	{
		cv::resize(mask, soft, cv::Size(InputWidth, InputHeight), 0, 0, cv::INTER_LINEAR);
		cv::compare(soft, 0.5, binary, cv::CMP_GT);
		const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
		int best = 1;
		for (int label = 2; label < count; label++) {
			if (stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) {
				best = label;
			}
		}
		cv::compare(labels, best, piece, cv::CMP_EQ);
		cv::resize(piece, onImage, cv::Size(Width, Height), 0, 0, cv::INTER_NEAREST);
		const cv::Rect box = cv::boundingRect(onImage);
		cv::findContours(onImage(box), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
		const int margin = static_cast<int>(static_cast<float>(std::min(box.width, box.height)) * 0.1f);
		cv::RotatedRect rect = cv::minAreaRect(contours.front());
		rect.center += cv::Point2f(static_cast<float>(box.x + margin), static_cast<float>(box.y));
		return {box + cv::Point(margin, 0), rect};
	}
};

struct COurs
{
	COurs() : image(TestImages::ColorImage(photograph()))
	{
		ModelPackage::UsePatterns();
		segmentator = std::make_unique<Image::CLanternDocumentInstanceSegmentator>();
	}

	LObj::CArray<LObj::CPtr<Image::ILanternDocumentInstance>> Run() const
	{
		return segmentator->FindDocumentInstances(image.Ptr());
	}

	LObj::CPtr<Image::IImage> image;
	std::unique_ptr<Image::CLanternDocumentInstanceSegmentator> segmentator;
};

COurs& ours()
{
	static COurs instance;
	return instance;
}

// The same number of instances, each box within 4 pixels of the other's (a pixel of the network's
// input is about 3 of the photograph's).
bool sameInstances()
{
	const LObj::CArray<LObj::CPtr<Image::ILanternDocumentInstance>> mine = ours().Run();
	const std::vector<CFound> theirs = CPeer().Run(photograph());
	std::fprintf(stderr, "%d instances against %zu\n", mine.Size(), theirs.size());
	if (mine.Size() == 0 || mine.Size() != static_cast<int>(theirs.size())) {
		return false;
	}
	for (int i = 0; i < mine.Size(); i++) {
		const LObj::CRect box = mine[i]->GetInstanceBoundingBox();
		const cv::Rect& other = theirs[static_cast<size_t>(i)].Box;
		const int worst = std::max({std::abs(box.left - other.x), std::abs(box.top - other.y),
		                            std::abs(box.right - other.br().x), std::abs(box.bottom - other.br().y)});
		std::fprintf(stderr, "instance %d: box (%d, %d, %d, %d) against (%d, %d, %d, %d)\n", i, box.left,
		             box.top, box.right, box.bottom, other.x, other.y, other.br().x, other.br().y);
		if (worst > 4) {
			return false;
		}
	}
	return true;
}

void oursBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().Run());
	}
}

void openCvBenchmark(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.Run(photograph()));
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	if (!sameInstances()) {
		std::fprintf(stderr, "the instances differ from OpenCV's\n");
		return 1;
	}
	benchmark::RegisterBenchmark("DocumentSegmentation/Ours", oursBenchmark)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("DocumentSegmentation/OpenCV", openCvBenchmark)
	    ->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"DocumentSegmentation/Ours", "DocumentSegmentation/OpenCV"}},
	    "Document segmentation of an 800 x 600 photograph relative to OpenCV (goal: <= 1.3)");
}
