#include <BicycleGan.h>

#include <InferenceTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Image::CBicycleGan;
using Image::CBicycleGanDataFiller;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

constexpr int noiseDimension = 8;
constexpr int networkSide = 16;

// "BicycleGanCnn.cnnmodel" in a fresh patterns folder: input -> 1 x 1 convolution over the image
// and noise channels -> output, with the generator filler (16 x 16, no normalisation) or another
// filler on the input.
class BicycleGanTests : public testing::Test
{
protected:
	TestSupport::CPatternsFolder patterns{"BicycleGanTests"};

	void writeNetwork(const std::vector<float>& weights, const std::vector<float>& bias,
	                  KelpML::IDnnSourceBlobFiller* filler = nullptr) const
	{
		Image::Cnn::CNetworkStorage storage(
		    InferenceTest::PointwiseNetwork(3 + noiseDimension, weights, bias));
		storage.SetBlobFiller("input", filler != nullptr ? filler : generatorFiller().Ptr());
		storage.Settings().SetNetworkGlobalParam(L"NoiseDimension", L"8");
		Image::Cnn::WriteCnnModel(storage, patterns.Path("BicycleGanCnn.cnnmodel"));
	}

	static CPtr<CBicycleGanDataFiller> generatorFiller()
	{
		const CPtr<CBicycleGanDataFiller> filler = new CBicycleGanDataFiller;
		filler->SetImageSize({networkSide, networkSide});
		return filler;
	}

	// Output channel c = bias[c] + noiseWeight x the first noise channel.
	void writeConstantNetwork(const std::vector<float>& bias, float noiseWeight) const
	{
		std::vector<float> weights(3 * (3 + noiseDimension));
		for (int c = 0; c < 3; c++) {
			weights[c * (3 + noiseDimension) + 3] = noiseWeight;
		}
		writeNetwork(weights, bias);
	}

	static CPtr<CBicycleGan> generator()
	{
		return LObj::CastOrFail<CBicycleGan>(LObj::DoCreateObject(L"Image.Analysis.BicycleGan"));
	}
};

CPtr<const Image::IImage> source(int width, int height)
{
	return TestImages::ColorImage(width, height, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(10 * x), static_cast<uint8_t>(5 * y),
		                        static_cast<uint8_t>(3 * (x + y)));
	});
}

std::vector<Image::CRGBColor> pixelsOf(const Image::IImage& image)
{
	const int width = image.GetImageInfo()->GetWidth();
	const int height = image.GetImageInfo()->GetHeight();
	const auto* reader = dynamic_cast<const Image::IRGBImageReader*>(image.GetReader());
	LOBJ_CHECK(reader != nullptr);
	std::vector<Image::CRGBColor> pixels;
	for (int y = 0; y < height; y++) {
		const Image::CRGBColor* line = reader->GetLine(y);
		pixels.insert(pixels.end(), line, line + width);
		reader->ReleaseLine(y);
	}
	return pixels;
}

CSize sizeOf(const Image::IImage& image)
{
	return {image.GetImageInfo()->GetWidth(), image.GetImageInfo()->GetHeight()};
}

} // namespace

TEST_F(BicycleGanTests, EveryPixelIsGeneratedAtTheSourceSizeWithTheLevelsClamped)
{
	writeConstantNetwork({-0.5f, 254.9f, 300}, 0);
	const CPtr<CBicycleGan> gan = generator();
	for (const CSize size : {CSize(40, 24), CSize(8, 6), CSize(networkSide, networkSide)}) {
		SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
		const CPtr<Image::IImage> result = gan->Generate(source(size.cx, size.cy).Ptr());
		ASSERT_EQ(sizeOf(*result), size);
		for (const Image::CRGBColor& pixel : pixelsOf(*result)) {
			ASSERT_EQ(pixel.Red, 0);
			ASSERT_EQ(pixel.Green, 254);
			ASSERT_EQ(pixel.Blue, 255);
		}
	}
}

TEST_F(BicycleGanTests, TheSeedFixesTheNoise)
{
	writeConstantNetwork({100, 120, 140}, 10);
	const CPtr<CBicycleGan> gan = generator();
	const CPtr<const Image::IImage> image = source(20, 20);
	gan->SetRandomSeed(5);
	const std::vector<Image::CRGBColor> first = pixelsOf(*gan->Generate(image.Ptr()));
	const std::vector<Image::CRGBColor> second = pixelsOf(*gan->Generate(image.Ptr()));
	gan->SetRandomSeed(5);
	const std::vector<Image::CRGBColor> again = pixelsOf(*gan->Generate(image.Ptr()));
	EXPECT_TRUE(again == first);
	EXPECT_FALSE(second == first);
	// The red level is 100 + 10 x the first noise value of the seed.
	KelpML::CRandom random(5);
	const float noise = static_cast<float>(random.Normal(0.0, 1.0));
	EXPECT_NEAR(first[0].Red, std::floor(100 + 10 * noise), 1);
}

TEST_F(BicycleGanTests, TheImageGoesThroughTheNetwork)
{
	// Output = the image channels: the prepared source comes back, stretched to 16 x 16 and back.
	std::vector<float> weights(3 * (3 + noiseDimension));
	for (int c = 0; c < 3; c++) {
		weights[c * (3 + noiseDimension) + c] = 1;
	}
	writeNetwork(weights, {0, 0, 0});
	const CPtr<const Image::IImage> image = source(networkSide, networkSide);
	const CPtr<Image::IImage> result = generator()->Generate(image.Ptr());
	const CPtr<Image::IImage> prepared = Image::EqualizeBrightnessOnImage(
	    Image::EqualizeBrightnessOnImage(image.Ptr(), Image::BET_LevelStretch, nullptr).Ptr(),
	    Image::BET_HistogramEqualization, nullptr);
	EXPECT_TRUE(pixelsOf(*result) == pixelsOf(*prepared));
}

TEST_F(BicycleGanTests, NetworksThatBreakTheContractAreRefused)
{
	writeNetwork(std::vector<float>(3 * (3 + noiseDimension)), {0, 0, 0},
	             InferenceTest::ImageFiller({0, 1, 2}, {networkSide, networkSide}).Ptr());
	ExpectInternalError([] { generator(); }, "filler != nullptr");

	// One output channel gives fewer values than the image needs.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	writeNetwork(std::vector<float>(3 + noiseDimension), {0});
	const CPtr<CBicycleGan> gan = generator();
	ExpectInternalError([&] { gan->Generate(source(8, 8).Ptr()); }, "GetDataSize() >= 3 * width * height");
	ExpectInternalError([&] { gan->Generate(nullptr); }, "image != nullptr");
}
