/*
 * Tests the CNN feature extractor on tiny networks whose four outputs are the corner pixels of
 * their input, so expected features can be worked out from the source image by hand. The fixture
 * writes these networks into a patterns folder, and each extractor then loads its own by
 * architecture name. The tests follow an extractor through initialisation, whole-image and
 * multi-crop extraction, quarter turns and archiving, and then through the errors it must raise. A
 * test that replaces or deletes a network file has to do so before initialising the extractor
 * meant to see the change.
 */
#include <CnnFeaturesExtractor.h>
#include <CnnRotatedImagesFeatures.h>

#include "CnnFeatureTestNetworks.h"

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageAnalysis.CnnArchitectures.h>
#include <ImageServicesFacades.h>

#include <KelpML/Dnn/Layers/SinkLayer.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <vector>

using CnnFeatureTest::Architectures;
using CnnFeatureTest::PixelValue;
using Image::CCnnFeaturesExtractor;
using LObj::CPtr;

namespace {

class CnnFeaturesExtractorTests : public testing::Test
{
protected:
	// The folder member is built before this body runs, so there is a place to write to. gtest
	// makes a new fixture for each test, so a file overwritten or removed by one test is written
	// again for the next.
	CnnFeaturesExtractorTests() { CnnFeatureTest::WriteCornerNetworks(folder); }

	// Creates the extractor through the registry, under the same name that opens the hand-written
	// archive further down. A lost or changed registration therefore fails here too.
	static CPtr<CCnnFeaturesExtractor> extractorOf(const LObj::CUnicodeString& architecture)
	{
		CPtr<CCnnFeaturesExtractor> extractor = LObj::CastOrFail<CCnnFeaturesExtractor>(
		    LObj::DoCreateObject(L"Image.Analysis.CnnFeaturesExtractorClass"));
		extractor->Initialize(architecture);
		return extractor;
	}
	static std::vector<float> featuresOf(const CCnnFeaturesExtractor& extractor, const Image::IImage* image)
	{
		const KelpML::CFloatVector dense = extractor.ExtractDenseFeatures(image);
		return std::vector<float>(dense.GetPtr(), dense.GetPtr() + dense.Size());
	}

	const TestSupport::CPatternsFolder folder{"CnnFeaturesExtractorTests"};
};

// The result stays within 0 to 250 and so fits a byte. A crop that is one column off changes the
// value by 7 modulo 251, one row off by 13, so small shifts show up. Pixel (224, 0) gives 1568 %
// 251 = 62.
uint8_t grayPattern(int x, int y)
{
	return static_cast<uint8_t>((x * 7 + y * 13) % 251);
}

// Red follows the column, green the row and blue both, so swapped axes or channels change some
// corner. Pixel (0, 224) is (0, 224, 448 % 256 = 192).
Image::CRGBColor colourPattern(int x, int y)
{
	return Image::CRGBColor(static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y % 256),
	                        static_cast<uint8_t>((x + 2 * y) % 256));
}

} // namespace

TEST_F(CnnFeaturesExtractorTests, InputAndScanSizesOfEachArchitecture)
{
	// Read in step with Architectures(), and the same index is cast to TCnnName below. A new
	// architecture needs its side added here at the same position, or the loop reads past the end
	// of the array.
	const int scanSides[] = {303, 300, 342, 299, 299};
	for (size_t i = 0; i < Architectures().size(); i++) {
		const CnnFeatureTest::CArchitecture& architecture = Architectures()[i];
		SCOPED_TRACE(LObj::Utf8FromUnicode(architecture.Name));
		CCnnFeaturesExtractor byValue;
		byValue.Initialize(static_cast<Image::TCnnName>(i));
		EXPECT_EQ(byValue.GetArchitecture(), architecture.Name);
		const CPtr<CCnnFeaturesExtractor> extractor = extractorOf(architecture.Name);
		EXPECT_EQ(extractor->GetInputSize(), LObj::CSize(architecture.Width, architecture.Height));
		EXPECT_EQ(extractor->GetScanSize(), LObj::CSize(scanSides[i], scanSides[i]));
		// Before any call to SetExtractorType the extractor works on the whole image: one set of
		// four corners.
		EXPECT_EQ(extractor->GetFeatureVectorSize(), 4);
		// Multi-crop gives 14 crops x 4 features = 56. Setting it twice shows that the size is not
		// multiplied again, and going back to the whole image must restore 4.
		for (const auto& [type, size] :
		     {std::pair{Image::FET_MultiCrop, 56}, {Image::FET_MultiCrop, 56}, {Image::FET_WholeImage, 4}}) {
			extractor->SetExtractorType(type);
			EXPECT_EQ(extractor->GetFeatureVectorSize(), size);
		}
	}
	// The five architectures take the values 0 to 4, so 5 is the first one outside the table.
	CCnnFeaturesExtractor outOfTable;
	TestSupport::ExpectInternalError([&] { outOfTable.Initialize(static_cast<Image::TCnnName>(5)); },
	                                 "CnnNameEnum");
}

TEST_F(CnnFeaturesExtractorTests, ColourForThreeChannelsAndGrayForOneWhateverTheSource)
{
	const CPtr<const Image::IImage> gray =
	    TestImages::GrayImage(225, 225, [](int x, int y) { return grayPattern(x, y); });
	const CPtr<const Image::IImage> colour =
	    TestImages::ColorImage(225, 225, [](int x, int y) { return colourPattern(x, y); });
	const CPtr<const Image::IImage> blackAndWhite = Image::ConvertToBWImage(gray.Ptr(), 127, nullptr);
	for (const CnnFeatureTest::CArchitecture& architecture : Architectures()) {
		SCOPED_TRACE(LObj::Utf8FromUnicode(architecture.Name));
		const CPtr<CCnnFeaturesExtractor> extractor = extractorOf(architecture.Name);
		// The network's filler refuses an image of the other kind.
		for (const Image::IImage* image : {gray.Ptr(), colour.Ptr(), blackAndWhite.Ptr()}) {
			// Getting a vector at all is the point: each source must have been converted to the
			// kind the network takes before it reached the filler.
			EXPECT_EQ(extractor->ExtractDenseFeatures(image).Size(), 4);
		}
	}
	// A colour network sees the colours; the source already has its input size.
	const CPtr<CCnnFeaturesExtractor> colourNetwork = extractorOf(Image::ResNet50Compressed);
	// In a 225 x 225 image the last row and column have index 224, so the corners are source
	// pixels with no interpolation. The bottom-left one is 0·65536 + 224·256 + 192 = 57536.
	EXPECT_EQ(featuresOf(*colourNetwork, colour.Ptr()),
	          (std::vector<float>{PixelValue(colourPattern(0, 0)), PixelValue(colourPattern(224, 0)),
	                              PixelValue(colourPattern(0, 224)), PixelValue(colourPattern(224, 224))}));
	// White is 16777215, just under 2^24, so a float holds it exactly and the comparison below
	// needs no tolerance.
	const float white = PixelValue(Image::CRGBColor(255, 255, 255));
	const std::vector<float> blackAndWhiteFeatures = featuresOf(*colourNetwork, blackAndWhite.Ptr());
	for (const float value : blackAndWhiteFeatures) {
		// A level between black and white, or unequal channels, would give some third value.
		EXPECT_TRUE(value == 0 || value == white) << value;
	}
}

TEST_F(CnnFeaturesExtractorTests, WholeImageIsStretchedToTheInputSize)
{
	// A flat image with a bright right half: after any stretch the left corners stay dark.
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(900, 500, [](int x, int) -> uint8_t { return x < 450 ? 10 : 200; });
	const CPtr<CCnnFeaturesExtractor> extractor = extractorOf(Image::ResNet18);
	// The edge at column 450 is far from the corners, so interpolation cannot mix the two levels
	// there and exact values can be expected.
	EXPECT_EQ(featuresOf(*extractor, image.Ptr()), (std::vector<float>{10, 200, 10, 200}));
	LObj::CFastArray<float, 1> raw;
	extractor->ExtractRawFeatures(image.Ptr(), raw);
	EXPECT_EQ(std::vector<float>(raw.begin(), raw.end()), (std::vector<float>{10, 200, 10, 200}));
	const KelpML::CSparseFloatVector sparse = extractor->ExtractFeatures(image.Ptr());
	// Neither level is zero, so the count is four whether or not the sparse form drops zeros.
	EXPECT_EQ(sparse.NumberOfElements(), 4);
	EXPECT_EQ(sparse.GetValue(1), 200);
}

TEST_F(CnnFeaturesExtractorTests, FourteenCropsOfAPortraitImageInOrder)
{
	// 303 wide already has the scan width: the stretch keeps the image as it is, 303 x 420.
	const int width = 303;
	// 420 - 227 leaves an odd 193 rows of play, so the middle row tells rounding up (97) from
	// truncation (96). Across, 303 - 227 = 76 halves exactly to 38.
	const int height = 420;
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(width, height, [](int x, int y) { return grayPattern(x, y); });
	const CPtr<CCnnFeaturesExtractor> extractor = extractorOf(Image::FastConvolutionalNet);
	extractor->SetExtractorType(Image::FET_MultiCrop);
	const std::vector<float> features = featuresOf(*extractor, image.Ptr());
	ASSERT_EQ(features.size(), 56u);

	// dx = 76, dy = 193; the middle row starts at ceil(193 / 2) = 97.
	const int side = 227;
	// Four corners, the centre, then the middles of the left and right sides. A different order
	// would still give 56 features, but a model trained on this one would read them at the wrong
	// indices.
	const LObj::CPoint origins[] = {{0, 0}, {76, 0}, {0, 193}, {76, 193}, {38, 97}, {0, 97}, {76, 97}};
	std::vector<float> expected;
	for (const LObj::CPoint& origin : origins) {
		// Each crop is followed at once by its mirrored twin; the mirrored ones are not gathered
		// at the end.
		for (const bool mirrored : {false, true}) {
			const auto pixel = [&](int x, int y) {
				// The whole image is mirrored first and the crop is cut afterwards. For origin
				// (76, 0), the mirrored crop starts at source column 302 - 76 = 226 and runs back
				// to column 0, which is the left crop read backwards.
				const int column = origin.x + x;
				return PixelValue(grayPattern(mirrored ? width - 1 - column : column, origin.y + y));
			};
			expected.insert(expected.end(),
			                {pixel(0, 0), pixel(side - 1, 0), pixel(0, side - 1), pixel(side - 1, side - 1)});
		}
	}
	EXPECT_EQ(features, expected);
}

TEST_F(CnnFeaturesExtractorTests, RotatedFeaturesTurnTheCorners)
{
	// A square image keeps its size under quarter turns, so turned and upright corners can be
	// compared directly.
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(256, 256, [](int x, int y) { return grayPattern(x, y); });
	const CPtr<CCnnFeaturesExtractor> extractor = extractorOf(Image::ResNet18);
	const std::vector<float> upright = featuresOf(*extractor, image.Ptr());
	LObj::CArray<KelpML::CSparseFloatVector> vectors;
	// The empty vector already in the array shows that the turned images are appended: it must
	// stay untouched at index 0, and the three turns follow from index 1.
	vectors.Add(KelpML::CSparseFloatVector());
	Image::CCnnRotatedImagesFeatures().GetRotatedImagesFeatures(image.Ptr(), extractor.Ptr(), vectors);
	ASSERT_EQ(vectors.Size(), 4);
	EXPECT_EQ(vectors[0].NumberOfElements(), 0);
	// Clockwise quarter turns: top-left, top-right, bottom-left, bottom-right take the corners of
	// bottom-left, top-left, bottom-right, top-right.
	const int turned[3][4] = {{2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
	// Each row of the table is the first row applied once more. After one turn the bottom-left
	// holds upright[3], so after two turns the top-left holds it, which is the 3 that opens the
	// second row.
	for (int turn = 0; turn < 3; turn++) {
		for (int corner = 0; corner < 4; corner++) {
			EXPECT_EQ(vectors[turn + 1].GetValue(corner), upright[turned[turn][corner]]) << turn << corner;
		}
	}
}

TEST_F(CnnFeaturesExtractorTests, ArchivesOfBothVersionsLoadToTheSameState)
{
	const CPtr<CCnnFeaturesExtractor> original = extractorOf(Image::MobileNetV3Docs);
	original->SetExtractorType(Image::FET_MultiCrop);
	const LObj::CArray<unsigned char> current =
	    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { archive.WriteObject(original.Ptr()); });
	const LObj::CArray<unsigned char> first = CnnFeatureTest::ArchiveBytes([](LObj::CArchive& archive) {
		archive << LObj::CString("Image.Analysis.CnnFeaturesExtractorClass");
		archive.WriteSmallValue(1);
		// The stored sizes 1 x 2 and 3 x 4 are not the ones expected after loading, 224 x 224 and
		// 299 x 299. A first-version loader has to read past them to reach the extractor type, but
		// must not use them.
		archive << Image::MobileNetV3Docs << LObj::CSize(1, 2) << LObj::CSize(3, 4);
		// In this record the small value 0 has to load as FET_MultiCrop.
		archive.WriteSmallValue(0);
	});
	for (const LObj::CArray<unsigned char>* bytes : {&current, &first}) {
		CnnFeatureTest::ReadArchive(*bytes, [&](LObj::CArchive& archive) {
			const CPtr<CCnnFeaturesExtractor> loaded = archive.ReadObjectOf<CCnnFeaturesExtractor>();
			// A failed ASSERT leaves only this lambda, which is enough because the dereferences
			// that depend on it are inside.
			ASSERT_NE(loaded, nullptr);
			EXPECT_EQ(loaded->GetArchitecture(), Image::MobileNetV3Docs);
			EXPECT_EQ(loaded->GetExtractorType(), Image::FET_MultiCrop);
			EXPECT_EQ(loaded->GetInputSize(), LObj::CSize(224, 224));
			EXPECT_EQ(loaded->GetScanSize(), LObj::CSize(299, 299));
			EXPECT_EQ(loaded->GetFeatureVectorSize(), 56);
		});
	}
	// One below and one above the two versions that load, 1 and 2. Serialize is called directly
	// here, so the record starts with the version and has no class name.
	for (const int version : {0, 3}) {
		const LObj::CArray<unsigned char> bytes = CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(version);
			archive << Image::MobileNetV3Docs;
			archive.WriteSmallValue(1);
		});
		CnnFeatureTest::ReadArchive(bytes, [&](LObj::CArchive& archive) {
			CCnnFeaturesExtractor extractor;
			try {
				extractor.Serialize(archive);
				ADD_FAILURE() << "version " << version << " loaded";
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION)) << version;
			}
		});
	}
	// An extractor without a network has no state worth storing, so writing it must fail as well.
	CCnnFeaturesExtractor uninitialised;
	TestSupport::ExpectInternalError(
	    [&] {
		    CnnFeatureTest::ArchiveBytes([&](LObj::CArchive& archive) { uninitialised.Serialize(archive); });
	    },
	    "isInitialized");
}

TEST_F(CnnFeaturesExtractorTests, RefusedNetworksAndUses)
{
	// A second output on the fast network.
	LObj::CPtr<KelpML::CDnn> twoOutputs = CnnFeatureTest::CornerPixelsNetwork(227, 227, 1);
	LObj::CPtr<KelpML::CSinkLayer> second = new KelpML::CSinkLayer(twoOutputs->GetMathEngine(), "second");
	second->Connect("corners");
	twoOutputs->AddLayer(*second);
	CnnFeatureTest::WriteNetwork(folder, CnnFeatureTest::ArchitectureOf(Image::FastConvolutionalNet),
	                             twoOutputs);
	// Released after the file is replaced, so that the next Initialize works from the new file and
	// not from anything the shared manager still holds.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	CCnnFeaturesExtractor fast;
	// The output "features" is still there beside "second", so the check for exactly one output
	// fails.
	TestSupport::ExpectInternalError([&] { fast.Initialize(Image::FastConvolutionalNet); },
	                                 "names.Size() == 1");

	const CPtr<CCnnFeaturesExtractor> twice = extractorOf(Image::ResNet18);
	// The refused second call must leave the extractor initialised, because the calls after it
	// have to get as far as their own checks.
	TestSupport::ExpectInternalError([&] { twice->Initialize(Image::ResNet18); }, "network == nullptr");
	TestSupport::ExpectInternalError([&] { twice->ExtractDenseFeatures(nullptr); }, "image != nullptr");
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(10, 10, [](int, int) -> uint8_t { return 0; });
	// The setter takes the unknown value; the error comes when extraction has to choose by type.
	twice->SetExtractorType(static_cast<Image::TFeaturesExtractorType>(2));
	TestSupport::ExpectInternalError([&] { twice->ExtractDenseFeatures(image.Ptr()); }, "extractor type");

	CCnnFeaturesExtractor fresh;
	TestSupport::ExpectInternalError([&] { fresh.GetFeatureVectorSize(); }, "isInitialized");
	TestSupport::ExpectInternalError([&] { fresh.SetExtractorType(Image::FET_MultiCrop); }, "isInitialized");
	TestSupport::ExpectInternalError([&] { fresh.ExtractDenseFeatures(image.Ptr()); }, "isInitialized");
	// The trailing space makes this another name, so the lookup must compare exactly and not trim.
	TestSupport::ExpectInternalError([&] { fresh.Initialize(L"ResNet 18 "); }, "");
}

TEST_F(CnnFeaturesExtractorTests, MissingNetworkFileIsNamed)
{
	// An archive holds the architecture's name but not the network, so loading still depends on
	// this file. The record below is of version 2, which stores no sizes.
	std::filesystem::remove(folder.Root() / "resnet18scans.cnnmodel");
	const LObj::CArray<unsigned char> bytes = CnnFeatureTest::ArchiveBytes([](LObj::CArchive& archive) {
		archive.WriteSmallValue(2);
		archive << Image::ResNet18;
		archive.WriteSmallValue(1);
	});
	CnnFeatureTest::ReadArchive(bytes, [](LObj::CArchive& archive) {
		CCnnFeaturesExtractor extractor;
		try {
			extractor.Serialize(archive);
			ADD_FAILURE() << "loaded without its network";
		} catch (const LObj::CFileException& error) {
			// The error names the bare file, without its folder.
			EXPECT_EQ(error.FileName(), L"resnet18scans.cnnmodel");
		}
	});
}
