#include "CvBridge.h"
#include "MemoryImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Image;
using namespace Image::EngineServices;

TEST(MemoryImage, RunLengthRowsAreCheckedOnCommit)
{
	CBWImage image(20, 2, 300, 300);
	auto* writer = dynamic_cast<IRLEImageWriter*>(image.GetWriter());
	ASSERT_NE(writer, nullptr);

	CRleStroke* row = writer->GetLineBuffer(1);
	row[0] = {2, 5};
	row[1] = {7, 20};
	row[2] = CRleStroke::Sentinel;
	writer->SetLineEnd(1, row + 3);
	writer->CommitLine(1);
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image.GetReader());
	const CRleStroke* read = reader->GetLine(1);
	EXPECT_EQ(read[0], (CRleStroke{2, 5}));
	EXPECT_EQ(read[1], (CRleStroke{7, 20}));
	EXPECT_TRUE(read[2].IsSentinel());
	EXPECT_TRUE(reader->GetLine(0)->IsSentinel());

	// Touching runs, a run past the width, a reversed run: each is a broken contract.
	const CRleStroke bad[][3] = {{{2, 5}, {5, 8}, CRleStroke::Sentinel},
	                             {{2, 21}, CRleStroke::Sentinel, CRleStroke::Sentinel},
	                             {{6, 3}, CRleStroke::Sentinel, CRleStroke::Sentinel}};
	for (const auto& runs : bad) {
		CRleStroke* buffer = writer->GetLineBuffer(0, 3);
		std::copy(runs, runs + 3, buffer);
		EXPECT_THROW(writer->CommitLine(0), LObj::CInternalError);
	}
	EXPECT_THROW(writer->GetLineBuffer(2), LObj::CInternalError);
}

TEST(MemoryImage, PixelRowsRoundTripThroughOpenCv)
{
	cv::Mat source(5, 7, CV_8UC3);
	cv::randu(source, 0, 256);
	LObj::CPtr<IImage> image = MatToImage(source, 150, 200);
	EXPECT_EQ(image->GetFormat(), IF_Color);
	EXPECT_EQ(image->GetImageInfo()->GetVerticalResolution(), 200);
	const auto* reader = dynamic_cast<const IRGBImageReader*>(image->GetReader());
	ASSERT_NE(reader, nullptr);
	const cv::Vec3b pixel = source.at<cv::Vec3b>(3, 4);
	EXPECT_EQ(reader->GetLine(3)[4], CRGBColor(pixel[2], pixel[1], pixel[0]));
	EXPECT_EQ(cv::norm(ImageToMat(image.Ptr()), source, cv::NORM_INF), 0);

	cv::Mat mask = cv::Mat::zeros(4, 9, CV_8UC1);
	mask(cv::Rect(2, 1, 3, 2)).setTo(1);
	mask.at<uint8_t>(3, 8) = 1;
	LObj::CPtr<IImage> bw = MaskToBWImage(mask, 300, 300);
	cv::Mat expected;
	cv::compare(mask, 0, expected, cv::CMP_EQ); // white 255 where the mask is clear
	EXPECT_EQ(cv::norm(ImageToMat(bw.Ptr()), expected, cv::NORM_INF), 0);
}

// Rows of every length around the sixty-four columns scanned at once, with runs that start and end
// anywhere, against OpenCV's comparison: values above the threshold only are black, bytes of 128 and
// more included.
TEST(MemoryImage, MaskRowsBecomeTheRunsAboveTheThreshold)
{
	cv::RNG random(5);
	for (const int width : {1, 15, 16, 17, 63, 64, 65, 127, 130, 200}) {
		cv::Mat gray(6, width, CV_8UC1);
		// Rows of long and short runs: a level held over a random stretch, then another.
		for (int y = 0; y < gray.rows; y++) {
			for (int x = 0; x < width;) {
				const int length = random.uniform(1, y < 3 ? 40 : 4);
				gray.row(y).colRange(x, std::min(width, x + length)).setTo(random.uniform(0, 256));
				x += length;
			}
		}
		gray.at<uint8_t>(0, 0) = 127;
		gray.at<uint8_t>(0, width - 1) = 128;
		for (const int threshold : {0, 127, 128, 200, 255}) {
			cv::Mat white;
			cv::compare(gray, threshold, white, cv::CMP_LE);
			const LObj::CPtr<IImage> bw = MaskToBWImage(gray, 300, 300, static_cast<uint8_t>(threshold));
			EXPECT_EQ(cv::norm(ImageToMat(bw.Ptr()), white, cv::NORM_INF), 0)
			    << "width " << width << ", threshold " << threshold;
		}
	}
}

} // namespace
