// The EXIF features on JPEGs whose EXIF blocks libexif writes, coded by the EXIF encoders of the
// repository's model package.

#include <ExifFeaturesExtractor.h>

#include <ExifJpeg.h>
#include <ImageAnalysisPatternsManager.h>
#include <InternalErrors.h>
#include <ModelPackage.h>
#include <MutationFuzzer.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <map>

namespace {

namespace Exif = Image::ExifFeaturesExtraction;
using Image::CImageAnalysisPatternsManager;
using LObj::CPtr;
using LObj::CUnicodeString;
using TestExif::D_Exif;
using TestExif::D_Main;

// The shipped encoders: FileSource 3 bits, SceneType 2, make and model 1.
constexpr int fileSourceAt = 19;
// The vector starts with 19 tag flags, followed by the codes: file source at 19, scene type at 19
// + 3 = 22, make and model at 22 + 2 = 24, which makes 25 values.
constexpr int sceneTypeAt = 22;
constexpr int makeModelAt = 24;
constexpr int shippedLength = 25;

CPtr<Image::IImage> jpegWith(const std::vector<TestExif::CTag>& tags)
{
	// The tags go through a real JPEG and the image reader, so the tests see metadata in the form
	// in which a file delivers it.
	const std::vector<uint8_t> jpeg =
	    TestExif::JpegWithExif(cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200)), tags);
	return Image::ReadImageFromMemory(jpeg.data(), jpeg.size(), L"exif.jpg");
}

std::vector<float> elementsOf(const KelpML::CFloatVector& vector, int first = 0, int count = -1)
{
	// A negative count means up to the end of the vector.
	const int end = count < 0 ? vector.Size() : first + count;
	return std::vector<float>(vector.GetPtr() + first, vector.GetPtr() + end);
}

class ExifFeaturesTest : public testing::Test
{
protected:
	ExifFeaturesTest()
	{
		ModelPackage::UsePatterns();
		// The manager is a shared object. It is released once the patterns are set, so that an
		// instance made under other settings is not used here, and again in the destructor, so
		// that this one does not outlive the test.
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	~ExifFeaturesTest() override { CImageAnalysisPatternsManager::ReleaseObject(); }
};

TEST_F(ExifFeaturesTest, ImagesWithoutExifGiveZeros)
{
	std::vector<uint8_t> plainJpeg;
	cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(128)), plainJpeg);
	// Three ways to have nothing to report: an image made in memory, a JPEG without an EXIF block,
	// and a JPEG whose one tag is not among those the features use.
	const CPtr<Image::IImage> images[] = {
	    TestImages::ColorImage(8, 8,
	                           [](int, int) {
		                           return Image::CRGBColor{1, 2, 3};
	                           }),
	    Image::ReadImageFromMemory(plainJpeg.data(), plainJpeg.size(), L"plain.jpg"),
	    jpegWith({TestExif::Ascii(D_Main, 0x0131, "Editor")}),
	};
	for (const CPtr<Image::IImage>& image : images) {
		EXPECT_EQ(elementsOf(Exif::Extract(image.Ptr())), std::vector<float>(shippedLength, 0.f));
		EXPECT_FALSE(Exif::IsCertainPhotoByExif(image.Ptr()));
	}
}

TEST_F(ExifFeaturesTest, EachFlaggedTagSetsItsOwnFlagInEitherDirectory)
{
	// The position in this list is the position of the flag in the feature vector. It is written
	// out a second time on purpose: reordering the extractor's table would shift the inputs of a
	// trained model, and this comparison would catch it.
	const int flaggedTags[Exif::BinaryTagsCount] = {0x920A, 0xA20F, 0xA210, 0xA215, 0x829A, 0x829D, 0x9201,
	                                                0x9202, 0x9203, 0x9206, 0x9207, 0x9208, 0x9209, 0x8822,
	                                                0xA20C, 0x8824, 0xA20E, 0x8828, 0xA402};
	for (int index = 0; index < Exif::BinaryTagsCount; index++) {
		for (const TestExif::TDirectory directory : {D_Exif, D_Main}) {
			SCOPED_TRACE(testing::Message() << "flag " << index << " directory " << directory);
			EXPECT_EQ(Exif::binaryTags[index].Tag, flaggedTags[index]);
			const KelpML::CFloatVector features =
			    Exif::Extract(jpegWith({TestExif::Short(directory, flaggedTags[index], 1)}).Ptr());
			// Comparing the whole vector also shows that a tag sets no flag but its own and leaves
			// the codes at zero.
			std::vector<float> expected(shippedLength, 0.f);
			expected[index] = 1.f;
			EXPECT_EQ(elementsOf(features), expected);
		}
	}
}

TEST_F(ExifFeaturesTest, MakeAndModelJoinUnlessTheMakePrefixesTheModel)
{
	struct CCase
	{
		const char* Make;
		const char* Model;
		const wchar_t* Value;
	};
	// Letters alone are kept, in lower case. "Optica" starts "Optica Zeta 5D", so the make is not
	// repeated and the 5 is dropped: "opticazetad". "Lumen" does not start "Pix 12", so it is put
	// in front: "lumenpix". The prefix is compared without regard to case, as "OPTICA" and
	// "optica-7 Mark II" show. A model that is absent or has no letters gives no text, even when
	// there is a make.
	const CCase cases[] = {
	    {"Optica", "Optica Zeta 5D", L"opticazetad"},
	    {"Lumen", "Pix 12", L"lumenpix"},
	    {"OPTICA", "optica-7 Mark II", L"opticamarkii"},
	    {nullptr, "Solo-3 Cam", L"solocam"},
	    {"Lonely", nullptr, L""},
	    {"Lumen", "12.5 / 7", L""},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Value);
		std::vector<TestExif::CTag> tags;
		// A null leaves the tag out of the file, which differs from writing an empty one.
		if (c.Make != nullptr) {
			tags.push_back(TestExif::Ascii(D_Main, 0x010F, c.Make));
		}
		if (c.Model != nullptr) {
			tags.push_back(TestExif::Ascii(D_Main, 0x0110, c.Model));
		}
		const CPtr<Image::IImage> image = jpegWith(tags);
		// 271 is 0x010F, the tag of the make; asking for it gives the joined text of make and
		// model.
		EXPECT_EQ(Exif::getTagValue(image->GetImageInfo()->GetMetadata(), 271), c.Value);
		// Every camera is unknown to the shipped encoder.
		EXPECT_EQ(Exif::Extract(image.Ptr())[makeModelAt], *c.Value == 0 ? 0.f : 1.f);
	}
}

TEST_F(ExifFeaturesTest, FileSourceAndSceneTypeAreTheirFirstByte)
{
	struct CCase
	{
		std::vector<uint8_t> Bytes;
		const wchar_t* Value;
		bool IsCamera;
		std::vector<float> Code;
	};
	// The first byte decides, so '0', '3' reads as 0. The byte '3' (0x33) is taken as the digit,
	// but 0x34, the character '4', is read as the number 52. 0xFF gives 255, so bytes are
	// unsigned. Values that the encoder does not know share the code 1, 0, 0, and 3 is the one
	// value that marks a camera.
	const CCase cases[] = {
	    {{3}, L"3", true, {1, 0, 1}},         {{'3'}, L"3", true, {1, 0, 1}},
	    {{'0', '3'}, L"0", false, {0, 1, 0}}, {{1}, L"1", false, {1, 1, 0}},
	    {{0x34}, L"52", false, {1, 0, 0}},    {{0xFF, 3}, L"255", false, {1, 0, 0}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Value);
		const CPtr<Image::IImage> image = jpegWith({TestExif::Undefined(D_Exif, 0xA300, c.Bytes)});
		EXPECT_EQ(Exif::getTagValue(image->GetImageInfo()->GetMetadata(), 0xA300), c.Value);
		EXPECT_EQ(Exif::IsCertainPhotoByExif(image.Ptr()), c.IsCamera);
		EXPECT_EQ(elementsOf(Exif::Extract(image.Ptr()), fileSourceAt, 3), c.Code);
	}
	// Only the EXIF directory holds them.
	const CPtr<Image::IImage> inMain = jpegWith({TestExif::Undefined(D_Main, 0xA300, {3})});
	// Unlike the flagged tags, which count in either directory, this one has no effect in the main
	// directory.
	EXPECT_FALSE(Exif::IsCertainPhotoByExif(inMain.Ptr()));

	const KelpML::CFloatVector camera = Exif::Extract(jpegWith(TestExif::CameraTags()).Ptr());
	// Read in groups: 1, 0, 1 is file source 3, then 0, 1 is scene type 1, and the last 1 is a
	// make and model that the encoder does not know.
	EXPECT_EQ(elementsOf(camera, fileSourceAt), (std::vector<float>{1, 0, 1, 0, 1, 1}));
}

// Metadata of entries given as text.
class CTextEntry : public Image::IMetadataEntry
{
public:
	explicit CTextEntry(CUnicodeString text) : text(std::move(text)) {}
	CUnicodeString GetData() const override { return text; }
	const LObj::CArray<uint8_t>& GetUndefinedData() const override { return bytes; }

private:
	CUnicodeString text;
	// Stays empty, so an entry of this class has text but no undefined data. The check with
	// formatted undefined data below relies on that.
	LObj::CArray<uint8_t> bytes;
};

class CTextMetadata : public Image::IMetadata
{
public:
	explicit CTextMetadata(std::map<CUnicodeString, CUnicodeString> texts) : texts(std::move(texts)) {}
	CPtr<const Image::IMetadataEntry> GetEntry(const CUnicodeString& path) const override
	{
		const auto found = texts.find(path);
		// A path that is not in the map gives null, which is how these tests express an absent
		// tag.
		return found == texts.end() ? nullptr : new CTextEntry(found->second);
	}

private:
	std::map<CUnicodeString, CUnicodeString> texts;
};

TEST_F(ExifFeaturesTest, TextKeepsLettersLowerCasedByTheirUtf16Units)
{
	struct CCase
	{
		const wchar_t* Model;
		const wchar_t* Value;
	};
	// The text is put straight into the metadata because an ASCII tag could not carry these
	// letters. Letters of other scripts are kept, and those that have a case are lowered; spaces,
	// hyphens and digits are dropped, among them the Arabic-Indic digit U+0663. Only the model is
	// given, so it forms the whole value.
	const CCase cases[] = {
	    {L"\u00C9CRAN \u03A9", L"\u00E9cran\u03C9"},
	    {L"Zeta\U0001D400X", L"zetax"}, // a letter above U+FFFF is dropped
	    {L"\u041A\u0430\u043C\u0435\u0440\u0430-2", L"\u043A\u0430\u043C\u0435\u0440\u0430"},
	    {L"\u76F8\u673A Z9", L"\u76F8\u673Az"},
	    {L"\u0643\u0627\u0645\u064A\u0631\u0627 \u0663", L"\u0643\u0627\u0645\u064A\u0631\u0627"},
	};
	for (const CCase& c : cases) {
		const CPtr<const Image::IMetadata> metadata =
		    new CTextMetadata(std::map<CUnicodeString, CUnicodeString>{{L"/ifd/{id=272}", c.Model}});
		EXPECT_EQ(Exif::getTagValue(metadata, 271), c.Value);
	}
	EXPECT_EQ(Exif::getFormatedExifAsciiData(nullptr), L"");
	// The entry has the text "3" but no bytes, and the undefined format reads the bytes.
	EXPECT_EQ(Exif::getFormatedExifUndefinedData(new CTextEntry(L"3")), L"");
	EXPECT_EQ(Exif::getTagValue(nullptr, 0xA300), L"");
}

TEST_F(ExifFeaturesTest, ShippedEncodersCodeTheStandardsValues)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	const CPtr<const KelpML::CBinaryEncoder> fileSource = manager->LoadEncoder(Image::ECE_FileSource);
	const CPtr<const KelpML::CBinaryEncoder> sceneType = manager->LoadEncoder(Image::ECE_SceneType);
	const CPtr<const KelpML::CBinaryEncoder> makeModel = manager->LoadEncoder(Image::ECE_MakeModel);
	ASSERT_EQ(fileSource->GetBitsCount(), 3);
	ASSERT_EQ(sceneType->GetBitsCount(), 2);
	ASSERT_EQ(makeModel->GetBitsCount(), 1);
	// Indexed by the value, 0 to 3. The value 4 below is unknown and gets 1, 0, 0, the code that
	// 52 and 255 get in the JPEG test above.
	const std::vector<float> fileSourceCodes[] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}};
	for (int value = 0; value < 4; value++) {
		EXPECT_EQ(elementsOf(fileSource->Encode(LObj::UnicodeStr(value))), fileSourceCodes[value]) << value;
	}
	EXPECT_EQ(elementsOf(fileSource->Encode(L"4")), (std::vector<float>{1, 0, 0}));
	EXPECT_EQ(elementsOf(sceneType->Encode(L"1")), (std::vector<float>{0, 1}));
	EXPECT_EQ(elementsOf(sceneType->Encode(L"0")), (std::vector<float>{1, 0}));
	EXPECT_EQ(elementsOf(makeModel->Encode(L"cameramaker")), (std::vector<float>{1}));
	EXPECT_EQ(elementsOf(makeModel->Encode(L"")), (std::vector<float>{0}));
	EXPECT_EQ(Exif::Extract(jpegWith(TestExif::CameraTags()).Ptr()).Size(), 19 + 3 + 2 + 1);
}

// The EXIF block of a camera's JPEG mutated (its length field kept true): the image reads and gives
// features of the shipped length, or the reader refuses it as a corrupt file.
TEST_F(ExifFeaturesTest, MutatedExifBlocksGiveFeaturesOrCorruptFiles)
{
	const std::vector<uint8_t> jpeg =
	    TestExif::JpegWithExif(cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200)), TestExif::CameraTags());
	// The APP1 segment: marker FF E1, a big-endian length that counts itself, then the block.
	size_t at = 2;
	// Starts behind the two bytes of the start-of-image marker. The first condition keeps the four
	// header bytes of a segment within the data.
	while (at + 4 <= jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xE1)) {
		// The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
		// followed by one at 2 + 2 + 16 = 20.
		at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
	}
	ASSERT_LT(at + 4, jpeg.size());
	const size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
	// The block lies behind marker and length, so it has length - 2 bytes.
	const std::string block(jpeg.begin() + static_cast<long>(at) + 4,
	                        jpeg.begin() + static_cast<long>(at + 2 + length));
	TestSupport::ExpectOnlyNamedErrors(
	    {block}, 2000,
	    [&](const std::string& mutated) {
		    // Mutation can make the block longer. At most 65531 bytes are kept, so that the length
		    // written below, at most 65533, fits into 16 bits.
		    const std::string kept = mutated.substr(0, 65533 - 2);
		    // The file is put together again from everything up to and including the marker, the
		    // new length with its high byte first, the mutated block, and what followed the
		    // original segment. This way the mutations reach the EXIF parser instead of upsetting
		    // the JPEG structure.
		    std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(at) + 2);
		    bytes.push_back(static_cast<uint8_t>((kept.size() + 2) >> 8));
		    bytes.push_back(static_cast<uint8_t>(kept.size() + 2));
		    bytes.insert(bytes.end(), kept.begin(), kept.end());
		    bytes.insert(bytes.end(), jpeg.begin() + static_cast<long>(at + 2 + length), jpeg.end());
		    const CPtr<Image::IImage> image =
		        Image::ReadImageFromMemory(bytes.data(), bytes.size(), L"exif.jpg");
		    EXPECT_EQ(Exif::Extract(image.Ptr()).Size(), shippedLength);
		    // The answer may be either one for a mutated block; what counts is that no error
		    // escapes except the named one.
		    Exif::IsCertainPhotoByExif(image.Ptr());
	    },
	    {&Image::ERR_IMAGE_FILE_CORRUPT});
}

TEST(ExifFeaturesErrorsTest, NullImagesAndMissingEncoders)
{
	TestSupport::ExpectInternalError([] { Exif::Extract(nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError([] { Exif::IsCertainPhotoByExif(nullptr); }, "image != nullptr");
	// Without the fixture, which would set up the package with the encoders.
	TestSupport::CPatternsFolder empty("exif");
	try {
		// The image has no EXIF data at all, yet the encoders are still needed to give the vector
		// its length.
		Exif::Extract(TestImages::WhiteImage(8, 8).Ptr());
		ADD_FAILURE() << "features without encoders";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
		EXPECT_NE(error.FileName().find(L"Image.PhotoScanExifEncoderMakeModel.encoder"),
		          CUnicodeString::npos);
	}
}

} // namespace
