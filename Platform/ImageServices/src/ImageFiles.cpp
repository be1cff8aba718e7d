/*
 * Loads images from memory or a file into IImage objects and saves them as TIFF, PNG or JPEG. On
 * reading, the raw bytes are walked first for kind, size, format, resolution, metadata and
 * completeness; these facts then decide whether decoding is tried and what the decoded pixels
 * become. On writing, the extension picks the encoder, the whole file is built in memory, and the
 * resolution is patched into finished PNG and JPEG bytes before anything reaches the disk. No
 * state is kept between calls.
 */
#include <Image/ImageFiles.h>

#include "CvBridge.h"
#include "Metadata.h"

#include <LObj/Format.h>
#include <LObj/Setup.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace Image {

const LObj::CError ERR_IMAGE_FILE_CORRUPT("ERR_IMAGE_FILE_CORRUPT", "a damaged or unreadable image file");
const LObj::CError ERR_IMAGE_FILE_UNSUPPORTED_FORMAT("ERR_IMAGE_FILE_UNSUPPORTED_FORMAT",
                                                     "an image file format that cannot be written");

using namespace EngineServices;

namespace {

enum TFileKind
{
	// A file of unknown kind is still offered to the decoder, whose channel count then decides
	// between gray and colour.
	FK_Unknown,
	FK_Png,
	FK_Jpeg,
	FK_Tiff
};

// What the file's own structure says, before decoding.
struct CFileFacts
{
	TFileKind Kind = FK_Unknown;
	TImageFormat Format = IF_Color;
	// Dots per inch; 0 means the file gives none, and ReadImageFromMemory then falls back to a
	// default.
	int HorizontalResolution = 0;
	int VerticalResolution = 0;
	// True at first, so that a file of unknown kind is not refused before the decoder has seen it.
	bool Complete = true;
	// The size the file declares; 0 when it was not found before the image data.
	int64_t Width = 0;
	int64_t Height = 0;
	// Stays null unless a TIFF directory, in a TIFF file or in a JPEG's Exif segment, holds
	// metadata.
	LObj::CPtr<CMetadata> Metadata;
};

uint32_t bigEndian32(const uint8_t* at)
{
	// The casts come before the shifts because a byte promoted to int would overflow when shifted
	// by 24 bits from 0x80 up.
	return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

uint16_t bigEndian16(const uint8_t* at)
{
	return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// A resolution beyond any scanner's is taken for none.
int roundedDpi(double value)
{
	// Not-a-number fails the first comparison and so gives 0 too.
	return value > 0 && value < 1e6 ? static_cast<int>(std::lround(value)) : 0;
}

void examinePng(const uint8_t* data, size_t size, CFileFacts& facts)
{
	// Only IEND proves the file whole, so each earlier way out leaves this false.
	facts.Complete = false;
	size_t at = 8;
	while (at + 12 <= size) {
		const uint32_t length = bigEndian32(data + at);
		const uint8_t* type = data + at + 4;
		const uint8_t* chunk = data + at + 8;
		// Written as a subtraction so that a huge length cannot overflow a sum; the loop condition
		// keeps the right side from wrapping below zero.
		if (length > size - at - 12) {
			return;
		}
		if (std::equal(type, type + 4, "IHDR") && length >= 13) {
			facts.Width = bigEndian32(chunk);
			facts.Height = bigEndian32(chunk + 4);
			const int bitDepth = chunk[8];
			const int colourType = chunk[9];
			// Only one-bit gray becomes black and white. Gray with alpha (type 4) counts as gray,
			// and a palette image (type 3) counts as colour whatever its palette holds.
			facts.Format = colourType == 0 && bitDepth == 1     ? IF_BlackAndWhite
			               : colourType == 0 || colourType == 4 ? IF_Gray
			                                                    : IF_Color;
		} else if (std::equal(type, type + 4, "pHYs") && length >= 9 && chunk[8] == 1) {
			// Unit 1 is the metre; with unit 0 the chunk gives just an aspect ratio and is passed
			// over.
			facts.HorizontalResolution = roundedDpi(bigEndian32(chunk) * 0.0254);
			facts.VerticalResolution = roundedDpi(bigEndian32(chunk + 4) * 0.0254);
		} else if (std::equal(type, type + 4, "IEND")) {
			facts.Complete = true;
			return;
		}
		at += 12 + static_cast<size_t>(length);
	}
}

void applyTiffFacts(const CTiffFacts& tiff, CFileFacts& facts, bool takeFormat)
{
	// Unit 3 is the centimetre and 2 the inch: 118.11 dots per centimetre times 2.54 gives 300.
	// For other units the factor 0 leaves the resolution unset.
	const double toInch = tiff.ResolutionUnit == 3 ? 2.54 : tiff.ResolutionUnit == 2 ? 1 : 0;
	// A density already taken from a JFIF segment is not replaced by the Exif one.
	if (facts.HorizontalResolution == 0 && toInch > 0) {
		facts.HorizontalResolution = roundedDpi(tiff.XResolution * toInch);
		facts.VerticalResolution =
		    roundedDpi((tiff.YResolution > 0 ? tiff.YResolution : tiff.XResolution) * toInch);
	}
	// False for Exif data, since the JPEG's own frame header tells gray from colour.
	if (takeFormat) {
		facts.Format = tiff.SamplesPerPixel > 1  ? IF_Color
		               : tiff.BitsPerSample == 1 ? IF_BlackAndWhite
		                                         : IF_Gray;
	}
	if (!tiff.Metadata->IsEmpty()) {
		facts.Metadata = tiff.Metadata;
	}
}

void examineJpeg(const uint8_t* data, size_t size, CFileFacts& facts)
{
	// A JPEG ends with its end-of-image marker (padding zeros after it are tolerated).
	size_t end = size;
	while (end > 2 && data[end - 1] == 0) {
		end--;
	}
	// At least four bytes are needed so that the start and end markers are not the same two bytes.
	facts.Complete = end >= 4 && data[end - 2] == 0xFF && data[end - 1] == 0xD9;
	size_t at = 2;
	while (at + 4 <= size && data[at] == 0xFF) {
		const int marker = data[at + 1];
		const size_t length = bigEndian16(data + at + 2);
		// The length counts its own two bytes, so a value below 2 is damage, and the next marker
		// lies at at + 2 + length.
		if (length < 2 || at + 2 + length > size) {
			facts.Complete = false;
			return;
		}
		const uint8_t* segment = data + at + 4;
		const size_t segmentSize = length - 2;
		if (marker == 0xE0 && segmentSize >= 12 && std::equal(segment, segment + 5, "JFIF")) {
			const int units = segment[7];
			// Units of 0 give only an aspect ratio, and the factor 0 turns them into no
			// resolution.
			const double toInch = units == 1 ? 1 : units == 2 ? 2.54 : 0;
			facts.HorizontalResolution = roundedDpi(bigEndian16(segment + 8) * toInch);
			facts.VerticalResolution = roundedDpi(bigEndian16(segment + 10) * toInch);
		} else if (marker == 0xE1 && segmentSize > 6 && std::equal(segment, segment + 6, "Exif\0\0")) {
			// After its six-byte name an Exif segment holds a small TIFF, so the TIFF parser reads
			// it; if that fails, the segment is passed over.
			CTiffFacts tiff;
			if (ParseTiff(segment + 6, segmentSize - 6, tiff)) {
				applyTiffFacts(tiff, facts, false);
			}
		} else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
		           segmentSize >= 6) {
			// A frame header holds the sample precision, height, width and component count, in
			// this order. The three markers left out of the range are not frame headers.
			facts.Height = bigEndian16(segment + 1);
			facts.Width = bigEndian16(segment + 3);
			facts.Format = segment[5] == 1 ? IF_Gray : IF_Color;
		} else if (marker == 0xDA) {
			return; // the entropy-coded data follows
		}
		at += 2 + length;
	}
}

CFileFacts examine(const uint8_t* data, size_t size)
{
	CFileFacts facts;
	static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
	if (size >= 8 && std::equal(data, data + 8, pngSignature)) {
		facts.Kind = FK_Png;
		examinePng(data, size, facts);
	} else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
		facts.Kind = FK_Jpeg;
		examineJpeg(data, size, facts);
	} else {
		// Whatever is neither PNG nor JPEG is tried as TIFF; if the parse fails, the facts keep
		// their defaults.
		CTiffFacts tiff;
		if (ParseTiff(data, size, tiff)) {
			facts.Kind = FK_Tiff;
			facts.Complete = HasAllImageData(tiff, size);
			facts.Width = tiff.Width;
			facts.Height = tiff.Height;
			applyTiffFacts(tiff, facts, true);
		}
	}
	return facts;
}

// The most pixels an image file may hold: the setting, or 2^28 (a colour image of 768 MB).
int64_t maxImagePixels()
{
	return LObj::GetPositiveSetupValue(ImageFilesSetupSection, MaxImagePixelsSetupName, int64_t{1} << 28);
}

// Images wider than run-length rows can hold, or with more pixels than the limit, are refused
// before any memory is taken for their pixels.
void checkImageSize(int64_t width, int64_t height, const LObj::CUnicodeString& name)
{
	const int64_t limit = maxImagePixels();
	// Runs hold their ends as 16-bit signed numbers, hence the row limit. With the default setting
	// 20000 x 15000, which is 300,000,000 pixels, exceeds 268,435,456 and is refused, while an
	// undeclared size of 0 x 0 passes.
	if (width > 32766 || width * height > limit) {
		LObj::GenerateCheck(ERR_IMAGE_FILE_CORRUPT, name,
		                    LObj::Sprintf(L"%lld x %lld pixels, beyond 32766 a row or %lld in all",
		                                  static_cast<long long>(width), static_cast<long long>(height),
		                                  static_cast<long long>(limit)));
	}
}

cv::Mat decode(const uint8_t* data, size_t size, const LObj::CUnicodeString& name)
{
	cv::Mat mat;
	try {
		// The Mat only wraps the bytes, without a copy. Depth and channels come out as the file
		// has them, so they are brought to a common form below.
		mat = cv::imdecode(cv::Mat(1, static_cast<int>(size), CV_8UC1, const_cast<uint8_t*>(data)),
		                   cv::IMREAD_UNCHANGED);
	} catch (const cv::Exception&) {
		mat.release();
	}
	if (mat.empty()) {
		LObj::GenerateCheck(ERR_IMAGE_FILE_CORRUPT, name, L"the decoder cannot read it");
	}
	if (mat.depth() == CV_16U) {
		// 65535 / 257 is exactly 255, so full white in 16 bits stays full white in 8.
		mat.convertTo(mat, CV_8U, 1.0 / 257);
	} else if (mat.depth() != CV_8U) {
		LObj::GenerateCheck(ERR_IMAGE_FILE_CORRUPT, name, L"samples of neither 8 nor 16 bits");
	}
	if (mat.channels() == 4) {
		// Alpha is dropped, not blended, in both cases here, which leaves one or three channels
		// for the caller.
		cv::cvtColor(mat, mat, cv::COLOR_BGRA2BGR);
	} else if (mat.channels() == 2) {
		cv::extractChannel(mat, mat, 0);
	}
	return mat;
}

std::vector<uint8_t> readFile(const LObj::CUnicodeString& fileName)
{
	std::ifstream file(LObj::Utf8FromUnicode(fileName), std::ios::binary);
	if (!file) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, fileName);
	}
	// The extra parentheses round the first argument keep this line from being parsed as a
	// function declaration.
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (file.bad()) {
		LObj::ThrowFileException(LObj::FET_HardIO, fileName);
	}
	return bytes;
}

void writeFile(const LObj::CUnicodeString& fileName, const std::vector<uint8_t>& bytes)
{
	// Opening already empties an existing file, so the caller must have the whole contents ready.
	std::ofstream file(LObj::Utf8FromUnicode(fileName), std::ios::binary | std::ios::trunc);
	if (!file) {
		LObj::ThrowFileException(LObj::FET_AccessDenied, fileName);
	}
	file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	// Flushing here brings out late errors, such as a full disk, which the destructor would
	// swallow.
	if (!file.flush()) {
		LObj::ThrowFileException(LObj::FET_HardIO, fileName);
	}
}

void putBigEndian32(uint8_t* bytes, uint32_t value)
{
	for (int i = 0; i < 4; i++) {
		bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
	}
}

// PNG: a pHYs chunk right after the header chunk (which ends at byte 33): length 9, type, pixels per
// metre in x and y, unit 1 (metre), then the CRC of type and data.
void addPngResolution(std::vector<uint8_t>& png, int horizontalDpi, int verticalDpi)
{
	std::array<uint8_t, 21> chunk{};
	putBigEndian32(&chunk[0], 9);
	std::memcpy(&chunk[4], "pHYs", 4);
	// 300 dpi is 11811.02 dots per metre, stored as 11811; on reading, 11811 * 0.0254 is 299.9994,
	// which rounds back to 300.
	putBigEndian32(&chunk[8], static_cast<uint32_t>(std::lround(horizontalDpi / 0.0254)));
	putBigEndian32(&chunk[12], static_cast<uint32_t>(std::lround(verticalDpi / 0.0254)));
	chunk[16] = 1;
	putBigEndian32(&chunk[17], static_cast<uint32_t>(crc32(0, chunk.data() + 4, 13)));
	png.insert(png.begin() + 33, chunk.begin(), chunk.end());
}

// JPEG: the density fields of the JFIF header that the encoder writes first.
void setJpegResolution(std::vector<uint8_t>& jpeg, int dpi)
{
	// The fixed offsets below hold only when the JFIF segment directly follows the start marker.
	LOBJ_CHECK(jpeg.size() > 20 && jpeg[2] == 0xFF && jpeg[3] == 0xE0 &&
	           std::equal(jpeg.begin() + 6, jpeg.begin() + 11, "JFIF"));
	// The field has 16 bits, hence the cap. 300 is 0x012C, so bytes 14 and 16 get 0x01 and bytes
	// 15 and 17 get 0x2C, with unit 1 for dots per inch; both axes share one density.
	const uint16_t density = static_cast<uint16_t>(std::min(dpi, 65535));
	jpeg[13] = 1;
	jpeg[14] = jpeg[16] = static_cast<uint8_t>(density >> 8);
	jpeg[15] = jpeg[17] = static_cast<uint8_t>(density);
}

// A bilevel uncompressed TIFF, little-endian, one strip, black = 1 (WhiteIsZero).
std::vector<uint8_t> encodeBilevelTiff(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	// Rows are padded to whole bytes: 10 pixels take 2 bytes.
	const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
	std::vector<uint8_t> bytes(8, 0);
	// Bytes 4 to 7 stay zero until the pixels are written and the directory's offset is known.
	bytes[0] = bytes[1] = 'I';
	bytes[2] = 42;
	for (int y = 0; y < height; y++) {
		const size_t row = bytes.size();
		bytes.resize(row + rowBytes, 0);
		for (const CRleStroke* run = reader->GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				// The leftmost pixel is the highest bit and End is exclusive: a run from 9 to 10
				// sets 0x40 in the row's second byte.
				bytes[row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
			}
		}
		reader->ReleaseLine(y);
	}
	auto put = [&bytes](uint32_t value, int count) {
		for (int i = 0; i < count; i++) {
			bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
		}
	};
	// A TIFF directory must start at an even offset; the 16 bytes of resolutions written before it
	// keep the offset even.
	while (bytes.size() % 2 != 0) {
		bytes.push_back(0);
	}
	const uint32_t resolutionOffset = static_cast<uint32_t>(bytes.size());
	// Each resolution is a fraction, the dpi over 1. Its eight bytes do not fit into a directory
	// entry, which therefore holds their offset.
	put(static_cast<uint32_t>(info->GetHorizontalResolution()), 4);
	put(1, 4);
	put(static_cast<uint32_t>(info->GetVerticalResolution()), 4);
	put(1, 4);
	const uint32_t directory = static_cast<uint32_t>(bytes.size());
	for (int i = 0; i < 4; i++) {
		bytes[4 + i] = static_cast<uint8_t>(directory >> (8 * i));
	}
	struct CEntry
	{
		uint16_t Tag;
		uint16_t Type;
		uint32_t Value;
	};
	// TIFF wants the entries in ascending order of tag. The strip offset is 8 because the pixels
	// directly follow the header.
	const CEntry entries[] = {{256, 4, static_cast<uint32_t>(width)},
	                          {257, 4, static_cast<uint32_t>(height)},
	                          {258, 3, 1},
	                          {259, 3, 1},
	                          {262, 3, 0},
	                          {273, 4, 8},
	                          {277, 3, 1},
	                          {278, 4, static_cast<uint32_t>(height)},
	                          {279, 4, static_cast<uint32_t>(rowBytes * height)},
	                          {282, 5, resolutionOffset},
	                          {283, 5, resolutionOffset + 8},
	                          {296, 3, 2}};
	put(std::size(entries), 2);
	for (const CEntry& entry : entries) {
		put(entry.Tag, 2);
		put(entry.Type, 2);
		put(1, 4);
		// In little-endian order a 16-bit value written as four bytes lands in the first two,
		// where readers look for it, so types 3 and 4 can share this line.
		put(entry.Value, 4);
	}
	put(0, 4);
	return bytes;
}

} // namespace

LObj::CPtr<IImage> ReadImageFromMemory(const uint8_t* data, size_t size, const LObj::CUnicodeString& name)
{
	const CFileFacts facts = examine(data, size);
	if (!facts.Complete) {
		LObj::GenerateCheck(ERR_IMAGE_FILE_CORRUPT, name, L"the file ends before its image data");
	}
	// The declared size is checked before decoding takes memory, and the real one after it, since
	// the file may declare none or a different one.
	checkImageSize(facts.Width, facts.Height, name);
	cv::Mat mat = decode(data, size, name);
	checkImageSize(mat.cols, mat.rows, name);
	const int horizontal =
	    facts.HorizontalResolution > 0 ? facts.HorizontalResolution : DefaultFileResolution;
	const int vertical = facts.VerticalResolution > 0 ? facts.VerticalResolution : horizontal;
	// The facts win over the channel count, so a one-bit PNG decoded to 8-bit gray still becomes a
	// black-and-white image.
	const TImageFormat format =
	    facts.Kind == FK_Unknown ? (mat.channels() == 1 ? IF_Gray : IF_Color) : facts.Format;
	LObj::CPtr<IImage> image;
	if (format == IF_Color) {
		if (mat.channels() == 1) {
			cv::cvtColor(mat, mat, cv::COLOR_GRAY2BGR);
		}
		image = MatToImage(mat, horizontal, vertical);
	} else {
		if (mat.channels() == 3) {
			cv::cvtColor(mat, mat, cv::COLOR_BGR2GRAY);
		}
		if (format == IF_Gray) {
			image = MatToImage(mat, horizontal, vertical);
		} else {
			cv::Mat black;
			// Inverted because the mask marks black: levels up to 127 become 255 and levels from
			// 128 become 0.
			cv::threshold(mat, black, 127, 255, cv::THRESH_BINARY_INV);
			image = MaskToBWImage(black, horizontal, vertical);
		}
	}
	if (facts.Metadata != nullptr) {
		dynamic_cast<CImageBase*>(image.Ptr())->SetMetadata(facts.Metadata.Ptr());
	}
	return image;
}

LObj::CPtr<IImage> ReadImageFile(const LObj::CUnicodeString& fileName)
{
	const std::vector<uint8_t> bytes = readFile(fileName);
	return ReadImageFromMemory(bytes.data(), bytes.size(), fileName);
}

void WriteImageFile(const LObj::CUnicodeString& fileName, const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CUnicodeString extension = fileName.Mid(fileName.ReverseFind(L'.') + 1).Lower();
	const int dpi = image->GetImageInfo()->GetHorizontalResolution();
	const bool bilevel = image->GetFormat() == IF_BlackAndWhite;
	// Encoding is finished before writeFile is called, so an unsupported extension is refused
	// while an existing file is still untouched.
	std::vector<uint8_t> bytes;
	if (extension == L"tif" || extension == L"tiff") {
		if (bilevel) {
			bytes = encodeBilevelTiff(image);
		} else {
			cv::imencode(".tiff", ImageToMat(image), bytes,
			             {cv::IMWRITE_TIFF_RESUNIT, 2, cv::IMWRITE_TIFF_XDPI, dpi, cv::IMWRITE_TIFF_YDPI,
			              image->GetImageInfo()->GetVerticalResolution()});
		}
	} else if (extension == L"png") {
		cv::imencode(".png", ImageToMat(image), bytes, {cv::IMWRITE_PNG_BILEVEL, bilevel ? 1 : 0});
		// Without a horizontal resolution nothing is added, and ReadImageFromMemory later supplies
		// its default.
		if (dpi > 0) {
			addPngResolution(bytes, dpi, image->GetImageInfo()->GetVerticalResolution());
		}
	} else if (extension == L"jpg" || extension == L"jpeg") {
		cv::imencode(".jpg", ImageToMat(image), bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
		if (dpi > 0) {
			setJpegResolution(bytes, dpi);
		}
	} else {
		LObj::GenerateCheck(ERR_IMAGE_FILE_UNSUPPORTED_FORMAT, fileName);
	}
	writeFile(fileName, bytes);
}

} // namespace Image
