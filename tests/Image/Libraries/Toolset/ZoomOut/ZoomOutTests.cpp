/*
 * Checks the block averaging of CZoomOutImpl: reduced sizes, truncated means, which rows a fetch
 * fills and which arguments it rejects. Some tests call FetchLine with a recording writer, and
 * others read through an image of the services that uses the zoom as its row source. Expected
 * means are worked out from the same formula that made the source pixels. The procedural source
 * also tracks which rows are held, so a missing or doubled release fails the test.
 */
#include <ZoomOut.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <TestImages.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

using Image::CZoomOutImpl;

LObj::CPtr<Image::IImageServices> services()
{
	const auto result =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	EXPECT_NE(result, nullptr);
	return result;
}

using TestImages::GrayImage;
using CPixels = std::function<uint8_t(int x, int y)>;

// A writer over a reduced image in memory that notes which rows were committed.
class CRecordingWriter : public Image::IGrayImageWriter
{
public:
	CRecordingWriter(int width, int height) : width(width), pixels(size_t(width) * height, 0) {}

	// The rows lie one after another in a single buffer that is never resized, so a returned
	// pointer stays valid as long as the writer. The product is taken in size_t, and y is not
	// range checked.
	uint8_t* GetLineBuffer(int y) override { return pixels.data() + size_t(y) * width; }
	// Keeps commit order and duplicates, so comparing with a row range also catches rows committed
	// twice or out of order.
	void CommitLine(int y) override { committed.push_back(y); }

	uint8_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
	const std::vector<int>& Committed() const { return committed; }

private:
	int width;
	std::vector<uint8_t> pixels;
	std::vector<int> committed;
};

// A gray source of any width whose rows are made when asked for; it notes every row taken and
// released.
class CProceduralGrayImage : public Image::IImage, public Image::IImageInfo, public Image::IGrayImageReader
{
public:
	CProceduralGrayImage(int width, int height, CPixels pixels) : width(width), height(height), pixels(pixels)
	{
	}

	int GetWidth() const override { return width; }
	int GetHeight() const override { return height; }
	int GetHorizontalResolution() const override { return 300; }
	int GetVerticalResolution() const override { return 300; }
	Image::TImageFormat GetFormat() const override { return Image::IF_Gray; }
	const Image::IMetadata* GetMetadata() const override { return nullptr; }
	// One object plays the image, its info and its reader, so these pointers live exactly as long
	// as the image.
	const Image::IImageInfo* GetImageInfo() const override { return this; }
	const Image::IImageReader* GetReader() const override { return this; }
	Image::IImageWriter* GetWriter() override { return nullptr; }

	const uint8_t* GetLine(int y) const override
	{
		EXPECT_TRUE(y >= 0 && y < height);
		EXPECT_EQ(held.count(y), 0u) << "row " << y << " taken twice";
		// Each held row has its own buffer in a map node, so taking further rows does not move the
		// rows already handed out.
		std::vector<uint8_t>& row = held[y];
		row.resize(width);
		for (int x = 0; x < width; x++) {
			row[x] = pixels(x, y);
		}
		taken.push_back(y);
		return row.data();
	}
	// Erasing frees the buffer, so the pointer from GetLine is dead from here on; a row that is
	// not held erases nothing and fails the check.
	void ReleaseLine(int y) const override { EXPECT_EQ(held.erase(y), 1u) << "row " << y << " not held"; }

	const std::vector<int>& Taken() const { return taken; }
	bool HoldsNoRow() const { return held.empty(); }

private:
	int width;
	int height;
	CPixels pixels;
	// Mutable because the reader interface takes and releases rows through const methods.
	mutable std::map<int, std::vector<uint8_t>> held;
	mutable std::vector<int> taken;
};

// Half open: rowRange(260, 520) is 260 to 519, and equal bounds give no rows.
std::vector<int> rowRange(int first, int last)
{
	std::vector<int> rows;
	for (int y = first; y < last; y++) {
		rows.push_back(y);
	}
	return rows;
}

TEST(ZoomOutTest, FiveByFiveByTwoTakesTruncatedMeansOfWholeBlocks)
{
	// Blocks (1, 2, 2, 2), (3, 3, 3, 4), (200, 201, 202, 203), (10, 10, 10, 10); the last row and
	// column are 255 and must not count.
	const uint8_t source[5][5] = {
	    {1, 2, 3, 3, 255},       {2, 2, 3, 4, 255},         {200, 201, 10, 10, 255},
	    {202, 203, 10, 10, 255}, {255, 255, 255, 255, 255},
	};
	const auto image = GrayImage(
	    5, 5, [&](int x, int y) { return source[y][x]; }, 300, 200);
	// Size and resolution are divided by the factor and truncated: 5 / 2 = 2 blocks a side, 300 /
	// 2 = 150 and 200 / 2 = 100.
	LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(image.Ptr(), 2));

	const Image::IImageInfo* info = zoom->GetReducedImageInfo();
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->GetWidth(), 2);
	EXPECT_EQ(info->GetHeight(), 2);
	EXPECT_EQ(info->GetHorizontalResolution(), 150);
	EXPECT_EQ(info->GetVerticalResolution(), 100);
	EXPECT_EQ(info->GetFormat(), Image::IF_Gray);

	LObj::CPtr<CRecordingWriter> writer(new CRecordingWriter(2, 2));
	// Asking for row 1 commits row 0 as well, since a chunk starts at a multiple of its length and
	// here covers the whole image.
	zoom->FetchLine(1, writer.Ptr());
	EXPECT_EQ(writer->Committed(), rowRange(0, 2));
	// The block sums are 7, 13, 806 and 40; divided by 4 and truncated they give 1, 3, 201 and 10.
	// Rounding would turn the first into 2.
	EXPECT_EQ(writer->At(0, 0), 1);
	EXPECT_EQ(writer->At(1, 0), 3);
	EXPECT_EQ(writer->At(0, 1), 201);
	EXPECT_EQ(writer->At(1, 1), 10);
}

// Depends on the coordinates alone, so the expected sums can be recomputed later. The products are
// unsigned and wrap without undefined behavior.
uint8_t noise(int x, int y)
{
	return static_cast<uint8_t>((x * 2654435761u + y * 40503u) >> 13);
}

TEST(ZoomOutTest, FetchesFillTheChunkOfTheRequestedRow)
{
	// A fetch covers 260000 / reduced width rows (1000: 260; 32766, the widest image: 7; 20: 13000, more than
	// the image); the last chunk ends at the reduced height. Each source row of the chunk is taken once and
	// released.
	const struct
	{
		int Factor;
		int ReducedWidth;
		int ReducedHeight;
		// Row 300 in chunks of 260 falls in chunk 300 / 260 = 1, rows 260 to 519. Row 599 falls in
		// chunk 2, which starts at 520 and is cut from 780 to 600. Rows 0 and 259 test both ends
		// of the first chunk.
		int Row;
		int First;
		int Last;
	} cases[] = {
	    {3, 1000, 600, 300, 260, 520}, {3, 1000, 600, 0, 0, 260}, {3, 1000, 600, 259, 0, 260},
	    {3, 1000, 600, 599, 520, 600}, {2, 32766, 10, 8, 7, 10},  {2, 32766, 10, 6, 0, 7},
	    {7, 20, 3000, 2999, 0, 3000},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.ReducedWidth << " wide, row " << c.Row);
		// One spare source column and row that never count.
		LObj::CPtr<CProceduralGrayImage> image(new CProceduralGrayImage(
		    c.ReducedWidth * c.Factor + 1, c.ReducedHeight * c.Factor + c.Factor - 1, noise));
		// For factor 3 the source is 3001 x 1802, which still reduces to 1000 x 600. The spare
		// rows number one less than the factor, the most that adds no further block row.
		LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(image.Ptr(), c.Factor));
		LObj::CPtr<CRecordingWriter> writer(new CRecordingWriter(c.ReducedWidth, c.ReducedHeight));
		zoom->FetchLine(c.Row, writer.Ptr());
		EXPECT_EQ(writer->Committed(), rowRange(c.First, c.Last));
		// Source rows must be taken in rising order and once each: reduced rows 260 to 519 at
		// factor 3 need source rows 780 to 1559.
		EXPECT_EQ(image->Taken(), rowRange(c.First * c.Factor, c.Last * c.Factor));
		EXPECT_TRUE(image->HoldsNoRow());
		// The two ends of the chunk are enough to show a shift between source and reduced rows.
		for (int y : {c.First, c.Last - 1}) {
			for (int x = 0; x < c.ReducedWidth; x++) {
				int sum = 0;
				for (int dy = 0; dy < c.Factor; dy++) {
					for (int dx = 0; dx < c.Factor; dx++) {
						sum += noise(x * c.Factor + dx, y * c.Factor + dy);
					}
				}
				ASSERT_EQ(writer->At(x, y), sum / (c.Factor * c.Factor)) << x << ", " << y;
			}
		}
	}
}

TEST(ZoomOutTest, OneRowImagesReadThroughTheLazilyFilledImage)
{
	// The way the text finder reads it: an image of the services filled from the fetcher.
	const auto source = GrayImage(30, 5, [](int x, int y) { return uint8_t(x * 8 + y); });
	LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(source.Ptr(), 5));
	const Image::IImageInfo* info = zoom->GetReducedImageInfo();
	const auto reduced = services()->CreateImage(zoom.Ptr(), info->GetWidth(), info->GetHeight(),
	                                             info->GetHorizontalResolution());
	ASSERT_EQ(reduced->GetImageInfo()->GetWidth(), 6);
	ASSERT_EQ(reduced->GetImageInfo()->GetHeight(), 1);
	EXPECT_EQ(reduced->GetImageInfo()->GetHorizontalResolution(), 60);
	const auto* reader = dynamic_cast<const Image::IGrayImageReader*>(reduced->GetReader());
	ASSERT_NE(reader, nullptr);
	const uint8_t* row = reader->GetLine(0);
	// The largest source value is 29 * 8 + 4 = 236, so no pixel wraps and the means rise evenly.
	for (int x = 0; x < 6; x++) {
		// Columns 5x .. 5x + 4 times 8 plus rows 0 .. 4: mean 40x + 16 + 2.
		EXPECT_EQ(row[x], 40 * x + 18) << x;
	}
	reader->ReleaseLine(0);
}

TEST(ZoomOutTest, ManyRowImagesReadThroughTheLazilyFilledImage)
{
	// Each fetch fills a whole chunk of reduced rows; every row reads its own block means.
	const auto source = GrayImage(40, 60, [](int x, int y) { return uint8_t((x + 3 * y) % 251); });
	LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(source.Ptr(), 2));
	const Image::IImageInfo* info = zoom->GetReducedImageInfo();
	const auto reduced = services()->CreateImage(zoom.Ptr(), info->GetWidth(), info->GetHeight(),
	                                             info->GetHorizontalResolution());
	const auto* reader = dynamic_cast<const Image::IGrayImageReader*>(reduced->GetReader());
	ASSERT_NE(reader, nullptr);
	// Reads backwards with gaps, rows 29, 22, 15, 8 and 1, so the image can't rely on being read
	// from the top.
	for (int y = info->GetHeight() - 1; y >= 0; y -= 7) {
		const uint8_t* row = reader->GetLine(y);
		for (int x = 0; x < info->GetWidth(); x++) {
			int sum = 0;
			for (int dy = 0; dy < 2; dy++) {
				for (int dx = 0; dx < 2; dx++) {
					// The source formula at column 2x + dx and row 2y + dy, with the remainder
					// taken per pixel before summing, as in the source.
					sum += (2 * x + dx + 3 * (2 * y + dy)) % 251;
				}
			}
			ASSERT_EQ(row[x], sum / 4) << x << ", " << y;
		}
		reader->ReleaseLine(y);
	}
}

TEST(ZoomOutTest, LargeFactorsSumWithoutOverflow)
{
	// 255 x 4200² does not fit in 32 bits.
	const int factor = 4200;
	const auto image = GrayImage(factor, factor, [](int, int) { return uint8_t(255); });
	LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(image.Ptr(), factor));
	LObj::CPtr<CRecordingWriter> writer(new CRecordingWriter(1, 1));
	// The sum is 4498200000. Wrapped to 32 bits it would be 203232704, and the mean would come out
	// as 11 instead of 255.
	zoom->FetchLine(0, writer.Ptr());
	EXPECT_EQ(writer->At(0, 0), 255);
}

TEST(ZoomOutTest, RejectsBadSourcesFactorsAndRows)
{
	const auto gray = GrayImage(3, 3, [](int, int) { return uint8_t(9); });
	const auto color = services()->CreateColorImage(8, 8, 300, 4);
	EXPECT_THROW(CZoomOutImpl(nullptr, 2), LObj::CInternalError);
	EXPECT_THROW(CZoomOutImpl(color.Ptr(), 2), LObj::CInternalError);
	// Factor 1 is refused although it would fit. Factor 4 is refused because a 3 x 3 image has no
	// whole block of that size, while 3, used below, is the largest that fits.
	EXPECT_THROW(CZoomOutImpl(gray.Ptr(), 1), LObj::CInternalError);
	EXPECT_THROW(CZoomOutImpl(gray.Ptr(), 4), LObj::CInternalError);

	LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(gray.Ptr(), 3));
	LObj::CPtr<CRecordingWriter> writer(new CRecordingWriter(1, 1));
	EXPECT_THROW(zoom->FetchLine(-1, writer.Ptr()), LObj::CInternalError);
	EXPECT_THROW(zoom->FetchLine(1, writer.Ptr()), LObj::CInternalError);
	// The refused rows must leave the zoom usable, so the one valid row is still fetched after
	// them.
	zoom->FetchLine(0, writer.Ptr());
	EXPECT_EQ(writer->At(0, 0), 9);
}

} // namespace
