// The shipped identity-card models (models/IDReader) behind "Image.Analysis.IDReader": the committed
// held-out photograph of a card read through its layout's model finds every marked value line, and
// a model cut short is an archive error when the reader is initialised, never a crash.

#include <FieldLineMatches.h>
#include <ModelPackage.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <Image/IDReader.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A held-out photograph of the layout Valmora (`render --kind idcard --layout 2`, see its truth).
constexpr const char* SampleName = "idcard-valmora";
// The layout of SampleName, as Initialize takes it: the two constants have to change together.
constexpr const wchar_t* SampleModel = L"Valmora";
// Each name serves both as the stem of a .pat file in the package's IDReader folder and as the
// argument of Initialize.
const char* const shippedModels[] = {"Estoria", "Norvale", "Valmora"};

using FieldLineMatches::CLine;

// Turns each entry of "fields" into a line with its name and its corners. The polygon is a flat
// list of x and y in turn, so eight numbers give four corners.
std::vector<CLine> markedLines(const std::string& truthFile)
{
	cv::FileStorage storage(truthFile, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
	std::vector<CLine> lines;
	for (const cv::FileNode& field : storage["fields"]) {
		std::vector<int> numbers;
		field["polygon"] >> numbers;
		CLine line{field["name"].string(), {}};
		// Stepping by pairs while i + 1 is in range drops an odd last number instead of reading
		// past the end.
		for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
			line.Quadrangle.emplace_back(static_cast<float>(numbers[i]), static_cast<float>(numbers[i + 1]));
		}
		lines.push_back(line);
	}
	return lines;
}

// Only the clean-up is shared: one test reads the package as shipped and the other a folder of its
// own, so each sets the patterns folder itself before it calls reader().
class ShippedIdReader : public testing::Test
{
protected:
	void TearDown() override
	{
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}
	static LObj::CPtr<Image::IIDReader> reader()
	{
		return LObj::CastOrFail<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
	}
};

TEST_F(ShippedIdReader, ReadsEveryFieldOfTheHeldOutSample)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const std::string sample = std::string(ANALYSE_DATA) + "/" + SampleName;
	const cv::Mat photograph = cv::imread(sample + ".png", cv::IMREAD_COLOR);
	ASSERT_FALSE(photograph.empty());
	const std::vector<CLine> marked = markedLines(sample + ".json");
	// With no marked lines the loop at the end would have nothing to check.
	ASSERT_EQ(marked.size(), 8u);
	const LObj::CPtr<Image::IIDReader> cardReader = reader();
	cardReader->Initialize(SampleModel);
	const LObj::CPtr<Image::IIDReaderResult> result =
	    cardReader->ProcessImage(TestImages::ColorImage(photograph).Ptr());
	ASSERT_NE(result.Ptr(), nullptr);
	const std::vector<CLine> read = FieldLineMatches::ReadLines(result.Ptr());
	// Each marked line is read once, by a line of its field that overlaps it by IoU >= 0.5.
	EXPECT_EQ(read.size(), marked.size());
	// The count above and this match need each other: the count alone would accept misplaced
	// lines, the match alone would accept extra ones.
	const std::vector<bool> found = FieldLineMatches::Read(marked, read);
	for (size_t m = 0; m < marked.size(); m++) {
		EXPECT_TRUE(found[m]) << marked[m].Name << " at " << cv::Mat(marked[m].Quadrangle).reshape(1, 1);
	}
}

TEST_F(ShippedIdReader, TruncatedModelIsAnArchiveError)
{
	const TestSupport::CTestFolder folder("ShippedIdReader");
	std::filesystem::create_directories(folder.Root() / "IDReader");
	for (const char* model : shippedModels) {
		const std::filesystem::path shipped =
		    std::filesystem::path(LObj::Utf8FromUnicode(ModelPackage::Folder())) / "IDReader" /
		    (std::string(model) + ".pat");
		const auto size = std::filesystem::file_size(shipped);
		EXPECT_LT(size, 1u << 20) << model;
		const std::filesystem::path cut = folder.Root() / "IDReader" / (std::string(model) + ".pat");
		// A cut in the middle and one that loses just the last byte: a file of 1000 bytes is tried
		// at 500 and at 999.
		for (const auto kept : {size / 2, size - 1}) {
			// The whole file is copied again for every cut, as the previous pass left it
			// shortened, and resizing that to a greater length would pad it with zeros instead of
			// bringing its bytes back.
			std::filesystem::copy_file(shipped, cut, std::filesystem::copy_options::overwrite_existing);
			std::filesystem::resize_file(cut, kept);
			// The cut file has the shipped one's name and subfolder, so it is found in place of
			// the whole model.
			ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(folder.Root().string()));
			Image::CImageAnalysisPatternsManager::ReleaseObject();
			try {
				reader()->Initialize(LObj::UnicodeFromUtf8(model));
				// Reached only when Initialize returns. The failure is recorded without leaving
				// the test, so the remaining cuts and models are still tried.
				ADD_FAILURE() << model << " cut to " << kept << " bytes loaded";
			} catch (const LObj::CFileException& error) {
				// Where the cut falls decides how the loss shows, so an end-of-file error and a
				// bad archive both count; an exception of another type leaves the loop and fails
				// the test.
				EXPECT_EQ(error.Type(), LObj::FET_EndOfFile) << model;
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << model << ": " << error.what();
			}
		}
	}
}

} // namespace
