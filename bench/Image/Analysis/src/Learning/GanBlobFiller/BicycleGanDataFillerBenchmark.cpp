// The generator filler's FillImageData of a 640 x 480 colour image into a 512 x 512 input with
// noise dimension 8, against OpenCV doing the same work (cv::resize, cv::Mat::convertTo and
// cv::merge with a constant noise plane), both single-threaded. Prints ours over OpenCV's.

#include <BicycleGanDataFiller.h>

#include <TestImages.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using LObj::CPtr;

constexpr int NoiseDimension = 8;
constexpr int NetworkSide = 512;
constexpr float Scale = 1.f / 127.5f;
constexpr float Delta = -1.f;

Image::CRGBColor colourAt(int x, int y)
{
	return Image::CRGBColor(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x ^ y),
	                        static_cast<uint8_t>(y * 3));
}

struct CWork
{
	CPtr<const Image::IImage> Image = TestImages::ColorImage(640, 480, colourAt);
	cv::Mat Rgb = cv::Mat(480, 640, CV_8UC3);
	CPtr<Image::CBicycleGanDataFiller> Filler = new Image::CBicycleGanDataFiller;
	CPtr<KelpML::CDnnBlob> Input;

	CWork()
	{
		for (int y = 0; y < Rgb.rows; y++) {
			for (int x = 0; x < Rgb.cols; x++) {
				const Image::CRGBColor colour = colourAt(x, y);
				Rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(colour.Red, colour.Green, colour.Blue);
			}
		}
		Filler->SetImageSize({NetworkSide, NetworkSide});
		Filler->SetScaleValues({Scale, Scale, Scale});
		Filler->SetDeltaValues({Delta, Delta, Delta});
		KelpML::CDnnSettingsReader settings;
		settings.SetNetworkGlobalParam(L"NoiseDimension", L"8");
		Filler->Initialize(settings, L"input");
		Input = Filler->CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {640, 480}, 1);
	}
};

const CWork& work()
{
	static const CWork instance;
	return instance;
}

// OpenCV's form of the same input: the resized, normalised colours and a plane of the noise vector
// (its first and last four values), into buffers that are kept between calls as the filler's are.
struct COpenCvInput
{
	cv::Mat Resized;
	cv::Mat Colours;
	cv::Mat First;
	cv::Mat Second;
	cv::Mat Merged;

	COpenCvInput(const cv::Scalar_<float>& noise0to3, const cv::Scalar_<float>& noise4to7)
	    : First(NetworkSide, NetworkSide, CV_32FC4, noise0to3),
	      Second(NetworkSide, NetworkSide, CV_32FC4, noise4to7)
	{
	}

	const cv::Mat& Fill(const cv::Mat& rgb)
	{
		cv::resize(rgb, Resized, cv::Size(NetworkSide, NetworkSide), 0, 0, cv::INTER_LINEAR);
		Resized.convertTo(Colours, CV_32F, Scale, Delta);
		cv::merge(std::vector<cv::Mat>{Colours, First, Second}, Merged);
		return Merged;
	}
};

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		work().Filler->FillImageData(work().Image.Ptr(), 0, work().Input.Ptr());
		benchmark::ClobberMemory();
	}
}

void openCv(benchmark::State& state)
{
	COpenCvInput input({0.5f, -0.25f, 1.f, 0.f}, {0.f, 2.f, -1.f, 0.75f});
	for (auto _ : state) {
		benchmark::DoNotOptimize(input.Fill(work().Rgb).data);
	}
}

// Both give the same input (OpenCV with the filler's first noise vector).
bool sameInput()
{
	work().Filler->SetSeed(0);
	work().Filler->FillImageData(work().Image.Ptr(), 0, work().Input.Ptr());
	std::vector<float> mine(work().Input->GetDataSize());
	work().Input->CopyTo(mine.data());
	KelpML::CRandom random(0);
	float noise[NoiseDimension];
	for (float& value : noise) {
		value = static_cast<float>(random.Normal(0.0, 1.0));
	}
	COpenCvInput input({noise[0], noise[1], noise[2], noise[3]}, {noise[4], noise[5], noise[6], noise[7]});
	const cv::Mat& reference = input.Fill(work().Rgb);
	const cv::Mat ourMat(NetworkSide, NetworkSide, CV_32FC(3 + NoiseDimension), mine.data());
	return cv::norm(ourMat, reference, cv::NORM_INF) < 1e-5;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	if (!sameInput()) {
		std::fprintf(stderr, "the generator filler's input differs from OpenCV's\n");
		return 1;
	}
	benchmark::RegisterBenchmark("BicycleGanFill/Ours", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("BicycleGanFill/OpenCV", openCv)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"BicycleGanFill/Ours", "BicycleGanFill/OpenCV"}},
	                                          "Generator filler relative to OpenCV (goal: <= 1.5)");
}
