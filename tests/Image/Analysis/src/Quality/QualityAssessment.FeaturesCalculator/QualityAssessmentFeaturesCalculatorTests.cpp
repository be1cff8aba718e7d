/*
 * Checks the feature vectors that the calculator derives from the counts and sums of a page
 * context, for the page as a whole and for single text blocks. Most expected values are worked out
 * by hand from a small invented context and block; one test instead collects a drawn page and
 * checks that the vectors of all text blocks agree with those made one at a time. Other tests fix
 * the conditions that raise internal errors and the conversion of feature and document type names
 * to text and back. A calculator takes its context and block size at construction, so a collector
 * must have built its context first.
 */
#include <QualityAssessmentFeaturesCalculator.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Format.h>

#include <gtest/gtest.h>

#include <cmath>

using Image::CBlockContext;
using Image::CFrameQualityFeatures;
using Image::CImageContext;
using Image::CQualityAssessmentFeaturesCalculator;

namespace {

// A context of 10 blocks, 4 of them text, with edge sums whose ratios are 0.5, 1, 20 (no weak
// edges count as one) and 0.1.
CImageContext handMadeContext()
{
	// The counts have to agree with each other: 2 rows of 5 columns make the 10 blocks, and 4 text
	// blocks leave 6 others, which divide NonTextSigmaSum.
	CImageContext context;
	context.Width = 200;
	context.Height = 100;
	context.Blocks = 10;
	context.Rows = 2;
	context.Columns = 5;
	context.TextBlocks = 4;
	context.LowRangeBlocks = 3;
	context.DarkBlocks = 1;
	context.FewEdgeBlocks = 2;
	context.StrongEdgeSums = {30, 10, 20, 5};
	context.WeakEdgeSums = {60, 10, 0, 50};
	context.HorizontalLetterStrokeWidth = 18;
	context.SigmaSum = 60;
	context.TextSigmaSum = 40;
	context.NonTextSigmaSum = 12;
	// Two text blocks of sharpness 50 and two of 100 in every direction.
	context.SharpnessAllDirections[50] = 8;
	// With the 8 entries at 50 this makes 16, one for each of the 4 text blocks in each of 4
	// directions.
	context.SharpnessAllDirections[100] = 8;
	return context;
}

// A text block of 4 pixels whose horizontal white runs are 1, 1 and 3 long.
CBlockContext handMadeBlock()
{
	// The first argument is the block size and must equal the 4 given to the calculator, or the
	// block is refused.
	CBlockContext block(4, {9, 5}, 2, 1);
	block.Flags = Image::BK_Text;
	block.Mean = 143;
	// Runs are indexed by length and hold how often that length occurs: two runs of length 1, one
	// of length 3.
	block.Runs[Image::BST_HorizontalWhite][1] = 2;
	block.Runs[Image::BST_HorizontalWhite][3] = 1;
	block.StrongEdges = {4, 4, 4, 0};
	block.WeakEdges = {4, 4, 4, 3};
	return block;
}

} // namespace

TEST(QualityAssessmentFeaturesCalculatorTests, FeaturesOfAHandMadeContextAndBlock)
{
	const CImageContext context = handMadeContext();
	const CQualityAssessmentFeaturesCalculator calculator(context, 4);
	CFrameQualityFeatures global;
	calculator.GetGlobalFeatures(global);
	EXPECT_FLOAT_EQ(global[Image::FQF_TextBlocksRatio], 4.f / 10);
	// Sorted ratios 20, 1, 0.5, 0.1.
	EXPECT_FLOAT_EQ(global[Image::FQF_Impulse], (20 + 1 + 0.5f) / 3 / 0.1f);
	// The spread of the ratios is (largest - smallest) / (largest + smallest), here 19.9 / 20.1.
	EXPECT_FLOAT_EQ(global[Image::FQF_SigmaRatio], (20 - 0.1f) / (20 + 0.1f));
	EXPECT_FLOAT_EQ(global[Image::FQF_OrientationRatioDiagonal1], 20);
	EXPECT_FLOAT_EQ(global[Image::FQF_HorLettersStrokesWidth], 18.f / 4);
	// The mean stroke width 4.5 is divided once more by the block size 4, giving 1.125.
	EXPECT_FLOAT_EQ(global[Image::FQF_HorLettersStrokesWidthNormalized], 18.f / 4 / 4);
	// Text sigma 40 / 4 over the other blocks' 12 / 6.
	EXPECT_FLOAT_EQ(global[Image::FQF_SigmaRatioTextToNonText], 10.f / 2);
	EXPECT_FLOAT_EQ(global[Image::FQF_AverageSigmaLuminanceNonTextBlock], 2);
	// Sharpness 50 and 100, as often: mean 75, variance 625, kurtosis 1, skewness 0.
	EXPECT_FLOAT_EQ(global[Image::FQF_SharpnessVariance], 625);
	EXPECT_FLOAT_EQ(global[Image::FQF_SharpnessKurnosis], 1);
	EXPECT_FLOAT_EQ(global[Image::FQF_SharpnessSkewness], 0);
	EXPECT_FLOAT_EQ(global[Image::FQF_LowDynamicRangeBlocksRatio], 0.3f);
	EXPECT_FLOAT_EQ(global[Image::FQF_Width], 200);
	EXPECT_FLOAT_EQ(global[Image::FQF_HorWhiteStrokesHistVariance], 0);

	CFrameQualityFeatures block;
	calculator.GetTextBlockFeatures(handMadeBlock(), block);
	// The block's mean luminance, unscaled.
	EXPECT_FLOAT_EQ(block[Image::FQF_DynamicRange], 143);
	// Runs 1, 1, 3: integer mean 1, central sum 4 over 3 runs.
	EXPECT_FLOAT_EQ(block[Image::FQF_HorWhiteStrokesHistVariance], 4.f / 3);
	// The variance is 4 / 3 and the fourth central sum 2⁴ = 16, so the kurtosis comes to 3.
	EXPECT_FLOAT_EQ(block[Image::FQF_HorWhiteStrokesHistKurnosis], 16.f / (16.f / 9) / 3);
	// Ratios (1, 1, 1, 0): the minimum is guarded by 0.001.
	EXPECT_FLOAT_EQ(block[Image::FQF_Impulse], 1000);
	// The smallest ratio enters here as a plain 0, without the 0.001 guard: (1 - 0) / (1 + 0) = 1.
	EXPECT_FLOAT_EQ(block[Image::FQF_SigmaRatio], 1);
	// The height is that of the page, taken from the context and not from the block.
	EXPECT_FLOAT_EQ(block[Image::FQF_Height], 100);
	for (const int pageOnly : {Image::FQF_TextBlocksRatio, Image::FQF_SigmaRatioTextToNonText,
	                           Image::FQF_SharpnessVariance, Image::FQF_LowDRMeanLuminance}) {
		EXPECT_EQ(block[pageOnly], 0) << pageOnly;
	}
}

TEST(QualityAssessmentFeaturesCalculatorTests, APageWithoutTextDividesByATenth)
{
	CImageContext context;
	context.Blocks = 8;
	context.LowRangeBlocks = 8;
	context.LowRangeLuminanceSum = 8 * 204;
	context.SigmaSum = 16;
	context.NonTextSigmaSum = 16;
	CFrameQualityFeatures features;
	CQualityAssessmentFeaturesCalculator(context, 32).GetGlobalFeatures(features);
	// With no text blocks, 0.1 stands in for their count, so the ratio is 0.0125 and not 0.
	EXPECT_FLOAT_EQ(features[Image::FQF_TextBlocksRatio], 0.1f / 8);
	// The loop depends on the order of the enumerators: all features from the first to the last
	// named here must be those that stay 0 without text.
	for (int feature = Image::FQF_HorLettersStrokesWidth; feature <= Image::FQF_SuspiciousBlocksRatio;
	     feature++) {
		EXPECT_EQ(features[feature], 0) << feature;
	}
	// The mean luminance 8 · 204 / 8 = 204 is turned into darkness on a scale of 0 to 1, here 0.2.
	EXPECT_FLOAT_EQ(features[Image::FQF_LowDRMeanLuminance], (255 - 204.f) / 255);
	// The other blocks are N - 0.1.
	EXPECT_FLOAT_EQ(features[Image::FQF_AverageSigmaLuminanceNonTextBlock], 16 / (8 - 0.1f));
}

TEST(QualityAssessmentFeaturesCalculatorTests, VectorsOfACollectedPage)
{
	const cv::Mat page = TestImages::TextPage(194, 162, {"HELLO WORLD", "MINIMUM", "HOLLOW LINE"}, 0.9, 3);
	Image::CQualityAssessmentContextCollector collector(32, 60, 90, 0);
	// The calculator and the blocks are read from the collector afterwards, so the test stops if
	// nothing was built.
	ASSERT_TRUE(collector.BuildContext(TestImages::GrayImage(page).Ptr()));
	const CQualityAssessmentFeaturesCalculator calculator(collector);
	LObj::CArray<CFrameQualityFeatures> vectors;
	calculator.GetAllTextBlocksFeatures(collector.GetBlocks(), vectors);
	ASSERT_EQ(vectors.Size(), collector.GetImageContext().TextBlocks);
	// Without this the loop below could pass having compared nothing.
	ASSERT_GT(vectors.Size(), 0);
	int next = 0;
	for (const CBlockContext& block : collector.GetBlocks()) {
		if (block.IsText()) {
			CFrameQualityFeatures features;
			calculator.GetTextBlockFeatures(block, features);
			// Vectors hold text blocks only, in the order of the blocks, so next advances only on
			// text. The size check above keeps it within the array.
			EXPECT_EQ(vectors[next++], features);
			EXPECT_FLOAT_EQ(features[Image::FQF_WhiteStrokes], static_cast<float>(block.WhiteStrokes));
		}
	}
	CFrameQualityFeatures global;
	calculator.GetGlobalFeatures(global);
	EXPECT_FLOAT_EQ(global[Image::FQF_TextBlocksRatio],
	                static_cast<float>(vectors.Size()) /
	                    static_cast<float>(collector.GetImageContext().Blocks));
}

TEST(QualityAssessmentFeaturesCalculatorTests, ContextsWithoutBlocksAndOtherBlocksAreInternalErrors)
{
	const CImageContext empty;
	CFrameQualityFeatures features;
	TestSupport::ExpectInternalError(
	    [&] { CQualityAssessmentFeaturesCalculator(empty, 4).GetGlobalFeatures(features); }, "Blocks >= 1");
	const CImageContext context = handMadeContext();
	const CQualityAssessmentFeaturesCalculator calculator(context, 4);
	CBlockContext notText = handMadeBlock();
	// Replaces the text flag but keeps the block size 4, so only the text condition can fail.
	notText.Flags = Image::BK_FewEdges;
	TestSupport::ExpectInternalError([&] { calculator.GetTextBlockFeatures(notText, features); },
	                                 "block.IsText()");
	// Size 8 against the calculator's 4. The size condition is the one reported, although no text
	// flag is set here either.
	const CBlockContext otherSize(8, {1, 1}, 0, 0);
	TestSupport::ExpectInternalError([&] { calculator.GetTextBlockFeatures(otherSize, features); },
	                                 "block.BlockSize == blockSize");
}

TEST(QualityAssessmentFeaturesCalculatorTests, NamesConvertBothWaysInAnyCase)
{
	const struct
	{
		Image::TFrameQualityFeatures Feature;
		const wchar_t* Name;
	} features[] = {
	    {Image::FQF_OrientationRatioHorizontal, L"FQF_OrientationRatioHorizontal"},
	    {Image::FQF_SharpnessKurnosis, L"FQF_SharpnessKurnosis"},
	    {Image::FQF_HorBlackStrokesHistSkewness, L"FQF_HorBlackStrokesHistSkewness"},
	    {Image::FQF_VerBlacStrokesHistSkewness, L"FQF_VerBlacStrokesHistSkewness"},
	};
	for (const auto& item : features) {
		EXPECT_EQ(LObj::UnicodeStr(item.Feature), item.Name);
		// Starts from a feature that is not in the list, so a conversion that returns true without
		// writing would be noticed.
		Image::TFrameQualityFeatures read = Image::FQF_Width;
		EXPECT_TRUE(LObj::Value(LObj::CUnicodeString(item.Name).Upper(), read));
		EXPECT_EQ(read, item.Feature);
	}
	// Every value has its own name, which reads back to it.
	for (int value = 0; value < Image::FQF_Count; value++) {
		const auto feature = static_cast<Image::TFrameQualityFeatures>(value);
		// FQF_Count is outside the loop's range and so can't be mistaken for a value that was
		// read.
		Image::TFrameQualityFeatures read = Image::FQF_Count;
		EXPECT_TRUE(LObj::Value(LObj::UnicodeStr(feature), read));
		EXPECT_EQ(read, feature);
	}
	Image::TFrameQualityFeatures unchanged = Image::FQF_Width;
	// Names match the enumerators letter by letter: the name with Black is unknown, since the
	// enumerator is spelled VerBlac. A failed read leaves the target as it was.
	EXPECT_FALSE(LObj::Value(L"FQF_VerBlackStrokesHistSkewness", unchanged));
	EXPECT_EQ(unchanged, Image::FQF_Width);
	TestSupport::ExpectInternalError([] { LObj::UnicodeStr(Image::FQF_Count); }, "a value without a name");

	const struct
	{
		Image::TDocumentType Type;
		const wchar_t* Name;
		const wchar_t* OtherCase;
	} types[] = {
	    {Image::DT_A4, L"a4", L"A4"},
	    {Image::DT_Vox, L"vox", L"VOX"},
	    {Image::DT_All, L"all", L"All"},
	    {Image::DT_Id, L"id", L"ID"},
	    {Image::DT_Receipt, L"receipt", L"Receipt"},
	};
	for (const auto& item : types) {
		EXPECT_EQ(LObj::UnicodeStr(item.Type), item.Name);
		// Starts from a type other than the expected one, so the read has to write its result.
		Image::TDocumentType read = item.Type == Image::DT_A4 ? Image::DT_Vox : Image::DT_A4;
		EXPECT_TRUE(LObj::Value(item.OtherCase, read));
		EXPECT_EQ(read, item.Type);
	}
	Image::TDocumentType kept = Image::DT_Id;
	EXPECT_FALSE(LObj::Value(L"passport", kept));
	EXPECT_EQ(kept, Image::DT_Id);
	TestSupport::ExpectInternalError([] { LObj::UnicodeStr(static_cast<Image::TDocumentType>(5)); },
	                                 "a value without a name");
}
