#include "GaborFilter.h"

#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using Image::EngineServices::CGaborKernelSettings;
using Image::EngineServices::GaborMagnitude;

// The filters of a GIST bank: eight scales from a wavelength of 40 pixels (a kernel of 137 × 137)
// down to a third of a pixel (3 × 3), nine orientations each, envelopes elongated along the waves.
std::vector<CGaborKernelSettings> bankFilters()
{
	std::vector<CGaborKernelSettings> filters;
	for (const double wavelength : {39.63, 20.0, 10.09, 5.09, 2.57, 1.30, 0.65, 0.33}) {
		for (int k = 0; k < 9; k++) {
			filters.push_back({0.569 * wavelength, wavelength, k * CV_PI / 9, 0.506});
		}
	}
	return filters;
}

// The magnitude as cv::filter2D computes it.
cv::Mat reference(const cv::Mat& gray, const CGaborKernelSettings& s)
{
	const int side = 2 * static_cast<int>(std::ceil(3 * s.Sigma)) + 1;
	const cv::Mat kernel = cv::getGaborKernel(cv::Size(side, side), s.Sigma, s.Orientation, s.Wavelength,
	                                          s.AspectRatio, 0, CV_32F);
	cv::Mat levels;
	gray.convertTo(levels, CV_32F);
	cv::Mat response;
	cv::filter2D(levels, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
	cv::Mat result;
	cv::Mat(cv::abs(response)).convertTo(result, CV_8U, 1 / cv::norm(kernel, cv::NORM_L1));
	return result;
}

cv::Mat picture(int width, int height, uint64_t seed)
{
	cv::Mat gray;
	cv::GaussianBlur(TestImages::Noise(width, height, seed), gray, cv::Size(0, 0), 1.5);
	cv::rectangle(gray, cv::Rect(width / 5, height / 4, width / 3, height / 3), cv::Scalar(240), cv::FILLED);
	cv::circle(gray, cv::Point(width * 2 / 3, height / 2), std::min(width, height) / 4, cv::Scalar(15),
	           cv::FILLED);
	return gray;
}

// Both results round a float response to a byte; responses computed in another order may fall on the
// other side of a half now and then.
void expectAgreement(const cv::Mat& actual, const cv::Mat& expected, const std::string& what)
{
	ASSERT_EQ(actual.size(), expected.size()) << what;
	ASSERT_EQ(actual.type(), CV_8UC1) << what;
	cv::Mat difference;
	cv::absdiff(actual, expected, difference);
	EXPECT_LE(cv::norm(difference, cv::NORM_INF), 1) << what;
	EXPECT_LE(cv::countNonZero(difference), 1 + static_cast<int>(difference.total() / 10000)) << what;
}

} // namespace

// Every filter of a bank, on images of the common shapes, on a strip narrower than the largest kernel
// and on a few pixels; the first size comes back last, after the kernel spectra of the sizes between
// (some 70 MiB) have pushed its own out.
TEST(GaborFilter, AgreesWithDirectCorrelation)
{
	const std::vector<CGaborKernelSettings> filters = bankFilters();
	const cv::Size sizes[] = {{256, 192}, {192, 256}, {256, 256}, {256, 144}, {171, 256},
	                          {144, 256}, {40, 256},  {3, 2},     {1, 1},     {256, 192}};
	uint64_t seed = 1;
	for (const cv::Size& size : sizes) {
		const cv::Mat gray = picture(size.width, size.height, seed++);
		for (size_t f = 0; f < filters.size(); f++) {
			expectAgreement(GaborMagnitude(gray, filters[f]), reference(gray, filters[f]),
			                testing::PrintToString(size) + ", filter " + std::to_string(f));
		}
	}
}

// The spectrum of an image serves the next filter only while the same pixels come again: images
// that differ in one pixel, alternate and change size between filters of one kernel side.
TEST(GaborFilter, ReusesAnImageSpectrumOnlyForTheSamePixels)
{
	const cv::Mat first = picture(120, 90, 3);
	cv::Mat second = first.clone();
	second.at<uint8_t>(45, 60) ^= 0x80;
	const cv::Mat wider = picture(121, 90, 4);
	const CGaborKernelSettings across{5.74, 10.09, 0, 0.506};
	const CGaborKernelSettings along{5.74, 10.09, CV_PI / 2, 0.506};
	const struct
	{
		const cv::Mat* Gray;
		CGaborKernelSettings Filter;
	} calls[] = {{&first, across},  {&second, along}, {&first, along}, {&wider, across},
	             {&second, across}, {&first, across}, {&first, along}};
	int index = 0;
	for (const auto& call : calls) {
		const cv::Mat actual = GaborMagnitude(*call.Gray, call.Filter);
		EXPECT_EQ(cv::norm(actual, GaborMagnitude(call.Gray->clone(), call.Filter), cv::NORM_INF), 0)
		    << "call " << index;
		expectAgreement(actual, reference(*call.Gray, call.Filter), "call " + std::to_string(index));
		index++;
	}
	// The one changed pixel shows in the response around it.
	EXPECT_GT(cv::norm(GaborMagnitude(first, across), GaborMagnitude(second, across), cv::NORM_INF), 0);
}

// Threads filtering their own images at once get exactly what one thread gets.
TEST(GaborFilter, GivesTheSameBytesFromSeveralThreads)
{
	const std::vector<CGaborKernelSettings> filters = bankFilters();
	constexpr int threadCount = 4;
	std::vector<cv::Mat> images;
	std::vector<std::vector<cv::Mat>> alone(threadCount);
	for (int t = 0; t < threadCount; t++) {
		images.push_back(picture(160 + 8 * (t % 2), 120, 10 + t));
		for (int f = 0; f < 45; f++) {
			alone[t].push_back(GaborMagnitude(images[t], filters[f]));
		}
	}
	std::vector<std::vector<cv::Mat>> together(threadCount);
	std::vector<std::thread> threads;
	for (int t = 0; t < threadCount; t++) {
		threads.emplace_back([&, t] {
			for (int f = 0; f < 45; f++) {
				together[t].push_back(GaborMagnitude(images[t], filters[f]));
			}
		});
	}
	for (std::thread& thread : threads) {
		thread.join();
	}
	for (int t = 0; t < threadCount; t++) {
		for (int f = 0; f < 45; f++) {
			EXPECT_EQ(cv::norm(together[t][f], alone[t][f], cv::NORM_INF), 0)
			    << "thread " << t << ", filter " << f;
		}
	}
}
