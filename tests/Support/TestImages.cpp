/*
 * Draws test pictures as OpenCV matrices and carries them to and from the library's images and
 * regions. Gray and colour rows are copied as bytes, while black-and-white images and regions go
 * through run-length strokes. In masks nonzero means black, and the stroke helpers at the top are
 * shared by both directions. Pictures written as text, random masks and membership functions all
 * become a matrix first, so there is one conversion for each kind of target.
 */
#include "TestImages.h"

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace TestImages {

namespace {

LObj::CPtr<Image::IImageServices> services()
{
	return LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
}

// Row y of the mask as strokes and a terminator.
std::vector<Image::CRleStroke> strokesOf(const cv::Mat& mask, int y)
{
	std::vector<Image::CRleStroke> row;
	const uint8_t* pixels = mask.ptr<uint8_t>(y);
	for (int x = 0; x < mask.cols;) {
		if (pixels[x] == 0) {
			x++;
			continue;
		}
		// A stroke's end is the first column after it: the row "..##.#" gives (2, 4) and (5, 6).
		// Columns are stored in 16 bits, so a mask may be at most 32767 wide.
		const int start = x;
		while (x < mask.cols && pixels[x] != 0) {
			x++;
		}
		row.push_back({static_cast<int16_t>(start), static_cast<int16_t>(x)});
	}
	// A row without black is the terminator alone, so readers can rely on finding one in every
	// row.
	row.push_back(Image::CRleStroke::Sentinel);
	return row;
}

// Paints without clipping, so the strokes must lie within the mask's width.
void paintRow(cv::Mat& mask, int y, const Image::CRleStroke* row)
{
	for (; !row->IsSentinel(); row++) {
		for (int x = row->Start; x < row->End; x++) {
			mask.at<uint8_t>(y, x) = 255;
		}
	}
}

} // namespace

cv::Mat GrayMat(int width, int height, const CLevels& level)
{
	cv::Mat mat(height, width, CV_8UC1);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// Levels outside a byte are clamped, not wrapped: 300 becomes 255 and -5 becomes 0.
			mat.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(level(x, y));
		}
	}
	return mat;
}

// The first row sets the width, so no other row may be shorter. Any character but "#" is light,
// and no rows give an empty matrix.
cv::Mat GrayMat(const std::vector<std::string>& rows, int dark, int light)
{
	const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
	return GrayMat(width, static_cast<int>(rows.size()),
	               [&](int x, int y) { return rows[y][x] == '#' ? dark : light; });
}

cv::Mat Checkerboard(int width, int height, int cell, int dark, int light)
{
	LOBJ_CHECK(cell > 0);
	// The top left cell is dark. With cells of 4, the pixel (5, 0) has the sum 1 + 0, which is
	// odd, and is light.
	return GrayMat(width, height,
	               [&](int x, int y) { return (x / cell + y / cell) % 2 == 0 ? dark : light; });
}

cv::Mat Noise(int width, int height, uint64_t seed, int low, int high)
{
	cv::Mat mat(height, width, CV_8UC1);
	cv::RNG random(seed);
	// The upper bound of a uniform fill is exclusive, hence the added one to make the high level
	// possible.
	random.fill(mat, cv::RNG::UNIFORM, low, high + 1);
	return mat;
}

cv::Mat TextPage(int width, int height, const std::vector<std::string>& lines, double scale, int thickness,
                 int ink, int paper)
{
	cv::Mat page(height, width, CV_8UC1, cv::Scalar(paper));
	// Scale 1 and thickness 2 give 44: baselines at 44, 88 and so on, with a left margin of 22.
	// Lines beyond the page are cut off.
	const int lineHeight = static_cast<int>(40 * scale) + 2 * thickness;
	for (size_t i = 0; i < lines.size(); i++) {
		cv::putText(page, lines[i], cv::Point(lineHeight / 2, lineHeight * static_cast<int>(i + 1)),
		            cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(ink), thickness, cv::LINE_8);
	}
	return page;
}

// The two lists hold the positions of the vertical and horizontal rules, and neither may be empty
// while the other is not. A text scale of 0 leaves the cells blank.
cv::Mat RuledForm(int width, int height, const std::vector<int>& columns, const std::vector<int>& rows,
                  int thickness, double textScale, int textLines)
{
	cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
	if (textScale > 0) {
		// At least one pixel, since small scales round to nothing: 0.2 gives 0.4 and so 0.
		const int strokes = std::max(1, static_cast<int>(std::lround(2 * textScale)));
		for (size_t r = 0; r + 1 < rows.size(); r++) {
			for (size_t c = 0; c + 1 < columns.size(); c++) {
				for (int line = 0; line < textLines; line++) {
					// At scale 1 the first baseline is 45 below the cell's upper rule and the
					// second 95. The label is ten times the row plus the column, so row 1, column
					// 2 reads "Field 12".
					const cv::Point origin(columns[c] + static_cast<int>(20 * textScale),
					                       rows[r] + static_cast<int>((45 + 50 * line) * textScale));
					cv::putText(page, "Field " + std::to_string(r * 10 + c), origin, cv::FONT_HERSHEY_SIMPLEX,
					            textScale, cv::Scalar(0), strokes);
				}
			}
		}
	}
	// Rules come after the text, so they stay unbroken where a label runs across them.
	for (const int x : columns) {
		cv::line(page, cv::Point(x, rows.front()), cv::Point(x, rows.back()), cv::Scalar(0), thickness);
	}
	for (const int y : rows) {
		cv::line(page, cv::Point(columns.front(), y), cv::Point(columns.back(), y), cv::Scalar(0), thickness);
	}
	return page;
}

void FillRect(cv::Mat& mat, const LObj::CRect& rect, const cv::Scalar& value)
{
	// The rect is cut to the matrix first, since taking a part that reaches outside would throw.
	mat(cv::Rect(rect.left, rect.top, rect.Width(), rect.Height()) & cv::Rect(0, 0, mat.cols, mat.rows)) =
	    value;
}

void FillDisc(cv::Mat& mat, const LObj::CPoint& centre, int radius, const cv::Scalar& value)
{
	cv::circle(mat, cv::Point(centre.x, centre.y), radius, value, cv::FILLED, cv::LINE_8);
}

// A vertical resolution of 0 stands for the same as the horizontal one.
LObj::CPtr<Image::IImage> GrayImage(const cv::Mat& gray, int resolution, int verticalResolution)
{
	LOBJ_CHECK(gray.type() == CV_8UC1);
	const LObj::CPtr<Image::IImageServices> imageServices = services();
	const auto info =
	    imageServices->CreateImageInfo(Image::IF_Gray, gray.cols, gray.rows, resolution,
	                                   verticalResolution != 0 ? verticalResolution : resolution);
	LObj::CPtr<Image::IImage> image = imageServices->CreateImage(info.Ptr(), 4);
	auto& writer = dynamic_cast<Image::IGrayImageWriter&>(*image->GetWriter());
	for (int y = 0; y < gray.rows; y++) {
		// Copying row by row lets the matrix have padded rows or be a part of a larger one. A line
		// is filled first and committed after.
		std::memcpy(writer.GetLineBuffer(y), gray.ptr(y), static_cast<size_t>(gray.cols));
		writer.CommitLine(y);
	}
	return image;
}

LObj::CPtr<Image::IImage> GrayImage(int width, int height, const CLevels& level, int resolution,
                                    int verticalResolution)
{
	return GrayImage(GrayMat(width, height, level), resolution, verticalResolution);
}

LObj::CPtr<Image::IImage> ColorImage(const cv::Mat& bgr, int resolution)
{
	LOBJ_CHECK(bgr.type() == CV_8UC3);
	// Rows are copied as raw bytes, so a colour must be three bytes without padding, in OpenCV's
	// order of blue, green and red.
	static_assert(sizeof(Image::CRGBColor) == 3);
	LObj::CPtr<Image::IImage> image = services()->CreateColorImage(bgr.cols, bgr.rows, resolution, 4);
	auto& writer = dynamic_cast<Image::IRGBImageWriter&>(*image->GetWriter());
	for (int y = 0; y < bgr.rows; y++) {
		std::memcpy(writer.GetLineBuffer(y), bgr.ptr(y), static_cast<size_t>(bgr.cols) * 3);
		writer.CommitLine(y);
	}
	return image;
}

LObj::CPtr<Image::IImage> ColorImage(int width, int height, const CColors& color, int resolution)
{
	cv::Mat bgr(height, width, CV_8UC3);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const Image::CRGBColor pixel = color(x, y);
			bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(pixel.Blue, pixel.Green, pixel.Red);
		}
	}
	return ColorImage(bgr, resolution);
}

// The corners go clockwise from the top left and are given on pixel edges, so the right side maps
// to the full width and not to the width less one. Whatever falls outside the source is white.
void WarpQuadrangle(const cv::Mat& source, const cv::Point2f (&corners)[4], cv::Size size,
                    cv::Mat& destination)
{
	const float w = static_cast<float>(size.width);
	const float h = static_cast<float>(size.height);
	const cv::Point2f to[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	// The warp maps pixel centres.
	const cv::Matx33d toCorners(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
	const cv::Matx33d toCentres(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
	// Read from right to left: pixel index to edge coordinates, the transform, and back. When
	// halving, index 1 goes to 1.5, then 0.75, then 0.25; without the shifts it would land on 0.5
	// and the picture would be displaced.
	cv::warpPerspective(
	    source, destination,
	    cv::Mat(toCentres * cv::Matx33d(cv::getPerspectiveTransform(corners, to)) * toCorners), size,
	    cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
}

// Takes gray and colour images only; a black-and-white one fails the check and belongs to ToMask.
cv::Mat MatOf(const Image::IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const bool gray = image->GetFormat() == Image::IF_Gray;
	LOBJ_CHECK(gray || image->GetFormat() == Image::IF_Color);
	cv::Mat mat(height, width, gray ? CV_8UC1 : CV_8UC3);
	for (int y = 0; y < height; y++) {
		const void* row =
		    gray ? static_cast<const void*>(
		               dynamic_cast<const Image::IGrayImageReader&>(*image->GetReader()).GetLine(y))
		         : static_cast<const void*>(
		               dynamic_cast<const Image::IRGBImageReader&>(*image->GetReader()).GetLine(y));
		std::memcpy(mat.ptr(y), row, static_cast<size_t>(width) * mat.elemSize());
		// The row pointer comes from the reader, so the line is released only once its bytes are
		// copied.
		image->GetReader()->ReleaseLine(y);
	}
	return mat;
}

LObj::CPtr<Image::IImage> FromMask(const cv::Mat& mask, int resolution)
{
	LObj::CPtr<Image::IImage> image = services()->CreateBWImage(mask.cols, mask.rows, resolution);
	auto* writer = dynamic_cast<Image::IRLEImageWriter*>(image->GetWriter());
	for (int y = 0; y < mask.rows; y++) {
		const std::vector<Image::CRleStroke> row = strokesOf(mask, y);
		// The size asked for includes the terminator, and the line end set below is the position
		// just after it.
		Image::CRleStroke* buffer = writer->GetLineBuffer(y, static_cast<int>(row.size()));
		std::copy(row.begin(), row.end(), buffer);
		writer->SetLineEnd(y, buffer + row.size());
		writer->CommitLine(y);
	}
	return image;
}

cv::Mat MaskOf(const std::vector<std::string>& picture)
{
	return GrayMat(picture, 255, 0);
}

// Puts all rows into one flat list in which only the terminators separate them. An empty row still
// adds one, so a reader that knows the row count can find each row.
std::vector<Image::CRleStroke> RowsOf(const cv::Mat& mask)
{
	std::vector<Image::CRleStroke> rows;
	for (int y = 0; y < mask.rows; y++) {
		const std::vector<Image::CRleStroke> row = strokesOf(mask, y);
		rows.insert(rows.end(), row.begin(), row.end());
	}
	return rows;
}

LObj::CPtr<Image::IImage> FromPicture(const std::vector<std::string>& picture, int resolution)
{
	return FromMask(MaskOf(picture), resolution);
}

LObj::CPtr<Image::IImage> WhiteImage(int width, int height, int resolution)
{
	return services()->CreateBWImage(width, height, resolution);
}

cv::Mat ToMask(const Image::IImage* image)
{
	const Image::IImageInfo* info = image->GetImageInfo();
	cv::Mat mask(info->GetHeight(), info->GetWidth(), CV_8U, cv::Scalar(0));
	const auto* reader = dynamic_cast<const Image::IRLEImageReader*>(image->GetReader());
	for (int y = 0; y < mask.rows; y++) {
		paintRow(mask, y, reader->GetLine(y));
		reader->ReleaseLine(y);
	}
	return mask;
}

// A region is read in the caller's frame from (0, 0). Rows outside the height are not read, but
// the strokes in the others must fit the width.
cv::Mat ToMask(const Image::IRegion* region, int width, int height)
{
	cv::Mat mask(height, width, CV_8U, cv::Scalar(0));
	for (int y = 0; y < height; y++) {
		paintRow(mask, y, region->GetLine(y));
	}
	return mask;
}

// Each pixel is black on its own with the given probability, so 0 gives a blank mask and 1 a full
// one.
cv::Mat RandomMask(int width, int height, double black, unsigned seed)
{
	std::mt19937 random(seed);
	std::bernoulli_distribution isBlack(black);
	cv::Mat mask(height, width, CV_8U);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			mask.at<uint8_t>(y, x) = isBlack(random) ? 255 : 0;
		}
	}
	return mask;
}

bool SameMasks(const cv::Mat& a, const cv::Mat& b)
{
	// Sizes are compared first because OpenCV throws when matrices of different sizes are compared
	// by element. Values must match exactly: 1 and 255 are both black but differ here.
	return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

LObj::CPtr<Image::IRegion> EmptyRegion()
{
	return LObj::CastOrFail<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
}

LObj::CPtr<Image::IRegion> RectRegion(const LObj::CRect& rect)
{
	LObj::CPtr<Image::IRegion> region = EmptyRegion();
	region->SetRect(rect);
	return region;
}

LObj::CPtr<Image::IRegion> RegionOfRects(const std::vector<LObj::CRect>& rects)
{
	LObj::CPtr<Image::IRegion> region = EmptyRegion();
	region->FromRects(rects.data(), static_cast<int>(rects.size()));
	return region;
}

LObj::CPtr<Image::IRegion> RegionOf(int width, int height, const CMembership& belongs)
{
	return RegionOf(GrayMat(width, height, [&](int x, int y) { return belongs(x, y) ? 255 : 0; }));
}

LObj::CPtr<Image::IRegion> RegionOf(const cv::Mat& mask)
{
	LOBJ_CHECK(mask.type() == CV_8UC1);
	const std::vector<Image::CRleStroke> rows = RowsOf(mask);
	LObj::CPtr<Image::IRegion> region = EmptyRegion();
	// The origin (0, 0) makes region coordinates equal to mask coordinates. The row count goes
	// along because the flat list does not hold it.
	region->FromRLELines(rows.data(), mask.rows, LObj::CPoint(0, 0));
	return region;
}

} // namespace TestImages
