// The Lantern document instance segmentator's post-processing of 20 instances with 1024 x 768 soft
// masks (binarised above 0.5, the largest piece, mapped onto the image, its rotated rectangle)
// against OpenCV on the same masks: cv::threshold, cv::connectedComponentsWithStats for the
// largest piece and cv::minAreaRect of its outline. Both give the same boxes and areas, checked
// before timing. Prints our time over OpenCV's.

#include <LanternDocumentInstanceTestSupport.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Image::Cnn::CInstance;
using Image::Cnn::CInstanceSegmentationResult;
using LObj::CPtr;

constexpr int Width = 1024;
constexpr int Height = 768;
constexpr int InstanceCount = 20;

// Soft masks as a SOLO network gives them: a document (a turned rectangle with soft edges) and a
// few small blobs around it, on a faint background.
struct CMasks
{
	std::vector<cv::Mat> Mats;
	CPtr<CInstanceSegmentationResult> Result;

	CMasks() : Result(new CInstanceSegmentationResult({Width, Height}, 1, InstanceCount))
	{
		std::mt19937 random(11);
		std::uniform_real_distribution<float> unit(0.f, 1.f);
		for (int i = 0; i < InstanceCount; i++) {
			cv::Mat mask(Height, Width, CV_32F, cv::Scalar(0.05));
			const cv::RotatedRect document(cv::Point2f(250 + 500 * unit(random), 200 + 350 * unit(random)),
			                               cv::Size2f(300 + 200 * unit(random), 190 + 120 * unit(random)),
			                               -30 + 60 * unit(random));
			cv::Point2f corners[4];
			document.points(corners);
			std::vector<cv::Point> polygon(corners, corners + 4);
			cv::fillConvexPoly(mask, polygon, cv::Scalar(0.95), cv::LINE_AA);
			for (int blob = 0; blob < 4; blob++) {
				cv::circle(mask,
				           cv::Point(static_cast<int>(Width * unit(random)),
				                     static_cast<int>(Height * unit(random))),
				           5 + static_cast<int>(20 * unit(random)), cv::Scalar(0.8), cv::FILLED);
			}
			cv::GaussianBlur(mask, mask, cv::Size(9, 9), 3);
			Mats.push_back(mask);
			Image::CMatrixContainer<float> values(Height, Width);
			std::copy(mask.ptr<float>(), mask.ptr<float>() + Width * Height, values.GetValues().GetPtr());
			Result->AddInstance(new CInstance(0, 0.9f - 0.01f * i, std::move(values)));
		}
	}
};

const CMasks& masks()
{
	static const CMasks instance;
	return instance;
}

struct COpenCvInstance
{
	cv::Rect Box;
	int Area;
	cv::RotatedRect Rect;
};

// The largest piece above 0.5 (the first of equal ones in label order), shifted right by a tenth
// of its box's smaller side.
COpenCvInstance openCvInstance(const cv::Mat& mask, cv::Mat& binary, cv::Mat& labels, cv::Mat& stats,
                               cv::Mat& centroids, std::vector<std::vector<cv::Point>>& contours)
{
	cv::threshold(mask, binary, 0.5, 255, cv::THRESH_BINARY);
	binary.convertTo(binary, CV_8U);
	const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
	int best = 1;
	for (int label = 2; label < count; label++) {
		if (stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) {
			best = label;
		}
	}
	const cv::Rect box(stats.at<int>(best, cv::CC_STAT_LEFT), stats.at<int>(best, cv::CC_STAT_TOP),
	                   stats.at<int>(best, cv::CC_STAT_WIDTH), stats.at<int>(best, cv::CC_STAT_HEIGHT));
	// The rectangle of the piece's outline, as a region computes it from its outline too.
	cv::compare(labels(box), best, binary, cv::CMP_EQ);
	cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
	const int margin = static_cast<int>(static_cast<float>(std::min(box.width, box.height)) * 0.1f);
	cv::RotatedRect rect = cv::minAreaRect(contours.front());
	rect.center += cv::Point2f(static_cast<float>(box.x + margin), static_cast<float>(box.y));
	return {box + cv::Point(margin, 0), stats.at<int>(best, cv::CC_STAT_AREA), rect};
}

struct COpenCvWork
{
	cv::Mat Binary, Labels, Stats, Centroids;
	std::vector<std::vector<cv::Point>> Contours;
	std::vector<COpenCvInstance> Run()
	{
		std::vector<COpenCvInstance> instances;
		for (const cv::Mat& mask : masks().Mats) {
			instances.push_back(openCvInstance(mask, Binary, Labels, Stats, Centroids, Contours));
		}
		return instances;
	}
};

struct CSegmentator
{
	LanternDocumentTest::CNetworkFolder Folder{"LanternDocumentInstancesBenchmark"};
	// Made once the folder serves its network.
	std::unique_ptr<Image::CLanternDocumentInstanceSegmentator> Segmentator =
	    std::make_unique<Image::CLanternDocumentInstanceSegmentator>();

	LObj::CArray<CPtr<Image::ILanternDocumentInstance>> Run() const
	{
		return Image::CLanternDocumentInstanceSegmentatorTestAccess::Instances(
		    *Segmentator, masks().Result.Ptr(), {Width, Height});
	}
};

const CSegmentator& segmentator()
{
	static const CSegmentator instance;
	return instance;
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(segmentator().Run());
	}
}

void openCv(benchmark::State& state)
{
	COpenCvWork work;
	for (auto _ : state) {
		benchmark::DoNotOptimize(work.Run());
	}
}

// The same boxes and areas, and rotated rectangles of the same area within a pixel's rim.
bool sameInstances()
{
	const LObj::CArray<CPtr<Image::ILanternDocumentInstance>> mine = segmentator().Run();
	const std::vector<COpenCvInstance> theirs = COpenCvWork().Run();
	if (mine.Size() != static_cast<int>(theirs.size())) {
		return false;
	}
	for (int i = 0; i < mine.Size(); i++) {
		const LObj::CRect box = mine[i]->GetInstanceBoundingBox();
		const COpenCvInstance& other = theirs[static_cast<size_t>(i)];
		const Image::CRotatedRect rect = mine[i]->GetInstanceRotatedRect();
		const double area = rect.Size.cx * rect.Size.cy;
		const double otherArea = static_cast<double>(other.Rect.size.area());
		if (box.left != other.Box.x || box.top != other.Box.y || box.right != other.Box.br().x ||
		    box.bottom != other.Box.br().y || mine[i]->GetInstanceMask()->GetArea() != other.Area ||
		    std::abs(area - otherArea) > 0.02 * otherArea) {
			std::fprintf(stderr,
			             "instance %d: box (%d, %d, %d, %d), area %lld against (%d, %d, %d, %d), %d\n", i,
			             box.left, box.top, box.right, box.bottom,
			             static_cast<long long>(mine[i]->GetInstanceMask()->GetArea()), other.Box.x,
			             other.Box.y, other.Box.br().x, other.Box.br().y, other.Area);
			return false;
		}
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	if (!sameInstances()) {
		std::fprintf(stderr, "the instances differ from OpenCV's\n");
		return 1;
	}
	benchmark::RegisterBenchmark("DocumentInstances/Ours", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("DocumentInstances/OpenCV", openCv)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"DocumentInstances/Ours", "DocumentInstances/OpenCV"}},
	                                          "Document instances relative to OpenCV (goal: <= 1.5)");
}
