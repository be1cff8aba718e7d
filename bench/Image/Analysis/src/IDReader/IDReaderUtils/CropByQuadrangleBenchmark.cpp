// An 856 x 540 card rectified out of a 4000 x 3000 colour photograph by CropByQuadrangle against
// cv::getPerspectiveTransform and cv::warpPerspective on the same pixels; prints the time ratio.

#include <IDReaderUtils.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using namespace Image;

// Listed clockwise from the top left. The peer takes the corners in the same order, so both cards
// come out the same way up.
const IDReader::Utils::CQuadrangle corners{{1210, 840}, {2790, 930}, {2730, 1980}, {1150, 1860}};
const LObj::CSize cardSize(856, 540);

const cv::Mat& photograph()
{
	static const cv::Mat pixels = [] {
		cv::Mat gray = TestImages::Noise(4000, 3000, 7);
		cv::Mat colour;
		cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGR);
		// Smooths the noise, so that a small difference in sampling position between the two sides
		// stays a small difference in value.
		cv::GaussianBlur(colour, colour, cv::Size(5, 5), 0);
		return colour;
	}();
	return pixels;
}

const IImage* photographImage()
{
	// Converted once and kept, so the measured crop does not include making the image.
	static const LObj::CPtr<IImage> image = TestImages::ColorImage(photograph());
	return image.Ptr();
}

LObj::CPtr<IImage> ourCard()
{
	return IDReader::Utils::CropByQuadrangle(photographImage(), nullptr, corners, cardSize);
}

cv::Mat peerCard()
{
	cv::Point2f from[4];
	for (int i = 0; i < 4; i++) {
		from[i] = cv::Point2f(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
	}
	cv::Mat card;
	TestImages::WarpQuadrangle(photograph(), from, cv::Size(cardSize.cx, cardSize.cy), card);
	return card;
}

std::string sameCard()
{
	cv::Mat difference;
	cv::absdiff(TestImages::MatOf(ourCard().Ptr()), peerCard(), difference);
	// With reshape(1) every channel value counts by itself, as countNonZero accepts a single
	// channel only.
	const int differing = cv::countNonZero(difference.reshape(1) > 2);
	// The limit is 1% of the channel values. The card has 856 x 540 x 3 = 1,386,720, so 13,867
	// differing values still pass and 13,868 do not.
	return differing * 100 > static_cast<int>(difference.total() * 3)
	           ? std::to_string(differing) + " channel values of the card differ by more than 2"
	           : std::string();
}

void peer(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerCard().data);
	}
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourCard().Ptr());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Makes the photograph and its image before any timing starts; both sides then find the pixels
	// ready.
	photographImage();
	benchmark::RegisterBenchmark("OpenCV/CardCrop", peer)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("CropByQuadrangle/CardCrop", ours)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"CropByQuadrangle/CardCrop", "OpenCV/CardCrop", sameCard}},
	                                          "856 x 540 card out of a 4000 x 3000 photograph (goal: 1.3)");
}
