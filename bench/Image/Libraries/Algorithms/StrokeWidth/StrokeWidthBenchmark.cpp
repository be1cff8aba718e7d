// The whole-image stroke-width transform of a 1000 × 1000 page of dark text on white (Gauss
// smoothing, Canny edges, light and dark strokes merged) against cv::text::detectTextSWT on the same
// page (which also groups letters into boxes), dark on light alone and both polarities. Prints ours
// over the peer's time.

#include <BenchmarkRatios.h>
#include <StrokeWidthTransform.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/text.hpp>

#include <string>
#include <vector>

namespace {

constexpr int Size = 1000;

const cv::Mat& page()
{
	static const cv::Mat mat = [] {
		cv::Mat m(Size, Size, CV_8UC1, cv::Scalar(255));
		const std::string words[] = {"Stroke widths of", "letters on a page", "measured between",
		                             "opposite edges"};
		for (int line = 0; line < 28; line++) {
			const std::string text = words[line % 4] + " " + std::to_string(line * 37 % 1000);
			cv::putText(m, text, cv::Point(20 + (line % 3) * 15, 30 + line * 35), cv::FONT_HERSHEY_SIMPLEX,
			            0.6 + 0.1 * (line % 5), cv::Scalar(0), 1 + line % 3, cv::LINE_AA);
		}
		return m;
	}();
	return mat;
}

const LObj::CPtr<Image::IImage>& image()
{
	static const LObj::CPtr<Image::IImage> instance = TestImages::GrayImage(page());
	return instance;
}

void swtOurs(benchmark::State& state)
{
	LObj::CArray<float> widths;
	int measured = 0;
	for (auto _ : state) {
		Image::CStrokeWidthTransform transform;
		widths.DeleteAll();
		transform.PerformSWT(image().Ptr(), widths);
		benchmark::DoNotOptimize(widths.GetPtr());
	}
	for (const float width : widths) {
		measured += width != Image::CStrokeWidthTransform::NoStroke;
	}
	state.counters["strokePixels"] = measured;
}
BENCHMARK(swtOurs)->Unit(benchmark::kMillisecond);

void swtOpenCv(benchmark::State& state)
{
	cv::Mat color;
	cv::cvtColor(page(), color, cv::COLOR_GRAY2BGR);
	std::vector<cv::Rect> letters;
	for (auto _ : state) {
		letters.clear();
		cv::text::detectTextSWT(color, letters, true);
		benchmark::DoNotOptimize(letters.data());
	}
	state.counters["letters"] = static_cast<double>(letters.size());
}
BENCHMARK(swtOpenCv)->Unit(benchmark::kMillisecond);

// Both polarities, as ours measures them.
void swtOpenCvBothPolarities(benchmark::State& state)
{
	cv::Mat color;
	cv::cvtColor(page(), color, cv::COLOR_GRAY2BGR);
	std::vector<cv::Rect> dark;
	std::vector<cv::Rect> light;
	for (auto _ : state) {
		dark.clear();
		light.clear();
		cv::text::detectTextSWT(color, dark, true);
		cv::text::detectTextSWT(color, light, false);
		benchmark::DoNotOptimize(dark.data());
		benchmark::DoNotOptimize(light.data());
	}
}
BENCHMARK(swtOpenCvBothPolarities)->Unit(benchmark::kMillisecond);

// The outputs differ in kind (widths of pixels against letter boxes): both must find the page's
// text. Ours measures nearly every ink pixel (and the light strokes between letters besides), and
// OpenCV's letter boxes hold most of the ink.
std::string bothFindTheText()
{
	Image::CStrokeWidthTransform transform;
	LObj::CArray<float> widths;
	transform.PerformSWT(image().Ptr(), widths);
	int ink = 0;
	int measuredInk = 0;
	for (int y = 0; y < Size; y++) {
		for (int x = 0; x < Size; x++) {
			const bool isInk = page().at<uint8_t>(y, x) < 128;
			const bool measured = widths[y * Size + x] != Image::CStrokeWidthTransform::NoStroke;
			ink += isInk ? 1 : 0;
			measuredInk += isInk && measured ? 1 : 0;
		}
	}
	cv::Mat color;
	cv::cvtColor(page(), color, cv::COLOR_GRAY2BGR);
	std::vector<cv::Rect> letters;
	cv::text::detectTextSWT(color, letters, true);
	cv::Mat covered(Size, Size, CV_8UC1, cv::Scalar(0));
	for (const cv::Rect& letter : letters) {
		covered(letter & cv::Rect(0, 0, Size, Size)).setTo(255);
	}
	cv::Mat inkMask;
	cv::compare(page(), 128, inkMask, cv::CMP_LT);
	cv::bitwise_and(inkMask, covered, covered);
	const int boxedInk = cv::countNonZero(covered);
	if (measuredInk < ink * 85 / 100 || boxedInk < ink / 2) {
		return "of " + std::to_string(ink) + " ink pixels ours measures " + std::to_string(measuredInk) +
		       ", OpenCV's " + std::to_string(letters.size()) + " letters hold " + std::to_string(boxedInk);
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	page();
	image();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"swtOurs", "swtOpenCv", bothFindTheText}, {"swtOurs", "swtOpenCvBothPolarities"}},
	    "Whole-image stroke-width transform of a 1000 x 1000 text page, "
	    "ours (both stroke types) over cv::text::detectTextSWT");
}
