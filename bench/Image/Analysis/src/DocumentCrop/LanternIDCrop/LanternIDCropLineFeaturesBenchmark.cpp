// The features of 500 candidate lines through a card of a 1000 x 700 photograph: the line features
// (directed gradients once, then a raster walk per line) against cv::Sobel with the same quantised
// gradient bytes and cv::LineIterator (4-connected) sampling the same lines; prints the time ratio.

#include <LanternIDCropLineFeatures.h>

#include <BenchmarkRatios.h>
#include <CardScenes.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace Image;

const cv::Mat& gray()
{
	static const cv::Mat pixels = [] {
		cv::Mat result;
		cv::cvtColor(TestImages::RenderCardScene({1000, 700}, TestImages::TCardBackground::Textured, 3).Image,
		             result, cv::COLOR_BGR2GRAY);
		return result;
	}();
	return pixels;
}

// A synthetic ramp that wraps at 256, so neighbouring pixels differ and a sample from a wrong
// place changes the mean. For example, (100, 10) gives 730 % 256 = 218.
const cv::Mat& heat()
{
	static const cv::Mat pixels =
	    TestImages::GrayMat(1000, 700, [](int x, int y) { return (x * 7 + y * 3) % 256; });
	return pixels;
}

struct CLine
{
	cv::Point From;
	cv::Point To;
};

// Lines across the whole image: a chord through the full box, ends already whole pixels.
const std::vector<CLine>& lines()
{
	static const std::vector<CLine> all = [] {
		std::vector<CLine> result;
		cv::RNG random(5);
		for (int i = 0; i < 500; i++) {
			// Even lines run from the left edge to the right one, odd lines from the top edge to
			// the bottom one, which gives 250 of each kind. The ends lie on the outermost pixels,
			// 999 and 699, because the coordinates are pixel indices and not sizes.
			if (i % 2 == 0) {
				result.push_back({{0, random.uniform(0, 700)}, {999, random.uniform(0, 700)}});
			} else {
				result.push_back({{random.uniform(0, 1000), 0}, {random.uniform(0, 1000), 699}});
			}
		}
		return result;
	}();
	return all;
}

// Both sides build the line here, so the module and the peer work with the same A and B
// coefficients.
Cobalt::Geometry::CFLine lineOf(const CLine& line)
{
	return Cobalt::Geometry::CFLine(CFPoint(line.From.x, line.From.y), CFPoint(line.To.x, line.To.y));
}

// Wrapping the images, constructing the features object and creating the box all happen inside the
// call and are therefore timed, just as the peer repeats its Sobel passes on each call.
std::vector<std::array<float, 11>> ours()
{
	const LObj::CPtr<IImage> image = TestImages::GrayImage(gray());
	const LObj::CPtr<IImage> heatMap = TestImages::GrayImage(heat());
	CLanternIDCropLineFeatures features(image.Ptr(), heatMap.Ptr());
	const LObj::CPtr<IRegion> box = CreateRegion();
	// The box covers the whole image, so it matches the peer, which walks the lines from end to
	// end without any clipping.
	box->SetRect({0, 0, 1000, 700});
	std::vector<std::array<float, 11>> result;
	for (const CLine& line : lines()) {
		const KelpML::CFloatVector vector = features.GetLineFeatures(lineOf(line), box.Ptr());
		std::array<float, 11> values{};
		for (int i = 0; i < 11; i++) {
			values[i] = vector[i];
		}
		result.push_back(values);
	}
	return result;
}

// 127 + round(D x 127 / 1020) of the negated Sobel differences, and (|Dx / 4| + |Dy / 4|) / 2.
std::vector<std::array<float, 11>> peer()
{
	cv::Mat dx;
	cv::Mat dy;
	// A 3 x 3 Sobel difference of bytes lies within -1020 to 1020, so the negative scale and the
	// shift by 127 map it into 0 to 254: 1020 becomes 0, no gradient becomes 127 and -1020 becomes
	// 254.
	cv::Sobel(gray(), dx, CV_32F, 1, 0, 3, -127.0 / 1020, 127, cv::BORDER_REPLICATE);
	cv::Sobel(gray(), dy, CV_32F, 0, 1, 3, -127.0 / 1020, 127, cv::BORDER_REPLICATE);
	// Taken from the float maps before they are rounded to bytes. The factor undoes the scale of
	// 127 / 1020 and divides by 8: Dx = 1020 with Dy = 0 gives 127 x 1020 / 127 / 8 = 127.5. The
	// result cannot exceed 255, so it fits a byte.
	cv::Mat magnitude = (cv::abs(dx - 127) + cv::abs(dy - 127)) * (1020.0 / 127 / 8);
	cv::Mat first;
	cv::Mat second;
	cv::Mat third;
	dx.convertTo(first, CV_8U);
	dy.convertTo(second, CV_8U);
	magnitude.convertTo(third, CV_8U);
	std::vector<std::array<float, 11>> result;
	for (const CLine& line : lines()) {
		const Cobalt::Geometry::CFLine f = lineOf(line);
		double sums[4] = {0, 0, 0, 0};
		double maxima[3] = {0, 0, 0};
		std::vector<std::array<double, 3>> samples;
		// With 4-connectivity the walk moves along one axis at a time, so a line from (0, 0) to
		// (999, 699) has 999 + 699 + 1 = 1699 samples, against 1000 with 8-connectivity.
		cv::LineIterator walk(gray(), line.From, line.To, 4);
		for (int k = 0; k < walk.count; k++, ++walk) {
			const cv::Point p = walk.pos();
			const double gx = first.at<uchar>(p) - 128.0;
			const double gy = second.at<uchar>(p) - 128.0;
			// The first two values split one gradient into its parts along (A, B) and along the
			// perpendicular (B, -A). With A = 0, B = 1, gx = 64 and gy = -32 they are 32 / 128 =
			// 0.25 and 64 / 128 = 0.5. The third is the gradient magnitude brought to 0 to 1.
			const double s[3] = {std::abs(f.A * gx + f.B * gy) / 128, std::abs(f.B * gx - f.A * gy) / 128,
			                     third.at<uchar>(p) / 255.0};
			sums[0] += s[0];
			sums[1] += s[1];
			// The heat value takes slot 2 of the sums and the magnitude slot 3, while in s the
			// magnitude has index 2. Heat has no entry among the maxima.
			sums[2] += heat().at<uchar>(p) / 255.0;
			sums[3] += s[2];
			for (int c = 0; c < 3; c++) {
				maxima[c] = std::max(maxima[c], s[c]);
			}
			samples.push_back({s[0], s[1], s[2]});
		}
		// The walk has at least one pixel even when both ends coincide, so n is not zero.
		const double n = static_cast<double>(samples.size());
		double spreads[3] = {0, 0, 0};
		const double centres[3] = {sums[0] / n, sums[1] / n, sums[2] / n};
		for (const auto& sample : samples) {
			for (int c = 0; c < 3; c++) {
				spreads[c] += (sample[c] - centres[c]) * (sample[c] - centres[c]);
			}
		}
		// The order must match the module's vector, as the check compares by index: four means,
		// three maxima, the size of B, then the three spreads. Moving the maxima away from indices
		// 4 to 6 would also give them the wrong tolerance. The cap at 1 absorbs rounding that
		// pushes the size of B slightly over it.
		result.push_back(
		    {static_cast<float>(sums[0] / n), static_cast<float>(sums[1] / n),
		     static_cast<float>(sums[2] / n), static_cast<float>(sums[3] / n), static_cast<float>(maxima[0]),
		     static_cast<float>(maxima[1]), static_cast<float>(maxima[2]),
		     static_cast<float>(std::min(1.0, std::abs(f.B))), static_cast<float>(std::sqrt(spreads[0] / n)),
		     static_cast<float>(std::sqrt(spreads[1] / n)), static_cast<float>(std::sqrt(spreads[2] / n))});
	}
	return result;
}

void checkSameWork()
{
	const auto a = ours();
	const auto b = peer();
	double worst = 0;
	for (size_t line = 0; line < a.size(); line++) {
		for (int i = 0; i < 11; i++) {
			// The two staircases differ in a few pixels: the maxima (4 to 6) may come from another one.
			const double allowed = i >= 4 && i <= 6 ? 0.15 : 0.02;
			// Differences are expressed as fractions of their allowance, so one limit of 1 serves
			// all features. A difference of 0.03 counts as 0.2 for a maximum but as 1.5, a
			// failure, for a mean.
			worst = std::max(worst, std::abs(a[line][i] - b[line][i]) / allowed);
		}
	}
	if (worst > 1) {
		std::fprintf(stderr, "the line features differ from the peer's by %g of the allowance\n", worst);
		std::exit(1);
	}
}

void peerRun(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().data());
	}
}

void ourRun(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().data());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Also builds the static photograph, heat map and list of lines, so their creation does not
	// fall into the first timed iteration.
	checkSameWork();
	benchmark::RegisterBenchmark("OpenCV/LineFeatures", peerRun)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("LanternIDCrop/LineFeatures", ourRun)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"LanternIDCrop/LineFeatures", "OpenCV/LineFeatures"}},
	                                          "Features of 500 lines on a 1000 x 700 photograph (goal: 1.5)");
}
