/*
 * Tests the image preprocessors that prepare a page for a network: a resizer that limits and
 * rounds the sides, a rotator, and a chain that runs several in turn. The helpers build
 * preprocessors with their parameters already set, since running the resizer or the rotator
 * without parameters is an internal error. Images go through PreprocessImage together with a
 * coordinates converter that collects one step per preprocessor, and the tests compare the sizes
 * in those steps with the size of the result. A null converter is accepted too.
 */
#include <CompoundPreprocessor.h>
#include <RotationPreprocessor.h>
#include <SemanticSegmentationPreprocessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <cmath>

using Image::Cnn::CImageCompoundPreprocessor;
using Image::Cnn::CImageRotationPreprocessor;
using Image::Cnn::CKeyValueMetaparams;
using Image::Cnn::CRotationPreprocessorParams;
using Image::Cnn::CSemanticSegmentationPreprocessor;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

// Both numbers go in as text, since the key-value parameters take strings. Each call makes a new
// preprocessor with parameters of its own.
CPtr<CSemanticSegmentationPreprocessor> resizer(int maxSide, int step)
{
	const CPtr<CKeyValueMetaparams> metaparams = new CKeyValueMetaparams;
	metaparams->SetValue(L"MaxImageSide", LObj::CUnicodeString(std::to_wstring(maxSide)));
	metaparams->SetValue(L"ImageSideStep", LObj::CUnicodeString(std::to_wstring(step)));
	const CPtr<CSemanticSegmentationPreprocessor> preprocessor = new CSemanticSegmentationPreprocessor;
	preprocessor->SetParams(metaparams.Ptr());
	return preprocessor;
}

// Each call gives a distinct object, which matters to the removal test: two rotators of 90 degrees
// are still different entries.
CPtr<CImageRotationPreprocessor> rotator(int degrees)
{
	const CPtr<CImageRotationPreprocessor> preprocessor = new CImageRotationPreprocessor;
	const CPtr<CRotationPreprocessorParams> params = new CRotationPreprocessorParams(degrees);
	preprocessor->SetParams(params.Ptr());
	return preprocessor;
}

// White, with a black 20 x 20 square whose top-left pixel is (700, 100) on a 1000 x 500 page.
CPtr<const Image::IImage> pageWithSquare()
{
	return TestImages::GrayImage(1000, 500, [](int x, int y) -> uint8_t {
		return x >= 700 && x < 720 && y >= 100 && y < 120 ? 0 : 255;
	});
}

CSize sizeOf(const Image::IImage& image)
{
	return {image.GetImageInfo()->GetWidth(), image.GetImageInfo()->GetHeight()};
}

// Size of the image that the step with this zero-based index took in. The callers check
// GetStepCount first, so that the index exists.
CSize stepSource(const Image::ICompoundCoordinatesConverter& converter, int step)
{
	return converter.GetStep(step)->GetSourceSize();
}

CSize stepTarget(const Image::ICompoundCoordinatesConverter& converter, int step)
{
	return converter.GetStep(step)->GetTransformedSize();
}

} // namespace

// The expected sizes follow one rule: a longer side above MaxSide is scaled down to it, then each
// side is rounded to the nearest multiple of Step, but to no less than one Step and no more than
// MaxSide. At 500/32, 1000 x 400 becomes 500 x 200; 500 rounds to 512 and is capped at 500, while
// 200 rounds to 192. At 512/32, 15 x 600 becomes 12.8 x 512, and 12.8 would round to 0, so it is
// raised to 32.
TEST(PreprocessorTests, NetworkInputSizes)
{
	const struct
	{
		int MaxSide;
		int Step;
		CSize From;
		CSize To;
	} cases[] = {
	    {512, 32, {1000, 500}, {512, 256}},  {512, 32, {500, 1000}, {256, 512}},
	    {512, 32, {1000, 1000}, {512, 512}}, {512, 32, {300, 200}, {288, 192}},
	    {512, 32, {500, 50}, {512, 64}},     {512, 32, {20, 20}, {32, 32}},
	    {512, 32, {256, 256}, {256, 256}},   {500, 32, {1000, 400}, {500, 192}},
	    {512, 32, {15, 600}, {32, 512}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message()
		             << c.From.cx << " x " << c.From.cy << " at " << c.MaxSide << "/" << c.Step);
		const CPtr<CSemanticSegmentationPreprocessor> preprocessor = resizer(c.MaxSide, c.Step);
		EXPECT_EQ(preprocessor->calculateNewSize(c.From), c.To);

		const CPtr<const Image::IImage> image = TestImages::GrayImage(
		    c.From.cx, c.From.cy, [](int x, int y) -> uint8_t { return (x * 7 + y) % 256; });
		const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const CPtr<const Image::IImage> result = preprocessor->PreprocessImage(image.Ptr(), converter.Ptr());
		EXPECT_EQ(sizeOf(*result), c.To);
		// Stops here if no step was recorded, since the next two lines read step 0.
		ASSERT_EQ(converter->GetStepCount(), 1);
		EXPECT_EQ(stepSource(*converter, 0), c.From);
		EXPECT_EQ(stepTarget(*converter, 0), c.To);
		// An image that fits already is handed back itself.
		EXPECT_EQ(result.Ptr() == image.Ptr(), c.From == c.To);
		// Without a converter nothing is recorded, and the image is the same.
		EXPECT_EQ(sizeOf(*preprocessor->PreprocessImage(image.Ptr(), nullptr)), c.To);
	}
}

// Width goes from 1000 to 512 and height from 500 to 256, a factor of 0.512 on both, so the two
// resolutions shrink alike.
TEST(PreprocessorTests, ResolutionsScaleWithTheSidesTruncated)
{
	const CPtr<const Image::IImage> result =
	    resizer(512, 32)->PreprocessImage(pageWithSquare().Ptr(), nullptr);
	EXPECT_EQ(result->GetImageInfo()->GetHorizontalResolution(), 153);
	EXPECT_EQ(result->GetImageInfo()->GetVerticalResolution(), 153);
}

// The resizer turns 1000 x 500 into 512 x 256 and the rotator turns that into 256 x 512, so the
// target of step 0 has to be the source of step 1.
TEST(PreprocessorTests, ChainAppendsItsStepsInOrderAndPointsMapThrough)
{
	CImageCompoundPreprocessor chain;
	chain.AddPreprocessor(resizer(512, 32).Ptr());
	chain.AddPreprocessor(rotator(90).Ptr());
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	const CPtr<const Image::IImage> result = chain.PreprocessImage(pageWithSquare().Ptr(), converter.Ptr());

	EXPECT_EQ(sizeOf(*result), CSize(256, 512));
	ASSERT_EQ(converter->GetStepCount(), 2);
	EXPECT_EQ(stepTarget(*converter, 0), CSize(512, 256));
	EXPECT_EQ(stepSource(*converter, 1), CSize(512, 256));
	EXPECT_EQ(stepTarget(*converter, 1), CSize(256, 512));

	// The square's centre on the result is where the converter puts the source's centre.
	const CPtr<Image::IImage> gray = Image::ConvertToGrayImage(result.Ptr(), nullptr);
	const auto* reader = dynamic_cast<const Image::IGrayImageReader*>(gray->GetReader());
	ASSERT_NE(reader, nullptr);
	// Finds the square as the centre of mass of darkness, 255 minus the gray value. White adds
	// nothing and gray edge pixels count in proportion, so no threshold is needed.
	double sumX = 0;
	double sumY = 0;
	double weight = 0;
	for (int y = 0; y < 512; y++) {
		const uint8_t* line = reader->GetLine(y);
		for (int x = 0; x < 256; x++) {
			const double darkness = 255 - line[x];
			// Adding 0.5 takes the centre of the pixel, to match the coordinates of the point
			// converted below, where the square spans 700 to 720.
			sumX += darkness * (x + 0.5);
			sumY += darkness * (y + 0.5);
			weight += darkness;
		}
		reader->ReleaseLine(y);
	}
	// Guards the divisions below against a result that is wholly white.
	ASSERT_GT(weight, 0);
	// ConvertPoint changes the point in place. After the first step it stands at about (363.5,
	// 56.3), and the second step turns it with the page.
	CFPoint centre{710, 110};
	converter->ConvertPoint(centre, false);
	EXPECT_NEAR(centre.x, sumX / weight, 1.0);
	EXPECT_NEAR(centre.y, sumY / weight, 1.0);
}

// Whichever resize is removed, this page ends up as 256 x 512, so the final size cannot tell the
// two apart. The target of step 0 can: it is 500 x 1000 when the rotation runs first, and would be
// 512 x 256 had the last entry been taken out instead.
TEST(PreprocessorTests, RemovingTakesOutTheFirstEntryOfThePreprocessor)
{
	const CPtr<CSemanticSegmentationPreprocessor> resize = resizer(512, 32);
	const CPtr<CImageRotationPreprocessor> rotate = rotator(90);
	CImageCompoundPreprocessor chain;
	chain.AddPreprocessor(resize.Ptr());
	chain.AddPreprocessor(rotate.Ptr());
	chain.AddPreprocessor(resize.Ptr());
	chain.RemovePreprocessor(resize.Ptr());
	// This rotator has the same angle as the one in the chain but is another object, so nothing is
	// removed: entries are matched by identity, not by parameters.
	chain.RemovePreprocessor(rotator(90).Ptr()); // not in the chain

	// Left: rotate, then resize.
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	const CPtr<const Image::IImage> result = chain.PreprocessImage(pageWithSquare().Ptr(), converter.Ptr());
	ASSERT_EQ(converter->GetStepCount(), 2);
	EXPECT_EQ(stepTarget(*converter, 0), CSize(500, 1000));
	EXPECT_EQ(stepTarget(*converter, 1), CSize(256, 512));
	EXPECT_EQ(sizeOf(*result), CSize(256, 512));
}

TEST(PreprocessorTests, RotationByZeroStillRecordsItsStep)
{
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	const CPtr<const Image::IImage> result =
	    rotator(0)->PreprocessImage(pageWithSquare().Ptr(), converter.Ptr());
	EXPECT_EQ(sizeOf(*result), CSize(1000, 500));
	EXPECT_EQ(converter->GetStepCount(), 1);
}

// Later expectations rest on the state that earlier calls leave in the same objects, so the order
// of the lines matters.
TEST(PreprocessorTests, Parameters)
{
	const CPtr<CRotationPreprocessorParams> angle = new CRotationPreprocessorParams(LObj::rational(180));
	const CPtr<CKeyValueMetaparams> metaparams = new CKeyValueMetaparams;

	CImageRotationPreprocessor rotate;
	EXPECT_EQ(rotate.GetParams(), nullptr);
	rotate.SetParams(angle.Ptr());
	EXPECT_EQ(rotate.GetParams().Ptr(), static_cast<const LObj::IObject*>(angle.Ptr()));
	// Parameters of the wrong type are refused, and the refusal also drops the valid ones set
	// before, so the next run fails for want of parameters.
	ExpectInternalError([&] { rotate.SetParams(metaparams.Ptr()); }, "typed != nullptr");
	EXPECT_EQ(rotate.GetParams(), nullptr);
	ExpectInternalError([&] { rotate.PreprocessImage(pageWithSquare().Ptr(), nullptr); },
	                    "params != nullptr");

	CSemanticSegmentationPreprocessor resize;
	EXPECT_EQ(resize.GetParams(), nullptr);
	ExpectInternalError([&] { resize.PreprocessImage(pageWithSquare().Ptr(), nullptr); },
	                    "metaparams != nullptr");
	resize.SetParams(metaparams.Ptr());
	EXPECT_EQ(resize.GetParams().Ptr(), static_cast<const LObj::IObject*>(metaparams.Ptr()));
	ExpectInternalError([&] { resize.SetParams(angle.Ptr()); }, "typed != nullptr");
	EXPECT_EQ(resize.GetParams(), nullptr);
	ExpectInternalError([&] { resize.SetParams(nullptr); }, "typed != nullptr");
	// The resizer has no parameters at this point either, so the message shows that the image is
	// checked first.
	ExpectInternalError([&] { resize.PreprocessImage(nullptr, nullptr); }, "image != nullptr");

	CImageCompoundPreprocessor chain;
	// A chain keeps no parameters of its own: the call is accepted and GetParams still gives null.
	chain.SetParams(angle.Ptr());
	EXPECT_EQ(chain.GetParams(), nullptr);
	ExpectInternalError([&] { chain.PreprocessImage(pageWithSquare().Ptr(), nullptr); }, "!chain.IsEmpty()");
	ExpectInternalError([&] { chain.AddPreprocessor(nullptr); }, "preprocessor != nullptr");
	ExpectInternalError([&] { chain.RemovePreprocessor(nullptr); }, "preprocessor != nullptr");
}
