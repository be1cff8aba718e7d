// The stamp cleaner's network parameters and its input filler with the real feature helper library:
// the planes are OpenCV's Lab and HSV.

#include <StampCleanerBlobFiller.h>
#include <StampCleanerCnnParams.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <KelpML/Dnn/DnnErrors.h>
#include <KelpML/Dnn/MathEngine.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;
using TestSupport::LoadFromBytes;
using TestSupport::StoreToBytes;

// One layer name for writing the settings and for Initialize, which must agree for the values to
// be found. The negative-padding error is also expected to carry it.
const wchar_t* const layer = L"image";

// Stores each pair under the layer's SourceBlobFillerParams section. Keys left out of the list
// stay unset, which is how the cases below test missing values.
KelpML::CDnnSettingsReader
fillerSettings(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& values)
{
	KelpML::CDnnSettingsReader settings;
	for (const auto& [key, value] : values) {
		settings.SetNetworkLayerParam(layer, L"SourceBlobFillerParams", key, value);
	}
	return settings;
}

// Creates the filler through its registered name and then initialises it. An exception from
// Initialize passes through to the caller, and the cases with bad text rely on that.
LObj::CPtr<CStampCleanerBlobFiller>
initialisedFiller(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& values)
{
	LObj::CPtr<CStampCleanerBlobFiller> filler =
	    TestSupport::CreateRegistered<CStampCleanerBlobFiller>(L"StampCleanerBlobFiller");
	filler->Initialize(fillerSettings(values), layer);
	return filler;
}

// Four different values, so that two swapped sides change a result. For a 10 x 4 image the width
// is 4 + 10 + 5 = 19 and the height 2 + 4 + 3 = 9.
const std::vector<std::pair<const wchar_t*, const wchar_t*>> deltas2345 = {
    {L"TopDelta", L"2"}, {L"BottomDelta", L"3"}, {L"LeftDelta", L"4"}, {L"RightDelta", L"5"}};

// Works on a copy of the shared deltas and appends the colour keys, so the other tests still see
// deltas without a colour.
std::vector<std::pair<const wchar_t*, const wchar_t*>>
deltas2345AndColour(const wchar_t* red, const wchar_t* green, const wchar_t* blue)
{
	std::vector<std::pair<const wchar_t*, const wchar_t*>> values = deltas2345;
	values.insert(values.end(), {{L"PaddingRed", red}, {L"PaddingGreen", green}, {L"PaddingBlue", blue}});
	return values;
}

// Copies the bytes instead of casting the pointer, because the parameters' archive has its
// integers at odd offsets such as 1 and 5. The caller must make sure that four bytes exist from
// the offset on.
int32_t int32At(const std::vector<unsigned char>& bytes, size_t at)
{
	int32_t value = 0;
	std::memcpy(&value, bytes.data() + at, sizeof(value));
	return value;
}

// The filled blob object of the image: PH x PW pixels of five floats.
std::vector<float> filled(const CStampCleanerBlobFiller& filler, const IImage* image, int objects = 1,
                          int objectIndex = 0)
{
	const LObj::CSize size(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
	const LObj::CPtr<KelpML::CDnnBlob> blob =
	    filler.CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), size, objects);
	// Filled planes lie between 0 and 1, so a float that FillImageData skipped stays recognisable
	// as -1.
	blob->Fill(-1.f);
	filler.FillImageData(image, objectIndex, blob.Ptr());
	std::vector<float> values(static_cast<size_t>(blob->GetDataSize()));
	blob->CopyTo(values.data());
	// Objects lie one after another in the copied data. With three objects of 4 x 10 x 5 = 200
	// floats, index 2 starts at float 400.
	const auto object = values.begin() + static_cast<ptrdiff_t>(objectIndex) * blob->GetObjectSize();
	return std::vector<float>(object, object + blob->GetObjectSize());
}

// Runs a table of named checks. Each check is a lambda of its own, so a failed ASSERT leaves just
// that lambda and the remaining cases still run.
TEST(StampCleanerBlobFiller, Cases)
{
	// The same noise is kept as a gray image, for the case that refuses the format, and as a
	// three-channel copy, for the cases that need colour.
	const cv::Mat tenByFour = TestImages::Noise(10, 4, 5);
	cv::Mat tenByFourColour;
	cv::cvtColor(tenByFour, tenByFourColour, cv::COLOR_GRAY2BGR);
	struct CCase
	{
		const char* Name;
		std::function<void()> Check;
	};
	const std::vector<CCase> cases = {
	    {"the archive is 19 bytes: four deltas, then red, green and blue, and it round-trips",
	     [] {
		     const LObj::CPtr<CStampCleanerBlobFiller> filler =
		         initialisedFiller(deltas2345AndColour(L"10", L"20", L"30"));
		     const std::vector<unsigned char> bytes = StoreToBytes(*filler, L"filler");
		     // Four deltas of four bytes and three colour bytes make 19. The size is asserted
		     // first because the reads below index up to that length.
		     ASSERT_EQ(bytes.size(), 19u);
		     EXPECT_EQ(std::vector<int32_t>(
		                   {int32At(bytes, 0), int32At(bytes, 4), int32At(bytes, 8), int32At(bytes, 12)}),
		               std::vector<int32_t>({2, 3, 4, 5}));
		     EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.end()),
		               std::vector<unsigned char>({10, 20, 30}));
		     CStampCleanerBlobFiller loaded;
		     LoadFromBytes(loaded, bytes, L"filler");
		     EXPECT_EQ(StoreToBytes(loaded, L"again"), bytes);
		     // Left 4 and top 2 shift the 10 x 4 image, giving right 4 + 10 = 14 and bottom 2 + 4
		     // = 6. This shows the loaded deltas are in use, not just stored again.
		     EXPECT_EQ(loaded.CalcImageRect({10, 4}), LObj::CRect(4, 2, 14, 6));
	     }},
	    {"a colour value of 300 gives its low byte 44, a missing key 0",
	     [] {
		     // 300 is 256 + 44, so one byte keeps 44. Green is absent and becomes 0, unlike in a
		     // filler that was not initialised, where it is 255.
		     const std::vector<unsigned char> bytes = StoreToBytes(
		         *initialisedFiller({{L"PaddingRed", L"300"}, {L"PaddingBlue", L"7"}}), L"filler");
		     EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.end()),
		               std::vector<unsigned char>({44, 0, 7}));
	     }},
	    {"text that is not an integer",
	     [] {
		     // A number followed by other characters is refused as a whole; its leading 4 is not
		     // taken. The hexadecimal form below is refused too.
		     ExpectCheckError(
		         [] {
			         initialisedFiller({{L"LeftDelta", L"4px"}});
		         },
		         KelpML::ERR_INVALID_STRING_VALUE);
		     ExpectCheckError(
		         [] {
			         initialisedFiller({{L"PaddingGreen", L"0x10"}});
		         },
		         KelpML::ERR_INVALID_STRING_VALUE);
	     }},
	    {"a negative delta in the settings or in the archive is refused, the filler unchanged",
	     [] {
		     const LObj::CPtr<CStampCleanerBlobFiller> filler = initialisedFiller(deltas2345);
		     ExpectCheckError(
		         [&] {
			         // The new settings hold no other delta, so applying them even partly would
			         // replace some of 2, 3, 4, 5. The size check at the end of this case would
			         // then fail.
			         filler->Initialize(fillerSettings({{L"BottomDelta", L"-1"}}), layer);
		         },
		         ERR_IMAGE_STAMP_CLEANER_NEGATIVE_PADDING, LObj::CUnicodeString(layer));
		     std::vector<unsigned char> bytes = StoreToBytes(*filler, L"filler");
		     const int32_t negative = -3;
		     // Offset 12 is the last of the four deltas, the right one. Three valid deltas come
		     // before it, and the load must still leave the object as it was.
		     std::memcpy(bytes.data() + 12, &negative, sizeof(negative));
		     ExpectCheckError([&] { LoadFromBytes(*filler, bytes, L"filler"); }, LObj::ERR_BAD_ARCHIVE);
		     EXPECT_EQ(filler->CalcInputSize({10, 4}), LObj::CSize(19, 9));
	     }},
	    {"a truncated archive is the end of the file",
	     [] {
		     std::vector<unsigned char> bytes = StoreToBytes(*initialisedFiller(deltas2345), L"filler");
		     // Drops the blue byte alone, so the archive ends inside the colour after all the
		     // deltas could be read.
		     bytes.pop_back();
		     CStampCleanerBlobFiller loaded;
		     EXPECT_THROW(LoadFromBytes(loaded, bytes, L"filler"), LObj::CFileException);
	     }},
	    {"without deltas a 10 x 4 image fills 4 x 10 x 5 floats",
	     [&] {
		     const LObj::CPtr<CStampCleanerBlobFiller> filler = initialisedFiller({});
		     const KelpML::CBlobDesc desc = filler->GetBlobDescByImageSize({10, 4}, 3);
		     // The number of objects goes into the batch width and the five planes into the
		     // channels. Rows and columns are the image's own, since all deltas are 0.
		     EXPECT_EQ(std::vector<int>({desc.BatchLength(), desc.BatchWidth(), desc.ListSize(),
		                                 desc.Height(), desc.Width(), desc.Depth(), desc.Channels()}),
		               std::vector<int>({1, 3, 1, 4, 10, 1, 5}));
		     EXPECT_EQ(desc.GetDataType(), KelpML::CT_Float);
		     EXPECT_EQ(filled(*filler, TestImages::ColorImage(tenByFourColour).Ptr(), 3, 2).size(),
		               4u * 10 * 5);
	     }},
	    {"deltas 2, 3, 4, 5 give 19 x 9 and the image at (4, 2, 14, 6)",
	     [] {
		     const LObj::CPtr<CStampCleanerBlobFiller> filler = initialisedFiller(deltas2345);
		     EXPECT_EQ(filler->CalcInputSize({10, 4}), LObj::CSize(19, 9));
		     EXPECT_EQ(filler->CalcImageRect({10, 4}), LObj::CRect(4, 2, 14, 6));
		     const KelpML::CBlobDesc desc = filler->GetBlobDescByImageSize({10, 4}, 1);
		     EXPECT_EQ(LObj::CSize(desc.Width(), desc.Height()), LObj::CSize(19, 9));
	     }},
	    {"a gray image, or a blob of another size, is refused",
	     [&] {
		     const LObj::CPtr<CStampCleanerBlobFiller> filler = initialisedFiller({});
		     // This blob fits the 10 x 4 image, so the gray format is the one thing wrong in the
		     // first call.
		     const LObj::CPtr<KelpML::CDnnBlob> blob =
		         filler->CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {10, 4}, 1);
		     ExpectInternalError(
		         [&] { filler->FillImageData(TestImages::GrayImage(tenByFour).Ptr(), 0, blob.Ptr()); },
		         "IF_Color");
		     // One row more gives 250 floats per object where the image needs 200. Here the format
		     // is right and the size check must fail.
		     const LObj::CPtr<KelpML::CDnnBlob> other =
		         filler->CreateBlobForImageSize(KelpML::GetDefaultCpuMathEngine(), {10, 5}, 1);
		     ExpectInternalError(
		         [&] {
			         filler->FillImageData(TestImages::ColorImage(tenByFourColour).Ptr(), 0, other.Ptr());
		         },
		         "GetObjectSize");
	     }},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		c.Check();
	}
}

// Every padded pixel's five planes are OpenCV's 8-bit L, a, b and V, S of the padded RGB pixels,
// divided by 255; the padding has the padding colour.
TEST(StampCleanerBlobFiller, PlanesAreOpenCvLabAndHsvOfThePaddedImage)
{
	const int width = 37;
	const int height = 23;
	cv::Mat bgr(height, width, CV_8UC3);
	cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(256));
	const LObj::CPtr<CStampCleanerBlobFiller> filler =
	    initialisedFiller(deltas2345AndColour(L"200", L"10", L"90"));
	const std::vector<float> values = filled(*filler, TestImages::ColorImage(bgr).Ptr());
	// The deltas add 2 + 3 rows and 4 + 5 columns. This matrix is in RGB order, so the scalar
	// reads red, green, blue, and the BGR image has to be converted before it is copied in.
	cv::Mat padded(height + 5, width + 9, CV_8UC3, cv::Scalar(200, 10, 90));
	cv::Mat rgb;
	cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
	// The offset is the left and top delta; the border around it keeps the padding colour through
	// both conversions.
	rgb.copyTo(padded(cv::Rect(4, 2, width, height)));
	cv::Mat lab;
	cv::Mat hsv;
	cv::cvtColor(padded, lab, cv::COLOR_RGB2Lab);
	cv::cvtColor(padded, hsv, cv::COLOR_RGB2HSV);
	ASSERT_EQ(values.size(), static_cast<size_t>(padded.total()) * 5);
	int mismatches = 0;
	for (int y = 0; y < padded.rows; y++) {
		for (int x = 0; x < padded.cols; x++) {
			const cv::Vec3b l = lab.at<cv::Vec3b>(y, x);
			const cv::Vec3b h = hsv.at<cv::Vec3b>(y, x);
			// OpenCV stores H, S, V, so index 2 is V and index 1 is S. V comes before S in the
			// blob, and hue is not used.
			const float expected[5] = {l[0] / 255.f, l[1] / 255.f, l[2] / 255.f, h[2] / 255.f, h[1] / 255.f};
			// The five planes of a pixel are adjacent. With 46 padded columns, pixel x = 1, y = 2
			// starts at (2 * 46 + 1) * 5 = 465.
			const float* got = &values[(static_cast<size_t>(y) * padded.cols + x) * 5];
			for (int c = 0; c < 5; c++) {
				// Floats are compared exactly, with no tolerance. The counter goes up for each
				// differing value, but just the first five are printed, so a wholly wrong plane
				// does not flood the log.
				if (got[c] != expected[c] && mismatches++ < 5) {
					ADD_FAILURE() << "plane " << c << " at (" << x << ", " << y << "): " << got[c] << " for "
					              << expected[c];
				}
			}
		}
	}
	EXPECT_EQ(mismatches, 0);
}

// A filler made by the registry and never initialised pads with white.
TEST(StampCleanerBlobFiller, UninitialisedFillerPadsWithWhite)
{
	CStampCleanerBlobFiller filler;
	const std::vector<unsigned char> bytes = StoreToBytes(filler, L"filler");
	// Sixteen zero bytes are the four deltas and the last three the white colour.
	EXPECT_EQ(bytes,
	          std::vector<unsigned char>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
}

TEST(StampCleanerCnnParams, ArchiveRoundTripsAndRefusesNewerVersionsAndNegativeCounts)
{
	const LObj::CPtr<CStampCleanerCnnParams> registered =
	    TestSupport::CreateRegistered<CStampCleanerCnnParams>(
	        L"Image.Analysis.StampCleaner.StampCleanerCnnParams");
	// The registered object starts with zeros, which the constructor taking values refuses, as the
	// end of this test shows.
	EXPECT_EQ(registered->GetShrink() + registered->GetSecondValue() + registered->GetChannelCount(), 0);
	EXPECT_EQ(registered->GetXOffsets().Size() + registered->GetYOffsets().Size(), 0);

	CStampCleanerCnnParams params(10, 3, 2, {-1, 4}, {5, -6});
	const std::vector<unsigned char> bytes = StoreToBytes(params, L"params");
	// Version byte, three int32, then two arrays of a count and two values each.
	ASSERT_EQ(bytes.size(), 1u + 12 + 12 + 12);
	EXPECT_EQ(bytes[0], 0);
	// The scalars are at 1, 5 and 9. The x offsets have their count at 13 and values at 17 and 21,
	// the y offsets their count at 25 and values at 29 and 33.
	EXPECT_EQ(std::vector<int32_t>({int32At(bytes, 1), int32At(bytes, 5), int32At(bytes, 9),
	                                int32At(bytes, 13), int32At(bytes, 17), int32At(bytes, 21),
	                                int32At(bytes, 25), int32At(bytes, 29), int32At(bytes, 33)}),
	          std::vector<int32_t>({10, 3, 2, 2, -1, 4, 2, 5, -6}));
	CStampCleanerCnnParams loaded;
	LoadFromBytes(loaded, bytes, L"params");
	EXPECT_EQ(loaded.GetShrink(), 10);
	EXPECT_EQ(loaded.GetSecondValue(), 3);
	EXPECT_EQ(loaded.GetChannelCount(), 2);
	EXPECT_EQ(loaded.GetXOffsets(), LObj::CArray<int>({-1, 4}));
	EXPECT_EQ(loaded.GetYOffsets(), LObj::CArray<int>({5, -6}));

	std::vector<unsigned char> newer = bytes;
	// Version 0 is the one stored above, so 1 is already too new. The error must name the archive.
	newer[0] = 1;
	ExpectCheckError([&] { LoadFromBytes(loaded, newer, L"params"); }, LObj::ERR_BAD_ARCHIVE_VERSION,
	                 LObj::CUnicodeString(L"params"));
	std::vector<unsigned char> negative = bytes;
	const int32_t minusOne = -1;
	// Offset 25 is the count of the y offsets, after 1 + 12 + 12 bytes. Everything before it is
	// valid, and the y offsets loaded earlier must survive the refusal.
	std::memcpy(negative.data() + 25, &minusOne, sizeof(minusOne));
	ExpectCheckError([&] { LoadFromBytes(loaded, negative, L"params"); }, LObj::ERR_BAD_ARCHIVE);
	EXPECT_EQ(loaded.GetYOffsets(), LObj::CArray<int>({5, -6}));

	// Each call breaks a single rule: the array lengths agree with the channel count in both, so
	// the expected fragment identifies the check that fired.
	ExpectInternalError([] { CStampCleanerCnnParams(2, 0, 1, {0}, {0}); }, "secondValue >= 1");
	ExpectInternalError([] { CStampCleanerCnnParams(2, 1, 0, {}, {}); }, "channelCount >= 1");
}

} // namespace
