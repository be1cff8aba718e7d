#include <GaborFilterBank.h>
#include <GistDescriptorCalculator.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

LObj::CPtr<const IGaborFilterBank> bankOf(const std::vector<CGaborFilterBankItem>& items)
{
	LObj::CArray<CGaborFilterBankItem> filters;
	for (const CGaborFilterBankItem& item : items) {
		filters.Add(item);
	}
	return LObj::CPtr<const IGaborFilterBank>(new CBaseGaborFilterBank(std::move(filters)));
}

// A filter whose kernel is a tiny positive blob, almost a single 1: its response is the image.
const CGaborFilterBankItem identityFilter{1e6, 0.1, 0, 1};
// A smooth positive kernel: a uniform image answers with its own level.
const CGaborFilterBankItem averagingFilter{1e6, 1, 0, 1};

LObj::CPtr<const IGaborFilterBank> standardBank()
{
	const LObj::CPtr<IGaborFilterBankBuilder> builder = LObj::CheckedCast<IGaborFilterBankBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder"));
	return LObj::CPtr<const IGaborFilterBank>(builder->BuildFromFrequencyRange(0.05, 6.0, 9, 8).Ptr());
}

CGistDescriptorParams params(LObj::CPtr<const IGaborFilterBank> bank, LObj::CSize imageSize = {256, 256},
                             LObj::CSize grid = {4, 4})
{
	return {bank, imageSize, grid};
}

LObj::CPtr<IGistDescriptorCalculator> calculatorFor(const IImage* image)
{
	LObj::CPtr<IGistDescriptorCalculator> calculator = LObj::CheckedCast<IGistDescriptorCalculator>(
	    LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
	calculator->SetImage(image);
	return calculator;
}

std::vector<double> descriptorOf(const IImage* image, const CGistDescriptorParams& p)
{
	LObj::CArray<double> values;
	calculatorFor(image)->GetDescriptor(p, values);
	return std::vector<double>(values.begin(), values.end());
}

// The block means of a prepared image, the first `rows mod` block rows and columns one longer.
std::vector<double> blockMeans(const cv::Mat& prepared, int columns, int rows)
{
	const auto edges = [](int length, int blocks) {
		std::vector<int> starts{0};
		for (int b = 0; b < blocks; b++) {
			starts.push_back(starts.back() + length / blocks + (b < length % blocks ? 1 : 0));
		}
		return starts;
	};
	const std::vector<int> xs = edges(prepared.cols, columns);
	const std::vector<int> ys = edges(prepared.rows, rows);
	std::vector<double> means;
	for (int j = 0; j < rows; j++) {
		for (int i = 0; i < columns; i++) {
			const cv::Rect block(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
			means.push_back(cv::mean(prepared(block))[0] / 255);
		}
	}
	return means;
}

} // namespace

// The image is scaled by the smaller of the two ratios into the box (enlarged when small), and the
// blocks tile it with the longer rows and columns first.
TEST(GistDescriptorCalculatorTests, ScalesIntoTheBoxAndTilesWithLongerBlocksFirst)
{
	struct CCase
	{
		int Width;
		int Height;
		cv::Size Prepared;
		int Interpolation;
	};
	const CCase cases[] = {
	    {1000, 700, {256, 179}, cv::INTER_AREA}, // scale 0.256, block rows 45, 45, 45, 44
	    {700, 1000, {179, 256}, cv::INTER_AREA}, // block columns 45, 45, 45, 44
	    {100, 50, {256, 128}, cv::INTER_LINEAR}, // enlarged by 2.56, not 5.12
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
		const cv::Mat gray = TestImages::Noise(c.Width, c.Height, 7);
		cv::Mat prepared;
		cv::resize(gray, prepared, c.Prepared, 0, 0, c.Interpolation);
		const std::vector<double> expected = blockMeans(prepared, 4, 4);
		const std::vector<double> actual =
		    descriptorOf(TestImages::GrayImage(gray).Ptr(), params(bankOf({identityFilter})));
		ASSERT_EQ(actual.size(), expected.size());
		for (size_t k = 0; k < expected.size(); k++) {
			EXPECT_NEAR(actual[k], expected[k], 1e-12) << "block " << k;
		}
	}
}

TEST(GistDescriptorCalculatorTests, RefusesBrokenParametersAndImages)
{
	const LObj::CPtr<IImage> image = TestImages::GrayImage(TestImages::Noise(100, 100, 3));
	const auto bank = bankOf({identityFilter});
	LObj::CArray<double> values;
	const auto refuses = [&](const IImage* source, const CGistDescriptorParams& p, const char* fragment) {
		ExpectInternalError([&] { calculatorFor(source)->GetDescriptor(p, values); }, fragment);
	};
	// Scaled to 3 x 256: no pixel for one block column of four.
	refuses(TestImages::GrayImage(TestImages::Noise(1, 100, 3)).Ptr(), params(bank), "blockSize.cx >= 1");
	refuses(image.Ptr(), params(bank, {256, 250}), "% params.GridSize.cy == 0");
	refuses(image.Ptr(), params(bank, {256, 0}), "params.ImageSize.cy >= 1");
	refuses(image.Ptr(), params(bank, {256, 256}, {4, 0}), "params.GridSize.cy >= 1");
	refuses(image.Ptr(), params(nullptr), "params.FilterBank != nullptr");
	refuses(image.Ptr(), params(bankOf({})), "GetBankSize() >= 1");
	// A width that is no multiple of the columns is fine.
	EXPECT_EQ(descriptorOf(image.Ptr(), params(bank, {250, 256})).size(), 16u);

	const LObj::CPtr<IGistDescriptorCalculator> calculator = LObj::CheckedCast<IGistDescriptorCalculator>(
	    LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
	ExpectInternalError([&] { calculator->GetDescriptor(params(bank), values); }, "image != nullptr");
	ExpectInternalError([&] { calculator->SetImage(nullptr); }, "newImage != nullptr");
	// The visual descriptor needs equal resolutions.
	ExpectInternalError(
	    [&] {
		    calculatorFor(TestImages::GrayImage(TestImages::Noise(64, 64, 1), 300, 200).Ptr())
		        ->GetVisualDescriptor(params(bank));
	    },
	    "GetHorizontalResolution() == info->GetVerticalResolution()");
}

TEST(GistDescriptorCalculatorTests, UniformResponsesGiveOnesOrZeros)
{
	const LObj::CPtr<IImage> white = TestImages::GrayImage(64, 48, [](int, int) { return 255; });
	for (const double value :
	     descriptorOf(white.Ptr(), params(bankOf({averagingFilter}), {256, 256}, {3, 4}))) {
		EXPECT_EQ(value, 1.0);
	}
	const LObj::CPtr<IImage> black = TestImages::GrayImage(64, 48, [](int, int) { return 0; });
	const std::vector<double> zeros = descriptorOf(black.Ptr(), params(standardBank()));
	ASSERT_EQ(zeros.size(), 1152u);
	for (const double value : zeros) {
		EXPECT_EQ(value, 0.0);
	}
}

// The standard bank lists its scales from the longest wavelength down; the visual descriptor sorts
// them up, one band of grid rows per scale, the orientations side by side.
TEST(GistDescriptorCalculatorTests, VisualDescriptorShowsTheSortedFilters)
{
	const LObj::CPtr<IImage> image =
	    TestImages::GrayImage(TestImages::TextPage(400, 300, {"GIST of a page", "of text"}));
	const CGistDescriptorParams p = params(standardBank());
	const LObj::CPtr<IGistDescriptorCalculator> calculator = calculatorFor(image.Ptr());
	LObj::CArray<double> descriptor;
	calculator->GetDescriptor(p, descriptor);
	ASSERT_EQ(descriptor.Size(), 1152);
	const LObj::CPtr<IPointDescriptor> asPoint = calculator->GetInterfaceDescriptor(p);
	EXPECT_FALSE(asPoint->IsBinaryDescriptor());
	ASSERT_EQ(asPoint->GetDescriptorSize(), 1152);
	EXPECT_EQ(asPoint->GetDescriptorData()[500], static_cast<float>(descriptor[500]));

	const cv::Mat visual = TestImages::MatOf(calculator->GetVisualDescriptor(p).Ptr());
	ASSERT_EQ(visual.cols, 36);
	ASSERT_EQ(visual.rows, 32);
	for (int scale = 0; scale < 8; scale++) {
		for (int orientation = 0; orientation < 9; orientation++) {
			const int bankFilter = (7 - scale) * 9 + orientation;
			for (int block = 0; block < 16; block++) {
				const int pixel = visual.at<uint8_t>(scale * 4 + block / 4, orientation * 4 + block % 4);
				ASSERT_EQ(pixel, static_cast<int>(255 * descriptor[bankFilter * 16 + block]))
				    << "scale " << scale << ", orientation " << orientation << ", block " << block;
			}
		}
	}
}

// Vertical stripes answer most to the filter of their own wavelength across them, and the answer
// grows with their contrast. Only filters of wavelengths of two pixels and more can tell stripes
// apart: the finer ones of the bank fall below the sampling limit, and their kernels, a blob of a few
// pixels, answer with the brightness itself.
TEST(GistDescriptorCalculatorTests, DescribesBandEnergies)
{
	const auto stripes = [](double amplitude) {
		return TestImages::GrayImage(256, 256, [amplitude](int x, int) {
			return static_cast<int>(std::lround(127.5 + amplitude * std::cos(2 * M_PI * x / 10.09)));
		});
	};
	LObj::CArray<CGaborFilterBankItem> filters;
	standardBank()->GetFilters(filters);
	const std::vector<double> strong = descriptorOf(stripes(120).Ptr(), params(standardBank()));
	int best = -1;
	for (int f = 0; f < 72; f++) {
		if (filters[f].Wavelength >= 2 && (best == -1 || strong[f * 16 + 5] > strong[best * 16 + 5])) {
			best = f;
		}
	}
	EXPECT_NEAR(filters[best].Wavelength, 10.09, 0.1);
	EXPECT_EQ(filters[best].Orientation, 0);

	const std::vector<double> weak = descriptorOf(stripes(40).Ptr(), params(standardBank()));
	EXPECT_NEAR(weak[best * 16 + 5], strong[best * 16 + 5] / 3, 0.01);
}

// The whole bank on a rendered scene against the descriptor computed directly on OpenCV: the scaled
// picture, every filter's magnitude through cv::filter2D on the fixed scale of the kernel's absolute
// sum, block means. Large kernels are correlated through spectra, whose float responses may round to
// the other byte now and then: one such pixel moves a mean of a 64 × 48 block by 1.3e-6.
TEST(GistDescriptorCalculatorTests, AgreesWithDirectFilteringOnOpenCv)
{
	cv::Mat scene;
	cv::GaussianBlur(TestImages::Noise(640, 480, 11), scene, cv::Size(0, 0), 4);
	cv::normalize(scene, scene, 40, 220, cv::NORM_MINMAX);
	cv::rectangle(scene, cv::Rect(60, 50, 200, 120), cv::Scalar(235), cv::FILLED);
	cv::circle(scene, cv::Point(450, 300), 90, cv::Scalar(20), cv::FILLED, cv::LINE_AA);
	cv::putText(scene, "GIST 2026", cv::Point(80, 400), cv::FONT_HERSHEY_SIMPLEX, 2.5, cv::Scalar(250), 6);
	cv::Mat prepared;
	cv::resize(scene, prepared, cv::Size(256, 192), 0, 0, cv::INTER_AREA);
	cv::Mat levels;
	prepared.convertTo(levels, CV_32F);

	LObj::CArray<CGaborFilterBankItem> filters;
	standardBank()->GetFilters(filters);
	std::vector<double> expected;
	for (const CGaborFilterBankItem& filter : filters) {
		const int side = 2 * static_cast<int>(std::ceil(3 * filter.Sigma)) + 1;
		const cv::Mat kernel = cv::getGaborKernel(cv::Size(side, side), filter.Sigma, filter.Orientation,
		                                          filter.Wavelength, filter.AspectRatio, 0, CV_32F);
		cv::Mat response;
		cv::filter2D(levels, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
		cv::Mat magnitude;
		cv::Mat(cv::abs(response)).convertTo(magnitude, CV_8U, 1 / cv::norm(kernel, cv::NORM_L1));
		const std::vector<double> means = blockMeans(magnitude, 4, 4);
		expected.insert(expected.end(), means.begin(), means.end());
	}
	const std::vector<double> actual =
	    descriptorOf(TestImages::GrayImage(scene).Ptr(), params(standardBank()));
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t k = 0; k < expected.size(); k++) {
		EXPECT_NEAR(actual[k], expected[k], 1e-5) << "filter " << k / 16 << ", block " << k % 16;
	}
}
