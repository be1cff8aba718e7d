// Training distortions of a 2480 x 3508 colour page: the transformer against the same chain written
// with OpenCV (resize, morphologyEx, threshold, crop, rotate, cvtColor, convertTo) with the same
// drawn values, both from the transformer's seed. The outputs of the first distortions are compared
// before timing; each side then makes the same sixteen distortions from a fresh seed.

#include <CnnDistortionTransformer.h>

#include <TestImages.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr unsigned seed = 195948557;
constexpr int distortionCount = 16;

// Dark blocks of "text" in coloured ink on a white page with wide margins, in BGR order.
cv::Mat page()
{
	cv::Mat page(3508, 2480, CV_8UC3, cv::Scalar(255, 255, 255));
	std::mt19937 random(5);
	for (int line = 0; line < 60; line++) {
		const int y = 400 + line * 45;
		for (int x = 300; x < 2100; x += 20 + static_cast<int>(random() % 40)) {
			cv::rectangle(page, cv::Rect(x, y, 12 + static_cast<int>(random() % 20), 28),
			              cv::Scalar(20 + random() % 60, 20 + random() % 60, 60 + random() % 100),
			              cv::FILLED);
		}
	}
	return page;
}

// The distortion chain on OpenCV, drawing from its own generator as the transformer does.
class COpenCvDistortion
{
public:
	cv::Mat Distort(const cv::Mat& source)
	{
		cv::Mat image = source;
		if (coin()) {
			image = onPage(withoutMargins(image), source.size());
		}
		if (coin()) {
			image = cropped(image);
		}
		const int step = random.UniformInt(0, 4);
		coin(); // the fill colour: quarter turns leave nothing to fill
		if (step % 4 != 0) {
			const cv::RotateFlags turns[] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
			                                 cv::ROTATE_90_COUNTERCLOCKWISE};
			cv::Mat turned; // not in place: the image may be the source page itself
			cv::rotate(image, turned, turns[step % 4 - 1]);
			image = turned;
		}
		cv::Mat gray;
		cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
		const int brightness = random.UniformInt(-20, 20);
		const int contrast = random.UniformInt(-20, 20);
		for (int shift = 0; shift < 3; shift++) {
			random.UniformInt(-20, 20); // colour shifts: a gray image has none
		}
		const double gain = 1 + contrast / 100.0;
		cv::Mat result;
		gray.convertTo(result, CV_8U, gain, 128 - 128 * gain + 2.55 * brightness);
		return result;
	}

private:
	KelpML::CRandom random{seed};

	bool coin() { return random.Uniform(0, 1) < 0.5f; }

	static cv::Mat withoutMargins(const cv::Mat& image)
	{
		const double scale = 64.0 / std::min(image.cols, image.rows);
		cv::Mat small;
		cv::resize(image, small,
		           cv::Size(static_cast<int>(std::lround(image.cols * scale)),
		                    static_cast<int>(std::lround(image.rows * scale))),
		           0, 0, cv::INTER_NEAREST);
		cv::Mat ink = 255 - small;
		cv::morphologyEx(ink, ink, cv::MORPH_CLOSE,
		                 cv::getStructuringElement(cv::MORPH_RECT, cv::Size(4, 4)));
		cv::Mat gray;
		cv::cvtColor(255 - ink, gray, cv::COLOR_BGR2GRAY);
		cv::Mat black;
		cv::adaptiveThreshold(gray, black, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 31, 10);
		const cv::Rect content = cv::boundingRect(black);
		if (content.empty()) {
			return image;
		}
		const int left = std::max(0, static_cast<int>(std::floor(content.x / scale)));
		const int top = std::max(0, static_cast<int>(std::floor(content.y / scale)));
		const int right =
		    std::min(static_cast<int>(std::ceil((content.x + content.width) / scale)), image.cols);
		const int bottom =
		    std::min(static_cast<int>(std::ceil((content.y + content.height) / scale)), image.rows);
		return image(cv::Rect(left, top, right - left, bottom - top));
	}

	cv::Mat onPage(const cv::Mat& content, const cv::Size& size)
	{
		const cv::Scalar fill = coin() ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0);
		cv::Mat canvas(size, content.type(), fill);
		const int x = random.UniformInt(0, size.width - content.cols);
		const int y = random.UniformInt(0, size.height - content.rows);
		content.copyTo(canvas(cv::Rect(x, y, content.cols, content.rows)));
		return canvas;
	}

	cv::Mat cropped(const cv::Mat& image)
	{
		const double share = random.Uniform(0.8, 1);
		const int area = image.cols * image.rows;
		const double aspect = static_cast<double>(image.cols) / image.rows;
		const int width = static_cast<int>(std::lround(std::sqrt(area * share * aspect)));
		const int x = random.UniformInt(0, image.cols - width);
		const int height = static_cast<int>(std::lround(std::sqrt(area * share / aspect)));
		const int y = random.UniformInt(0, image.rows - height);
		return image(cv::Rect(x, y, width, height));
	}
};

struct CSetup
{
	cv::Mat Page = page();
	// The page as the engine holds it: an image of the image services, in memory.
	LObj::CPtr<const Image::IImage> PageImage = TestImages::ColorImage(Page);
	LObj::CPtr<Image::CCnnDistortionTransfromerParams> Params = new Image::CCnnDistortionTransfromerParams;
};

CSetup& setup()
{
	static CSetup instance;
	return instance;
}

void checkSameOutputs()
{
	const LObj::CPtr<Image::CCnnDistortionTransfromer> transformer = new Image::CCnnDistortionTransfromer;
	COpenCvDistortion peer;
	for (int i = 0; i < distortionCount; i++) {
		const cv::Mat ours = TestImages::MatOf(
		    transformer->TransformImage(setup().PageImage.Ptr(), setup().Params.Ptr(), nullptr).Ptr());
		const cv::Mat theirs = peer.Distort(setup().Page);
		if (ours.size() != theirs.size()) {
			std::fprintf(stderr, "distortion %d: %d x %d against %d x %d\n", i, ours.cols, ours.rows,
			             theirs.cols, theirs.rows);
			std::exit(1);
		}
		// One level of slack: the two sides round the brightness and contrast change apart.
		const double difference = cv::norm(ours, theirs, cv::NORM_INF);
		if (difference > 1) {
			std::fprintf(stderr, "distortion %d: pixels differ by %g\n", i, difference);
			std::exit(1);
		}
	}
}

void transformer(benchmark::State& state)
{
	for (auto _ : state) {
		const LObj::CPtr<Image::CCnnDistortionTransfromer> distortions = new Image::CCnnDistortionTransfromer;
		for (int i = 0; i < distortionCount; i++) {
			benchmark::DoNotOptimize(
			    distortions->TransformImage(setup().PageImage.Ptr(), setup().Params.Ptr(), nullptr));
		}
	}
}

void openCv(benchmark::State& state)
{
	cv::setNumThreads(1);
	for (auto _ : state) {
		COpenCvDistortion distortions;
		for (int i = 0; i < distortionCount; i++) {
			const cv::Mat result = distortions.Distort(setup().Page);
			benchmark::DoNotOptimize(result.data);
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkSameOutputs();
	benchmark::RegisterBenchmark("Transformer/Distortions", transformer)
	    ->Unit(benchmark::kMillisecond)
	    ->MinTime(3.0);
	benchmark::RegisterBenchmark("OpenCV/Distortions", openCv)->Unit(benchmark::kMillisecond)->MinTime(3.0);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Transformer/Distortions", "OpenCV/Distortions"}},
	    "Sixteen training distortions of a 2480 x 3508 colour page (goal: at most 1.5)");
}
