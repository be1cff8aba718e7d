/*
 * Builds EXIF tags as raw bytes, has libexif lay them out as a block and splices that block into a
 * JPEG encoded by OpenCV. The tag makers fill CTag values, CameraTags and FeatureTags combine them
 * into sets, and JpegWithExif turns a set into the finished file. Numbers are serialised
 * little-endian before libexif sees them, so the byte order set on the ExifData has to stay Intel
 * to match.
 */
#include "ExifJpeg.h"

#include <libexif/exif-data.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace TestExif {

namespace {

// Takes the low byte first: 0x0102 in 2 bytes becomes 02 01.
std::vector<uint8_t> littleEndian(uint32_t value, int bytes)
{
	std::vector<uint8_t> result;
	for (int i = 0; i < bytes; i++) {
		result.push_back(static_cast<uint8_t>(value >> (8 * i)));
	}
	return result;
}

void addTag(ExifData* data, const CTag& tag)
{
	ExifEntry* entry = exif_entry_new();
	entry->tag = static_cast<ExifTag>(tag.Tag);
	entry->format = static_cast<ExifFormat>(tag.Format);
	entry->components = static_cast<unsigned long>(tag.Components);
	entry->size = static_cast<unsigned int>(tag.Bytes.size());
	// libexif releases the entry's data with free(), so it must come from malloc and not from new
	// or the tag's own vector.
	entry->data = static_cast<unsigned char*>(std::malloc(tag.Bytes.size()));
	std::memcpy(entry->data, tag.Bytes.data(), tag.Bytes.size());
	exif_content_add_entry(data->ifd[tag.Directory == D_Main ? EXIF_IFD_0 : EXIF_IFD_EXIF], entry);
	// The directory took its own reference when the entry was added; this drops ours, leaving the
	// ExifData as owner.
	exif_entry_unref(entry);
}

} // namespace

CTag Ascii(TDirectory directory, int tag, const std::string& text)
{
	std::vector<uint8_t> bytes(text.begin(), text.end());
	// The terminating zero counts as a component, so "abc" has 4.
	bytes.push_back(0);
	return {directory, tag, EXIF_FORMAT_ASCII, static_cast<int>(bytes.size()), bytes};
}

CTag Undefined(TDirectory directory, int tag, const std::vector<uint8_t>& bytes)
{
	return {directory, tag, EXIF_FORMAT_UNDEFINED, static_cast<int>(bytes.size()), bytes};
}

CTag Short(TDirectory directory, int tag, uint16_t value)
{
	return {directory, tag, EXIF_FORMAT_SHORT, 1, littleEndian(value, 2)};
}

// One component is 8 bytes, numerator first: 28/10 is 1C 00 00 00 0A 00 00 00.
CTag Rational(TDirectory directory, int tag, uint32_t numerator, uint32_t denominator)
{
	std::vector<uint8_t> bytes = littleEndian(numerator, 4);
	const std::vector<uint8_t> below = littleEndian(denominator, 4);
	bytes.insert(bytes.end(), below.begin(), below.end());
	return {directory, tag, EXIF_FORMAT_RATIONAL, 1, bytes};
}

std::vector<CTag> CameraTags()
{
	return {
	    Ascii(D_Main, 0x010F, "Camera Maker"),
	    Ascii(D_Main, 0x0110, "Camera Maker Model 7"),
	    Rational(D_Exif, 0x920A, 50, 1),  // FocalLength
	    Rational(D_Exif, 0x829A, 1, 125), // ExposureTime
	    Rational(D_Exif, 0x829D, 28, 10), // FNumber
	    Rational(D_Exif, 0x9201, 7, 1),   // ShutterSpeedValue
	    Rational(D_Exif, 0x9202, 3, 1),   // ApertureValue
	    Short(D_Exif, 0x9207, 5),         // MeteringMode
	    Short(D_Exif, 0x9208, 0),         // LightSource
	    Short(D_Exif, 0x9209, 16),        // Flash
	    Short(D_Exif, 0x8822, 2),         // ExposureProgram
	    Short(D_Exif, 0xA402, 0),         // ExposureMode
	    Undefined(D_Exif, 0xA300, {3}),   // FileSource
	    Undefined(D_Exif, 0xA301, {1}),   // SceneType
	};
}

std::vector<int> FeatureTagNumbers()
{
	return {0x010F, 0x0110, 0x920A, 0xA20F, 0xA210, 0xA215, 0x829A, 0x829D, 0x9201, 0x9202, 0x9203, 0x9206,
	        0x9207, 0x9208, 0x9209, 0x8822, 0xA20C, 0x8824, 0xA20E, 0x8828, 0xA402, 0xA300, 0xA301};
}

std::vector<CTag> FeatureTags(int number)
{
	const std::string index = std::to_string(number);
	std::vector<CTag> tags = {Ascii(D_Main, 0x010F, "Maker " + index),
	                          Ascii(D_Main, 0x0110, "Model " + index)};
	const std::vector<int> numbers = FeatureTagNumbers();
	// Leaves out the first two numbers and the last two, which get their own formats above and
	// below; this relies on the order in FeatureTagNumbers. Index and number give each tag its
	// value: for number 5 the first is 7 (i = 2) and the last 25 (i = 20).
	for (size_t i = 2; i + 2 < numbers.size(); i++) {
		tags.push_back(Short(D_Exif, numbers[i], static_cast<uint16_t>(number + i)));
	}
	tags.push_back(Undefined(D_Exif, 0xA300, {static_cast<uint8_t>(number % 4)}));
	tags.push_back(Undefined(D_Exif, 0xA301, {1}));
	return tags;
}

std::vector<uint8_t> JpegWithExif(const cv::Mat& image, const std::vector<CTag>& tags)
{
	ExifData* data = exif_data_new();
	// With these options cleared, libexif is not asked to correct the tag set or drop unknown
	// tags.
	exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
	exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
	// Must precede adding the tags: changing the order later makes libexif swap the values of
	// entries already present.
	exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
	for (const CTag& tag : tags) {
		addTag(data, tag);
	}
	unsigned char* block = nullptr;
	unsigned int blockSize = 0;
	exif_data_save_data(data, &block, &blockSize);
	exif_data_unref(data);
	// The segment length is 16 bits and includes its own two bytes, so a block may have at most
	// 65533. It is stored high byte first, whatever the block's order: 300 bytes give 302, written
	// 01 2E.
	if (block == nullptr || blockSize + 2 > 0xFFFF) {
		std::free(block);
		throw std::runtime_error("libexif wrote no EXIF block");
	}
	// The block starts with "Exif\0\0"; the segment length counts itself.
	std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>((blockSize + 2) >> 8),
	                                static_cast<uint8_t>(blockSize + 2)};
	segment.insert(segment.end(), block, block + blockSize);
	std::free(block);

	std::vector<uint8_t> jpeg;
	cv::imencode(".jpg", image, jpeg);
	// Skips the two-byte start-of-image marker, which must stay first; the EXIF segment follows it
	// directly.
	jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
	return jpeg;
}

} // namespace TestExif
