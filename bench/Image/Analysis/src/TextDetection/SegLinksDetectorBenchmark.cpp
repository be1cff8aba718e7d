// The SegLinks detector with the model package's page network on a 3000 x 2000 rendered page,
// single-threaded: the network run (ours: the .cnnmodel through the image runner; the peer: OpenCV's
// dnn on the ONNX file torch exported from the same weights) and the rectification of 300 words
// (ours: the detector's matrices and projective transformation through the image services; the
// peer: cv::getPerspectiveTransform and cv::warpPerspective). Results are compared before anything
// is timed.

#include "RenderedPage.h"

#include <ModelPackage.h>

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <SegLinksTextDetector.h>
#include <TestImages.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Image {

// Gives this benchmark a way to call CSegLinksDetector::transformTextArea on a single area, so the
// rectification can be timed without the detection that comes before it.
class CSegLinksDetectorTestAccess
{
public:
	static void Rectify(CSegLinksTextArea& area, const IImage* image)
	{
		CSegLinksDetector::transformTextArea(area, image);
	}
};

} // namespace Image

namespace {

using LObj::CPtr;

// Sizes are width first. The scale 512 / 2000 = 0.256 takes the width to 3000 * 0.256 = 768, so
// the reduced page keeps its proportions.
const cv::Size pageSize(3000, 2000);
// The detector's input for the page: its shorter side at 512.
const cv::Size inputSize(768, 512);
// Both networks return their maps in this order, and checkResults compares them index by index.
const char* const outputs[] = {"segments8", "segments16"};
constexpr int rectifiedWords = 300;

// Rendered on the first call and kept. The fixed seed gives every benchmark, and both sides of
// each comparison, the same page.
const cv::Mat& page()
{
	static const cv::Mat bgr = TextDetectionBench::RenderedPage(100003, pageSize);
	return bgr;
}

const cv::Mat& input()
{
	static const cv::Mat resized = TextDetectionBench::ReducedPage(page(), inputSize);
	return resized;
}

CPtr<Image::ISegLinksDetectorParams> pageParams()
{
	return LObj::CastOrFail<Image::ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
}

// The words the detector finds on the page, repeated up to 300, in page coordinates.
const LObj::CArray<Image::CSegLinksTextArea>& words()
{
	static const LObj::CArray<Image::CSegLinksTextArea> areas = [] {
		const CPtr<Image::ISegLinksDetectorParams> params = pageParams();
		// The areas are wanted without images here, since making those images is the step that is
		// measured separately.
		params->SetOmitImages(true);
		Image::CSegLinksDetector detector;
		detector.Initialize(params.Ptr());
		LObj::CArray<Image::CSegLinksTextArea> found;
		detector.FindText(TestImages::ColorImage(page()).Ptr(), found);
		LObj::CArray<Image::CSegLinksTextArea> result;
		// Cycles through the found words: 120 of them would give 120 + 120 + 60 entries, and more
		// than 300 are cut to the first 300. The emptiness test also keeps the modulo from
		// dividing by zero; with nothing found the result stays empty and checkResults stops the
		// program.
		for (int i = 0; !found.IsEmpty() && result.Size() < rectifiedWords; i++) {
			result.Add(found[i % found.Size()]);
		}
		return result;
	}();
	return areas;
}

// Holds what may be prepared once, the two images and the loaded network, so that a benchmark
// building it before its loop times only the calls.
class COurs
{
public:
	COurs() : image(TestImages::ColorImage(page())), inputImage(TestImages::ColorImage(input()))
	{
		// Loading goes through the patterns manager, which is why main calls
		// ModelPackage::UsePatterns before the first COurs is built.
		storage = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		    Image::NetNameEnum::GetFileName(Image::ISegLinksDetectorParams::NT_FastMnv2));
	}

	std::vector<CPtr<KelpML::CDnnBlob>> Network()
	{
		// A new runner is made on each call, so its setup counts in the measured time, while the
		// storage is reused.
		Image::Cnn::CImageRunner runner(storage.Ptr());
		runner.SetInput(inputImage.Ptr());
		runner.RunOnce(false);
		std::vector<CPtr<KelpML::CDnnBlob>> maps;
		for (const char* output : outputs) {
			maps.push_back(runner.GetOutputResult(output));
		}
		return maps;
	}
	LObj::CArray<Image::CSegLinksTextArea> Rectify() const
	{
		// transformTextArea writes into the area it is given, so each call works on its own copy
		// and the shared words stay as detected for the next iteration. The copying is part of the
		// measured time.
		LObj::CArray<Image::CSegLinksTextArea> areas = words();
		for (Image::CSegLinksTextArea& area : areas) {
			Image::CSegLinksDetectorTestAccess::Rectify(area, image.Ptr());
		}
		return areas;
	}

private:
	CPtr<const Image::IImage> image;
	CPtr<const Image::IImage> inputImage;
	CPtr<Image::Cnn::IStorage> storage;
};

class CPeer
{
public:
	CPeer() : net(cv::dnn::readNetFromONNX(SEGLINKS_ONNX))
	{
		// Pins the peer to OpenCV's own CPU implementation, so that the ratio does not depend on
		// which other backends OpenCV was built with.
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	}

	// Channels first, as dnn gives them.
	std::vector<cv::Mat> Network(const cv::Mat& bgr)
	{
		// Scales the levels from 0..255 to 0..1 and swaps blue and red. The empty size means no
		// resizing, so the image must already have the network's input size.
		net.setInput(cv::dnn::blobFromImage(bgr, 1 / 255.0, cv::Size(), cv::Scalar(), true));
		std::vector<cv::Mat> maps;
		net.forward(maps, std::vector<cv::String>(std::begin(outputs), std::end(outputs)));
		return maps;
	}
	// Static because it needs no network: rectifyPeer can run it without loading the ONNX file.
	static std::vector<cv::Mat> Rectify()
	{
		std::vector<cv::Mat> images;
		for (const Image::CSegLinksTextArea& area : words()) {
			std::vector<cv::Point2f> source;
			for (int i = 0; i < 4; i++) {
				source.emplace_back(static_cast<float>(area.Quadrangle[i].x),
				                    static_cast<float>(area.Quadrangle[i].y));
			}
			const float w = static_cast<float>(area.Width);
			const float h = static_cast<float>(area.Height);
			// Corners 0 to 3 of the quadrangle go to the top left, top right, bottom right and
			// bottom left of the upright word. The matrix uses the unrounded size and only the
			// image size is rounded: a word of 120.4 x 30.6 maps onto those exact corners but
			// fills 120 x 31 pixels.
			const cv::Mat matrix =
			    cv::getPerspectiveTransform(source, std::vector<cv::Point2f>{{0, 0}, {w, 0}, {w, h}, {0, h}});
			cv::Mat rectified;
			// The replicated border gives pixels that fall outside the page the nearest edge color
			// instead of black.
			cv::warpPerspective(page(), rectified, matrix,
			                    cv::Size(static_cast<int>(std::lround(area.Width)),
			                             static_cast<int>(std::lround(area.Height))),
			                    cv::INTER_LINEAR, cv::BORDER_REPLICATE);
			images.push_back(rectified);
		}
		return images;
	}

private:
	cv::dnn::Net net;
};

void networkOurs(benchmark::State& state)
{
	COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.Network().size());
	}
}

void networkPeer(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.Network(input()).size());
	}
}

void rectifyOurs(benchmark::State& state)
{
	const COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.Rectify().Size());
	}
}

void rectifyPeer(benchmark::State& state)
{
	// The page and the words were already made by checkResults, so no iteration pays for rendering
	// or detection.
	for (auto _ : state) {
		benchmark::DoNotOptimize(CPeer::Rectify().size());
	}
}

// Ends the process, so the code after a failed check never runs and nothing is timed on differing
// results.
void fail(const char* what)
{
	std::fprintf(stderr, "different results: %s\n", what);
	std::exit(1);
}

// The same maps from both networks, and the same word images from both rectifications.
void checkResults()
{
	COurs ours;
	CPeer peer;
	const std::vector<CPtr<KelpML::CDnnBlob>> blobs = ours.Network();
	const std::vector<cv::Mat> maps = peer.Network(input());
	double difference = 0;
	for (size_t m = 0; m < blobs.size(); m++) {
		const KelpML::CDnnBlob& blob = *blobs[m];
		std::vector<float> values(static_cast<size_t>(blob.GetDataSize()));
		blob.CopyTo(values.data());
		const int channels = blob.GetChannelsCount();
		if (maps[m].total() != values.size()) {
			fail("the maps' sizes");
		}
		for (int y = 0; y < blob.GetHeight(); y++) {
			for (int x = 0; x < blob.GetWidth(); x++) {
				for (int c = 0; c < channels; c++) {
					// The peer's maps are indexed by channel, row, column, while ours keep the
					// channels of a pixel together. With width 4 and 3 channels, row 1, column 2,
					// channel 1 is our value (1 * 4 + 2) * 3 + 1 = 19.
					const float theirs = maps[m].at<float>(cv::Vec4i(0, c, y, x));
					difference = std::max<double>(
					    difference,
					    std::abs(values[static_cast<size_t>((y * blob.GetWidth() + x) * channels + c)] -
					             theirs));
				}
			}
		}
	}
	if (!(difference <= 1e-3)) {
		fail("the network maps");
	}
	const LObj::CArray<Image::CSegLinksTextArea> rectified = ours.Rectify();
	const std::vector<cv::Mat> theirs = CPeer::Rectify();
	if (rectified.Size() != rectifiedWords) {
		fail("fewer words than wanted");
	}
	size_t pixels = 0;
	size_t close = 0;
	for (int i = 0; i < rectified.Size(); i++) {
		if (rectified[i].RectifiedImage == nullptr) {
			fail("a word without its image");
		}
		const cv::Mat mine = TestImages::MatOf(rectified[i].RectifiedImage.Ptr());
		if (mine.size() != theirs[static_cast<size_t>(i)].size()) {
			fail("the rectified sizes");
		}
		cv::Mat gap;
		cv::absdiff(mine, theirs[static_cast<size_t>(i)], gap);
		// Folds the three channel gaps into one weighted gray value, so a pixel is judged by their
		// mix and not by the largest: gaps of 1, 1 and 2 in blue, green and red give about 1.3,
		// rounded to 1, which still counts as close.
		cv::cvtColor(gap, gap, cv::COLOR_BGR2GRAY);
		pixels += gap.total();
		close += static_cast<size_t>(cv::countNonZero(gap <= 1));
	}
	// Multiplying before dividing matters in integers, as 98 / 100 alone would be 0. Of 1000
	// pixels, 980 must be close.
	if (close < pixels * 98 / 100) {
		fail("the rectified images");
	}
	std::printf("largest map difference %g, %zu of %zu rectified pixels within one level\n", difference,
	            close, pixels);
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	ModelPackage::UsePatterns();
	checkResults();
	// The pairs passed to RunAndPrintRatios repeat these names, so a renamed benchmark must be
	// changed in both places.
	benchmark::RegisterBenchmark("Ours/SegLinksNetwork_768x512", networkOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/SegLinksNetwork_768x512", networkPeer)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Ours/Rectify_300", rectifyOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/Rectify_300", rectifyPeer)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/SegLinksNetwork_768x512", "OpenCV/SegLinksNetwork_768x512"},
	     {"Ours/Rectify_300", "OpenCV/Rectify_300"}},
	    "SegLinks detector on a 3000 x 2000 page, single-threaded, ours against OpenCV (goals: network at "
	    "most 1.5, rectification at most 1.3)");
}
