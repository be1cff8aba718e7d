#include "CvBridge.h"

#include <Image/ImageFiles.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace Image;
using namespace Image::EngineServices;

class ImageFilesTest : public ::testing::Test
{
protected:
	std::filesystem::path folder = std::filesystem::temp_directory_path() /
	                               ("ImageFilesTest." + std::to_string(::getpid()) + "." +
	                                ::testing::UnitTest::GetInstance()->current_test_info()->name());

	void SetUp() override { std::filesystem::create_directories(folder); }
	void TearDown() override { std::filesystem::remove_all(folder); }

	LObj::CUnicodeString path(const char* name) const
	{
		return LObj::UnicodeFromUtf8((folder / name).string());
	}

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
	cv::threshold(pattern(CV_8UC1), bilevel, 127, 255, cv::THRESH_BINARY_INV);
	const LObj::CPtr<IImage> images[] = {MaskToBWImage(bilevel, 200, 200),
	                                     MatToImage(pattern(CV_8UC1), 150, 150),
	                                     MatToImage(pattern(CV_8UC3), 72, 96)};
	struct CCase
	{
		const char* Name;
		int Image;
		bool Lossless;
	};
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
	const IMetadata* metadata = image->GetImageInfo()->GetMetadata();
	ASSERT_NE(metadata, nullptr);
	const LObj::CPtr<const IMetadataEntry> width = metadata->GetEntry(L"/ifd/{id=256}");
	ASSERT_NE(width, nullptr);
	EXPECT_EQ(width->GetData(), L"37");
	EXPECT_EQ(metadata->GetEntry(L"/ifd/exif/{id=256}"), nullptr);
}

TEST_F(ImageFilesTest, DamagedFilesRaiseAClearError)
{
	WriteImageFile(path("a.png"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	WriteImageFile(path("a.jpg"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	WriteImageFile(path("a.tif"), MatToImage(pattern(CV_8UC3), 300, 300).Ptr());
	for (const char* name : {"a.png", "a.jpg", "a.tif"}) {
		SCOPED_TRACE(name);
		std::vector<uint8_t> bytes = bytesOf(path(name));
		const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3);
		try {
			ReadImageFromMemory(truncated.data(), truncated.size(), L"cut");
			ADD_FAILURE() << "a truncated file was read";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_IMAGE_FILE_CORRUPT));
			EXPECT_EQ(error.Param(0), L"cut");
		}
	}
	const std::vector<uint8_t> garbage(100, 0x5A);
	EXPECT_THROW(ReadImageFromMemory(garbage.data(), garbage.size(), L"garbage"), LObj::CCheckError);
	EXPECT_THROW(ReadImageFromMemory(nullptr, 0, L"empty"), LObj::CCheckError);
	try {
		ReadImageFile(path("missing.png"));
		ADD_FAILURE() << "a missing file was read";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
	}
	EXPECT_THROW(WriteImageFile(path("a.gif"), MatToImage(pattern(CV_8UC1), 1, 1).Ptr()), LObj::CCheckError);
}

} // namespace
