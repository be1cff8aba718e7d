// The estimators of the model package, found with no set-up: both load through the patterns manager's
// getters as the archives they were written as (version 2, each under 1 MiB), and the quality
// assessment with them finds the committed sharp held-out render suitable and its blurred copy not.

#include <EstimatorsTrainer.h>

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <QualityFeaturesEstimator.h>

#include <TestImages.h>

#include <Image/QualityAssessment.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Image::CImageAnalysisPatternsManager;
using Image::CQualityFeaturesEstimator;
using LObj::CPtr;

// The path comes from a macro that the build has to define; the images named in the tests are
// looked up below it.
const std::filesystem::path Images = QUALITY_TEST_IMAGES;

class ShippedQualityEstimatorsTests : public ::testing::Test
{
protected:
	// Order matters: the package's patterns are chosen first and the manager is released after
	// that, so the manager a test then asks for is not one set up before the choice.
	void SetUp() override
	{
		ModelPackage::UsePatterns();
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	// Released again so that the estimators loaded here do not stay behind for whatever test runs
	// next in the process.
	void TearDown() override { CImageAnalysisPatternsManager::ReleaseObject(); }
};

// Reads in binary mode, as the result is compared byte for byte. A file that does not open gives
// an empty string and no error; the size limit would accept that, so it is the comparison with the
// stored record that shows it.
std::string packageFile(const wchar_t* name)
{
	const std::filesystem::path path(LObj::FileSystem::MergePath(ModelPackage::Folder(), name).c_str());
	std::ifstream file(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

// Stores the object into a file in memory, so its record can be compared without touching the
// disk. The archive is closed before the buffer is read, so that nothing it may still hold back is
// left out.
std::string recordOf(const LObj::IObject& object)
{
	LObj::CMemoryFile file(L"record");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&object);
	archive.Close();
	return std::string(file.GetBuffer().begin(), file.GetBuffer().end());
}

// Creates the assessment by its registered name, as a client would, and asks about the whole image
// in one rectangle.
bool suitable(const std::string& image)
{
	const cv::Mat gray = cv::imread((Images / image).string(), cv::IMREAD_GRAYSCALE);
	EXPECT_FALSE(gray.empty()) << image;
	const CPtr<Image::IImageQualityAssesment> assessment = LObj::CastOrFail<Image::IImageQualityAssesment>(
	    LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	return assessment->IsSuitableForOcr(TestImages::GrayImage(gray).Ptr(),
	                                    LObj::CRect(0, 0, gray.cols, gray.rows), false);
}

} // namespace

TEST_F(ShippedQualityEstimatorsTests, BothLoadThroughTheGettersAsTheyWereWritten)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	const CPtr<const CQualityFeaturesEstimator> page = manager->GetQualityAssessmentClassifier();
	const CPtr<const CQualityFeaturesEstimator> block = manager->GetBlockQualityEstimator();
	ASSERT_NE(page, nullptr);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(page->GetBlockSize(), block->GetBlockSize());
	EXPECT_GT(page->GetNumberOfFeatures(), 0);
	EXPECT_GT(block->GetNumberOfFeatures(), 0);
	// The two ends of the score range fix its direction: 1 is the good end and 0 the bad one.
	EXPECT_EQ(page->GetVerdict(1.f), Image::CQualityAssessmentResult::SCV_Good);
	EXPECT_EQ(page->GetVerdict(0.f), Image::CQualityAssessmentResult::SCV_TotalyBad);
	// Storing writes version 2: the same bytes as the files, each under 1 MiB.
	for (const auto& [estimator, name] : {std::pair{page, QualityTraining::PageEstimatorName},
	                                      std::pair{block, QualityTraining::BlockEstimatorName}}) {
		const std::string bytes = packageFile(name);
		EXPECT_LT(bytes.size(), 1u << 20);
		// Loading and storing again must lose nothing: a value dropped or changed on either way
		// would alter the record.
		EXPECT_EQ(recordOf(*estimator), bytes);
	}
}

TEST_F(ShippedQualityEstimatorsTests, TheSharpHeldOutRenderIsSuitableAndItsBlurredCopyIsNot)
{
	// Both images take the same path, so an estimator that gives one answer to everything fails
	// one of the two lines.
	EXPECT_TRUE(suitable("quality-sharp.png"));
	EXPECT_FALSE(suitable("quality-blurred.png"));
}
