/*
 * Provides geometric and pixel-level operations on whole images: distances to black pixels,
 * projective matrices, margin filling, resizing and telling what kind of content an image has. The
 * exact distance transform at the top serves both DistanceTransform and FillMargins, which need at
 * least one black pixel in their input. Images are turned into OpenCV matrices, worked on there
 * and turned back into new images, so the sources stay unchanged.
 */
#include "CvBridge.h"

#include <Image/ImageTransformationServices.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Image::EngineServices {

namespace {

// Exact Euclidean distances to the nearest marked pixel (non-zero in `marked`) with its index
// y * width + x: the lower envelope of parabolas, first along columns, then along rows. Without
// `distances` only the nearest pixels are found.
void exactDistanceTransform(const cv::Mat& marked, std::vector<int>& nearest, std::vector<float>* distances)
{
	const int width = marked.cols;
	const int height = marked.rows;
	const double infinity = std::numeric_limits<double>::infinity();
	// Per column: the squared vertical distance to the nearest marked pixel of the column and its row,
	// from the marked row above and the one below; both passes go row by row, along the memory.
	std::vector<double> columnDistance(static_cast<size_t>(width) * height, infinity);
	// Row -1 goes with an infinite distance and means that the column has no marked pixel.
	std::vector<int> columnRow(static_cast<size_t>(width) * height, -1);
	std::vector<int> last(width, -1);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = marked.ptr<uint8_t>(y);
		double* distance = columnDistance.data() + static_cast<size_t>(y) * width;
		int* nearestRow = columnRow.data() + static_cast<size_t>(y) * width;
		for (int x = 0; x < width; x++) {
			if (row[x] != 0) {
				last[x] = y;
			}
			if (last[x] >= 0) {
				distance[x] = static_cast<double>(y - last[x]) * (y - last[x]);
				nearestRow[x] = last[x];
			}
		}
	}
	// The rows left from the downward pass lie above, so they must be forgotten before looking for
	// marks below.
	std::fill(last.begin(), last.end(), -1);
	for (int y = height - 1; y >= 0; y--) {
		const uint8_t* row = marked.ptr<uint8_t>(y);
		double* distance = columnDistance.data() + static_cast<size_t>(y) * width;
		int* nearestRow = columnRow.data() + static_cast<size_t>(y) * width;
		for (int x = 0; x < width; x++) {
			if (row[x] != 0) {
				last[x] = y;
			}
			// Strictly less, so at equal distances the marked pixel above wins.
			if (last[x] >= 0 && static_cast<double>(last[x] - y) * (last[x] - y) < distance[x]) {
				distance[x] = static_cast<double>(last[x] - y) * (last[x] - y);
				nearestRow[x] = last[x];
			}
		}
	}
	nearest.assign(static_cast<size_t>(width) * height, -1);
	if (distances != nullptr) {
		distances->assign(static_cast<size_t>(width) * height, 0);
	}
	// The columns whose parabolas form the envelope, left to right; entry k is the lowest from
	// boundaries[k] up to the next boundary.
	std::vector<int> hull(width);
	std::vector<double> boundaries(width + 1);
	for (int y = 0; y < height; y++) {
		const double* f = columnDistance.data() + static_cast<size_t>(y) * width;
		int count = 0;
		for (int q = 0; q < width; q++) {
			// A column without marks has no parabola, and two infinities in the formula below
			// would give not-a-number.
			if (f[q] == infinity) {
				continue;
			}
			double start = -infinity;
			while (count > 0) {
				const int p = hull[count - 1];
				// Equal heights meet halfway: the same value the division gives, without it.
				start = f[q] == f[p] ? (q + p) * 0.5
				                     : ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p));
				// The new parabola is lower from start on. If start is not beyond the point where
				// the previous one begins, that one is lowest nowhere and is dropped. With heights
				// 0 at column 0 and 4 at column 4, start is (20 - 0) / 8 = 2.5, so columns 0 to 2
				// go to the first and 3 and 4 to the second.
				if (start > boundaries[count - 1]) {
					break;
				}
				count--;
			}
			hull[count] = q;
			// The first parabola reaches left without end, so the loop above never removes it.
			boundaries[count] = count == 0 ? -infinity : start;
			count++;
		}
		// One marked pixel anywhere gives each row a finite column, so this fails only when
		// nothing is marked.
		LOBJ_CHECK(count > 0);
		int k = 0;
		for (int x = 0; x < width; x++) {
			// x only grows, so k never has to go back and the row takes linear time.
			while (k + 1 < count && boundaries[k + 1] <= x) {
				k++;
			}
			const int q = hull[k];
			const size_t at = static_cast<size_t>(y) * width + x;
			// A marked pixel gets its own index here, which is how FillMargins tells the pixels it
			// must leave alone.
			nearest[at] = columnRow[static_cast<size_t>(y) * width + q] * width + q;
			if (distances != nullptr) {
				(*distances)[at] = static_cast<float>(std::sqrt(double(x - q) * (x - q) + f[q]));
			}
		}
	}
}

cv::Mat blackOf(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	cv::Mat black;
	// Gives 255 for black and 0 for the rest, the form in which OpenCV and the distance transform
	// take a mask.
	cv::compare(ImageToMat(image), 128, black, cv::CMP_LT);
	return black;
}

bool collinear(const CFPoint& a, const CFPoint& b, const CFPoint& c)
{
	// The cross product grows with the square of the lengths, so the tolerance does too. (0, 0),
	// (1000, 0) and (500, 1) give 1000 against a tolerance of 0.001 and are not collinear.
	const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
	const double scale =
	    std::max({std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(c.x - a.x), std::abs(c.y - a.y), 1.0});
	return std::abs(cross) <= 1e-9 * scale * scale;
}

bool degenerate(const CFPoint points[4])
{
	// Tries each triple by leaving out one point. Two equal points are caught as well, being in
	// line with any third.
	for (int skip = 0; skip < 4; skip++) {
		CFPoint three[3];
		for (int i = 0, j = 0; i < 4; i++) {
			if (i != skip) {
				three[j++] = points[i];
			}
		}
		if (collinear(three[0], three[1], three[2])) {
			return true;
		}
	}
	return false;
}

class CImageTransformationServices : public IImageTransformationServices
{
public:
	void DistanceTransform(const IImage* image, int metric, LObj::CArray<int>& nearestIndices,
	                       LObj::CArray<float>& distances) const override
	{
		LOBJ_CHECK(metric == 1);
		const cv::Mat black = blackOf(image);
		LOBJ_CHECK(cv::countNonZero(black) > 0);
		exactDistanceTransform(black, nearestIndices.Vector(), &distances.Vector());
	}

	bool GetProjectiveMatrix(const CFPoint source[4], const CFPoint destination[4],
	                         double matrix[9]) const override
	{
		LOBJ_CHECK(source != nullptr && destination != nullptr && matrix != nullptr);
		if (degenerate(source) || degenerate(destination)) {
			return false;
		}
		// The eight unknowns of the matrix (the last element 1) from the four pairs, in double precision
		// (cv::getPerspectiveTransform takes single-precision points).
		cv::Mat a(8, 8, CV_64F, cv::Scalar(0));
		cv::Mat b(8, 1, CV_64F);
		for (int i = 0; i < 4; i++) {
			const double x = source[i].x;
			const double y = source[i].y;
			const double u = destination[i].x;
			const double v = destination[i].y;
			double* row = a.ptr<double>(i);
			// u = (m0 x + m1 y + m2) / (m6 x + m7 y + 1), multiplied out, is linear in the
			// unknowns. For (2, 3) going to (10, 20) the row is 2 3 1 0 0 0 -20 -30, with 10 on
			// the right.
			row[0] = x;
			row[1] = y;
			row[2] = 1;
			row[6] = -x * u;
			row[7] = -y * u;
			// The same equation for v, with the unknowns 3 to 5 in the numerator.
			row = a.ptr<double>(i + 4);
			row[3] = x;
			row[4] = y;
			row[5] = 1;
			row[6] = -x * v;
			row[7] = -y * v;
			b.at<double>(i) = u;
			b.at<double>(i + 4) = v;
		}
		cv::Mat h;
		if (!cv::solve(a, b, h, cv::DECOMP_SVD)) {
			return false;
		}
		for (int i = 0; i < 9; i++) {
			matrix[i] = i < 8 ? h.at<double>(i) : 1;
			// Earlier elements are already written when this returns false, so the matrix is
			// usable only after true.
			if (!std::isfinite(matrix[i])) {
				return false;
			}
		}
		return true;
	}

	LObj::CPtr<IImage> FillMargins(const IImage* image, const IImage* mask, bool rows, bool columns,
	                               bool smooth) const override
	{
		LOBJ_CHECK(image != nullptr && image->GetFormat() != IF_BlackAndWhite && rows && columns);
		const cv::Mat inside = blackOf(mask);
		const cv::Mat pixels = ImageToMat(image);
		LOBJ_CHECK(inside.size() == pixels.size() && cv::countNonZero(inside) > 0);
		std::vector<int> nearest;
		exactDistanceTransform(inside, nearest, nullptr);
		cv::Mat result = pixels.clone();
		const size_t pixelBytes = pixels.elemSize();
		for (int i = 0; i < static_cast<int>(nearest.size()); i++) {
			if (nearest[i] != i) {
				// The source of the copy is the unchanged image, not the result, so the order of
				// filling does not matter.
				std::memcpy(result.data + i * pixelBytes,
				            pixels.data + static_cast<size_t>(nearest[i]) * pixelBytes, pixelBytes);
			}
		}
		if (smooth) {
			cv::Mat smoothed;
			// The average is taken over the whole image but copied back only outside the mask, so
			// the inside keeps its exact values while the margin next to it blends with them.
			cv::blur(result, smoothed, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
			cv::Mat outside;
			cv::bitwise_not(inside, outside);
			smoothed.copyTo(result, outside);
		}
		const IImageInfo* info = image->GetImageInfo();
		return MatToImage(result, info->GetHorizontalResolution(), info->GetVerticalResolution());
	}

	LObj::CPtr<IImage> ConvertPageToSignal(const IImage* image) const override
	{
		const IImageInfo* info = image->GetImageInfo();
		// Black becomes 255 and white 0, the reverse of their usual levels.
		return MatToImage(blackOf(image), info->GetHorizontalResolution(), info->GetVerticalResolution());
	}

	LObj::CPtr<IImage> ReduceToSize(const IImage* image, const LObj::CSize& size) const override
	{
		LOBJ_CHECK(image != nullptr && size.cx >= 1 && size.cy >= 1);
		const cv::Mat pixels = ImageToMat(image);
		cv::Mat reduced;
		const bool reducing = size.cx <= pixels.cols && size.cy <= pixels.rows;
		// Area averaging takes all source pixels into account when shrinking; if either side
		// grows, linear interpolation is used instead.
		cv::resize(pixels, reduced, cv::Size(size.cx, size.cy), 0, 0,
		           reducing ? cv::INTER_AREA : cv::INTER_LINEAR);
		const IImageInfo* info = image->GetImageInfo();
		int horizontal =
		    static_cast<int>(std::lround(double(info->GetHorizontalResolution()) * size.cx / pixels.cols));
		int vertical =
		    static_cast<int>(std::lround(double(info->GetVerticalResolution()) * size.cy / pixels.rows));
		// Square pixels stay square: a size that keeps the aspect ratio differs from it only by the
		// rounding of its sides, and the longer side's scale is the nearer one.
		if (info->GetHorizontalResolution() == info->GetVerticalResolution()) {
			// For 1000 x 100 at 300 dpi reduced to 333 x 33, the sides give 99.9 and 99 dpi; the
			// longer one decides and both become 100.
			horizontal = vertical = pixels.cols >= pixels.rows ? horizontal : vertical;
		}
		return MatToImage(reduced, horizontal, vertical);
	}

	TImageKind GetImageKind(const IImage* image) const override
	{
		LOBJ_CHECK(image != nullptr);
		cv::Mat pixels = ImageToMat(image);
		if (pixels.channels() == 3) {
			cv::Mat channels[3];
			cv::split(pixels, channels);
			// Equal channels all over mean a gray picture stored as colour, and one channel is
			// then enough for the tests below. An image of one flat colour such as red is already
			// returned as colour here.
			if (cv::countNonZero(channels[0] != channels[1]) > 0 ||
			    cv::countNonZero(channels[1] != channels[2]) > 0) {
				return IK_Color;
			}
			pixels = channels[0];
		}
		double low = 0;
		double high = 0;
		cv::minMaxLoc(pixels, &low, &high);
		// A single level throughout counts as empty, whether it is white, black or gray.
		if (low == high) {
			return IK_Empty;
		}
		const int extremes = cv::countNonZero(pixels == low) + cv::countNonZero(pixels == high);
		// The two levels differ here, so no pixel is counted twice. An image with only the levels
		// 10 and 200 is still gray, and so is one with 0, 128 and 255.
		return low == 0 && high == 255 && extremes == static_cast<int>(pixels.total()) ? IK_BlackAndWhite
		                                                                               : IK_Gray;
	}
};

} // namespace

LOBJ_REGISTER_CLASS(CImageTransformationServices, L"Image.ImageTransformationServices");

} // namespace Image::EngineServices
