/*
 * Runs the registered field filter against small artificial networks whose output can be worked
 * out by hand, and checks the resulting pixels, sizes and errors. A test puts networks into a
 * folder object under the pattern file names, calls the filter, and compares the image with one
 * computed from the same formula. The first half filters a field by a template image; the second
 * half extracts features from templates, filters by them and archives them. The folder object must
 * stay alive while the filter is used, and a network has to be served before the call that needs
 * it. Sizes follow a grid of 16-pixel cells with 256 feature values per cell.
 */
#include "FixedFormsTestFolder.h"

#include <FixedForms.VariationsMetaparams.h>
#include <FixedFormsFieldFeatures.h>
#include <FixedFormsFieldFiltering.h>
#include <FixedFormsMetaparams.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <CnnRunner.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Image;
using FixedFormsTest::CLinearMap;
using FixedFormsTest::CNetworksFolder;
using TestSupport::ExpectInternalError;

const wchar_t* const templateFile = CFixedFormsFieldFiltering::TemplateFilteringPatternFile;
const wchar_t* const variantsFile = CFixedFormsFieldFiltering::VariantsFilteringPatternFile;
const wchar_t* const extractorFile = CFixedFormsFieldFiltering::FeatureExtractorPatternFile;

// Shared by the networks that are meant to be accepted. The refusal tests replace it with null or
// with an object of another class.
const LObj::CPtr<CFixedFormsMetaparams> defaults(new CFixedFormsMetaparams);

// The template network over "target" (channels 0 to 2: red, green, blue) and "template" (3 to 5)
// with the three class scores of the map.
LObj::CPtr<Cnn::CNetworkStorage> templateNetwork(const CLinearMap& scores,
                                                 const LObj::IObject* metaparams = defaults.Ptr(),
                                                 bool halveOutput = false)
{
	// The two image names fix the channel order that the tests rely on: "target" fills channels 0
	// to 2 and "template" 3 to 5. With `halveOutput` the output no longer fits the field, which
	// the filter must refuse.
	return FixedFormsTest::ImagesNetwork({"target", "template"}, {scores}, metaparams, halveOutput);
}

// Scores (0.5, 1 - red of input channel `red`, 0): class 1 where that red is below 127.5.
CLinearMap keepWhereDark(int red)
{
	// Colours reach the network as 0 to 1, so a red of 20 gives class 1 a score of 1 - 0.078 =
	// 0.92, above the 0.5 of class 0, and the pixel is kept. A red of 230 gives 0.098 and class 0
	// wins. Class 2 stays at 0 and never wins here, since class 0 is constantly 0.5.
	return CLinearMap(6, {0.5f, 1.f, 0.f}).Weight(1, red, -1.f);
}

// Goes through the registered name, so the tests also depend on the class being registered and use
// only its interface.
LObj::CPtr<IFixedFormsFieldFiltering> createFilter()
{
	return TestSupport::CreateRegistered<IFixedFormsFieldFiltering>(
	    L"Image.Analysis.FixedFormsFieldFiltering");
}

const cv::Vec3b white(255, 255, 255);

// A blank gray template (black-and-white images are no network input).
LObj::CPtr<IImage> blank(int width, int height)
{
	return TestImages::GrayImage(width, height, [](int, int) { return 255; });
}

// The network size comes from the field alone: height 40 is brought to 64 and width 300 to 300 x
// 64 / 40 = 480, whatever the template measures.
TEST(FixedFormsFieldFiltering, FieldReachesTheNetworkAtItsSizeAndComesBack)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	folder.Serve(templateFile, templateNetwork(keepWhereDark(0)));
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	// A board of squares 20 wide and 10 high. Row 5, column 10 lies in square (0, 0), sum 0, dark;
	// column 30 gives sum 1, light; row 15, column 30 gives sum 2, dark again. The unequal
	// resolutions 200 and 150 would reveal a swap of the two.
	const LObj::CPtr<IImage> field = TestImages::GrayImage(
	    300, 40, [](int x, int y) { return (x / 20 + y / 10) % 2 == 0 ? 20 : 230; }, 200, 150);
	for (const LObj::CSize& templateSize :
	     {LObj::CSize(300, 40), LObj::CSize(200, 30), LObj::CSize(960, 64)}) {
		const LObj::CPtr<IImage> result =
		    filter->FilterField(field.Ptr(), blank(templateSize.cx, templateSize.cy).Ptr());
		EXPECT_EQ(CNetworksFolder::InputSize(templateFile, "target"), LObj::CSize(480, 64));
		EXPECT_EQ(CNetworksFolder::InputSize(templateFile, "template"), LObj::CSize(480, 64))
		    << "the field's network size, not the template's " << templateSize.cx;
		// A gray field still comes back in colour, at its own size and resolution and not at the
		// 480 x 64 of the network.
		EXPECT_EQ(FixedFormsTest::ShapeOf(result.Ptr()), "colour 300 x 40 at 200 x 150");
		// The dark squares come back, the light ones are white (away from the stretched edges).
		const cv::Mat pixels = TestImages::MatOf(result.Ptr());
		EXPECT_EQ(pixels.at<cv::Vec3b>(5, 10), cv::Vec3b(20, 20, 20));
		EXPECT_EQ(pixels.at<cv::Vec3b>(5, 30), white);
		EXPECT_EQ(pixels.at<cv::Vec3b>(15, 30), cv::Vec3b(20, 20, 20));
	}
}

TEST(FixedFormsFieldFiltering, KeptPixelsOfTheFieldOnWhite)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	folder.Serve(templateFile, templateNetwork(keepWhereDark(0)));
	// At the network size already: no stretch blurs the pixels, so every one can be checked.
	const cv::Mat noise = TestImages::Noise(480, 64, 7);
	// Only red decides: 10 is below 127.5 and kept, 240 is above it and turned white. The three
	// channels differ so that a mix-up of channel order shows.
	const auto colour = [&noise](int x, int y) {
		return noise.at<uint8_t>(y, x) < 128 ? CRGBColor(10, 40, 90) : CRGBColor(240, 200, 180);
	};
	const LObj::CPtr<IImage> field = TestImages::ColorImage(480, 64, colour);
	const LObj::CPtr<IImage> result = createFilter()->FilterField(field.Ptr(), blank(480, 64).Ptr());
	const cv::Mat pixels = TestImages::MatOf(result.Ptr());
	// Differences are counted and asserted once, so a broken filter gives one failure and not up
	// to 30720 of them.
	int mismatches = 0;
	for (int y = 0; y < 64; y++) {
		for (int x = 0; x < 480; x++) {
			// Matrices hold blue first, so the kept colour (10, 40, 90) is expected as (90, 40,
			// 10).
			const cv::Vec3b expected = noise.at<uint8_t>(y, x) < 128 ? cv::Vec3b(90, 40, 10) : white;
			mismatches += pixels.at<cv::Vec3b>(y, x) != expected ? 1 : 0;
		}
	}
	EXPECT_EQ(mismatches, 0);

	// A black-and-white field goes to the network as gray: its black pixels are kept.
	const FixedFormsTest::CBilevelField bilevel(480, 64);
	const cv::Mat kept =
	    TestImages::MatOf(createFilter()->FilterField(bilevel.Image.Ptr(), blank(480, 64).Ptr()).Ptr());
	EXPECT_EQ(cv::norm(kept, bilevel.BlackKeptOnWhite, cv::NORM_INF), 0);
}

TEST(FixedFormsFieldFiltering, TheTemplateDecidesWhatIsKept)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	// Channel 3 is the template's red. The field's own red is 30 everywhere, so a filter that fed
	// the field in the template's place would keep the whole image and fail on the right half.
	folder.Serve(templateFile, templateNetwork(keepWhereDark(3)));
	const LObj::CPtr<IImage> field =
	    TestImages::ColorImage(cv::Mat(64, 480, CV_8UC3, cv::Scalar(150, 90, 30)));
	// Dark on its left half: stretched from 200 x 30 to 480 x 64, the field's left half is kept.
	const LObj::CPtr<IImage> templ =
	    TestImages::GrayImage(200, 30, [](int x, int) { return x < 100 ? 0 : 255; });
	const cv::Mat pixels = TestImages::MatOf(createFilter()->FilterField(field.Ptr(), templ.Ptr()).Ptr());
	for (int y = 0; y < 64; y += 9) {
		for (int x = 0; x < 480; x += 7) {
			// The template's edge at column 100 lands on 100 x 480 / 200 = 240. Columns 230 to 249
			// are left out because stretching blurs the edge there.
			if (x < 230 || x >= 250) {
				EXPECT_EQ(pixels.at<cv::Vec3b>(y, x), x < 240 ? cv::Vec3b(150, 90, 30) : white)
				    << x << ", " << y;
			}
		}
	}
}

// A pixel is kept when class 1 is at least as high as both others and its score, scaled to 255 and
// truncated, reaches 127. Both conditions are needed: scores (-1, -0.5, -2) make class 1 the
// winner, yet the pixel is dropped.
TEST(FixedFormsFieldFiltering, MaskThresholdAndTiesToClassOne)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	const LObj::CPtr<IImage> field =
	    TestImages::ColorImage(cv::Mat(64, 480, CV_8UC3, cv::Scalar(150, 90, 30)));
	const LObj::CPtr<IImage> templ = blank(480, 64);
	struct CCase
	{
		std::vector<float> Scores;
		bool Kept;
	};
	// 255 x score 1 truncated: 0.5 gives 127, 0.496 gives 126.
	for (const CCase& test : {CCase{{0.f, 0.5f, 0.f}, true}, CCase{{0.f, 0.496f, 0.f}, false},
	                          CCase{{0.5f, 0.5f, 0.f}, true}, CCase{{0.f, 0.5f, 0.5f}, true},
	                          CCase{{0.5001f, 0.5f, 0.f}, false}, CCase{{0.f, 0.5f, 0.5001f}, false},
	                          CCase{{0.f, 7.f, 0.f}, true}, CCase{{-1.f, -0.5f, -2.f}, false}}) {
		// The map has no weights, so its scores are the same at every pixel and the whole field is
		// either kept or white. That is why a blank template will do.
		folder.Serve(templateFile, templateNetwork(CLinearMap(6, test.Scores)));
		const cv::Mat expected =
		    test.Kept ? TestImages::MatOf(field.Ptr()) : cv::Mat(64, 480, CV_8UC3, cv::Scalar::all(255));
		const cv::Mat pixels = TestImages::MatOf(createFilter()->FilterField(field.Ptr(), templ.Ptr()).Ptr());
		EXPECT_EQ(cv::norm(pixels, expected, cv::NORM_INF), 0)
		    << test.Scores[0] << " " << test.Scores[1] << " " << test.Scores[2];
	}
}

TEST(FixedFormsFieldFiltering, RefusedNetworksAndArguments)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	// The filter is created with no network served. The missing file must show up only in the
	// FilterField call, as a file error that names the template pattern.
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	const LObj::CPtr<IImage> field = blank(300, 40);
	try {
		filter->FilterField(field.Ptr(), field.Ptr());
		ADD_FAILURE() << "no network is run";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.FileName(), LObj::CUnicodeString(templateFile));
	}
	// A valid object of the wrong class has to fail on the same condition as no metaparams at all.
	const LObj::CPtr<CFixedFormsVariationsMetaparams> otherClass(new CFixedFormsVariationsMetaparams);
	struct CCase
	{
		LObj::CPtr<Cnn::CNetworkStorage> Network;
		const char* Fragment;
	};
	// In order: two class scores where three are needed, an output of the wrong size, no
	// metaparams, and metaparams of another class.
	for (const CCase& test :
	     {CCase{templateNetwork(CLinearMap(6, {0.f, 1.f})), "GetChannelsCount() == 3"},
	      CCase{templateNetwork(keepWhereDark(0), defaults.Ptr(), true), "size.cy * 3"},
	      CCase{templateNetwork(keepWhereDark(0), nullptr), "metaparams != nullptr"},
	      CCase{templateNetwork(keepWhereDark(0), otherClass.Ptr()), "metaparams != nullptr"}}) {
		// The same filter object is used for every case, so it has to take up the newly served
		// network and not go on with an earlier one.
		folder.Serve(templateFile, test.Network);
		ExpectInternalError([&] { filter->FilterField(field.Ptr(), field.Ptr()); }, test.Fragment);
	}
	ExpectInternalError([&] { filter->FilterField(nullptr, field.Ptr()); }, "templ != nullptr");
	// The cast picks the overload that takes a template image, since FilterField also accepts
	// features as its second argument.
	ExpectInternalError([&] { filter->FilterField(field.Ptr(), static_cast<const IImage*>(nullptr)); },
	                    "templ != nullptr");
}

// ---------------------------------------------------------------------------------------------------
// Template features.

// The extractor's own output for the template brought to the field size, as the test runs it.
std::vector<float> extractorOutput(const IImage* templ, const LObj::CSize& fieldSize)
{
	// The expected values come from the same extractor, stored and loaded again, and run outside
	// the filter. They are later compared exactly, so the stretching and its parameters here must
	// stay equal to what the filter does.
	const LObj::CPtr<Cnn::IStorage> extractor =
	    CnnTest::LoadedModel(CnnTest::StoredModel(*FixedFormsTest::FeatureExtractorNetwork()));
	const LObj::CPtr<IImage> stretched = StretchImage(templ, fieldSize, 300, 300, SM_Default, nullptr);
	Cnn::CImageRunner runner(extractor.Ptr());
	runner.SetInput(stretched.Ptr());
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// Sized from the blob before copying, because CopyTo writes into a plain pointer.
	std::vector<float> values(static_cast<size_t>(output->GetDataSize()));
	output->CopyTo(values.data());
	return values;
}

std::vector<float> valuesOf(const KelpML::CFloatVector& vector)
{
	return std::vector<float>(vector.GetPtr(), vector.GetPtr() + vector.Size());
}

TEST(FixedFormsFieldFiltering, FeaturesAreTheMeanAtTheCommonFieldSize)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	// The variants network is needed even though nothing is filtered here: ExtractFeatures also
	// depends on its metaparams, as the last check of RefusedFeaturesAndNetworks shows.
	folder.Serve(variantsFile, FixedFormsTest::FeaturesFilteringNetwork(1, 1, 0, defaults.Ptr()));
	folder.Serve(extractorFile, FixedFormsTest::FeatureExtractorNetwork());
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	const LObj::CPtr<const IImage> wide =
	    TestImages::ColorImage(200, 30, [](int x, int y) { return CRGBColor(x, y * 8, 255 - x); });
	const LObj::CPtr<const IImage> high = TestImages::GrayImage(TestImages::Noise(180, 45, 3));

	const LObj::CPtr<IFixedFormsFieldFeature> one = filter->ExtractFeatures({wide});
	// Height 30 -> 32, at least 64; 426.7 -> 432 wide.
	EXPECT_EQ(one->GetFieldSize(), LObj::CSize(432, 64));
	// With a single template the mean is that template's own output, bit for bit.
	EXPECT_EQ(valuesOf(one->GetFeatures()), extractorOutput(wide.Ptr(), LObj::CSize(432, 64)));

	// 200 x 45 at the greatest; height 45 -> 48, at least 64; 284.4 -> 288 wide; 4 x 18 cells.
	const LObj::CPtr<IFixedFormsFieldFeature> both = filter->ExtractFeatures({wide, high});
	// The width 200 comes from one template and the height 45 from the other, so neither has this
	// shape itself, and both are stretched to the common size.
	ASSERT_EQ(both->GetFieldSize(), LObj::CSize(288, 64));
	const std::vector<float> a = extractorOutput(wide.Ptr(), LObj::CSize(288, 64));
	const std::vector<float> b = extractorOutput(high.Ptr(), LObj::CSize(288, 64));
	ASSERT_EQ(a.size(), 4u * 18 * 256);
	std::vector<float> mean(a.size());
	for (size_t i = 0; i < a.size(); i++) {
		// The sum is taken in float and then halved, which matters because the comparison below
		// allows no tolerance.
		mean[i] = static_cast<float>((0.f + a[i] + b[i]) * 0.5);
	}
	EXPECT_EQ(valuesOf(both->GetFeatures()), mean);

	// Above the minimal height the greatest height counts aligned: 70 -> 64, so 274.3 -> 272 wide.
	const LObj::CPtr<const IImage> tall = TestImages::GrayImage(TestImages::Noise(300, 70, 4));
	EXPECT_EQ(filter->ExtractFeatures({tall})->GetFieldSize(), LObj::CSize(272, 64));

	ExpectInternalError([&] { filter->ExtractFeatures({}); }, "!templates.IsEmpty()");
	ExpectInternalError([&] { filter->ExtractFeatures({wide, nullptr}); }, "templ != nullptr");
}

// Features of a 288 x 64 field (4 x 18 cells of 16 pixels): channel 0 of the cell in row r and
// column c is 0.25 x ((r + c) mod 3), the other channels some other value.
LObj::CPtr<const IFixedFormsFieldFeature> cellFeatures(int values = 4 * 18 * 256)
{
	// The filler 0.875 differs from the values 0, 0.25 and 0.5 of channel 0, so reading a wrong
	// channel changes the result. The values of a cell lie together, which puts channel 0 of cell
	// n at n x 256.
	KelpML::CFloatVector vector(values, 0.875f);
	// The second condition keeps the writes inside a vector shorter than the 18432 values of a
	// full field. A longer one keeps the filler in its tail.
	for (int cell = 0; cell < 4 * 18 && cell * 256 < values; cell++) {
		vector[cell * 256] = 0.25f * static_cast<float>((cell / 18 + cell % 18) % 3);
	}
	// The field size stays 288 x 64 whatever `values` is, which is how the refusal test gets
	// features that contradict their size.
	return LObj::CPtr<const IFixedFormsFieldFeature>(
	    new CFixedFormsFieldFeatures(vector, LObj::CSize(288, 64)));
}

TEST(FixedFormsFieldFiltering, FiltersAgainstFeaturesToGray)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	// v = 0.5 x red + channel 0 of the pixel's cell.
	folder.Serve(variantsFile, FixedFormsTest::FeaturesFilteringNetwork(0.5f, 1, 0, defaults.Ptr()));
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	const cv::Mat noise = TestImages::Noise(288, 64, 11);
	const LObj::CPtr<IImage> field = TestImages::ColorImage(288, 64, [&noise](int x, int y) {
		return CRGBColor(noise.at<uint8_t>(y, x) < 128 ? 0 : 255, 90, 30);
	});
	// The filtered level is inverted: 255 minus the truncated 255 x v. Red 1 in a cell of 0.25
	// gives v = 0.75, 191 after truncation, and a gray of 64; red 0 in the same cell gives 63 and
	// 192.
	const LObj::CPtr<IImage> gray = filter->FilterField(field.Ptr(), cellFeatures());
	ASSERT_EQ(gray->GetFormat(), IF_Gray);
	const cv::Mat levels = TestImages::MatOf(gray.Ptr());
	int mismatches = 0;
	for (int y = 0; y < 64; y++) {
		for (int x = 0; x < 288; x++) {
			const float red = noise.at<uint8_t>(y, x) < 128 ? 0.f : 1.f;
			// Dividing by 16 turns a pixel into its cell, so the sum of row and column is the one
			// cellFeatures used. Pixel (20, 40) lies in row 1, column 2, giving 3 mod 3 = 0.
			const float v = 0.5f * red + 0.25f * static_cast<float>((y / 16 + x / 16) % 3);
			const int expected = 255 - std::min(255, static_cast<int>(255.f * v));
			mismatches += levels.at<uint8_t>(y, x) != expected ? 1 : 0;
		}
	}
	EXPECT_EQ(mismatches, 0);

	// Another field size: the network sees the stored one, the result has the field's own.
	const LObj::CPtr<IImage> other = TestImages::GrayImage(
	    300, 40, [](int, int) { return 255; }, 200, 150);
	const LObj::CPtr<IImage> back = filter->FilterField(other.Ptr(), cellFeatures());
	EXPECT_EQ(CNetworksFolder::InputSize(variantsFile, "image"), LObj::CSize(288, 64));
	// The features enter as a map of one position per cell, width first: 288 / 16 = 18 by 64 / 16
	// = 4.
	EXPECT_EQ(CNetworksFolder::InputSize(variantsFile, "features"), LObj::CSize(18, 4));
	EXPECT_EQ(FixedFormsTest::ShapeOf(back.Ptr()), "gray 300 x 40 at 200 x 150");
}

TEST(FixedFormsFieldFiltering, RefusedFeaturesAndNetworks)
{
	const CNetworksFolder folder("FixedFormsFieldFilteringTests");
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	const LObj::CPtr<IImage> field = blank(288, 64);
	folder.Serve(variantsFile, FixedFormsTest::FeaturesFilteringNetwork(0.5f, 1, 0, defaults.Ptr()));
	// One value short, one whole cell too many, and one cell too many in each row. The count must
	// match exactly; a longer vector is not cut down.
	for (const int values : {4 * 18 * 256 - 1, 4 * 18 * 256 + 256, 4 * 19 * 256}) {
		ExpectInternalError([&] { filter->FilterField(field.Ptr(), cellFeatures(values)); },
		                    "vector.Size() ==");
	}
	// 296 x 72 has 18.5 x 4.5 cells, rounded up to 19 x 5: one side truncated is refused.
	for (const int cells : {4 * 19, 5 * 18}) {
		// A field of 296 x 72 needs 19 x 5 = 95 cells. The vectors hold 76 and 90, the counts that
		// come from truncating only the height or only the width.
		const LObj::CPtr<const IFixedFormsFieldFeature> halves(
		    new CFixedFormsFieldFeatures(KelpML::CFloatVector(cells * 256), LObj::CSize(296, 72)));
		ExpectInternalError([&] { filter->FilterField(field.Ptr(), halves); }, "vector.Size() ==");
	}
	ExpectInternalError(
	    [&] { filter->FilterField(field.Ptr(), LObj::CPtr<const IFixedFormsFieldFeature>()); },
	    "features != nullptr");
	// A null field fails on the same condition as null features, hence the same fragment.
	ExpectInternalError([&] { filter->FilterField(nullptr, cellFeatures()); }, "features != nullptr");
	// A field smaller than half a cell still has one cell (a network of 4 x 4 cells here).
	folder.Serve(variantsFile, FixedFormsTest::FeaturesFilteringNetwork(0.5f, 1, 0, defaults.Ptr(), 4));
	// The 288 x 64 field is shrunk to the stored 4 x 4 for the network and the result is brought
	// back, so row 10, column 100 exists. One cell means 256 values, all zero here, so only the
	// white field's red adds to v.
	const LObj::CPtr<IImage> tiny = filter->FilterField(
	    field.Ptr(), LObj::CPtr<const IFixedFormsFieldFeature>(
	                     new CFixedFormsFieldFeatures(KelpML::CFloatVector(256, 0.f), LObj::CSize(4, 4))));
	EXPECT_EQ(TestImages::MatOf(tiny.Ptr()).at<uint8_t>(10, 100), 128) << "255 - 127 from v = 0.5 x 1 + 0";
	// The correct features are used again, so the only thing wrong is the halved output, whose
	// element count no longer equals width x height of the field.
	folder.Serve(variantsFile,
	             FixedFormsTest::FeaturesFilteringNetwork(0.5f, 1, 0, defaults.Ptr(), 16, true));
	ExpectInternalError([&] { filter->FilterField(field.Ptr(), cellFeatures()); },
	                    "GetDataSize() == int64_t{fieldSize.cx} * fieldSize.cy");
	folder.Serve(variantsFile, FixedFormsTest::FeaturesFilteringNetwork(0.5f, 1, 0, nullptr));
	ExpectInternalError([&] { filter->FilterField(field.Ptr(), cellFeatures()); }, "metaparams != nullptr");
	// No extractor is served in this test, so this also pins the order: the metaparams are checked
	// before the extractor is needed.
	ExpectInternalError([&] { filter->ExtractFeatures({field}); }, "metaparams != nullptr");
}

std::string savedFeatures(const IFixedFormsFieldFiltering& filter,
                          const LObj::CPtr<const IFixedFormsFieldFeature>& features)
{
	LObj::CMemoryFile file(L"features.bin");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	filter.SaveFeatures(archive, features);
	// The archive is closed before the file's buffer is read, so the returned bytes are the
	// finished archive.
	archive.Close();
	return TestSupport::AsString(file.GetBuffer());
}

LObj::CPtr<IFixedFormsFieldFeature> loadedFeatures(const IFixedFormsFieldFiltering& filter,
                                                   const std::string& bytes)
{
	// The stream's name is what the version error in FeaturesArchive is expected to report.
	TestSupport::CUnknownLengthStream stream(bytes, 5, L"features.bin");
	LObj::CArchive archive(&stream, LObj::CArchive::load);
	return filter.LoadFeatures(archive);
}

TEST(FixedFormsFieldFiltering, FeaturesArchive)
{
	const LObj::CPtr<IFixedFormsFieldFiltering> filter = createFilter();
	const LObj::CPtr<const IFixedFormsFieldFeature> features = cellFeatures();
	const std::string bytes = savedFeatures(*filter, features);
	// The version, the vector's own form (version, count, floats) and the field's width and height.
	ASSERT_EQ(bytes.size(), 1 + 1 + 4 + 4u * 18432 + 8);
	// Version 0, vector version 0, then the count 18432 = 0x4800 with its lowest byte first.
	EXPECT_EQ(TestSupport::ToHex(bytes.substr(0, 6)), "000000480000");
	// Width 0x120 = 288 and height 0x40 = 64, again lowest byte first. The bytes are fixed here
	// because a change in layout would make stored archives unreadable.
	EXPECT_EQ(TestSupport::ToHex(bytes.substr(bytes.size() - 8)), "2001000040000000");
	const LObj::CPtr<IFixedFormsFieldFeature> loaded = loadedFeatures(*filter, bytes);
	EXPECT_EQ(loaded->GetFieldSize(), LObj::CSize(288, 64));
	EXPECT_EQ(loaded->GetFeatures(), features->GetFeatures());

	{
		// Both methods check the direction of the archive: loading from a storing one and storing
		// into a loading one are refused as internal errors, unlike damaged data below.
		LObj::CMemoryFile file(L"wrong.bin");
		LObj::CArchive storing(&file, LObj::CArchive::store);
		ExpectInternalError([&] { filter->LoadFeatures(storing); }, "archive.IsLoading()");
		ExpectInternalError([&] { filter->SaveFeatures(storing, nullptr); }, "features != nullptr");
		LObj::CMemoryFile input(reinterpret_cast<const unsigned char*>(bytes.data()),
		                        static_cast<int>(bytes.size()), L"wrong.bin");
		LObj::CArchive loading(&input, LObj::CArchive::load);
		ExpectInternalError([&] { filter->SaveFeatures(loading, features); }, "archive.IsStoring()");
	}

	std::string newer = bytes;
	// Byte 0 is the version of the features themselves, byte 1 that of the vector inside them.
	// Each is checked on its own, and a higher number in either is refused.
	newer[0] = 1;
	TestSupport::ExpectCheckError([&] { loadedFeatures(*filter, newer); }, LObj::ERR_BAD_ARCHIVE_VERSION,
	                              LObj::CUnicodeString(L"features.bin"));
	std::string vectorNewer = bytes;
	vectorNewer[1] = 1;
	TestSupport::ExpectCheckError([&] { loadedFeatures(*filter, vectorNewer); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION);
	std::string noHeight = bytes;
	// The last four bytes are the height. A zero there leaves the archive complete and readable
	// but describes no field, so it counts as bad data.
	noHeight.replace(bytes.size() - 4, 4, std::string(4, '\0'));
	TestSupport::ExpectCheckError([&] { loadedFeatures(*filter, noHeight); }, LObj::ERR_BAD_ARCHIVE);
	try {
		// One missing byte cuts into the height and must surface as an end-of-file error, not as a
		// bad archive.
		loadedFeatures(*filter, bytes.substr(0, bytes.size() - 1));
		ADD_FAILURE() << "a truncated archive is read";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
	}
	// Six values keep the archive to 1 + 1 + 4 + 24 + 8 = 38 bytes, so changes often hit the
	// versions, count and sizes. They do not fit a 16 x 64 field, which would need 4 cells of 256,
	// but saving does not compare the two; FilterField does.
	TestSupport::ExpectOnlyNamedErrors(
	    {savedFeatures(*filter, LObj::CPtr<const IFixedFormsFieldFeature>(new CFixedFormsFieldFeatures(
	                                KelpML::CFloatVector(6, 0.5f), LObj::CSize(16, 64))))},
	    2000, [&](const std::string& mutated) { loadedFeatures(*filter, mutated); },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

} // namespace
