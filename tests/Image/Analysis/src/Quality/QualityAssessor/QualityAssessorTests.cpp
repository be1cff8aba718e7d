// The CNN quality assessor on tiny networks served by the patterns manager: the square, the four
// scales of patches and the eight network inputs against the same road on bare OpenCV, the
// rescaled descriptions of the scale-1 blocks, the low-quality boundary, the preset result of an
// image lower than the size multiple, and the contract violations that leave the result alone.

#include "QualityAssessorTestSupport.h"

#include <CheckErrors.h>
#include <InternalErrors.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Image::CQualityAssessmentResultNN;
using Image::DefectDetector::CQualityAssessor;
using Image::DefectDetector::CQualityAssessorMetaparameters;
using Image::DefectDetector::CQualityAssessorTestAccess;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using namespace QualityAssessorTest;

// The defaults agree with the patch size of DefectNetwork() and with the values passed to the
// OpenCV computation, so a test can override one argument and break one condition only.
CPtr<CQualityAssessorMetaparameters> metaparams(int sizeMultiple = SizeMultiple, int patchSize = PatchSize)
{
	return new CQualityAssessorMetaparameters(sizeMultiple, patchSize);
}

// A result the assessor must replace or, on failure, leave as it is.
CQualityAssessmentResultNN filledResult()
{
	// These values differ from the preset result of a too low image (1, 0, no blocks) and from the
	// 64 blocks of a full run, so a stale or half-written result shows up.
	CQualityAssessmentResultNN result;
	result.LowQuality = 0;
	result.Quality = 5;
	result.Blocks.SetSize(3);
	return result;
}

// The counterpart of filledResult(): the values in both must change together.
void expectFilledResult(const CQualityAssessmentResultNN& result)
{
	EXPECT_EQ(result.LowQuality, 0);
	EXPECT_EQ(result.Quality, 5);
	EXPECT_EQ(result.Blocks.Size(), 3);
}

TEST(QualityAssessorTests, TheSquareSideIsTheHeightDownToTheSizeMultiple)
{
	// No patterns folder is set up, since the test calls the resizing step alone and no network
	// takes part.
	const CQualityAssessor assessor;
	struct CCase
	{
		int Width;
		int Height;
		int SizeMultiple;
		int Side;
	};
	// The width plays no part in the side: 1000 x 800 and 600 x 830 both give 800, the latter as
	// 830 - 830 % 32 = 830 - 30. A narrow image is widened (50 x 64 to 64 x 64), a multiple of 1
	// keeps the full height, and a height below the multiple leaves 0, even when the width is
	// above it (40 x 31).
	const CCase cases[] = {{1000, 800, 32, 800}, {600, 830, 32, 800}, {300, 831, 1, 831},
	                       {50, 64, 64, 64},     {1000, 20, 32, 0},   {40, 31, 32, 0}};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(std::to_string(testCase.Width) + " x " + std::to_string(testCase.Height));
		const CPtr<Image::IImage> gray =
		    TestImages::GrayImage(TestImages::Noise(testCase.Width, testCase.Height, 1));
		const CPtr<Image::IImage> square =
		    CQualityAssessorTestAccess::Square(assessor, gray.Ptr(), testCase.SizeMultiple);
		// A side of 0 is reported as a null image, so there are no sizes or resolutions left to
		// check.
		if (testCase.Side == 0) {
			EXPECT_EQ(square, nullptr);
			continue;
		}
		ASSERT_NE(square, nullptr);
		EXPECT_EQ(square->GetImageInfo()->GetWidth(), testCase.Side);
		EXPECT_EQ(square->GetImageInfo()->GetHeight(), testCase.Side);
		// It keeps the image's resolution, which the patches must have equal on both axes.
		EXPECT_EQ(square->GetImageInfo()->GetHorizontalResolution(), 300);
		EXPECT_EQ(square->GetImageInfo()->GetVerticalResolution(), 300);
	}
}

TEST(QualityAssessorTests, ScoresTheFourScalesOfPatchesAsOpenCvDoes)
{
	// Both pictures give a square of side 800 but take different branches of Stretch: 1000 x 800
	// shrinks or keeps both sides and is area averaged, while 600 x 830 grows in width and is
	// interpolated bilinearly.
	for (const auto& [width, height] : {std::pair{1000, 800}, std::pair{600, 830}}) {
		SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
		// With weight scale 1 and free term 0 the network's output is the mean of the eight
		// inputs' means, which AveragedQuality computes again from the OpenCV inputs.
		const CNetworkFolder folder("QualityAssessorTests", AssessorNetwork(1, 0, metaparams().Ptr()));
		const cv::Mat picture = Picture(width, height, 7);
		const cv::Mat square = QualityAssessorTest::Square(picture, SizeMultiple);
		// The cells of 100 pixels and the rescaling factor further down rest on this side.
		ASSERT_EQ(square.cols, 800);
		const std::vector<std::vector<float>> inputs = NetworkInputs(square, PatchSize);

		CQualityAssessmentResultNN result = filledResult();
		CQualityAssessor().GetImageQuality(TestImages::ColorImage(picture).Ptr(), result);

		const float quality = AveragedQuality(inputs);
		EXPECT_NEAR(result.Quality, quality, 1e-5);
		EXPECT_EQ(result.LowQuality, quality > 0.71f ? 0 : 1);

		// The eight inputs as the network received them: the per-thread copy that the assessor ran.
		const CPtr<Image::Cnn::IStorage> network =
		    Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		        L"QualityAssessorA4.cnnmodel");
		for (int input = 0; input < 8; input++) {
			SCOPED_TRACE("Source(" + std::to_string(input) + ")");
			// Inputs come in pairs, two for each scale, so input / 2 picks the scale. The grid is
			// the cells per side divided by the step: 16 / 2 = 8, 8 / 1 = 8, then 4 and 2.
			const int grid = std::vector<int>{8, 8, 4, 2}[static_cast<size_t>(input / 2)];
			const int channels = input % 2 == 0 ? FirstLength : SecondLength;
			const CPtr<KelpML::CDnnBlob> blob =
			    network->GetSourceLayer(("Source(" + std::to_string(input) + ")").c_str())->GetBlob();
			ASSERT_NE(blob, nullptr);
			EXPECT_EQ(blob->GetObjectCount(), 1);
			EXPECT_EQ(blob->GetHeight(), grid);
			EXPECT_EQ(blob->GetWidth(), grid);
			EXPECT_EQ(blob->GetChannelsCount(), channels);
			// The size must match before the values are compared by index. Input 0 holds 8 x 8 x 4
			// = 256 values and input 7 holds 2 x 2 x 1 = 4.
			ASSERT_EQ(blob->GetDataSize(), static_cast<int>(inputs[static_cast<size_t>(input)].size()));
			std::vector<float> values(static_cast<size_t>(blob->GetDataSize()));
			blob->CopyTo(values.data());
			for (size_t i = 0; i < values.size(); i++) {
				// Channels lie side by side within a patch, and patches follow in row order: in
				// input 0, value 9 is the second quarter mean of the third patch.
				ASSERT_NEAR(values[i], inputs[static_cast<size_t>(input)][i], 1e-5) << "value " << i;
			}
		}

		// The scale-1 patches in row order, their lengths rescaled from 64-pixel patches to 100-pixel
		// cells: by sqrt(100^2 + 100^2) / 64, about 2.2097.
		const float factor = static_cast<float>(std::sqrt(2.0) * 100 / 64);
		// Scale 1 has step 1, so its 8 x 8 cells tile the whole square without gaps.
		const std::vector<cv::Rect> rects = PatchRects(800, Scales[1]);
		cv::Mat cut;
		const std::vector<cv::Mat> patches = QualityAssessorTest::Patches(square, Scales[1], PatchSize, cut);
		ASSERT_EQ(result.Blocks.Size(), 64);
		for (int i = 0; i < 64; i++) {
			SCOPED_TRACE("block " + std::to_string(i));
			const cv::Rect& rect = rects[static_cast<size_t>(i)];
			// Block i stands in row i / 8 and column i % 8: block 10 is the rectangle from (200,
			// 100) to (300, 200).
			EXPECT_EQ(result.Blocks[i].Rect,
			          LObj::CRect(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height));
			const float m = DefectTest::CPatchFeatures(patches[static_cast<size_t>(i)]).Mean;
			const CQualityAssessmentResultNN::CPatchInfo& info = result.Blocks[i].Info;
			// Values 0, 1 and 3 are lengths and take the factor; value 2 does not. For m = 0.4 the
			// four are about 8.84, 6.63, 4 and 2.21.
			EXPECT_NEAR(info.Values[0], 10 * m * factor, 1e-3);
			EXPECT_NEAR(info.Values[1], (5 * m + 1) * factor, 1e-3);
			EXPECT_NEAR(info.Values[2], 10 * m, 1e-4);
			EXPECT_NEAR(info.Values[3], 2.5f * m * factor, 1e-3);
			// Within 1e-4 of the 0.5 boundary, rounding may put the two computations on different
			// sides, so such a patch is not compared.
			if (std::abs(m - 0.5f) > 1e-4) {
				EXPECT_EQ(info.IsDefective, m > 0.5f);
			}
		}
	}
}

TEST(QualityAssessorTests, AQualityNotAbove071IsLow)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for (const auto& [quality, low] :
	     {std::pair{0.71f, 1}, std::pair{0.7101f, 0}, std::pair{0.f, 1}, std::pair{0.95f, 0}}) {
		SCOPED_TRACE(quality);
		// Weight scale 0 removes the influence of the picture: the output is the free term, which
		// lets the test set the quality exactly at the boundary. 0.71 itself still counts as low.
		const CNetworkFolder folder("QualityAssessorTests", AssessorNetwork(0, quality, metaparams().Ptr()));
		const CPtr<Image::IImage> image = TestImages::ColorImage(Picture(200, 160, 3));
		CQualityAssessmentResultNN result;
		CQualityAssessor().GetImageQuality(image.Ptr(), result);
		EXPECT_EQ(result.LowQuality, low);
		EXPECT_TRUE(std::isnan(quality) ? std::isnan(result.Quality) : result.Quality == quality);
		EXPECT_EQ(result.Blocks.Size(), 64);
		// The overload without a result must return the same quality as the one that fills it.
		const float alone = CQualityAssessor().GetImageQuality(image.Ptr());
		EXPECT_TRUE(std::isnan(quality) ? std::isnan(alone) : alone == quality);
	}
	// A network that would answer NaN holds a weight that is no number: it is not read.
	const CNetworkFolder folder("QualityAssessorTests", AssessorNetwork(0, nan, metaparams().Ptr()));
	const CPtr<Image::IImage> image = TestImages::ColorImage(Picture(200, 160, 3));
	TestSupport::ExpectCheckError([&] { CQualityAssessor().GetImageQuality(image.Ptr()); },
	                              LObj::ERR_BAD_ARCHIVE);
}

TEST(QualityAssessorTests, AnImageLowerThanTheSizeMultipleGetsThePresetResultWithoutANetworkRun)
{
	// No defect network to request, and an assessor network whose output would be refused.
	const CNetworkFolder folder("QualityAssessorTests", AssessorNetwork(1, 0, metaparams().Ptr(), 2),
	                            nullptr);
	CQualityAssessmentResultNN result = filledResult();
	// The side is 20 - 20 % 32 = 0, so there is no square to cut. The filled result must be
	// overwritten here, unlike on an error.
	CQualityAssessor().GetImageQuality(TestImages::ColorImage(Picture(1000, 20, 1)).Ptr(), result);
	EXPECT_EQ(result.LowQuality, 1);
	EXPECT_EQ(result.Quality, 0);
	EXPECT_TRUE(result.Blocks.IsEmpty());
	// A height of 31 is the largest that still gives side 0 for the multiple 32.
	EXPECT_EQ(CQualityAssessor().GetImageQuality(TestImages::ColorImage(Picture(64, 31, 1)).Ptr()), 0);
}

TEST(QualityAssessorTests, BrokenContractsAreInternalErrorsThatLeaveTheResult)
{
	const CPtr<Image::IImage> picture = TestImages::ColorImage(Picture(200, 160, 5));
	struct CCase
	{
		const char* Name;
		LObj::CPtr<Image::Cnn::CNetworkStorage> Assessor;
		LObj::CPtr<Image::Cnn::CNetworkStorage> Defect;
		CPtr<Image::IImage> Image;
		// Text expected in the error's message, which tells which condition failed, so that a case
		// cannot pass by failing on another one.
		const char* Fragment;
	};
	// Each case spoils one thing and keeps the rest valid. For the indivisible side, multiple 8
	// keeps the height 168, and 168 % 16 = 8; with the default 32 the side would be 160 and pass.
	// Metaparameters of a foreign type are expected to fail just as absent ones do.
	const CCase cases[] = {
	    {"no image", AssessorNetwork(1, 0, metaparams().Ptr()), DefectNetwork(), nullptr, "image != nullptr"},
	    {"no metaparameters", AssessorNetwork(1, 0, nullptr), DefectNetwork(), picture,
	     "metaparams != nullptr"},
	    {"metaparameters of the defect network",
	     AssessorNetwork(1, 0, DefectTest::Metaparams(64, {}, {}, {}, {}).Ptr()), DefectNetwork(), picture,
	     "metaparams != nullptr"},
	    {"a network exported without metaparameters' values",
	     AssessorNetwork(1, 0, new CQualityAssessorMetaparameters), DefectNetwork(), picture,
	     "SizeMultiple >= 1"},
	    {"patch size 0", AssessorNetwork(1, 0, metaparams(32, 0).Ptr()), DefectNetwork(), picture,
	     "PatchSize >= 1"},
	    {"a side not divisible by 16", AssessorNetwork(1, 0, metaparams(8).Ptr()), DefectNetwork(),
	     TestImages::ColorImage(Picture(200, 168, 5)), "side % patchesPerSide == 0"},
	    {"unequal resolutions", AssessorNetwork(1, 0, metaparams().Ptr()), DefectNetwork(),
	     TestImages::GrayImage(TestImages::Noise(200, 160, 5), 300, 150),
	     "GetVerticalResolution() == resolution"},
	    {"an output of two values", AssessorNetwork(1, 0, metaparams().Ptr(), 2), DefectNetwork(), picture,
	     "GetDataSize() == 1"},
	    {"a defect network of other patches", AssessorNetwork(1, 0, metaparams().Ptr()), DefectNetwork(32),
	     picture, "PatchSize"},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const CNetworkFolder folder("QualityAssessorTests", testCase.Assessor, testCase.Defect);
		CQualityAssessmentResultNN result = filledResult();
		ExpectInternalError([&] { CQualityAssessor().GetImageQuality(testCase.Image.Ptr(), result); },
		                    testCase.Fragment);
		// The output of two values can be refused only after the network has run, so the assessor
		// must not write to the result before that check.
		expectFilledResult(result);
	}
}

TEST(QualityAssessorTests, AMissingNetworkFileIsTheFileExceptionNamingIt)
{
	// Each pass leaves out one of the two files and supplies the other, so the exception must name
	// the one left out.
	for (const bool withAssessor : {false, true}) {
		const CNetworkFolder folder("QualityAssessorTests",
		                            withAssessor ? AssessorNetwork(1, 0, metaparams().Ptr()) : nullptr,
		                            withAssessor ? nullptr : DefectNetwork());
		// Declared outside the try block so that it can still be checked after the exception is
		// caught.
		CQualityAssessmentResultNN result = filledResult();
		try {
			CQualityAssessor().GetImageQuality(TestImages::ColorImage(Picture(200, 160, 5)).Ptr(), result);
			// Without this line a call that returns normally would skip the checks in the handler.
			ADD_FAILURE() << "no exception";
		} catch (const LObj::CFileException& error) {
			EXPECT_EQ(error.Type(), 2);
			const wchar_t* missing =
			    withAssessor ? L"DefectDetector.cnnmodel" : L"QualityAssessorA4.cnnmodel";
			EXPECT_NE(error.FileName().Find(missing), LObj::NotFound) << error.what();
		}
		expectFilledResult(result);
	}
}

} // namespace
