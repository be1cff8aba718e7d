// Both families of transforms, made by the factories, against the naive transform; the factories'
// choice of class.
#include "OneDimensionalChecks.h"
#include "TwoDimensionalChecks.h"

#include <DFTOneDimensionalViaIPP.h>
#include <DFTTwoDimensionalViaIPP.h>
#include <FFTOneDimensionalViaIPP.h>
#include <FFTTwoDimensional.h>
#include <FFTTwoDimensionalViaIPP.h>

#include <typeindex>

using namespace FFTTest;
using namespace Image;

namespace {

// Powers of two and other lengths are mixed on purpose, because the factories pick a different
// class for each kind; 1 and 2 sit at the lower limit, where the two families behave differently.
const int OneDimensionalSizes[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 100, 1000, 1024};
// Only 8 x 4 has two power-of-two sides. In 64 x 48 one side is a power of two and the other is
// not, which with the IPP flag leads to the DFT class.
const int TwoDimensionalSizes[][2] = {{6, 5}, {8, 4}, {64, 48}, {300, 200}};

// The parameter is the flag word handed unchanged to the factories, so every test body runs once
// per family.
class FFTFamiliesTests : public ::testing::TestWithParam<unsigned int>
{
};

} // namespace

TEST_P(FFTFamiliesTests, OneDimensionalAgainstNaiveTransform)
{
	const bool ipp = (GetParam() & FFT_UseIpp) != 0;
	for (int n : OneDimensionalSizes) {
		// The IPP family accepts lengths 1 and 2, so for it they go through the full check below
		// instead.
		if (!ipp && n <= 2) {
			// The generic transforms need a half-length transform for real data.
			EXPECT_THROW(GetOneDimensionalFloatFFT(n, GetParam()), LObj::CInternalError) << n;
			continue;
		}
		LObj::CPtr<IFFTOneDim<float>> fft = GetOneDimensionalFloatFFT(n, GetParam());
		ASSERT_EQ(fft->GetSize(), n);
		CheckOneDimensional(*fft, n);
	}
}

TEST_P(FFTFamiliesTests, TwoDimensionalAgainstNaiveTransform)
{
	for (const auto& size : TwoDimensionalSizes) {
		LObj::CPtr<IFFTTwoDim<float>> fft = GetTwoDimensionalFloatFFT(size[0], size[1], GetParam());
		ASSERT_EQ(fft->GetSizeX(), size[0]);
		ASSERT_EQ(fft->GetSizeY(), size[1]);
		// The seed is derived from the size, so 6 x 5 always gets 6005 and a failure can be
		// repeated with the same data.
		CheckTwoDimensional(*fft, size[0] * 1000 + size[1]);
		CheckTwoDimensionalSteps(*fft);
	}
}

TEST_P(FFTFamiliesTests, ConstantImageHasOnlyTheMean)
{
	for (const auto& size : {std::pair{6, 5}, std::pair{8, 4}}) {
		const int w = size.first;
		const int h = size.second;
		LObj::CPtr<IFFTTwoDim<float>> fft = GetTwoDimensionalFloatFFT(w, h, GetParam());
		std::vector<float> image(w * h, 0.5f);
		// A packed spectrum keeps h / 2 + 1 rows of full width, 18 values for 6 x 5. The filler of
		// 9 makes any value the transform leaves unwritten fail the comparison with zero.
		std::vector<Complex> pack(w * (h / 2 + 1), Complex(9, 9));
		fft->FFTFwdRToCPack(image.data(), w * 4, pack.data(), w * 8);
		for (int i = 0; i < static_cast<int>(pack.size()); i++) {
			// The forward transform is not scaled, so the first value is the sum of the pixels:
			// 0.5 * 30 = 15 for 6 x 5 and 16 for 8 x 4.
			EXPECT_NEAR(pack[i].Re, i == 0 ? 0.5f * w * h : 0.0f, 1e-5) << i;
			EXPECT_NEAR(pack[i].Im, 0.0f, 1e-5) << i;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Families, FFTFamiliesTests, ::testing::Values(0u, FFT_UseIpp),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
	                         // The returned text becomes part of the test name, so it must be
	                         // unique for each parameter and hold only letters, digits and
	                         // underscores.
	                         return info.param != 0 ? "Ipp" : "Generic";
                         });

TEST(FFTFactoryTests, TwoDimensionalChoice)
{
	struct CCase
	{
		int Width;
		int Height;
		unsigned Flags;
		// A type_info object cannot be copied into a table, whereas type_index can be stored and
		// compared.
		std::type_index Class;
	};
	// With flag value 1, both sides must be powers of two to get the FFT class; 60 x 32 and 64 x
	// 48 each miss on one side, and 1 x 1 qualifies. Value 2 on its own stays generic, and 3
	// selects the same class as 1.
	const CCase cases[] = {
	    {64, 32, 1, typeid(CFFTTwoDimensionalViaIPP)},  {60, 32, 1, typeid(CDFTTwoDimensionalViaIPP)},
	    {64, 48, 1, typeid(CDFTTwoDimensionalViaIPP)},  {1, 1, 1, typeid(CFFTTwoDimensionalViaIPP)},
	    {64, 32, 3, typeid(CFFTTwoDimensionalViaIPP)},  {64, 32, 0, typeid(CFFTTwoDimensional<float>)},
	    {60, 32, 0, typeid(CFFTTwoDimensional<float>)}, {64, 32, 2, typeid(CFFTTwoDimensional<float>)},
	};
	for (const CCase& c : cases) {
		LObj::CPtr<IFFTTwoDim<float>> fft = GetTwoDimensionalFloatFFT(c.Width, c.Height, c.Flags);
		// Applied to the dereferenced interface, typeid yields the class of the object itself, so
		// a derived or sibling class would not match.
		EXPECT_EQ(std::type_index(typeid(*fft)), c.Class)
		    << c.Width << " x " << c.Height << ", flags " << c.Flags;
	}
	EXPECT_THROW(GetTwoDimensionalFloatFFT(2, 8, 0), LObj::CInternalError);
	EXPECT_THROW(GetTwoDimensionalFloatFFT(8, 1, 0), LObj::CInternalError);
}

TEST(FFTFactoryTests, OneDimensionalChoice)
{
	struct CCase
	{
		int N;
		unsigned Flags;
		std::type_index Class;
	};
	// Generic lengths split into Bluestein for 12 and Cooley-Tukey for 16. With flag value 1 the
	// split is between DFT and FFT, and adding 4 to it leaves the choice for 12 unchanged.
	const CCase cases[] = {
	    {12, 0, typeid(CFFTBluestein<float>)},     {16, 0, typeid(CFFTCooleyTukey<float>)},
	    {16, 2, typeid(CFFTCooleyTukey<float>)},   {16, 1, typeid(CFFTOneDimensionalViaIPP)},
	    {1, 1, typeid(CFFTOneDimensionalViaIPP)},  {12, 1, typeid(CDFTOneDimensionalViaIPP)},
	    {12, 5, typeid(CDFTOneDimensionalViaIPP)},
	};
	for (const CCase& c : cases) {
		LObj::CPtr<IFFTOneDim<float>> fft = GetOneDimensionalFloatFFT(c.N, c.Flags);
		EXPECT_EQ(std::type_index(typeid(*fft)), c.Class) << c.N << ", flags " << c.Flags;
	}
	EXPECT_THROW(GetOneDimensionalFloatFFT(2, 0), LObj::CInternalError);
	EXPECT_THROW(GetOneDimensionalFloatFFT(1, 0), LObj::CInternalError);
	EXPECT_THROW(GetOneDimensionalFloatFFT(0, 0), LObj::CInternalError);
}
