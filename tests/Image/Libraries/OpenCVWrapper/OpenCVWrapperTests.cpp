/*
 * Checks the conversions between the Image types and the cvHelper structures. CGrayImageWrapper
 * copies a gray image into a view with each level v stored as 255 - v, and the ConvertFeaturePoint
 * overloads translate key points both ways, between degrees and radians. The test images are built
 * through the image service, one row at a time.
 */
#include <OpenCVWrapper.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <numbers>

using namespace Image;

namespace {

LObj::CPtr<IImageServices> services()
{
	return LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
}

LObj::CPtr<IImage> grayImage(int width, int height, const std::vector<uint8_t>& levels)
{
	LObj::CPtr<IImage> image = services()->CreateGrayImage(width, height, 300, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(image->GetWriter());
	for (int y = 0; y < height; y++) {
		// The row buffer comes from the writer, so a row is filled and committed before the next
		// one is requested.
		uint8_t* row = writer->GetLineBuffer(y);
		std::copy(levels.begin() + y * width, levels.begin() + (y + 1) * width, row);
		writer->CommitLine(y);
	}
	return image;
}

} // namespace

TEST(OpenCVWrapperTests, GrayImageIsCopiedComplemented)
{
	CGrayImageWrapper wrapper;
	EXPECT_EQ(wrapper.GetImageView()->data, nullptr);
	wrapper.SetImage(grayImage(3, 2, {0, 10, 255, 1, 2, 3}).Ptr());
	const cvHelper::CImageView& view = *wrapper.GetImageView();
	ASSERT_EQ(view.width, 3);
	ASSERT_EQ(view.height, 2);
	// Complement of each level, for example 255 - 10 = 245. Reading six bytes in one run also
	// requires the two rows of width 3 to be packed without padding.
	EXPECT_EQ(std::vector<uint8_t>(view.data, view.data + 6),
	          (std::vector<uint8_t>{255, 245, 0, 254, 253, 252}));
}

TEST(OpenCVWrapperTests, ColourImageIsRefusedBeforeAnyPixelIsCopied)
{
	CGrayImageWrapper wrapper;
	wrapper.SetImage(grayImage(2, 1, {7, 8}).Ptr());
	const LObj::CPtr<IImage> colour = services()->CreateColorImage(4, 4, 300, 4);
	EXPECT_THROW(wrapper.SetImage(colour.Ptr()), LObj::CInternalError);
	const cvHelper::CImageView& view = *wrapper.GetImageView();
	// The view still describes the earlier gray image: 255 - 7 = 248 and 255 - 8 = 247. A refused
	// image must leave the previous contents whole.
	EXPECT_EQ(view.width, 2);
	EXPECT_EQ(view.data[0], 248);
	EXPECT_EQ(view.data[1], 247);
}

TEST(OpenCVWrapperTests, KeyPointConversion)
{
	struct CCase
	{
		cvHelper::CCvKeyPoint KeyPoint;
		double Size;
		double Angle;
		cvHelper::CCvKeyPoint Back;
	};
	const double pi = std::numbers::pi;
	// A size of 0 and a negative angle both become -1 in a feature point. On the way back size -1
	// turns into 0, while the angle stays -1, so the -5 of the last case does not survive the
	// round trip.
	const CCase cases[] = {
	    {{1.5f, 2.5f, 0, -1, 0.25f, 3}, -1, -1, {1.5f, 2.5f, 0, -1, 0.25f, 3}},
	    {{4, 5, 6, 90, 1, 0}, 6, pi / 2, {4, 5, 6, 90, 1, 0}},
	    {{4, 5, 6, 180, 1, 0}, 6, pi, {4, 5, 6, 180, 1, 0}},
	    {{0, 0, 2, 0, 0, -1}, 2, 0, {0, 0, 2, 0, 0, -1}},
	    {{0, 0, 2, -5, 0, 1}, 2, -1, {0, 0, 2, -1, 0, 1}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.KeyPoint.angle);
		const CFeaturePoint point = ConvertFeaturePoint(c.KeyPoint, 77);
		EXPECT_EQ(point.Point, CFPoint(c.KeyPoint.x, c.KeyPoint.y));
		EXPECT_EQ(point.Size, c.Size);
		EXPECT_DOUBLE_EQ(point.Angle, c.Angle);
		EXPECT_EQ(point.Octave, c.KeyPoint.octave);
		EXPECT_EQ(point.Score, c.KeyPoint.response);
		EXPECT_EQ(point.Id, 77);
		EXPECT_EQ(ConvertFeaturePoint(c.KeyPoint).Id, 0);
		const cvHelper::CCvKeyPoint back = ConvertFeaturePoint(point);
		EXPECT_EQ(back.x, c.Back.x);
		EXPECT_EQ(back.size, c.Back.size);
		EXPECT_FLOAT_EQ(back.angle, c.Back.angle);
		EXPECT_EQ(back.response, c.Back.response);
		EXPECT_EQ(back.octave, c.Back.octave);
	}
	CFeaturePoint noSize;
	noSize.Size = 0;
	EXPECT_EQ(ConvertFeaturePoint(noSize).size, 0.f);
	// A zero size is not restored: it becomes 0 in the key point, which then reads back as -1.
	EXPECT_EQ(ConvertFeaturePoint(ConvertFeaturePoint(noSize)).Size, -1);
}
