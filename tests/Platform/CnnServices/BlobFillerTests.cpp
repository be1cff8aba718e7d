/*
 * Runs the colour-image filler over tiny images and compares the floats it writes with values
 * worked out by hand: channel order, scale and delta, gray and black-and-white input, and
 * resizing. The tests create the filler through the registry and see only its interface. Settings
 * stay in a filler between calls, so several tests change one object step by step and the order of
 * those steps matters. The last two tests turn to stored forms, of the filler and of a set of
 * key-value metaparameters.
 */
#include "CnnTestNetworks.h"

#include <TestImages.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/Metaparams.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <vector>

using Image::Cnn::IColorImageResizeAndNormalizeDataFiller;
using LObj::CPtr;

namespace {

// Each call creates a new object by its registered name, so a test starts from the default
// settings whatever another test has set.
CPtr<IColorImageResizeAndNormalizeDataFiller> newFiller()
{
	CPtr<IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	LOBJ_CHECK(filler != nullptr);
	return filler;
}

// The values the filler writes for the image, as object 0 of a blob of its description.
std::vector<float> filled(const IColorImageResizeAndNormalizeDataFiller& filler, const Image::IImage& image)
{
	// The filler itself chooses the blob's shape from the image size, so the blob fits what
	// FillImageData expects, also when a target size has been set.
	const CPtr<KelpML::CDnnBlob> blob = filler.CreateBlobForImageSize(
	    KelpML::GetDefaultCpuMathEngine(),
	    {image.GetImageInfo()->GetWidth(), image.GetImageInfo()->GetHeight()}, 1);
	filler.FillImageData(&image, 0, blob.Ptr());
	// CopyTo is given a bare pointer, so the vector must have its full size before the call.
	std::vector<float> values(blob->GetDataSize());
	blob->CopyTo(values.data());
	return values;
}

// Two pixels in one row, (10, 20, 30) and (11, 20, 30). Only red differs between them, which shows
// the pixel order as well as the channel order.
CPtr<Image::IImage> colourImage()
{
	return TestImages::ColorImage(2, 1, [](int x, int) { return Image::CRGBColor(10 + x, 20, 30); });
}

} // namespace

TEST(BlobFillerTests, ChannelsInOrderNormalised)
{
	const CPtr<IColorImageResizeAndNormalizeDataFiller> filler = newFiller();
	// By default red, green, blue as they are.
	EXPECT_EQ(filled(*filler, *colourImage()), (std::vector<float>{10, 20, 30, 11, 20, 30}));

	filler->SetChannelsOrder({2, 1, 0});
	// Scale and delta go by output position, not by colour. Position 0 now holds blue, 30·2 - 1 =
	// 59; position 2 holds red, 10·0.5 + 1 = 6 for the first pixel and 11·0.5 + 1 = 6.5 for the
	// second.
	filler->SetScaleValues({2.f, 1.f, 0.5f});
	filler->SetDeltaValues({-1.f, 0.f, 1.f});
	// Blue x 2 - 1, green, red x 0.5 + 1.
	EXPECT_EQ(filled(*filler, *colourImage()), (std::vector<float>{59, 20, 6, 59, 20, 6.5f}));

	// A gray input from a colour image, and colours from a gray one.
	filler->SetChannelsOrder({0});
	// The filler still holds the scales and deltas from above, so they are set back to values that
	// change nothing.
	filler->SetScaleValues({1.f, 1.f, 1.f});
	filler->SetDeltaValues({0.f, 0.f, 0.f});
	const CPtr<Image::IImage> gray = TestImages::GrayImage(2, 1, [](int x, int) { return 100 + x; });
	EXPECT_EQ(filled(*filler, *gray), (std::vector<float>{100, 101}));
	// With three equal components the gray level is 200 under any weighting that sums to one, so
	// the result does not hang on the weights.
	EXPECT_EQ(filled(*filler,
	                 *TestImages::ColorImage(1, 1, [](int, int) { return Image::CRGBColor(200, 200, 200); })),
	          (std::vector<float>{200}));
	filler->SetChannelsOrder({0, 1, 2});
	EXPECT_EQ(filled(*filler, *gray), (std::vector<float>{100, 100, 100, 101, 101, 101}));
}

TEST(BlobFillerTests, BlackAndWhiteImagesAreGrayOfZeroAndFullLevel)
{
	// Runs at a row's start, inside it and at its end, and an empty row.
	const CPtr<Image::IImage> scan = TestImages::FromPicture({"#..##", ".#..#", ".....", "##.#."});
	// Five values to a row of the picture: '#' becomes 0 and '.' becomes 255.
	const std::vector<float> levels = {0,   255, 255, 0,   0,   255, 0, 255, 255, 0,
	                                   255, 255, 255, 255, 255, 0,   0, 255, 0,   255};
	const CPtr<IColorImageResizeAndNormalizeDataFiller> filler = newFiller();
	filler->SetChannelsOrder({0});
	EXPECT_EQ(filled(*filler, *scan), levels);
	filler->SetChannelsOrder({0, 1, 2});
	filler->SetScaleValues({1.f / 255, 1.f / 255, 1.f / 255});
	std::vector<float> colours;
	for (const float level : levels) {
		// Each level appears three times running, once per channel. The levels are only 0 and 255,
		// so the scaled values are 0 and 1 and can be compared exactly.
		colours.insert(colours.end(), 3, level / 255);
	}
	EXPECT_EQ(filled(*filler, *scan), colours);
}

TEST(BlobFillerTests, ResizesToTheInputSize)
{
	const CPtr<IColorImageResizeAndNormalizeDataFiller> filler = newFiller();
	filler->SetChannelsOrder({0});
	// Without a size the image keeps its own.
	KelpML::CBlobDesc desc = filler->GetBlobDescByImageSize({5, 3}, 2);
	// The second argument, the number of objects, becomes the batch width. The size is given as
	// width and then height, so {5, 3} makes a height of 3.
	EXPECT_EQ(desc.BatchWidth(), 2);
	EXPECT_EQ(desc.Height(), 3);
	EXPECT_EQ(desc.Width(), 5);
	EXPECT_EQ(desc.Channels(), 1);

	filler->SetImageSize({2, 2});
	desc = filler->GetBlobDescByImageSize({5, 3}, 1);
	EXPECT_EQ(desc.Height(), 2);
	EXPECT_EQ(desc.Width(), 2);
	// A uniform image stays uniform under averaging or interpolation, so the expected pixels do
	// not depend on how the resizing is done.
	const CPtr<Image::IImage> flat = TestImages::GrayImage(8, 6, [](int, int) { return 77; });
	EXPECT_EQ(filled(*filler, *flat), (std::vector<float>{77, 77, 77, 77}));
	// A blob of another shape is refused.
	const CPtr<KelpML::CDnnBlob> wrong = KelpML::CDnnBlob::Create2DImageBlob(
	    KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 1, 3, 3, 1);
	// The blob is 3 x 3 while the filler is set to 2 x 2; its one channel does match, so only the
	// size is at odds.
	EXPECT_THROW(filler->FillImageData(flat.Ptr(), 0, wrong.Ptr()), LObj::CInternalError);

	// The setters check at once: a zero side, a list of two channels and a channel numbered 3 are
	// each refused. The orders accepted in these tests have one or three entries, numbered 0 to 2.
	EXPECT_THROW(filler->SetImageSize({0, 4}), LObj::CInternalError);
	EXPECT_THROW(filler->SetChannelsOrder({0, 1}), LObj::CInternalError);
	EXPECT_THROW(filler->SetChannelsOrder({3}), LObj::CInternalError);
}

TEST(BlobFillerTests, ArchiveForm)
{
	const CPtr<IColorImageResizeAndNormalizeDataFiller> filler = newFiller();
	filler->SetImageSize({4, 3});
	filler->SetChannelsOrder({1});
	filler->SetScaleValues({0.5f, 0, 0});
	const CPtr<LObj::IObject> copy = LObj::DuplicateObject(filler.Ptr());
	const auto* read = dynamic_cast<IColorImageResizeAndNormalizeDataFiller*>(copy.Ptr());
	ASSERT_NE(read, nullptr);
	EXPECT_EQ(read->GetImageSize(), (LObj::CSize{4, 3}));
	EXPECT_EQ(read->GetChannelsOrder(), (LObj::CArray<int>{1}));
	LObj::CVector<float, 3> scale;
	LObj::CVector<float, 3> delta;
	read->GetNormalizationValues(scale, delta);
	EXPECT_EQ(scale, (LObj::CVector<float, 3>{0.5f, 0, 0}));

	// A channel order that no filler has.
	LObj::CMemoryFile file(L"filler");
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.SerializeVersion(0);
		// The fields in stored order are size, three scales, three deltas and channel order. Only
		// the 5 is out of range, so the error has to come from the check made on loading, which
		// raises CCheckError where the setter raises CInternalError.
		archive << LObj::CSize(4, 3) << 1.f << 1.f << 1.f << 0.f << 0.f << 0.f << LObj::CArray<int>{0, 5, 1};
	}
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	EXPECT_THROW(newFiller()->Serialize(archive), LObj::CCheckError);
}

TEST(BlobFillerTests, KeyValueMetaparams)
{
	const CPtr<Image::Cnn::CKeyValueMetaparams> metaparams = new Image::Cnn::CKeyValueMetaparams;
	metaparams->SetValue(L"MaxImageSide", L"1024");
	metaparams->SetValue(L"ImageSideStep", L"32");
	// Text that is no number is accepted here and survives the copy; the error comes only when the
	// numeric getter is asked for it.
	metaparams->SetValue(L"OutputToInputFactor", L"x");
	const CPtr<LObj::IObject> copy = LObj::DuplicateObject(metaparams.Ptr());
	const auto* keyValues = dynamic_cast<const Image::Cnn::IKeyValueMetaparams*>(copy.Ptr());
	const auto* segmentation = dynamic_cast<const Image::Cnn::ISegmentationMetaParameters*>(copy.Ptr());
	ASSERT_NE(keyValues, nullptr);
	ASSERT_NE(segmentation, nullptr);
	EXPECT_EQ(keyValues->GetValue(L"ImageSideStep"), L"32");
	// A key that was not set gives an empty string, not an error.
	EXPECT_EQ(keyValues->GetValue(L"missing"), L"");
	EXPECT_EQ(segmentation->GetMaxImageSide(), 1024);
	EXPECT_EQ(segmentation->GetImageSideStep(), 32);
	EXPECT_THROW(segmentation->GetOutputToInputFactor(), LObj::CInternalError);
}
