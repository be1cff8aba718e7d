// The main-branch input of the mobile type networks (216 x 384) and the content classifier's input
// (432 x 576) prepared from a 4000 x 3000 colour photograph, against the same geometry done with
// bare cv::resize (area), cv::rotate and cv::copyMakeBorder.

#include <TypeClassifierPreprocessor.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Image::ImageType;

// Times the preparation of network inputs against the same geometry composed from OpenCV calls,
// for two box sizes. The fixture holds one landscape photograph in both representations and a
// preprocessor set to 432 x 576, while the 216 x 384 input comes from a free function that takes
// only the image. main compares each prepared image with the peer's before any timing and exits on
// a difference, so the fixture is already built when the loops start.
struct CFixture
{
	cv::Mat Photo;
	LObj::CPtr<Image::IImage> Image;
	LObj::CPtr<IPreprocessor> ContentPreprocessor = new CMainBranchImagePreprocessor;

	CFixture()
	{
		Photo = cv::Mat(3000, 4000, CV_8UC3);
		cv::randu(Photo, 0, 256);
		cv::GaussianBlur(Photo, Photo, cv::Size(), 5);
		Image = TestImages::ColorImage(Photo);
		const LObj::CPtr<CResizeParams> params = CreateDefaultResizeParams();
		params->Width = 432;
		params->Height = 576;
		ContentPreprocessor->SetParams(params.Ptr());
	}
};

const CFixture& fixture()
{
	static const CFixture shared;
	return shared;
}

// Fitted into the portrait box, turned clockwise, padded with 0 to the box, centred.
cv::Mat peerPrepared(const cv::Mat& photo, cv::Size box)
{
	// The box width is divided by the photograph's rows, because the picture is turned after
	// scaling. For a 216 x 384 box the scale is min(216 / 3000, 384 / 4000) = 0.072, which gives
	// 288 x 216 before the turn and 216 x 288 after it. For 432 x 576 both quotients are 0.144 and
	// the picture fills the box.
	const double scale =
	    std::min(static_cast<double>(box.width) / photo.rows, static_cast<double>(box.height) / photo.cols);
	cv::Mat fitted;
	cv::resize(photo, fitted,
	           cv::Size(static_cast<int>(std::lround(photo.cols * scale)),
	                    static_cast<int>(std::lround(photo.rows * scale))),
	           0, 0, cv::INTER_AREA);
	cv::Mat turned;
	cv::rotate(fitted, turned, cv::ROTATE_90_CLOCKWISE);
	// In the 216 x 384 case left is 0 and top is (384 - 288) / 2 = 48.
	const int left = static_cast<int>(std::lround((box.width - turned.cols) / 2.0));
	const int top = static_cast<int>(std::lround((box.height - turned.rows) / 2.0));
	cv::Mat padded;
	// The bottom and right borders take what remains, so the result has exactly the box size even
	// when the gap is odd: a gap of 5 is split into 3 and 2.
	cv::copyMakeBorder(turned, padded, top, box.height - turned.rows - top, left,
	                   box.width - turned.cols - left, cv::BORDER_CONSTANT, cv::Scalar::all(0));
	return padded;
}

void checkSameImage(const LObj::CPtr<const Image::IImage>& ours, cv::Size box)
{
	const cv::Mat mine = TestImages::MatOf(ours.Ptr());
	const cv::Mat peer = peerPrepared(fixture().Photo, box);
	// Sizes are compared first, since cv::norm throws on matrices of different size. The norm is
	// then divided by pixels and by 3 channels, and a mean deviation of up to 2 levels passes.
	if (mine.size() != peer.size() || cv::norm(mine, peer, cv::NORM_L1) / mine.total() / 3 > 2) {
		std::fprintf(stderr, "the prepared images differ\n");
		std::exit(1);
	}
}

void oursMainBranch(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(PreprocessImageForMainBranch(fixture().Image.Ptr()));
	}
}

void oursContent(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(fixture().ContentPreprocessor->Preprocess(fixture().Image.Ptr()));
	}
}

void peer(benchmark::State& state, cv::Size box)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerPrepared(fixture().Photo, box));
	}
}

} // namespace

int main(int argc, char** argv)
{
	checkSameImage(PreprocessImageForMainBranch(fixture().Image.Ptr()), {216, 384});
	checkSameImage(fixture().ContentPreprocessor->Preprocess(fixture().Image.Ptr()), {432, 576});
	// The names must match those in the pairs below, which select the results to divide.
	benchmark::RegisterBenchmark("MainBranch/216x384", oursMainBranch)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/216x384", peer, cv::Size(216, 384))->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Content/432x576", oursContent)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/432x576", peer, cv::Size(432, 576))->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"MainBranch/216x384", "OpenCV/216x384"}, {"Content/432x576", "OpenCV/432x576"}},
	    "Time relative to cv::resize, cv::rotate and cv::copyMakeBorder (goal: <= 1.3)");
}
