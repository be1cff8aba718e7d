// Directed and oriented gradients against a reference built on cv::Sobel with replicated borders.

#include "CvBridge.h"

#include <OrientedGradientCalculator.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;

// The Sobel differences of one channel, left minus right and upper minus lower, rows and columns
// beyond the image repeating the border.
struct CSobel
{
	cv::Mat Dx;
	cv::Mat Dy;
};

CSobel Sobel(const cv::Mat& channel)
{
	CSobel result;
	cv::Mat dx, dy;
	// OpenCV computes right minus left and lower minus upper; the scale of -1 turns both round.
	// The 3 x 3 kernel weights 1, 2, 1 give at most 4 * 255 = 1020 either way, which fits 16
	// signed bits.
	cv::Sobel(channel, dx, CV_16S, 1, 0, 3, -1, 0, cv::BORDER_REPLICATE);
	cv::Sobel(channel, dy, CV_16S, 0, 1, 3, -1, 0, cv::BORDER_REPLICATE);
	// Widened because the references read the values with at<int>, and because a squared
	// difference such as 1020 * 1020 = 1040400 needs more than 16 bits.
	dx.convertTo(result.Dx, CV_32S);
	dy.convertTo(result.Dy, CV_32S);
	return result;
}

std::vector<CSobel> ChannelSobels(const cv::Mat& image)
{
	std::vector<cv::Mat> channels;
	// Channels keep their stored order, which later decides ties: for a BGR image index 0 is blue.
	cv::split(image, channels);
	std::vector<CSobel> result;
	for (const cv::Mat& channel : channels) {
		result.push_back(Sobel(channel));
	}
	return result;
}

int Quantise(int v)
{
	// Maps -1020..1020 to -127..127, so adding 127 stays within 0..254 and a zero difference
	// becomes 127. For example 760 gives 94.6, rounded to 95.
	return static_cast<int>(std::lround(127.0 * v / 1020)); // half away from zero
}

// The border columns of the directed outputs copy their inner neighbours.
void CopyBorderColumns(cv::Mat& image)
{
	// Needs at least two columns. At width 3 both borders receive column 1.
	image.col(1).copyTo(image.col(0));
	image.col(image.cols - 2).copyTo(image.col(image.cols - 1));
}

// The three output planes in the order the calculator takes them. For directed gradients they are
// horizontal, vertical and magnitude; for oriented ones the first two separate brightness rising
// and falling towards the centre, and the third is the combined strength.
struct COutputs
{
	cv::Mat First;
	cv::Mat Second;
	cv::Mat Third;
};

COutputs DirectedReference(const cv::Mat& source)
{
	const std::vector<CSobel> sobels = ChannelSobels(source);
	COutputs out{cv::Mat(source.size(), CV_8UC1), cv::Mat(source.size(), CV_8UC1),
	             cv::Mat(source.size(), CV_8UC1)};
	for (int y = 0; y < source.rows; y++) {
		for (int x = 0; x < source.cols; x++) {
			size_t k = 0;
			int best = -1;
			for (size_t j = 0; j < sobels.size(); j++) {
				const int dx = sobels[j].Dx.at<int>(y, x);
				const int dy = sobels[j].Dy.at<int>(y, x);
				// Starting from -1 lets channel 0 be chosen even where every gradient is zero, and
				// the strict comparison keeps the earlier channel on a tie.
				if (dx * dx + dy * dy > best) {
					best = dx * dx + dy * dy;
					k = j;
				}
			}
			const int dx = sobels[k].Dx.at<int>(y, x);
			const int dy = sobels[k].Dy.at<int>(y, x);
			out.First.at<uint8_t>(y, x) = static_cast<uint8_t>(127 + Quantise(dx));
			out.Second.at<uint8_t>(y, x) = static_cast<uint8_t>(127 + Quantise(dy));
			// Gray and colour sources follow different magnitude rules. For differences 400 and
			// 300, gray gives (100 + 75) / 2 = 87 in integer steps, while colour gives 500 / 8 =
			// 62.5, rounded to 63.
			out.Third.at<uint8_t>(y, x) = static_cast<uint8_t>(
			    sobels.size() == 1 ? (std::abs(dx / 4) + std::abs(dy / 4)) / 2
			                       : std::min(255L, std::lround(std::sqrt(double(best)) / 8)));
		}
	}
	// Runs after the whole plane is filled, replacing the values computed for the border columns
	// from repeated pixels.
	CopyBorderColumns(out.First);
	CopyBorderColumns(out.Second);
	CopyBorderColumns(out.Third);
	return out;
}

COutputs OrientedReference(const cv::Mat& source)
{
	const std::vector<CSobel> sobels = ChannelSobels(source);
	COutputs out{cv::Mat(source.size(), CV_8UC1), cv::Mat(source.size(), CV_8UC1),
	             cv::Mat(source.size(), CV_8UC1)};
	const auto pos = [](int v) { return std::max(v, 0); };
	for (int y = 0; y < source.rows; y++) {
		// Halves are split by integer division, so with an odd size the middle row or column
		// belongs to the lower or right half.
		const bool upper = y < source.rows / 2;
		for (int x = 0; x < source.cols; x++) {
			const bool left = x < source.cols / 2;
			if (sobels.size() == 1) {
				const int gx = sobels[0].Dx.at<int>(y, x) / 4;
				const int gy = sobels[0].Dy.at<int>(y, x) / 4;
				// Differences are left minus right and upper minus lower, so a positive one in the
				// left or upper half means the outer side is brighter. The sign is flipped in the
				// other halves. First thus collects brightness falling towards the centre and
				// Second brightness rising.
				out.First.at<uint8_t>(y, x) =
				    static_cast<uint8_t>((pos(left ? gx : -gx) + pos(upper ? gy : -gy)) / 2);
				out.Second.at<uint8_t>(y, x) =
				    static_cast<uint8_t>((pos(left ? -gx : gx) + pos(upper ? -gy : gy)) / 2);
				out.Third.at<uint8_t>(y, x) = static_cast<uint8_t>((std::abs(gx) + std::abs(gy)) / 2);
				continue;
			}
			// Seeds lie well outside -1020..1020, so the first channel replaces them.
			int maxDx = -100000, minDx = 100000, maxDy = -100000, minDy = 100000;
			for (const CSobel& sobel : sobels) {
				maxDx = std::max(maxDx, sobel.Dx.at<int>(y, x));
				minDx = std::min(minDx, sobel.Dx.at<int>(y, x));
				maxDy = std::max(maxDy, sobel.Dy.at<int>(y, x));
				minDy = std::min(minDy, sobel.Dy.at<int>(y, x));
			}
			// The strongest response in each direction, possibly from different channels. If the
			// horizontal differences of the channels range from -80 to 40, a is 10 and b is 20; a
			// direction no channel shows stays 0.
			const int a = pos(maxDx / 4), b = pos(-(minDx / 4)), u = pos(maxDy / 4), l = pos(-(minDy / 4));
			// The choice is opposite to the gray branch: in the left half First takes b, where the
			// right side is brighter, so it holds the rising response.
			out.First.at<uint8_t>(y, x) = static_cast<uint8_t>(((left ? b : a) + (upper ? l : u)) / 2);
			out.Second.at<uint8_t>(y, x) = static_cast<uint8_t>(((left ? a : b) + (upper ? u : l)) / 2);
			out.Third.at<uint8_t>(y, x) = static_cast<uint8_t>((std::max(a, b) + std::max(u, l)) / 2);
		}
	}
	// Only colour results copy their border columns; gray ones keep the values computed there.
	if (sobels.size() > 1) {
		CopyBorderColumns(out.First);
		CopyBorderColumns(out.Second);
		CopyBorderColumns(out.Third);
	}
	return out;
}

LObj::CPtr<IImage> GrayCanvas(int width, int height)
{
	// The fill of 77 makes an output that was never written recognisable, which the contract test
	// relies on.
	return MatToImage(cv::Mat(height, width, CV_8UC1, cv::Scalar(77)), 300, 300);
}

enum TKind
{
	K_Directed,
	K_Oriented
};

COutputs Calculate(TKind kind, const cv::Mat& source)
{
	const LObj::CPtr<IImage> image = MatToImage(source, 300, 300);
	LObj::CPtr<IImage> outputs[3] = {GrayCanvas(source.cols, source.rows),
	                                 GrayCanvas(source.cols, source.rows),
	                                 GrayCanvas(source.cols, source.rows)};
	COrientedGradientCalculator calculator;
	if (kind == K_Directed) {
		calculator.CalculateDirectedGradients(image.Ptr(), outputs[0].Ptr(), outputs[1].Ptr(),
		                                      outputs[2].Ptr());
	} else {
		calculator.CalculateOrientedGradients(image.Ptr(), outputs[0].Ptr(), outputs[1].Ptr(),
		                                      outputs[2].Ptr());
	}
	// Cloned so that the returned planes own their pixels and outlive the images local to this
	// function.
	return {ImageToMat(outputs[0].Ptr()).clone(), ImageToMat(outputs[1].Ptr()).clone(),
	        ImageToMat(outputs[2].Ptr()).clone()};
}

void ExpectEqual(const COutputs& actual, const COutputs& expected)
{
	for (const auto& [a, e] :
	     {std::pair(actual.First, expected.First), std::pair(actual.Second, expected.Second),
	      std::pair(actual.Third, expected.Third)}) {
		// Sizes are checked first because OpenCV throws when matrices of different sizes are
		// compared.
		ASSERT_EQ(a.size(), e.size());
		EXPECT_EQ(cv::countNonZero(a != e), 0) << "actual\n" << a << "\nexpected\n" << e;
	}
}

cv::Mat RandomImage(std::mt19937& random, int width, int height, int type)
{
	cv::Mat image(height, width, type);
	// Draws from OpenCV's own generator, not from the one passed in, which decides only the
	// blurring. The upper bound is exclusive, so values reach 255.
	cv::randu(image, 0, 256);
	// Smooth a little so that gradients of every size occur, not only extreme ones.
	if (random() % 2 == 0) {
		cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
	}
	return image;
}

TEST(OrientedGradientTest, MatchSobelReferenceOnRandomImages)
{
	std::mt19937 random(2);
	// Both generators need a fixed seed for the images to repeat: this one fills the pixels, the
	// other chooses the blur.
	cv::setRNGSeed(5);
	// Sizes are width by height. They start at 3, since 2 in either direction is refused.
	const cv::Size sizes[] = {{3, 3}, {3, 7}, {8, 3}, {17, 12}, {40, 31}};
	for (const cv::Size& size : sizes) {
		for (const int type : {CV_8UC1, CV_8UC3}) {
			SCOPED_TRACE(testing::Message() << size << (type == CV_8UC1 ? " gray" : " colour"));
			const cv::Mat source = RandomImage(random, size.width, size.height, type);
			ExpectEqual(Calculate(K_Directed, source), DirectedReference(source));
			ExpectEqual(Calculate(K_Oriented, source), OrientedReference(source));
		}
	}
}

TEST(OrientedGradientTest, UniformImages)
{
	for (const int type : {CV_8UC1, CV_8UC3}) {
		// A gray image uses only the first scalar value, 90; a colour one has three different but
		// constant channels.
		const cv::Mat source(5, 6, type, cv::Scalar(90, 140, 200));
		const COutputs directed = Calculate(K_Directed, source);
		EXPECT_EQ(cv::countNonZero(directed.First != 127), 0);
		EXPECT_EQ(cv::countNonZero(directed.Second != 127), 0);
		EXPECT_EQ(cv::countNonZero(directed.Third), 0);
		const COutputs oriented = Calculate(K_Oriented, source);
		EXPECT_EQ(cv::countNonZero(oriented.First) + cv::countNonZero(oriented.Second) +
		              cv::countNonZero(oriented.Third),
		          0);
	}
}

TEST(OrientedGradientTest, SmallImagesAndColourRules)
{
	// A bright left column: the horizontal response rises above 127, the vertical stays at 127.
	const cv::Mat edge = (cv::Mat_<uint8_t>(3, 3) << 200, 10, 10, 200, 10, 10, 200, 10, 10);
	const COutputs directed = Calculate(K_Directed, edge);
	// The kernel weights 1 + 2 + 1 times the step 200 - 10 make 760. Adding 510, half of 1020,
	// rounds the integer division, so 96520 becomes 95 and the expected pixel is 222.
	const int dx = 4 * 190;
	EXPECT_EQ(directed.First.at<uint8_t>(1, 1), 127 + (127 * dx + 510) / 1020);
	EXPECT_EQ(directed.Second.at<uint8_t>(1, 1), 127);
	EXPECT_EQ(directed.First.at<uint8_t>(1, 0), directed.First.at<uint8_t>(1, 1));
	// Without the column copy this pixel would be 127, because column 2 with its repeated border
	// sees 10 on both sides. The left border would give 222 either way.
	EXPECT_EQ(directed.First.at<uint8_t>(1, 2), directed.First.at<uint8_t>(1, 1));
	EXPECT_EQ(directed.Third.at<uint8_t>(1, 1), (dx / 4) / 2);

	// Equal channels: the gray results, but the colour magnitude rule.
	cv::Mat colour;
	cv::cvtColor(edge, colour, cv::COLOR_GRAY2BGR);
	const COutputs colourDirected = Calculate(K_Directed, colour);
	EXPECT_EQ(cv::countNonZero(colourDirected.First != directed.First), 0);
	EXPECT_EQ(cv::countNonZero(colourDirected.Second != directed.Second), 0);
	EXPECT_EQ(colourDirected.Third.at<uint8_t>(1, 1), std::lround(dx / 8.0));

	// Channels of equal strength: the one stored first (blue) gives the directions.
	cv::Mat tie(3, 3, CV_8UC3, cv::Scalar(10, 10, 0));
	tie.col(0).setTo(cv::Scalar(200, 10, 0));
	for (int x = 0; x < 3; x++) {
		// Green now has a bright top row: its vertical difference is 760 and its horizontal one 0,
		// the mirror of blue. The squared strengths are equal, and if green won, the two expected
		// values below would change places.
		tie.at<cv::Vec3b>(0, x)[1] = 200;
	}
	const COutputs tied = Calculate(K_Directed, tie);
	EXPECT_EQ(tied.First.at<uint8_t>(1, 1), directed.First.at<uint8_t>(1, 1));
	EXPECT_EQ(tied.Second.at<uint8_t>(1, 1), 127);

	// Upper-left quadrant, brighter to the left and above: the falling response is the first output
	// of a gray source and the second of a colour one.
	cv::Mat corner(8, 8, CV_8UC1, cv::Scalar(20));
	corner(cv::Rect(0, 0, 2, 8)).setTo(220);
	corner(cv::Rect(0, 0, 8, 2)).setTo(220);
	const COutputs gray = Calculate(K_Oriented, corner);
	// Around (2, 2) the bright top row cancels out of the horizontal difference, leaving 200 * (2
	// + 1) = 600. The vertical one is the same, so First is (150 + 150) / 2 = 150.
	EXPECT_GT(gray.First.at<uint8_t>(2, 2), 0);
	EXPECT_EQ(gray.Second.at<uint8_t>(2, 2), 0);
	cv::cvtColor(corner, colour, cv::COLOR_GRAY2BGR);
	const COutputs coloured = Calculate(K_Oriented, colour);
	EXPECT_EQ(coloured.First.at<uint8_t>(2, 2), 0);
	EXPECT_EQ(coloured.Second.at<uint8_t>(2, 2), gray.First.at<uint8_t>(2, 2));

	// Height 3: row 1 counts as the lower half, so a brighter row above it rises towards the centre.
	const cv::Mat rows = (cv::Mat_<uint8_t>(3, 4) << 200, 200, 200, 200, 10, 10, 10, 10, 10, 10, 10, 10);
	const COutputs three = Calculate(K_Oriented, rows);
	// The vertical difference at row 1 is 760, a quarter of it 190. In the lower half First takes
	// its negative, clamped to 0, and Second gets 190 / 2 = 95.
	EXPECT_EQ(three.First.at<uint8_t>(1, 1), 0);
	EXPECT_GT(three.Second.at<uint8_t>(1, 1), 0);
}

TEST(OrientedGradientTest, ContractViolations)
{
	const LObj::CPtr<IImage> gray = GrayCanvas(5, 5);
	const LObj::CPtr<IImage> colour = MatToImage(cv::Mat(5, 5, CV_8UC3, cv::Scalar(1, 2, 3)), 300, 300);
	const LObj::CPtr<IImage> bw = MaskToBWImage(cv::Mat::zeros(5, 5, CV_8UC1), 300, 300);
	const LObj::CPtr<IImage> small = GrayCanvas(4, 5);
	const LObj::CPtr<IImage> narrow = GrayCanvas(2, 5);
	const LObj::CPtr<IImage> flat = GrayCanvas(5, 2);
	// First output in each case of full-size images. The later outputs hold the faults there, so
	// its pixels show at the end whether anything was written too early.
	const LObj::CPtr<IImage> out1 = GrayCanvas(5, 5);
	const LObj::CPtr<IImage> out2 = GrayCanvas(5, 5);
	struct CCase
	{
		const char* Name;
		// Plain pointers that own nothing; the smart pointers above keep the images alive through
		// the loop.
		const IImage* Source;
		IImage* Outputs[3];
	};
	// The width 2 and height 2 cases use one image as source and outputs, so that the sizes agree
	// and only the minimum size is broken.
	const CCase cases[] = {
	    {"black-and-white source", bw.Ptr(), {out1.Ptr(), out2.Ptr(), out2.Ptr()}},
	    {"null output", gray.Ptr(), {out1.Ptr(), nullptr, out2.Ptr()}},
	    {"colour output", gray.Ptr(), {out1.Ptr(), out2.Ptr(), colour.Ptr()}},
	    {"width 2", narrow.Ptr(), {narrow.Ptr(), narrow.Ptr(), narrow.Ptr()}},
	    {"height 2", flat.Ptr(), {flat.Ptr(), flat.Ptr(), flat.Ptr()}},
	    {"output one pixel smaller", gray.Ptr(), {out1.Ptr(), small.Ptr(), out2.Ptr()}},
	};
	COrientedGradientCalculator calculator;
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		EXPECT_THROW(calculator.CalculateDirectedGradients(item.Source, item.Outputs[0], item.Outputs[1],
		                                                   item.Outputs[2]),
		             LObj::CInternalError);
		EXPECT_THROW(calculator.CalculateOrientedGradients(item.Source, item.Outputs[0], item.Outputs[1],
		                                                   item.Outputs[2]),
		             LObj::CInternalError);
	}
	// Nothing was written before the checks failed.
	EXPECT_EQ(cv::countNonZero(ImageToMat(out1.Ptr()) != 77), 0);
}

} // namespace
