#pragma once
// JPEG files with EXIF blocks written by libexif, for the tests and benchmarks of what reads EXIF
// tags: the tags go into the main directory or the EXIF directory, in the byte order chosen.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace TestExif {

enum TDirectory
{
	D_Main = 0,
	D_Exif = 1,
};

// One tag: its EXIF format number (2 ASCII, 3 SHORT, 5 RATIONAL, 7 UNDEFINED), its component count
// and its value's bytes in the block's byte order.
struct CTag
{
	TDirectory Directory;
	int Tag;
	int Format;
	int Components;
	std::vector<uint8_t> Bytes;
};

// An ASCII tag: the text and its terminating zero.
CTag Ascii(TDirectory directory, int tag, const std::string& text);
CTag Undefined(TDirectory directory, int tag, const std::vector<uint8_t>& bytes);
CTag Short(TDirectory directory, int tag, uint16_t value);
CTag Rational(TDirectory directory, int tag, uint32_t numerator, uint32_t denominator);

// Every tag that a camera's EXIF block typically holds: make and model, the exposure tags,
// FileSource 3 and SceneType 1.
std::vector<CTag> CameraTags();

// Every tag that the EXIF features look at (the 19 flagged ones, FileSource, SceneType, make and
// model), the make and model numbered.
std::vector<CTag> FeatureTags(int number);
// Their numbers, main directory first.
std::vector<int> FeatureTagNumbers();

// The image encoded as a JPEG whose APP1 block holds the tags (little-endian).
std::vector<uint8_t> JpegWithExif(const cv::Mat& image, const std::vector<CTag>& tags);

} // namespace TestExif
