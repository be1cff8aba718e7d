#pragma once
// The FAST-9 corner test over a byte raster (one gray value per byte, rows `stride` bytes apart): a
// pixel p is a corner at threshold t when at least 9 contiguous pixels of the circle of radius 3
// around it are all brighter than p + t or all darker than p − t. Returned arrays come from the
// general heap (malloc) and are released there with free; corners are in raster order.

namespace Image {

struct xy
{
	int x;
	int y;
};

// Every pixel with 3 ≤ x < width − 3 and 3 ≤ y < height − 3 that passes the test.
xy* fast9_detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count);
// The corners that no neighbouring corner of greater or equal score suppresses.
xy* fast9_detect_nonmax(const unsigned char* image, int width, int height, int stride, int threshold,
                        int* count);
// Per corner, the largest threshold in threshold … 254 at which it still passes.
int* fast9_score(const unsigned char* image, int stride, const xy* corners, int count, int threshold);
int fast9_corner_score(const unsigned char* pixel, const int* offsets, int threshold);
// A corner goes when one of its eight neighbours is a corner with a score at least its own.
xy* nonmax_suppression(const xy* corners, const int* scores, int count, int* survivors);

// The 16 offsets of the circle, in circular order, for rows `stride` bytes apart.
void MakeFastCircleOffsets(int stride, int offsets[16]);
// The segment test of one pixel.
bool IsFast9Corner(const unsigned char* pixel, const int* offsets, int threshold);

} // namespace Image
