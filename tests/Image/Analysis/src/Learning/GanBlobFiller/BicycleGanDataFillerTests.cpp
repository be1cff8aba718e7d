/*
 * Checks a filler that writes resized, scaled image colours into a network blob and appends noise
 * channels to every pixel. The noise is one vector per object, drawn from a seeded generator that
 * moves on with each fill. The helpers build a configured filler and a test image, then return the
 * filled blob as plain floats. The tests compare these with a general colour filler and with
 * separately drawn noise, and cover seeds, storage in network files and archives, and misuse.
 */
#include <BicycleGanDataFiller.h>

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <vector>

using Image::CBicycleGanDataFiller;
using LObj::CPtr;
using TestSupport::ExpectCheckError;

namespace {

KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

// Noise dimension 8 from the network settings, network size 6 x 4, values scaled by 1/255.
CPtr<CBicycleGanDataFiller> filler()
{
	// The noise dimension arrives as text in the network settings and is taken up by Initialize.
	// With 8 the filler produces 3 + 8 = 11 channels.
	const CPtr<CBicycleGanDataFiller> result =
	    LObj::CastOrFail<CBicycleGanDataFiller>(LObj::DoCreateObject(L"Image.Analysis.BicycleGanDataFiller"));
	result->SetImageSize({6, 4});
	const float scale = 1.f / 255;
	result->SetScaleValues({scale, scale, scale});
	KelpML::CDnnSettingsReader settings;
	settings.SetNetworkGlobalParam(L"NoiseDimension", L"8");
	result->Initialize(settings, L"input");
	return result;
}

CPtr<const Image::IImage> colourImage(int width, int height)
{
	// Red follows x, green follows y and blue their product, so swapped axes or channels would
	// show. Blue wraps round in the cast: at x = 11, y = 7 it is 539, stored as 27.
	return TestImages::ColorImage(width, height, [](int x, int y) {
		Image::CRGBColor colour;
		colour.Red = static_cast<uint8_t>(20 * x);
		colour.Green = static_cast<uint8_t>(30 * y);
		colour.Blue = static_cast<uint8_t>(7 * x * y);
		return colour;
	});
}

// The values of `objects` objects filled one after the other from the image.
std::vector<float> fill(const CBicycleGanDataFiller& filler, const Image::IImage& image, int objects = 1)
{
	// The blob has the network size of 6 x 4 whatever image size is passed here.
	const CPtr<KelpML::CDnnBlob> blob = filler.CreateBlobForImageSize(engine(), {12, 8}, objects);
	for (int i = 0; i < objects; i++) {
		// A fill advances the noise generator even though the filler is const, so the order of the
		// objects decides which noise each one gets.
		filler.FillImageData(&image, i, blob.Ptr());
	}
	std::vector<float> values(blob->GetDataSize());
	blob->CopyTo(values.data());
	return values;
}

constexpr int pixels = 6 * 4;
// Three colours and the eight noise values set in filler().
constexpr int channels = 11;

} // namespace

TEST(BicycleGanDataFillerTests, ImageChannelsThenOneNoiseVectorPerObject)
{
	const CPtr<CBicycleGanDataFiller> gan = filler();
	// The image size of 100 x 50 does not affect the shape, which keeps the network size; the
	// object count becomes the batch width.
	const KelpML::CBlobDesc desc = gan->GetBlobDescByImageSize({100, 50}, 2);
	EXPECT_EQ(desc.Channels(), channels);
	EXPECT_EQ(desc.Height(), 4);
	EXPECT_EQ(desc.Width(), 6);
	EXPECT_EQ(desc.BatchWidth(), 2);
	EXPECT_EQ(desc.GetDataType(), KelpML::CT_Float);

	const CPtr<const Image::IImage> image = colourImage(12, 8);
	const std::vector<float> values = fill(*gan, *image, 2);
	ASSERT_EQ(values.size(), static_cast<size_t>(2 * pixels * channels));

	// Channels 0 to 2: the general filler's output for the same settings.
	const CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> general =
	    LObj::CastOrFail<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	general->SetImageSize({6, 4});
	const float scale = 1.f / 255;
	general->SetScaleValues({scale, scale, scale});
	// One object is enough as a reference, since both objects of the tested blob are filled from
	// the same image.
	const CPtr<KelpML::CDnnBlob> reference = general->CreateBlobForImageSize(engine(), {12, 8}, 1);
	general->FillImageData(image.Ptr(), 0, reference.Ptr());
	std::vector<float> colours(reference->GetDataSize());
	reference->CopyTo(colours.data());

	// The noise: standard normal draws of a generator seeded with 0, eight per object.
	KelpML::CRandom random(0);
	// The generator lives outside the loop, so object 0 takes draws 1 to 8 and object 1 draws 9 to
	// 16.
	for (int object = 0; object < 2; object++) {
		std::vector<float> noise;
		for (int i = 0; i < 8; i++) {
			noise.push_back(static_cast<float>(random.Normal(0.0, 1.0)));
		}
		for (int p = 0; p < pixels; p++) {
			// Values run by object, then pixel, then channel. Pixel 2 of object 1 starts at (24 +
			// 2) * 11 = 286.
			const float* pixel = values.data() + (object * pixels + p) * channels;
			for (int c = 0; c < 3; c++) {
				ASSERT_EQ(pixel[c], colours[p * 3 + c]) << object << ", " << p;
			}
			for (int c = 0; c < 8; c++) {
				// The noise does not depend on p: a whole object carries the same eight values at
				// every pixel.
				ASSERT_EQ(pixel[3 + c], noise[c]) << object << ", " << p;
			}
		}
	}
}

TEST(BicycleGanDataFillerTests, SeedsRepeatTheNoise)
{
	const CPtr<const Image::IImage> image = colourImage(12, 8);
	const CPtr<CBicycleGanDataFiller> first = filler();
	const CPtr<CBicycleGanDataFiller> second = filler();
	first->SetSeed(17);
	second->SetSeed(17);
	const std::vector<float> once = fill(*first, *image);
	EXPECT_EQ(fill(*second, *image), once);
	// Without a new seed the second fill goes on in the sequence, so its noise differs; setting
	// the seed again restarts it.
	EXPECT_NE(fill(*second, *image), once);
	second->SetSeed(17);
	EXPECT_EQ(fill(*second, *image), once);
	// No seed is seed 0.
	const CPtr<CBicycleGanDataFiller> unseeded = filler();
	// This filler has already drawn noise, so SetSeed also has to rewind it to match the fresh
	// one.
	first->SetSeed(0);
	EXPECT_EQ(fill(*unseeded, *image), fill(*first, *image));
}

TEST(BicycleGanDataFillerTests, NetworkFilesKeepTheFillerAndNeedTheNoiseDimension)
{
	const CPtr<Image::Cnn::CNetworkStorage> storage =
	    new Image::Cnn::CNetworkStorage(CnnTest::LinearNetwork("input", "output", 1, {1}, {0}));
	// The filler already has noise dimension 8, but the network settings lack one, and that alone
	// makes the round trip fail.
	storage->SetBlobFiller("input", filler().Ptr());
	ExpectCheckError([&] { CnnTest::LoadedModel(CnnTest::StoredModel(*storage)); },
	                 Image::BICYCLE_GAN_ERROR_NOISE_DIMENSION_REQUIRED);
	storage->Settings().SetNetworkGlobalParam(L"NoiseDimension", L"eight");
	ExpectCheckError([&] { CnnTest::LoadedModel(CnnTest::StoredModel(*storage)); },
	                 KelpML::ERR_INVALID_STRING_VALUE, L"eight");
	// The network's setting prevails over the filler's own 8: the loaded filler has 3 + 5 = 8
	// channels, not 11.
	storage->Settings().SetNetworkGlobalParam(L"NoiseDimension", L"5");
	const CPtr<Image::Cnn::IStorage> loaded = CnnTest::LoadedModel(CnnTest::StoredModel(*storage));
	// The plain pointer refers to a filler held by the loaded storage, which has to stay alive
	// while it is used.
	const auto* stored = dynamic_cast<const CBicycleGanDataFiller*>(loaded->GetBlobFiller("input"));
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(stored->GetBlobDescByImageSize({1, 1}, 1).Channels(), 8);
	EXPECT_EQ(stored->GetImageSize(), LObj::CSize(6, 4));
	LObj::CVector<float, 3> scale;
	LObj::CVector<float, 3> delta;
	stored->GetNormalizationValues(scale, delta);
	EXPECT_FLOAT_EQ(scale[2], 1.f / 255);
}

TEST(BicycleGanDataFillerTests, ArchiveRoundTrip)
{
	LObj::CMemoryFile file;
	{
		// The scope ends the archive before the buffer is read, so the record is complete.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		filler()->Serialize(archive);
	}
	const LObj::CArray<unsigned char> bytes = file.GetBuffer();
	{
		LObj::CMemoryFile stored(bytes.GetPtr(), bytes.Size(), L"filler");
		LObj::CArchive archive(&stored, LObj::CArchive::load);
		// Never initialised from settings, so equal output shows that the record itself carries
		// the noise dimension, size and scales.
		CBicycleGanDataFiller loaded;
		loaded.Serialize(archive);
		const CPtr<const Image::IImage> image = colourImage(12, 8);
		EXPECT_EQ(fill(loaded, *image), fill(*filler(), *image));
	}
	LObj::CArray<unsigned char> newer = bytes;
	// The record begins with its version, and a first byte of 1 makes it one that the filler
	// refuses.
	newer[0] = 1;
	LObj::CMemoryFile stored(newer.GetPtr(), newer.Size(), L"filler");
	LObj::CArchive archive(&stored, LObj::CArchive::load);
	CBicycleGanDataFiller loaded;
	ExpectCheckError([&] { loaded.Serialize(archive); }, LObj::ERR_BAD_ARCHIVE_VERSION);
}

TEST(BicycleGanDataFillerTests, ContractErrors)
{
	const CBicycleGanDataFiller uninitialised;
	// The blob has the full 4 x 6 x 11 shape, so the missing noise dimension is the only thing
	// wrong in the first case.
	const CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 1, 1, 4, 6, 11);
	TestSupport::ExpectInternalError(
	    [&] { uninitialised.FillImageData(colourImage(6, 4).Ptr(), 0, blob.Ptr()); }, "noiseDimension >= 1");
	const CPtr<CBicycleGanDataFiller> gan = filler();
	TestSupport::ExpectInternalError([&] { gan->FillImageData(nullptr, 0, blob.Ptr()); }, "image != nullptr");
	// Room for the colours only: 4 * 6 * 3 = 72 values per object where the filler needs 264.
	const CPtr<KelpML::CDnnBlob> narrow =
	    KelpML::CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 1, 1, 4, 6, 3);
	TestSupport::ExpectInternalError([&] { gan->FillImageData(colourImage(6, 4).Ptr(), 0, narrow.Ptr()); },
	                                 "GetObjectSize() == mergedDesc.ObjectSize()");
}
