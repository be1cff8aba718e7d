// The quality assessment created by its registered name, on estimators made in the test (a page
// regression and a block classifier of fixed outputs) and tiny networks served by the patterns
// manager: the area and its clipping, the page quality and its clamp, the block qualities and their
// flags, glare on the blocks, the CNN quality, and what missing or mismatched data raise.

#include "QualityAssessmentTestSupport.h"

#include <GlareTestNetworks.h>
#include <QualityAssessorTestSupport.h>

#include <QualityAssessmentContextCollector.h>
#include <QualityFeaturesEstimator.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/QualityAssessment.h>

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Image::CQualityAssessmentParams;
using Image::CQualityAssessmentResult;
using Image::CQualityFeaturesEstimator;
using Image::IImageQualityAssesment;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

constexpr int BlockSize = QualityTest::EstimatorBlockSize;
constexpr int PageWidth = QualityTest::TextPageWidth;
constexpr int PageHeight = QualityTest::TextPageHeight;

// A regression model of one prediction, whatever the features (not a number included, which the
// linear model's archive refuses).
class CConstantRegression : public KelpML::IRegressionModel
{
public:
	// The page quality expected from this value is 1 - Raw, clamped to 0 ... 1.
	double Raw = 0;

	double Predict(const KelpML::CFloatVectorDesc&) const override { return Raw; }
	// The estimator reaches the assessment through a file, so Raw has to survive storing and
	// loading; a model that lost it would predict 0.
	void Serialize(LObj::CArchive& archive) override
	{
		if (archive.IsStoring()) {
			archive << Raw;
		} else {
			archive >> Raw;
		}
	}
};
// The model is read back from a file, so its class has to be known by a registered name.
KELPML_REGISTER_MODEL(CConstantRegression, "Test.ImageQualityAssessment.ConstantRegression");

// The page estimator's raw prediction is `raw` whatever the features.
CPtr<CQualityFeaturesEstimator> pageEstimator(double raw)
{
	const CPtr<CConstantRegression> model(new CConstantRegression);
	// Has to be set before the estimator is built and written to the folder.
	model->Raw = raw;
	return QualityTest::Estimator(model.Ptr());
}

// The files that the patterns manager serves during one test. Each writer returns the folder, so
// calls can be chained, and releases the manager, so files may also be added after the assessment
// has already looked for them.
class CQualityFolder : public TestSupport::CPatternsFolder
{
public:
	CQualityFolder() : TestSupport::CPatternsFolder("ImageQualityAssessmentTests") {}

	CQualityFolder& Write(const std::string& name, const LObj::IObject& object)
	{
		QualityTest::WriteObjectFile(Path(name), object);
		// A manager that looked for the file before would not see it.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		return *this;
	}
	// Writes both estimators that an assessment with blocks reads: raw sets the page quality to 1
	// - raw, score sets the quality of text blocks to score · 100 without its fraction.
	CQualityFolder& Estimators(double raw, double score)
	{
		return Write("DIQClassifier.imodel", *pageEstimator(raw))
		    .Write("DIQBlockClassifier.imodel", *QualityTest::BlockEstimator(score));
	}
	CQualityFolder& Network(const std::string& name, const Image::Cnn::CNetworkStorage& network)
	{
		Image::Cnn::WriteCnnModel(network, Path(name).c_str());
		// The glare test needs this: it first asks for the network while it is missing, then adds
		// it and asks again.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		return *this;
	}
};

// Creates the object by name and not by class, so these tests also cover its registration.
CPtr<IImageQualityAssesment> assessment()
{
	return LObj::CastOrFail<IImageQualityAssesment>(
	    LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
}

// Corners are stored in the order given, which lets the area test pass them shuffled. The index is
// not checked against the size of Area; callers give four corners.
CQualityAssessmentParams paramsOf(std::initializer_list<LObj::CPoint> corners, bool glare = false,
                                  bool cnn = false)
{
	CQualityAssessmentParams params;
	int i = 0;
	for (const LObj::CPoint& corner : corners) {
		params.Area[i++] = corner;
	}
	params.DetectGlare = glare;
	params.UseCnnQuality = cnn;
	return params;
}

CQualityAssessmentParams wholePage(bool glare = false, bool cnn = false)
{
	return paramsOf({{0, 0}, {PageWidth, 0}, {PageWidth, PageHeight}, {0, PageHeight}}, glare, cnn);
}

// A result the assessment must replace, or leave as it is when it fails.
CQualityAssessmentResult filledResult()
{
	CQualityAssessmentResult result;
	result.Verdict = CQualityAssessmentResult::SCV_Good;
	result.Quality = 0.5f;
	result.Blocks.SetSize(2);
	// Together with the two default blocks and the quality 0.5 this makes a result that can be
	// told from both a preset and a computed one.
	result.BlockSize = 7;
	return result;
}

// Comparing floats with == is exact here: 0.5 has an exact binary form and is only stored, never
// computed.
bool isFilled(const CQualityAssessmentResult& result)
{
	return result.Verdict == CQualityAssessmentResult::SCV_Good && result.Quality == 0.5f &&
	       result.Blocks.Size() == 2 && result.BlockSize == 7;
}

// The state given for an area without blocks: the worst verdict and no leftovers of an earlier
// result.
bool isPreset(const CQualityAssessmentResult& result)
{
	return result.Verdict == CQualityAssessmentResult::SCV_TotalyBad && result.Quality == 0 &&
	       result.Blocks.IsEmpty() && result.BlockSize == 0;
}

TEST(ImageQualityAssessmentTests, TextBlocksGetTheBlockEstimatorsQualityAndTheLowQualityFlag)
{
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	struct CCase
	{
		double Score;
		int Quality;
		int Flags;
	};
	// The score becomes a percentage without its fraction: 0.099 gives 9, 0.734 gives 73. Flags 67
	// and 65 differ by the bit 2, the low quality flag, which is set at 9 and no longer at 10.
	for (const CCase& testCase : {CCase{0.099, 9, 67}, CCase{0.1, 10, 65}, CCase{0.734, 73, 65}}) {
		SCOPED_TRACE(testCase.Score);
		CQualityFolder folder;
		folder.Estimators(0.3, testCase.Score);
		CQualityAssessmentResult result = filledResult();
		assessment()->IsSuitableForOcr(page.Ptr(), wholePage(), result);
		// The raw prediction 0.3 gives 1 - 0.3, whatever the score of the blocks.
		EXPECT_FLOAT_EQ(result.Quality, 0.7f);
		EXPECT_EQ(result.Verdict, CQualityAssessmentResult::SCV_GoodWithPossibleErrors);
		EXPECT_EQ(result.BlockSize, BlockSize);
		ASSERT_EQ(result.Blocks.Size(), 40);
		int textBlocks = 0;
		for (int i = 0; i < result.Blocks.Size(); i++) {
			const CQualityAssessmentResult::CBlock& block = result.Blocks[i];
			// Blocks are stored row by row, 8 in a row, and start one pixel inside the area. Block
			// 9 is in column 1 of row 1, at 1 + BlockSize in both directions.
			EXPECT_EQ(block.Position, LObj::CPoint(1 + i % 8 * BlockSize, 1 + i / 8 * BlockSize));
			if ((block.Flags & Image::BK_TextMark) != 0) {
				textBlocks++;
				EXPECT_EQ(block.Flags, testCase.Flags);
				EXPECT_EQ(block.Quality, testCase.Quality);
			} else {
				// Compared with == and not by bit: a block that is not text has exactly one of
				// these flags, and its quality stays 0.
				EXPECT_TRUE(block.Flags == Image::BK_LowDynamicRange || block.Flags == Image::BK_FewEdges ||
				            block.Flags == Image::BK_Dark)
				    << block.Flags;
				EXPECT_EQ(block.Quality, 0);
			}
		}
		// Makes sure that the text branch above was really taken.
		EXPECT_GT(textBlocks, 5);
	}
}

TEST(ImageQualityAssessmentTests, ThePageQualityIsOneMinusTheRawPredictionClamped)
{
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	struct CCase
	{
		double Raw;
		float Quality;
		CQualityAssessmentResult::TVerdict Verdict;
	};
	// Raw values below 0 and above 1 are clamped to the qualities 1 and 0. A prediction that is
	// not a number must also end at 0 with the worst verdict, and not spread into the result.
	const CCase cases[] = {
	    {-0.2, 1.f, CQualityAssessmentResult::SCV_Good},
	    {0.15, 0.85f, CQualityAssessmentResult::SCV_Good},
	    {0.5, 0.5f, CQualityAssessmentResult::SCV_ManyErrors},
	    {0.85, 0.15f, CQualityAssessmentResult::SCV_TotalyBad},
	    {1.5, 0.f, CQualityAssessmentResult::SCV_TotalyBad},
	    {std::numeric_limits<double>::quiet_NaN(), 0.f, CQualityAssessmentResult::SCV_TotalyBad},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Raw);
		CQualityFolder folder;
		folder.Estimators(testCase.Raw, 0.5);
		CQualityAssessmentResult result;
		assessment()->IsSuitableForOcr(page.Ptr(), wholePage(), result);
		EXPECT_FLOAT_EQ(result.Quality, testCase.Quality);
		EXPECT_EQ(result.Verdict, testCase.Verdict);
		// The overload that returns a bool has to agree with the verdict: true for the two best,
		// false from SCV_ManyErrors on. The comparison relies on the verdicts being declared from
		// best to worst.
		EXPECT_EQ(assessment()->IsSuitableForOcr(page.Ptr(), LObj::CRect(0, 0, PageWidth, PageHeight), false),
		          testCase.Verdict <= CQualityAssessmentResult::SCV_GoodWithPossibleErrors);
	}
}

TEST(ImageQualityAssessmentTests, TheAreaIsTheCornersBoundingRectangleClippedToTheImage)
{
	CQualityFolder folder;
	folder.Estimators(0.3, 0.5);
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	const CPtr<IImageQualityAssesment> quality = assessment();
	// Columns 20 ... 190 and rows 10 ... 120: five columns and three rows of blocks from (21, 11).
	CQualityAssessmentResult ordered;
	quality->IsSuitableForOcr(page.Ptr(), paramsOf({{20, 10}, {190, 10}, {190, 120}, {20, 120}}), ordered);
	// The margins take 2 pixels of the width 170 and of the height 110. The remaining 168 and 108
	// hold 5 and 3 whole blocks of 32, and what is left over at the right and bottom is not used.
	ASSERT_EQ(ordered.Blocks.Size(), 15);
	for (int i = 0; i < 15; i++) {
		EXPECT_EQ(ordered.Blocks[i].Position, LObj::CPoint(21 + i % 5 * BlockSize, 11 + i / 5 * BlockSize));
	}
	// Qualities are compared exactly, since the same area of the same page must give the same
	// numbers and not merely close ones.
	const auto sameBlocks = [](const CQualityAssessmentResult& a, const CQualityAssessmentResult& b) {
		if (a.Blocks.Size() != b.Blocks.Size() || a.Quality != b.Quality || a.Verdict != b.Verdict) {
			return false;
		}
		for (int i = 0; i < a.Blocks.Size(); i++) {
			if (a.Blocks[i].Position != b.Blocks[i].Position || a.Blocks[i].Flags != b.Blocks[i].Flags ||
			    a.Blocks[i].Quality != b.Blocks[i].Quality) {
				return false;
			}
		}
		return true;
	};
	// The first set is the same four corners shuffled. The second names one corner twice and
	// leaves out (190, 120), yet still spans columns 20 to 190 and rows 10 to 120.
	for (const CQualityAssessmentParams& params : {paramsOf({{190, 120}, {20, 10}, {20, 120}, {190, 10}}),
	                                               paramsOf({{20, 120}, {190, 10}, {190, 10}, {20, 10}})}) {
		CQualityAssessmentResult result;
		quality->IsSuitableForOcr(page.Ptr(), params, result);
		EXPECT_TRUE(sameBlocks(result, ordered));
	}

	// A rectangle beyond every side is the whole image.
	CQualityAssessmentResult whole;
	quality->IsSuitableForOcr(page.Ptr(), wholePage(), whole);
	ASSERT_EQ(whole.Blocks.Size(), 40);
	CQualityAssessmentResult larger;
	// Clipping has to come before the blocks are laid out; otherwise they would start from (-49,
	// -29) and not from (1, 1).
	quality->IsSuitableForOcr(page.Ptr(), paramsOf({{-50, -30}, {900, -30}, {900, 700}, {-50, 700}}), larger);
	EXPECT_TRUE(sameBlocks(larger, whole));
}

TEST(ImageQualityAssessmentTests, AnAreaWithoutABlockGivesThePresetResult)
{
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	const CPtr<IImageQualityAssesment> quality = assessment();
	// Outside the image nothing is cut and no estimator is read: the folder has none.
	{
		// Lives in its own scope because the folder made below has the same name; this one is gone
		// by then.
		const CQualityFolder empty;
		// One area to the right of the page, one above and to the left of it, and one inside it
		// with no width.
		for (const LObj::CRect& area : {LObj::CRect(300, 10, 400, 100), LObj::CRect(-90, -90, -10, -10),
		                                LObj::CRect(50, 50, 50, 120)}) {
			CQualityAssessmentResult result = filledResult();
			quality->IsSuitableForOcr(page.Ptr(),
			                          paramsOf({{area.left, area.top},
			                                    {area.right, area.top},
			                                    {area.right, area.bottom},
			                                    {area.left, area.bottom}}),
			                          result);
			EXPECT_TRUE(isPreset(result));
			EXPECT_FALSE(quality->IsSuitableForOcr(page.Ptr(), area, true));
		}
	}
	// Inside the image but too small for one block (a block needs 34 pixels with the margins).
	CQualityFolder folder;
	// The raw prediction -0.5 would give the quality 1, so a false answer below can only come from
	// the missing block.
	folder.Estimators(-0.5, 0.5);
	CQualityAssessmentResult result = filledResult();
	quality->IsSuitableForOcr(page.Ptr(), paramsOf({{10, 10}, {43, 10}, {43, 100}, {10, 100}}), result);
	EXPECT_TRUE(isPreset(result));
	EXPECT_FALSE(quality->IsSuitableForOcr(page.Ptr(), LObj::CRect(10, 10, 43, 100), false));
	// One column more is enough: 44 - 10 = 34 pixels hold a block with its margins, where 43 - 10
	// = 33 did not.
	EXPECT_TRUE(quality->IsSuitableForOcr(page.Ptr(), LObj::CRect(10, 10, 44, 100), false));
}

TEST(ImageQualityAssessmentTests, GlareIsMarkedOnTheBlocksOnlyWhenAsked)
{
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	CQualityFolder folder;
	folder.Estimators(0.3, 0.5);
	// Without a glare network in the folder: none is loaded.
	CQualityAssessmentResult plain;
	// Also the baseline for the comparison below, block by block.
	assessment()->IsSuitableForOcr(page.Ptr(), wholePage(false), plain);
	ASSERT_EQ(plain.Blocks.Size(), 40);
	for (const CQualityAssessmentResult::CBlock& block : plain.Blocks) {
		// The bit 8 marks glare.
		EXPECT_EQ(block.Flags & 8, 0);
	}
	CQualityAssessmentResult result = filledResult();
	const LObj::CFileException missing = TestSupport::FileExceptionOf(
	    [&] { assessment()->IsSuitableForOcr(page.Ptr(), wholePage(true), result); });
	EXPECT_EQ(missing.FileName(), LObj::CUnicodeString(GlareTest::FeaturesNetworkFile));
	// The exception must leave the caller's result untouched, not half filled.
	EXPECT_TRUE(isFilled(result));

	// Heat = the block's normalised mean: glare where a block is brighter than the blocks' average.
	folder.Network("glareDetector.cnnmodel",
	               *GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()));
	assessment()->IsSuitableForOcr(page.Ptr(), wholePage(true), result);
	// Collects the same page again to get the block means, which the result does not carry. The
	// block size and area must match those of the assessment, so that index i is the same block in
	// both.
	const CPtr<Image::CQualityAssessmentContextCollector> collector =
	    new Image::CQualityAssessmentContextCollector(BlockSize, 50, 90, 0);
	ASSERT_TRUE(collector->BuildContext(page.Ptr()));
	const LObj::CArray<Image::CBlockContext>& blocks = collector->GetBlocks();
	double meanOfMeans = 0;
	for (const Image::CBlockContext& block : blocks) {
		meanOfMeans += block.Mean;
	}
	meanOfMeans /= blocks.Size();
	ASSERT_EQ(result.Blocks.Size(), blocks.Size());
	int glare = 0;
	for (int i = 0; i < blocks.Size(); i++) {
		SCOPED_TRACE(i);
		// Normalising subtracts the mean of all blocks, so the heat is positive exactly where a
		// block is brighter than that mean.
		const bool brighter = blocks[i].Mean > meanOfMeans;
		glare += brighter ? 1 : 0;
		// Glare only adds its bit: the other flags and the quality stay as they were without it.
		EXPECT_EQ(result.Blocks[i].Flags, plain.Blocks[i].Flags | (brighter ? 8 : 0));
		EXPECT_EQ(result.Blocks[i].Quality, plain.Blocks[i].Quality);
	}
	// Some blocks must have glare and some not, or the comparison above would show little.
	EXPECT_GT(glare, 0);
	EXPECT_LT(glare, blocks.Size());
	// The dark corner block is not glare, the bright spot beside it is.
	EXPECT_EQ(result.Blocks[32].Flags & 8, 0);
	// With 8 blocks in a row, 32 = 4 · 8 is the first block of the fifth and last row, and 33 is
	// its right neighbour.
	EXPECT_EQ(result.Blocks[33].Flags & 8, 8);
}

TEST(ImageQualityAssessmentTests, AGlareNetworkOfAnotherBlockSizeIsRefused)
{
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	CQualityFolder folder;
	folder.Estimators(0.3, 0.5).Network(
	    "glareDetector.cnnmodel", *GlareTest::FeaturesNetwork(16, 1, 0, GlareTest::Metaparams(16, 0).Ptr()));
	// Filled beforehand to show that the refusal happens before anything is written to the result.
	CQualityAssessmentResult result = filledResult();
	ExpectInternalError([&] { assessment()->IsSuitableForOcr(page.Ptr(), wholePage(true), result); },
	                    "block.BlockSize == metaparams.BlockSize");
	EXPECT_TRUE(isFilled(result));
}

TEST(ImageQualityAssessmentTests, TheCnnQualityIsTheAssessorsScore)
{
	using namespace QualityAssessorTest;
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	// The page estimator would say 0.1; the assessor network says 0.65 whatever its inputs.
	CQualityFolder folder;
	folder.Estimators(0.9, 0.5)
	    .Network("QualityAssessorA4.cnnmodel",
	             *AssessorNetwork(0, 0.65f,
	                              CPtr<CQualityAssessorMetaparameters>(
	                                  new CQualityAssessorMetaparameters(SizeMultiple, PatchSize))
	                                  .Ptr()))
	    .Network("DefectDetector.cnnmodel", *DefectNetwork());
	// One object serves all the calls below, which shows that the choice between network and
	// estimator is made for each call and is not kept.
	const CPtr<IImageQualityAssesment> quality = assessment();
	CQualityAssessmentResult result;
	quality->IsSuitableForOcr(page.Ptr(), wholePage(false, true), result);
	EXPECT_FLOAT_EQ(result.Quality, 0.65f);
	EXPECT_EQ(result.Verdict, CQualityAssessmentResult::SCV_GoodWithPossibleErrors);
	// Only the page quality changes its source; the blocks are still laid out over the area.
	EXPECT_EQ(result.Blocks.Size(), 40);
	quality->IsSuitableForOcr(page.Ptr(), wholePage(false, false), result);
	// The estimator's answer again: 1 - 0.9.
	EXPECT_FLOAT_EQ(result.Quality, 0.1f);

	EXPECT_FLOAT_EQ(quality->CalculateImageQuality(page.Ptr()), 0.65f);
	Image::CQualityAssessmentResultNN assessed;
	quality->CalculateImageQuality(page.Ptr(), assessed);
	EXPECT_FLOAT_EQ(assessed.Quality, 0.65f);
	EXPECT_EQ(assessed.LowQuality, 1);
	// The assessor has a block grid of its own, so the count differs from the 40 blocks of the
	// area.
	EXPECT_EQ(assessed.Blocks.Size(), 64);
}

TEST(ImageQualityAssessmentTests, TheHeatMapComesFromTheDetectorAskedFor)
{
	// Only the two glare networks are written: a heat map needs neither of the estimators.
	CQualityFolder folder;
	folder
	    .Network("glareDetector.cnnmodel",
	             *GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()))
	    .Network("CANGlareDetector.cnnmodel", *GlareTest::CanNetwork(2, 0.5f));
	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	const CPtr<IImageQualityAssesment> quality = assessment();
	LObj::CArray<LObj::CArray<float>> features;
	quality->CalculateGlareHeatmap(page.Ptr(), features, false);
	// One value for each block, indexed by column first: 8 columns of 5 rows.
	ASSERT_EQ(features.Size(), 8);
	EXPECT_EQ(features[0].Size(), 5);
	LObj::CArray<LObj::CArray<float>> cnn;
	quality->CalculateGlareHeatmap(page.Ptr(), cnn, true);
	// The other detector gives a map of half the page size in each direction, so the shape alone
	// tells which of the two ran.
	ASSERT_EQ(cnn.Size(), PageWidth / 2);
	EXPECT_EQ(cnn[0].Size(), PageHeight / 2);
}

TEST(ImageQualityAssessmentTests, NullImagesAndMissingEstimatorsRaiseAndLeaveTheResult)
{
	const CPtr<IImageQualityAssesment> quality = assessment();
	CQualityAssessmentResult result = filledResult();
	LObj::CArray<LObj::CArray<float>> heat;
	// No folder exists yet, so the null image has to be refused before any file is looked for.
	ExpectInternalError([&] { quality->IsSuitableForOcr(nullptr, LObj::CRect(0, 0, 10, 10), false); },
	                    "image != nullptr");
	ExpectInternalError([&] { quality->IsSuitableForOcr(nullptr, wholePage(), result); }, "image != nullptr");
	ExpectInternalError([&] { quality->CalculateGlareHeatmap(nullptr, heat, false); }, "image != nullptr");
	ExpectInternalError([&] { quality->CalculateGlareHeatmap(nullptr, heat, true); }, "image != nullptr");

	const CPtr<Image::IImage> page = TestImages::GrayImage(QualityTest::TextPage());
	CQualityFolder folder;
	// The page estimator is read first, so with both files missing its name is the one reported.
	EXPECT_EQ(TestSupport::FileExceptionOf([&] {
		          quality->IsSuitableForOcr(page.Ptr(), wholePage(), result);
	          }).FileName(),
	          LObj::CUnicodeString(L"DIQClassifier.imodel"));
	// With the page estimator in place the same object gets further and stops at the block
	// estimator, so the earlier failure was not remembered.
	folder.Write("DIQClassifier.imodel", *pageEstimator(0.3));
	EXPECT_EQ(TestSupport::FileExceptionOf([&] {
		          quality->IsSuitableForOcr(page.Ptr(), wholePage(), result);
	          }).FileName(),
	          LObj::CUnicodeString(L"DIQBlockClassifier.imodel"));
	// Covers all the failed calls above that were given this result: none of them may have changed
	// it.
	EXPECT_TRUE(isFilled(result));
}

} // namespace
