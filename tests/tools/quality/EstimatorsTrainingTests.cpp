// The training of the quality estimators: the verdict thresholds of known severities, and a small
// training on drawn pages whose two files are estimators of the chosen grid, the same bytes for the
// same seed.

#include <DegradedPages.h>
#include <EstimatorsTrainer.h>

#include <QualityFeaturesEstimator.h>

#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

using namespace QualityTraining;
using Image::CQualityAssessmentResult;

LObj::CPtr<Image::CQualityFeaturesEstimator> estimatorOf(const std::string& record)
{
	LObj::CMemoryFile file(L"estimator.imodel");
	file.Write(record.data(), static_cast<int>(record.size()));
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return archive.ReadObjectOf<Image::CQualityFeaturesEstimator>();
}

} // namespace

TEST(ThresholdsTests, EachSplitsItsSeveritiesWithTheFewestErrors)
{
	// Separable: every threshold lies in the middle of its gap.
	const LObj::CArray<float> separated =
	    ChooseThresholds({0.95f, 0.96f, 0.7f, 0.72f, 0.4f, 0.42f, 0.1f, 0.12f}, {0, 0, 1, 1, 2, 2, 3, 3});
	ASSERT_EQ(separated.Size(), 3);
	EXPECT_NEAR(separated[0], (0.72f + 0.945f) / 2, 0.006);
	EXPECT_NEAR(separated[1], (0.42f + 0.695f) / 2, 0.006);
	EXPECT_NEAR(separated[2], (0.12f + 0.395f) / 2, 0.006);

	// A readable page of low quality costs one error wherever the middle threshold lies between the
	// classes' bulk; the suitable split comes first and bounds the other two.
	const LObj::CArray<float> overlapping =
	    ChooseThresholds({0.6f, 0.62f, 0.3f, 0.5f, 0.55f, 0.2f}, {1, 1, 1, 2, 2, 3});
	EXPECT_GE(overlapping[1], 0.55f);
	EXPECT_LT(overlapping[1], 0.6f);
	EXPECT_GE(overlapping[0], overlapping[1]);
	EXPECT_LE(overlapping[2], overlapping[1]);
	EXPECT_GE(overlapping[2], 0.2f);

	// A quality equal to the threshold takes the worse verdict, as the estimator gives it: with an
	// unreadable page one step of the grid (0.005 from 0.05) below a readable one, the only threshold
	// between them is the unreadable page's own quality.
	const float unreadable = 0.05f + 0.005f * 90;
	const float readable = 0.05f + 0.005f * 91;
	EXPECT_EQ(ChooseThresholds({unreadable, readable}, {2, 1})[1], unreadable);
}

TEST(EstimatorsTrainingTests, ASmallTrainingWritesEstimatorsOfItsGridTheSameEveryTime)
{
	const TestSupport::CTestFolder folder("EstimatorsTrainingTests");
	std::vector<std::filesystem::path> training;
	std::vector<std::filesystem::path> validation;
	for (int i = 0; i < 5; i++) {
		const cv::Mat page = TestImages::TextPage(
		    420, 300, {"THE QUALITY", "OF PAGE " + std::to_string(i), "HOLLOW LINES", "MINIMUM"},
		    0.7 + 0.1 * i, 2);
		const std::filesystem::path path = folder.Root() / ("page" + std::to_string(i) + ".png");
		cv::imwrite(path.string(), page);
		(i < 3 ? training : validation).push_back(path);
	}
	const std::vector<CDegradedPage> trainingPages = DegradePages(training, folder.Root() / "training", 1, 2);
	const std::vector<CDegradedPage> validationPages =
	    DegradePages(validation, folder.Root() / "validation", 2, 2);

	CTrainingOptions options;
	options.Threads = 2;
	options.BlocksPerPage = 8;
	options.Grids = {{32, 30, 97}, {24, 60, 97}};
	std::vector<std::string> report;
	const CTrainedEstimators trained = TrainEstimators(
	    trainingPages, validationPages, options, [&](const std::string& line) { report.push_back(line); });
	ASSERT_FALSE(report.empty());
	EXPECT_EQ(report.front().rfind("grid: block size 32", 0), 0u) << report.front();
	EXPECT_EQ(report.back().rfind("chosen: block size ", 0), 0u) << report.back();

	const LObj::CPtr<Image::CQualityFeaturesEstimator> page = estimatorOf(trained.PageEstimator);
	const LObj::CPtr<Image::CQualityFeaturesEstimator> block = estimatorOf(trained.BlockEstimator);
	ASSERT_NE(page, nullptr);
	ASSERT_NE(block, nullptr);
	// Both of the chosen grid, which the report names.
	const bool first = page->GetBlockSize() == 32;
	EXPECT_EQ(page->GetUnsharpCoeff(), first ? 30 : 60);
	EXPECT_EQ(page->GetBlackThreshold(), 97);
	EXPECT_NE(report.back().find("block size " + std::to_string(page->GetBlockSize())), std::string::npos);
	EXPECT_EQ(block->GetBlockSize(), page->GetBlockSize());
	EXPECT_GT(page->GetNumberOfFeatures(), 0);
	EXPECT_GT(block->GetNumberOfFeatures(), 0);
	// Descending thresholds: a better quality never gets a worse verdict.
	CQualityAssessmentResult::TVerdict last = page->GetVerdict(1.f);
	for (float quality = 1.f; quality >= 0.f; quality -= 0.01f) {
		const CQualityAssessmentResult::TVerdict verdict = page->GetVerdict(std::max(quality, 0.f));
		EXPECT_GE(verdict, last) << quality;
		last = verdict;
	}
	// The page model is a regression, the block model a classifier.
	const Image::CQualityFeaturesEstimator::CFeatures zeros{};
	EXPECT_NO_THROW(page->PredictRaw(zeros));
	EXPECT_NO_THROW(block->Classify(zeros));
	EXPECT_THROW(page->Classify(zeros), LObj::CInternalError);

	const CTrainedEstimators again =
	    TrainEstimators(trainingPages, validationPages, options, [](const std::string&) {});
	EXPECT_EQ(again.PageEstimator, trained.PageEstimator);
	EXPECT_EQ(again.BlockEstimator, trained.BlockEstimator);
}
