// The two estimator files as the patterns manager hands them out, and what bad bytes in them raise.

#include <QualityFeaturesEstimator.h>

#include <ImageAnalysisPatternsManager.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <MutationFuzzer.h>
#include <PatternsFolder.h>

#include <Cobalt.ModelDataLoaders.h>

#include <KelpML/Classic/LinearModels.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

using Image::CImageAnalysisPatternsManager;
using Image::CQualityFeaturesEstimator;
using LObj::CPtr;
using LObj::CUnicodeString;

namespace {

// An object of another class under an estimator's name.
class COtherObject : public LObj::IObject
{
public:
	// Nothing is stored besides the object itself: the test is about its class, not its contents.
	void Serialize(LObj::CArchive&) override {}
};
// The registered name lets the archive write the object and create it again, so the read gets as
// far as finding the wrong class.
LOBJ_REGISTER_CLASS(COtherObject, L"Test.QualityEstimatorFiles.OtherObject");

// Builds a small valid estimator. The model has two weights to match the two feature ids, and the
// block size is left to the caller as the mark by which a loaded estimator is recognised.
CPtr<CQualityFeaturesEstimator> pageEstimator(int blockSize)
{
	const CPtr<KelpML::CLinearRegressionModel> model(
	    new KelpML::CLinearRegressionModel(KelpML::CFloatVector(2, 0.5f), 0.1));
	return new CQualityFeaturesEstimator(model.Ptr(), {0.8f, 0.5f, 0.2f}, {4, 11}, blockSize, 50, 90);
}

// The object record of a data file, as the data cache reads it.
std::string recordOf(const LObj::IObject& object)
{
	LObj::CMemoryFile file(L"record");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&object);
	// The archive is closed before the buffer is taken, so that the record is complete.
	archive.Close();
	return TestSupport::AsString(file.GetBuffer());
}

class QualityEstimatorFilesTests : public testing::Test
{
protected:
	// Creates the file or replaces it, which lets a test put a whole record in place of a cut one.
	// Closing it here makes the bytes complete before the manager opens it.
	void writeFile(const wchar_t* name, const std::string& bytes) const
	{
		LObj::CFile file(LObj::FileSystem::MergePath(folder.Root().wstring(), name),
		                 LObj::OF_CreateForWriting);
		file.Write(bytes.data(), static_cast<int>(bytes.size()));
		file.Close();
	}

	// GoogleTest builds a new fixture for each test, so this folder exists before the test body
	// asks for the manager and files are not carried over from another test.
	const TestSupport::CPatternsFolder folder{"QualityEstimatorFilesTests"};
};

} // namespace

TEST_F(QualityEstimatorFilesTests, EachFileIsReadOnceAndSharedByEveryThread)
{
	// Block sizes 32 and 16 tell the two files apart, so a getter that read the wrong one would be
	// noticed.
	writeFile(L"DIQClassifier.imodel", recordOf(*pageEstimator(32)));
	writeFile(L"DIQBlockClassifier.imodel", recordOf(*pageEstimator(16)));
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();

	constexpr int threadCount = 4;
	// Sized in advance, so that each thread writes to its own element and no lock is needed.
	std::vector<CPtr<const CQualityFeaturesEstimator>> pages(threadCount);
	std::vector<CPtr<const CQualityFeaturesEstimator>> blocks(threadCount);
	std::latch start(threadCount);
	std::vector<std::thread> threads;
	for (int t = 0; t < threadCount; t++) {
		threads.emplace_back([&, t] {
			// No thread passes until all four have arrived, which makes their first requests
			// overlap as far as possible.
			start.arrive_and_wait();
			pages[t] = manager->GetQualityAssessmentClassifier();
			blocks[t] = manager->GetBlockQualityEstimator();
		});
	}
	// The results may be read only after the joins, which also order the threads' writes before
	// the checks.
	for (std::thread& thread : threads) {
		thread.join();
	}
	// Without these assertions, four null pointers would count as one shared object.
	ASSERT_NE(pages[0], nullptr);
	ASSERT_NE(blocks[0], nullptr);
	EXPECT_EQ(pages[0]->GetBlockSize(), 32);
	EXPECT_EQ(blocks[0]->GetBlockSize(), 16);
	for (int t = 0; t < threadCount; t++) {
		// Pointers are compared, not contents: two equal estimators read separately would fail.
		EXPECT_EQ(pages[t], pages[0]);
		EXPECT_EQ(blocks[t], blocks[0]);
	}
	EXPECT_EQ(manager->GetQualityAssessmentClassifier(), pages[0]);
}

TEST_F(QualityEstimatorFilesTests, AMissingFileIsTheFileExceptionNamingIt)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	// The first element spells out the pair type, from which the type of the list is deduced; the
	// second can then be plain braces.
	for (const auto& [get, name] :
	     {std::pair<std::function<void()>, const wchar_t*>{[&] { manager->GetQualityAssessmentClassifier(); },
	                                                       L"DIQClassifier.imodel"},
	      {[&] { manager->GetBlockQualityEstimator(); }, L"DIQBlockClassifier.imodel"}}) {
		const LObj::CFileException missing = TestSupport::FileExceptionOf(get);
		EXPECT_EQ(missing.Type(), LObj::FET_FileNotFound);
		EXPECT_EQ(missing.FileName(), name);
	}
}

TEST_F(QualityEstimatorFilesTests, ABadFileReachesTheCallerAndLeavesNothingCached)
{
	const CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	// A cut file ends in the end of the file; once it is whole, it is read.
	const std::string record = recordOf(*pageEstimator(32));
	// Four missing bytes make the first read fail. The same manager must then open the file again,
	// so a failed attempt may not be remembered as the result.
	writeFile(L"DIQClassifier.imodel", record.substr(0, record.size() - 4));
	EXPECT_EQ(TestSupport::FileExceptionOf([&] { manager->GetQualityAssessmentClassifier(); }).Type(),
	          LObj::FET_EndOfFile);
	writeFile(L"DIQClassifier.imodel", record);
	const CPtr<const CQualityFeaturesEstimator> page = manager->GetQualityAssessmentClassifier();
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(page->GetBlockSize(), 32);

	// An object of another class is no estimator.
	writeFile(L"DIQBlockClassifier.imodel", recordOf(COtherObject()));
	// The record itself is readable, so this is an internal error about the class and not an
	// archive error.
	EXPECT_THROW(manager->GetBlockQualityEstimator(), LObj::CInternalError);
}

TEST_F(QualityEstimatorFilesTests, MutatedEstimatorsRaiseOnlyArchiveErrors)
{
	const std::string record = recordOf(*pageEstimator(32));
	TestSupport::ExpectOnlyNamedErrors({record}, 2000,
	                                   [](const std::string& bytes) {
		                                   TestSupport::CUnknownLengthStream stream(bytes);
		                                   // Reads straight from the bytes, without a file or the
		                                   // manager. The loaded object is dropped, since what
		                                   // counts is which errors a damaged record raises.
		                                   Cobalt::CreatableObjectLoader<LObj::CArchive>(stream);
	                                   },
	                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}
