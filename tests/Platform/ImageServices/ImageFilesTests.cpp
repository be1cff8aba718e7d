/*
 * Writes random rasters to files in a test folder, reads them back from disk or memory, and
 * compares kind, size, resolution, pixels and tags. Bad input is mostly made from good: a valid
 * file is written, its bytes are loaded, and the copy is cut, patched or mutated before it goes to
 * the memory reader. The tests share a fixture for paths, patterns and raw bytes. One test changes
 * a setup value that the reader obeys, and has to delete it again before it ends.
 */
#include "CvBridge.h"

#include <Image/ImageFiles.h>
#include <LObj/Setup.h>

#include <MutationFuzzer.h>
#include <TestFolder.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <string>

namespace {

using namespace Image;
using namespace Image::EngineServices;

class ImageFilesTest : public ::testing::Test
{
protected:
	const TestSupport::CTestFolder folder{"ImageFilesTest"};

	LObj::CUnicodeString path(const char* name) const { return folder.Path(name); }

	// OpenCV takes rows first, so this is 37 pixels wide and 23 high; unequal sides show up a
	// swap. The upper bound of randu is exclusive, giving bytes 0 to 255, and the generator moves
	// on with each call, so two patterns differ.
	static cv::Mat pattern(int type)
	{
		cv::Mat mat(23, 37, type);
		cv::randu(mat, 0, 256);
		return mat;
	}
	static std::vector<uint8_t> bytesOf(const LObj::CUnicodeString& fileName)
	{
		std::ifstream file(LObj::Utf8FromUnicode(fileName), std::ios::binary);
		return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	}
};

TEST_F(ImageFilesTest, EveryFormatKeepsItsKindSizeAndResolution)
{
	cv::Mat bilevel;
	// The inverted threshold makes a mask whose set pixels become black: a grey of 40 turns into
	// 255 and so black, a grey of 200 into 0 and so white.
	cv::threshold(pattern(CV_8UC1), bilevel, 127, 255, cv::THRESH_BINARY_INV);
	// The array owns the images while the loop below borrows plain pointers to them. The colour
	// image has unequal resolutions, so exchanged axes would be noticed.
	const LObj::CPtr<IImage> images[] = {MaskToBWImage(bilevel, 200, 200),
	                                     MatToImage(pattern(CV_8UC1), 150, 150),
	                                     MatToImage(pattern(CV_8UC3), 72, 96)};
	struct CCase
	{
		const char* Name;
		// Index into the images array above: 0 bilevel, 1 grey, 2 colour.
		int Image;
		bool Lossless;
	};
	// JPEG has no one-bit pixels, so the bilevel image goes to PNG and TIFF only.
	const CCase cases[] = {{"bw.png", 0, true},    {"gray.png", 1, true},   {"color.png", 2, true},
	                       {"bw.tif", 0, true},    {"gray.tiff", 1, true},  {"color.tif", 2, true},
	                       {"gray.jpg", 1, false}, {"color.jpeg", 2, false}};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const IImage* written = images[test.Image].Ptr();
		WriteImageFile(path(test.Name), written);
		const LObj::CPtr<IImage> read = ReadImageFile(path(test.Name));
		EXPECT_EQ(read->GetFormat(), written->GetFormat());
		EXPECT_EQ(read->GetImageInfo()->GetWidth(), 37);
		EXPECT_EQ(read->GetImageInfo()->GetHeight(), 23);
		// PNG keeps whole pixels per metre, so 150 dpi (5905.5 per metre) does not survive
		// exactly; equality holds only if the reader rounds back to whole dpi.
		EXPECT_EQ(read->GetImageInfo()->GetHorizontalResolution(),
		          written->GetImageInfo()->GetHorizontalResolution());
		// JPEG's JFIF header holds one density for both axes here.
		if (test.Lossless) {
			EXPECT_EQ(read->GetImageInfo()->GetVerticalResolution(),
			          written->GetImageInfo()->GetVerticalResolution());
			EXPECT_EQ(cv::norm(ImageToMat(read.Ptr()), ImageToMat(written), cv::NORM_INF), 0);
		}
	}
}

TEST_F(ImageFilesTest, FileWithoutResolutionGetsTheDefault)
{
	// Encoded by OpenCV directly, since WriteImageFile would store the resolution of the image.
	std::vector<uint8_t> png;
	cv::imencode(".png", pattern(CV_8UC3), png);
	const LObj::CPtr<IImage> image = ReadImageFromMemory(png.data(), png.size(), L"plain.png");
	EXPECT_EQ(image->GetFormat(), IF_Color);
	EXPECT_EQ(image->GetImageInfo()->GetHorizontalResolution(), DefaultFileResolution);
	EXPECT_EQ(image->GetImageInfo()->GetVerticalResolution(), DefaultFileResolution);
}

TEST_F(ImageFilesTest, TiffTagsBecomeMetadata)
{
	WriteImageFile(path("tags.tif"), MatToImage(pattern(CV_8UC1), 240, 240).Ptr());
	const LObj::CPtr<IImage> image = ReadImageFile(path("tags.tif"));
	// A plain pointer obtained through the image, which stays held until the end of the test.
	const IMetadata* metadata = image->GetImageInfo()->GetMetadata();
	ASSERT_NE(metadata, nullptr);
	const LObj::CPtr<const IMetadataEntry> width = metadata->GetEntry(L"/ifd/{id=256}");
	ASSERT_NE(width, nullptr);
	EXPECT_EQ(width->GetData(), L"37");
	// The same tag asked for under the EXIF directory must give null: a lookup may not fall back
	// to the main directory.
	EXPECT_EQ(metadata->GetEntry(L"/ifd/exif/{id=256}"), nullptr);
}

// A little-endian TIFF block: IFD0 with Make (271, "Cam") and the EXIF pointer, the EXIF IFD with
// DateTimeOriginal (36867) and an undefined-type tag (37500, three bytes).
std::vector<uint8_t> exifBlock()
{
	std::vector<uint8_t> tiff;
	// Appends the low byte first, so put(8, 4) gives 08 00 00 00.
	auto put = [&tiff](uint32_t value, int bytes) {
		for (int i = 0; i < bytes; i++) {
			tiff.push_back(static_cast<uint8_t>(value >> (8 * i)));
		}
	};
	// A directory entry is 12 bytes. A value of up to four bytes sits in the last field itself; a
	// longer one is replaced there by its offset from the start of the block.
	auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
		put(tag, 2);
		put(type, 2);
		put(count, 4);
		put(value, 4);
	};
	tiff = {'I', 'I', 42, 0};
	put(8, 4);
	// IFD0 at 8: two entries (8 + 2 + 24 + 4 = 38).
	put(2, 2);
	// The count of 4 includes the closing zero. Written low byte first, the packed value comes out
	// as C, a, m, 0.
	entry(271, 2, 4, 'C' | 'a' << 8 | 'm' << 16);
	entry(34665, 4, 1, 38);
	// A zero offset ends the chain of directories; its four bytes are part of the sum that puts
	// the EXIF directory at 38.
	put(0, 4);
	// EXIF IFD at 38: two entries (38 + 2 + 24 + 4 = 68), the date's 20 bytes at 68.
	put(2, 2);
	// Nineteen characters and a zero exceed four bytes, so the entry holds the offset 68. Adding
	// an entry to either directory shifts this offset, and one added to IFD0 also shifts the 38.
	entry(36867, 2, 20, 68);
	entry(37500, 7, 3, 0x030201);
	put(0, 4);
	for (const char c : std::string("2026:12:27 10:00:00")) {
		tiff.push_back(static_cast<uint8_t>(c));
	}
	tiff.push_back(0);
	return tiff;
}

TEST_F(ImageFilesTest, JpegExifTagsBecomeMetadata)
{
	std::vector<uint8_t> jpeg;
	cv::imencode(".jpg", pattern(CV_8UC3), jpeg);
	std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
	const std::vector<uint8_t> tiff = exifBlock();
	segment.insert(segment.end(), tiff.begin(), tiff.end());
	// The big-endian length counts itself but not the two marker bytes. With a block of 88 bytes
	// the segment has 98, so 96 is stored as 00 60.
	segment[2] = static_cast<uint8_t>((segment.size() - 2) >> 8);
	segment[3] = static_cast<uint8_t>(segment.size() - 2);
	// The segment goes right behind the two-byte start-of-image marker, which has to stay first.
	jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
	const LObj::CPtr<IImage> image = ReadImageFromMemory(jpeg.data(), jpeg.size(), L"exif.jpg");
	const IMetadata* metadata = image->GetImageInfo()->GetMetadata();
	ASSERT_NE(metadata, nullptr);
	EXPECT_EQ(metadata->GetEntry(L"/ifd/{id=271}")->GetData(), L"Cam");
	EXPECT_EQ(metadata->GetEntry(L"/ifd/exif/{id=36867}")->GetData(), L"2026:12:27 10:00:00");
	const LObj::CPtr<const IMetadataEntry> raw = metadata->GetEntry(L"/ifd/exif/{id=37500}");
	ASSERT_NE(raw, nullptr);
	EXPECT_EQ(raw->GetUndefinedData(), (LObj::CArray<uint8_t>{1, 2, 3}));
	EXPECT_EQ(metadata->GetEntry(L"/ifd/{id=36867}"), nullptr);
}

TEST_F(ImageFilesTest, DamagedFilesRaiseAClearError)
{
	WriteImageFile(path("a.png"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	WriteImageFile(path("a.jpg"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	WriteImageFile(path("a.tif"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	for (const char* name : {"a.png", "a.jpg", "a.tif"}) {
		SCOPED_TRACE(name);
		std::vector<uint8_t> bytes = bytesOf(path(name));
		// Two thirds of the file keep the signature and header, so the format is still recognised
		// and the damage is met later.
		const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
		try {
			ReadImageFromMemory(truncated.data(), truncated.size(), L"cut");
			ADD_FAILURE() << "a truncated file was read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_IMAGE_FILE_CORRUPT));
			EXPECT_EQ(error.Param(0), L"cut");
			// Searching backwards from position 0 tests for a prefix; the detail after the comma
			// may differ between formats.
			EXPECT_EQ(std::string(error.what())
			              .rfind("a damaged or unreadable image file: ERR_IMAGE_FILE_CORRUPT(cut, ", 0),
			          0)
			    << error.what();
		}
	}
	const std::vector<uint8_t> garbage(100, 0x5A);
	EXPECT_THROW(ReadImageFromMemory(garbage.data(), garbage.size(), L"garbage"), LObj::CCheckError);
	EXPECT_THROW(ReadImageFromMemory(nullptr, 0, L"empty"), LObj::CCheckError);
	try {
		ReadImageFile(path("missing.png"));
		ADD_FAILURE() << "a missing file was read";
	} catch (const LObj::CFileException& error) {
		// A missing file is reported as a file error of its own type, apart from the corrupt-image
		// error.
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
	}
	EXPECT_THROW(WriteImageFile(path("a.gif"), MatToImage(pattern(CV_8UC1), 1, 1).Ptr()), LObj::CCheckError);
}

TEST_F(ImageFilesTest, DeclaredSizesBeyondTheLimitAreRefusedBeforeDecoding)
{
	const LObj::CPtr<IImage> image = MatToImage(pattern(CV_8UC3), 300, 300);
	WriteImageFile(path("a.png"), image.Ptr());
	WriteImageFile(path("a.jpg"), image.Ptr());
	std::vector<uint8_t> png = bytesOf(path("a.png"));
	std::vector<uint8_t> jpeg = bytesOf(path("a.jpg"));
	// The PNG header's width and height; the JPEG frame's height and width (20036 x 18757).
	const uint8_t pngSize[] = {0, 0, 0x4E, 0x44, 0, 0, 0x49, 0x45};
	// Width and height follow the 8-byte signature, the 4-byte chunk length and the 4-byte chunk
	// name, hence offset 16. The chunk's checksum is left as it was, yet the error expected below
	// is the one about size.
	std::copy(std::begin(pngSize), std::end(pngSize), png.begin() + 16);
	size_t frame = 2;
	while (!(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) {
		// Segments are hopped over from the first one after the start marker: two marker bytes
		// plus a length that includes its own two bytes. The walk relies on the file having a
		// baseline frame (FF C0).
		frame += 2 + (jpeg[frame + 2] << 8 | jpeg[frame + 3]);
	}
	const uint8_t jpegSize[] = {0x49, 0x45, 0x4E, 0x44};
	// Marker, length and the one-byte sample precision take five bytes before the height.
	std::copy(std::begin(jpegSize), std::end(jpegSize), jpeg.begin() + frame + 5);
	for (const auto* bytes : {&png, &jpeg}) {
		try {
			ReadImageFromMemory(bytes->data(), bytes->size(), L"large");
			ADD_FAILURE() << "decoded a declared size beyond the limit";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_IMAGE_FILE_CORRUPT));
			// Both sides are below 32766, but their product, 375815252, exceeds the total, so this
			// exercises the pixel count and not the row limit.
			EXPECT_EQ(error.Param(1), L"20036 x 18757 pixels, beyond 32766 a row or 268435456 in all");
		}
	}
	// The setting moves the limit: 37 x 23 pixels are one too many for 850.
	LObj::SetSetupValue(ImageFilesSetupSection, MaxImagePixelsSetupName, L"850");
	// The files on disk are still intact, because only the copies in memory were patched.
	EXPECT_THROW(ReadImageFile(path("a.jpg")), LObj::CCheckError);
	// 37 x 23 is 851, so the limit itself is still allowed.
	LObj::SetSetupValue(ImageFilesSetupSection, MaxImagePixelsSetupName, L"851");
	EXPECT_EQ(ReadImageFile(path("a.png"))->GetImageInfo()->GetWidth(), 37);
	// Without this, later reads would keep the limit of 851 pixels.
	LObj::DeleteSetupValue(ImageFilesSetupSection, MaxImagePixelsSetupName);
}

TEST_F(ImageFilesTest, MutatedFilesRaiseOnlyTheFileError)
{
	// A TIFF whose EXIF directory offset is a negative byte.
	const std::string tiff = TestSupport::FromHex("49492a000800000001006987060001000000c600000000000000");
	EXPECT_THROW(ReadImageFromMemory(reinterpret_cast<const uint8_t*>(tiff.data()), tiff.size(), L"exif.tif"),
	             LObj::CCheckError);

	std::vector<std::string> samples;
	const LObj::CPtr<IImage> gray = MatToImage(pattern(CV_8UC1), 240, 240);
	for (const char* name : {"m.png", "m.jpg", "m.tif"}) {
		WriteImageFile(path(name), gray.Ptr());
		const std::vector<uint8_t> bytes = bytesOf(path(name));
		samples.emplace_back(bytes.begin(), bytes.end());
	}
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 300,
	    [](const std::string& bytes) {
		    const LObj::CPtr<IImage> image =
		        ReadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), L"mutated");
		    // Tags are asked for as well, so that an error from reading them is held to the same
		    // rule as one from decoding.
		    image->GetImageInfo()->GetMetadata();
	    },
	    {&ERR_IMAGE_FILE_CORRUPT});
}

} // namespace
