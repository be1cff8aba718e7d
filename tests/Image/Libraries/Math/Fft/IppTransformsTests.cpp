// The transforms over the performance primitives: size rules, start-up and failures.
#include "FFTReference.h"

#include <DFTOneDimensionalViaIPP.h>
#include <DFTTwoDimensionalViaIPP.h>
#include <FFTOneDimensionalViaIPP.h>
#include <FFTTwoDimensionalViaIPP.h>
#include <IppInit.h>

#include <LObj/Registry.h>

#include <functional>

using namespace FFTTest;
using namespace Image;

namespace {

// Expects the error identifier `error` from `call`.
void ExpectCheckError(const std::function<void()>& call, const LObj::CError& error)
{
	// Only CCheckError is caught. Any other exception leaves this helper and fails the calling
	// test, so an internal error cannot pass for a check error.
	try {
		call();
		ADD_FAILURE() << "no error, expected " << error.MessageId();
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.MessageId();
		EXPECT_TRUE(raised.Param(0).empty());
	}
}

// Stands in for the library's start-up with a status of its own choosing.
class CFailingIppInit : public IIppInit
{
public:
	// Any failure will do, but the test below also expects ippInit to hand back exactly this
	// value.
	int Initialize() override { return -1; }
};

// It can be registered under the service's name but does not implement IIppInit, which stands for
// a wrong registration as opposed to a failed start-up.
class CNotAnIppInit : public LObj::IObject
{
};

// Each class gets a size it accepts: powers of two for the FFT classes, and at least one other
// side for the DFT classes. The function returns normally only if all four constructors succeed.
void ConstructEveryClass()
{
	CFFTOneDimensionalViaIPP fft(8);
	CDFTOneDimensionalViaIPP dft(6);
	CFFTTwoDimensionalViaIPP fft2(8, 4);
	CDFTTwoDimensionalViaIPP dft2(6, 4);
}

} // namespace

TEST(IppTransformsTests, SizeRules)
{
	// One side that is not a power of two is enough to rule out the FFT class, and the same 64 x
	// 48 is accepted by the DFT class below.
	EXPECT_THROW(CFFTTwoDimensionalViaIPP(64, 48), LObj::CInternalError);
	EXPECT_THROW(CFFTTwoDimensionalViaIPP(0, 4), LObj::CInternalError);
	EXPECT_THROW(CDFTTwoDimensionalViaIPP(64, 32), LObj::CInternalError);
	EXPECT_NO_THROW(CDFTTwoDimensionalViaIPP(64, 48));
	EXPECT_THROW(CFFTOneDimensionalViaIPP(12), LObj::CInternalError);
	EXPECT_THROW(CFFTOneDimensionalViaIPP(0), LObj::CInternalError);
	EXPECT_THROW(CDFTOneDimensionalViaIPP(16), LObj::CInternalError);
	// 1 is a power of two, so the size rule itself refuses it with the internal error. 0 is not
	// one, so it passes that rule and fails later with the other error.
	EXPECT_THROW(CDFTOneDimensionalViaIPP(1), LObj::CInternalError);
	// Sizes that are no powers of two but that the library refuses to plan.
	ExpectCheckError([] { CDFTOneDimensionalViaIPP(0); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
	ExpectCheckError([] { CDFTOneDimensionalViaIPP(-3); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
	ExpectCheckError([] { CDFTTwoDimensionalViaIPP(0, 5); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
	// The factor 3 keeps the height, 24576, from being a power of two, so the size rule lets it
	// through. The image has 402653184 values, which as complex floats take 3221225472 bytes, more
	// than a signed 32-bit number can express.
	ExpectCheckError([] { CDFTTwoDimensionalViaIPP(1 << 14, 3 << 13); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
}

TEST(IppTransformsTests, UnusableLibraryRefusesEveryTransform)
{
	{
		// The replacement holds for this block only; the braces end its lifetime before the next
		// registration under the same name.
		const LObj::CObjectRegistrar<CFailingIppInit> failing(L"Image.IppInit");
		EXPECT_EQ(Image::ippInit(), -1);
		ExpectCheckError([] { CFFTOneDimensionalViaIPP(8); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
		ExpectCheckError([] { CDFTOneDimensionalViaIPP(6); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
		ExpectCheckError([] { CFFTTwoDimensionalViaIPP(8, 4); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
		ExpectCheckError([] { CDFTTwoDimensionalViaIPP(6, 4); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
		// The factory passes the error on and does not fall back to a generic transform.
		ExpectCheckError([] { GetTwoDimensionalFloatFFT(64, 64, 1); }, ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
		// The generic transforms do not need the library.
		EXPECT_NO_THROW(GetTwoDimensionalFloatFFT(64, 64, 0));
	}
	{
		const LObj::CObjectRegistrar<CNotAnIppInit> wrong(L"Image.IppInit");
		// A service of the wrong type raises the internal error, not the check error that a failed
		// start-up gives.
		EXPECT_THROW(ConstructEveryClass(), LObj::CInternalError);
	}
	// The library's own service again.
	EXPECT_EQ(Image::ippInit(), 0);
	// Success here shows that the earlier failures were not remembered by the classes.
	EXPECT_NO_THROW(ConstructEveryClass());
}

TEST(IppTransformsTests, FailingCallsRaiseTheInternalErrorIdentifier)
{
	CDFTOneDimensionalViaIPP fft(6);
	std::vector<Complex> data(6);
	ExpectCheckError([&] { fft.FFTFwdCToC(nullptr, data.data()); }, ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
	ExpectCheckError([&] { fft.FFTInvCPackToR(data.data(), nullptr); }, ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
	CFFTTwoDimensionalViaIPP fft2(8, 4);
	std::vector<Complex> image(32);
	std::vector<float> reals(32);
	// The steps are valid for a width of 8, 64 bytes for complex and 32 for real rows, so the null
	// pointer is the only thing wrong in each call.
	ExpectCheckError([&] { fft2.FFTFwdCToC(nullptr, 64, image.data(), 64); },
	                 ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
	ExpectCheckError([&] { fft2.FFTFwdRToC(reals.data(), 32, nullptr, 64); },
	                 ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
	ExpectCheckError([&] { fft2.FFTInvCToR(image.data(), 64, nullptr, 32); },
	                 ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
}
