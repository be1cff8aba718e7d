// The scene-text finder with the classifiers of the model package, found with no set-up: words on real
// photographs and on held-out rendered scenes, the quick test, loading and damaged files; the training
// program's determinism and the find program's output.

#include <RenderedScenes.h>
#include <SceneWords.h>
#include <TextClassifiersTrainer.h>

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TextOnNaturalScenesFinderParams.h>

#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Errors.h>
#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <yaml-cpp/yaml.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using LObj::CPtr;

const std::filesystem::path Data = TEXT_FINDER_TEST_DATA;

// Each test starts with the model package as the patterns folder and without a manager, so that
// the classifiers are loaded within the test itself. FilesLoadWithTheirTraces depends on this: it
// waits for lines that are traced while loading.
class ShippedTextClassifiersTests : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	// Releasing again keeps classifiers loaded by one test, perhaps from a folder of its own, from
	// serving whichever test runs next.
	void TearDown() override { Image::CImageAnalysisPatternsManager::ReleaseObject(); }
};

// True selects the regions classifier and false the one for connected components;
// TruncatedFilesRaiseArchiveErrors pairs the flag with the file names in the same way.
CPtr<Image::CTextOnNaturalScenesFinderParams> paramsWith(bool oldClassifier)
{
	CPtr<Image::CTextOnNaturalScenesFinderParams> params(new Image::CTextOnNaturalScenesFinderParams);
	params->SetUseOldRegionsClassifier(oldClassifier);
	return params;
}

TEST_F(ShippedTextClassifiersTests, WordsOnAnnotatedPhotographs)
{
	const auto annotated = TextClassifiers::ReadAnnotatedWords(Data / "words.json");
	// With fewer entries the loops below would cover fewer photographs without any failure, so the
	// number is asserted first.
	ASSERT_EQ(annotated.size(), 3u);
	for (const bool oldClassifier : {false, true}) {
		TextClassifiers::CMatchCounts total;
		for (const auto& [name, words] : annotated) {
			const cv::Mat photograph = cv::imread((Data / name).string());
			ASSERT_FALSE(photograph.empty()) << name;
			const TextClassifiers::CSceneWords found =
			    TextClassifiers::FindSceneWords(photograph, paramsWith(oldClassifier).Ptr());
			// One found box over two words of a line counts as one matched box and two matched
			// words, which is why boxes and words are counted apart.
			const TextClassifiers::CMatchCounts counts =
			    TextClassifiers::MatchWords(TextClassifiers::LetterQuadsOf(found), words);
			EXPECT_GT(counts.MatchedFound, 0) << name << (oldClassifier ? ", old classifier" : "");
			total.Add(counts);
		}
		// The limits hold for the sums over all photographs, and for the newer classifier alone.
		// With 2 of 4, 5 of 5 and 1 of 1 words matched, recall is 8 of 10, although the first
		// photograph by itself reaches one half.
		if (!oldClassifier) {
			EXPECT_GE(total.Recall(), 0.6);
			EXPECT_GE(total.Precision(), 0.6);
		}
	}
}

TEST_F(ShippedTextClassifiersTests, HeldOutRenderedScenes)
{
	const TextRender::CTextRenderer renderer;
	TextClassifiers::CMatchCounts total;
	// Seeds that the shipped classifiers' training never renders (it renders 100003 onwards).
	for (int i = 0; i < 16; i++) {
		// The seeds run from 900000 to 900015. Counting up from 100003, training would have to
		// render 799997 scenes before it met the first of them; keep the ranges apart if either
		// changes, or the scores no longer speak for unseen scenes.
		const TextRender::CSample scene = renderer.Render(TextRender::TKind::Photo, 900000 + i);
		const TextClassifiers::CSceneWords found =
		    TextClassifiers::FindSceneWords(scene.Image, paramsWith(false).Ptr());
		total.Add(TextClassifiers::MatchWords(TextClassifiers::LetterQuadsOf(found),
		                                      TextClassifiers::AnnotatedWordsOf(scene)));
	}
	EXPECT_GE(total.Recall(), 0.9) << total.MatchedAnnotated << " of " << total.Annotated;
	EXPECT_GE(total.Precision(), 0.9) << total.MatchedFound << " of " << total.Found;
}

TEST_F(ShippedTextClassifiersTests, QuickTestAroundTheCentre)
{
	struct CCase
	{
		std::filesystem::path Photograph;
		bool Text;
	};
	const std::filesystem::path withoutText = TEXT_FINDER_PHOTOGRAPHS_WITHOUT_TEXT;
	const CCase cases[] = {
	    {Data / "scenetext01.jpg", true},   {Data / "scenetext02.jpg", true},
	    {Data / "scenetext03.jpg", true},   {withoutText / "home.jpg", false},
	    {withoutText / "stuff.jpg", false}, {withoutText / "right02.jpg", false},
	};
	for (const CCase& test : cases) {
		const cv::Mat photograph = cv::imread(test.Photograph.string());
		ASSERT_FALSE(photograph.empty()) << test.Photograph;
		Image::CTextOnNaturalScenesFinder finder;
		// An empty rectangle is the answer for no text. The case compares just that, not where a
		// rectangle lies.
		const LObj::CRect found = finder.IsThereTextOnImage(TestImages::ColorImage(photograph).Ptr(), 0.5);
		EXPECT_EQ(!found.IsRectEmpty(), test.Text) << test.Photograph;
	}
}

TEST_F(ShippedTextClassifiersTests, FilesLoadWithTheirTraces)
{
	LObj::CUnicodeString traced;
	// The sink holds a reference to the local string, so the previous sink has to be back before
	// this function returns.
	const LObj::TTraceSink previous =
	    LObj::SetTraceSink([&](const LObj::CUnicodeString& line) { traced += line; });
	const auto manager = Image::CImageAnalysisPatternsManager::GetObjectW();
	const CPtr<const Image::CClassifierWrapper> components =
	    manager->GetTextOnScenesConnectedComponentsClassifier();
	const CPtr<const Image::IBinaryClassifier> regions = manager->GetTextOnScenesRegionsClassifier();
	// Restored ahead of the assertions, since a failing ASSERT returns at once and would leave a
	// sink that writes to a destroyed string.
	LObj::SetTraceSink(previous);
	ASSERT_NE(components, nullptr);
	ASSERT_NE(regions, nullptr);
	EXPECT_EQ(components->GetNumberOfClasses(), 3);
	LObj::CArray<int> ids;
	components->GetFeaturesIds(ids);
	for (const int id : {1050, 1053, 1070, 1071, 1072}) {
		EXPECT_TRUE(ids.Has(id)) << id;
	}
	EXPECT_NE(traced.find(L"Loaded classifier from 'TextOnScenesConnectedComponents.icp'"),
	          std::wstring::npos)
	    << LObj::Utf8FromUnicode(traced);
	EXPECT_NE(traced.find(L"Loaded image binary classifier pattern from 'TextOnScenesRegions.icp'"),
	          std::wstring::npos)
	    << LObj::Utf8FromUnicode(traced);
	for (const auto* name :
	     {TextClassifiers::ComponentsClassifierName, TextClassifiers::RegionsClassifierName}) {
		// The limit is 1048576 bytes for each file.
		EXPECT_LT(std::filesystem::file_size(
		              std::filesystem::path(LObj::Utf8FromUnicode(ModelPackage::Folder())) / name),
		          1u << 20)
		    << LObj::Utf8FromUnicode(name);
	}
}

TEST_F(ShippedTextClassifiersTests, TruncatedFilesRaiseArchiveErrors)
{
	const std::filesystem::path package = LObj::Utf8FromUnicode(ModelPackage::Folder());
	for (const bool oldClassifier : {false, true}) {
		const auto* name = oldClassifier ? TextClassifiers::RegionsClassifierName
		                                 : TextClassifiers::ComponentsClassifierName;
		const TestSupport::CPatternsFolder folder("TruncatedTextClassifiers");
		// Each round puts the one classifier file that its flag selects into the folder, cut to
		// half its length, so the finder has to meet the damage when it loads that classifier.
		const auto size = std::filesystem::file_size(package / name);
		std::filesystem::copy_file(package / name, folder.Root() / name);
		std::filesystem::resize_file(folder.Root() / name, size / 2);
		const cv::Mat photograph = cv::imread((Data / "scenetext03.jpg").string());
		// Where the cut falls decides which of the two errors comes: a check on the contents or a
		// read past the end. An exception of another type fails the test.
		try {
			TextClassifiers::FindSceneWords(photograph, paramsWith(oldClassifier).Ptr());
			ADD_FAILURE() << "nothing raised for " << LObj::Utf8FromUnicode(name);
		} catch (const LObj::CCheckError& error) {
			// A bad archive naming the file.
			EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE)) << error.what();
			EXPECT_NE(LObj::Utf8FromUnicode(error.Param(0)).find(LObj::Utf8FromUnicode(name)),
			          std::string::npos)
			    << error.what();
		} catch (const LObj::CFileException& error) {
			// Or the end of the file, naming it.
			EXPECT_EQ(error.Type(), LObj::FET_EndOfFile) << error.what();
			EXPECT_NE(LObj::Utf8FromUnicode(error.FileName()).find(LObj::Utf8FromUnicode(name)),
			          std::string::npos)
			    << error.what();
		}
	}
}

TEST(TextClassifiersTrainingTests, OneSeedGivesTheSameBytes)
{
	// Textures only, so that the test needs no photograph.
	const TextRender::CTextRenderer renderer;
	TextClassifiers::CTrainingParams params;
	// Ten iterations will do, because the test compares bytes and asks nothing of the classifiers'
	// quality.
	params.Iterations = 10;
	// Filled in the round with one thread, which therefore has to come first in the loop; the
	// round with three threads is compared with it.
	std::string first[2];
	for (const int threads : {1, 3}) {
		const TextClassifiers::CSamples samples =
		    TextClassifiers::CollectRenderedSamples(renderer, 5, 4, threads);
		// The lower bounds make sure that both classes have samples, so that equal bytes are not
		// merely the result of training on next to nothing.
		EXPECT_GT(samples.Counts[TextClassifiers::A_Text], 50);
		EXPECT_GT(samples.Counts[TextClassifiers::A_NotText], 20);
		const TextClassifiers::CTrainedClassifiers trained = TextClassifiers::Train(samples, params);
		if (threads == 1) {
			first[0] = trained.ComponentsClassifier;
			first[1] = trained.RegionsClassifier;
		} else {
			// Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary strings on a
			// failure.
			EXPECT_TRUE(trained.ComponentsClassifier == first[0]);
			EXPECT_TRUE(trained.RegionsClassifier == first[1]);
		}
	}
	// Another seed has to change the bytes; otherwise a trainer that ignores its samples would
	// pass the comparison above.
	const TextClassifiers::CTrainedClassifiers other =
	    TextClassifiers::Train(TextClassifiers::CollectRenderedSamples(renderer, 6, 4, 1), params);
	EXPECT_FALSE(other.ComponentsClassifier == first[0]);
}

// The command's standard output; it must exit with the status.
std::string run(const std::string& command, int status = 0)
{
	std::string output;
	// The command goes through the shell, which lets a caller append a redirection such as 2>&1.
	FILE* pipe = popen(command.c_str(), "r");
	char buffer[4096];
	// Reads until the pipe ends, whatever the length: 10000 bytes arrive as 4096, 4096 and 1808.
	for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
		output.append(buffer, read);
	}
	// pclose waits for the program and returns its wait status, from which the macro takes the
	// exit code. It comes after the reading, so that the program can write everything it has.
	EXPECT_EQ(WEXITSTATUS(pclose(pipe)), status) << command;
	return output;
}

TEST(TextFinderProgramTests, FindPrintsJsonAndDraws)
{
	const TestSupport::CTestFolder folder("TextFinderProgram");
	const std::filesystem::path drawing = folder.Root() / "drawn.png";
	const std::filesystem::path photograph = Data / "scenetext03.jpg";
	const std::string output = run(std::string(TEXT_FINDER_PROGRAM) + " find --draw " + drawing.string() +
	                               " " + photograph.string());
	// The program prints JSON, which the YAML parser reads as flow-style YAML.
	const YAML::Node line = YAML::Load(output);
	EXPECT_EQ(line["image"].as<std::string>(), photograph.string());
	ASSERT_GT(line["words"].size(), 0u);
	const YAML::Node word = line["words"][0];
	EXPECT_EQ(word["quadrangle"].size(), 4u);
	EXPECT_EQ(word["lower_base_line"].size(), 3u);
	EXPECT_NO_THROW(word["inverted"].as<bool>());
	EXPECT_NO_THROW(line["letters_quality"]["letter_size"].as<int>());
	// The drawing is the photograph with the first word's outline in green on it.
	const cv::Mat original = cv::imread(photograph.string());
	const cv::Mat drawn = cv::imread(drawing.string());
	ASSERT_EQ(drawn.size(), original.size());
	const cv::Point corner(static_cast<int>(word["quadrangle"][0][0].as<double>()),
	                       static_cast<int>(word["quadrangle"][0][1].as<double>()));
	cv::Mat changed;
	cv::absdiff(drawn, original, changed);
	cv::Mat changedGray;
	cv::cvtColor(changed, changedGray, cv::COLOR_BGR2GRAY);
	// Nine pixels each way leave room for the cut to whole coordinates and the width of the
	// stroke. A corner at (100, 50) gives columns 96 to 104 and rows 46 to 54; one at (2, 1) is
	// trimmed to 7 by 6 pixels at the image's border.
	const cv::Rect around =
	    cv::Rect(corner - cv::Point(4, 4), cv::Size(9, 9)) & cv::Rect(cv::Point(), drawn.size());
	EXPECT_GT(cv::countNonZero(changedGray(around) > 40), 0);
	// The drawing may change less than a tenth of the pixels noticeably, so the rest must still be
	// the photograph: at 640 by 480 that is fewer than 30720.
	EXPECT_LT(cv::countNonZero(changedGray > 40), drawn.total() / 10);
}

TEST(TextFinderProgramTests, FindRefusesATruncatedPhotographAsTheHostDoes)
{
	const TestSupport::CTestFolder folder("TextFinderTruncated");
	std::ifstream in(Data / "scenetext03.jpg", std::ios::binary);
	// The parentheses round the first iterator keep the line from being parsed as a function
	// declaration.
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::filesystem::path truncated = folder.Root() / "truncated.jpg";
	// The temporary stream closes at the end of this statement, so the bytes are in the file
	// before it is read below.
	std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
	// OpenCV alone decodes the half it has.
	ASSERT_FALSE(cv::imread(truncated.string()).empty());
	// The message is expected with exit code 1; the redirection brings standard error into the
	// captured text.
	const std::string output =
	    run(std::string(TEXT_FINDER_PROGRAM) + " find " + truncated.string() + " 2>&1", 1);
	// Searching backwards from position 0 can match only at the very start, so nothing may be
	// printed before the message.
	EXPECT_EQ(output.rfind("textfinder: cannot read the image " + truncated.string() + ": ", 0), 0u)
	    << output;
	// What is wrong, in words before the code.
	EXPECT_NE(output.find(": a damaged or unreadable image file: ERR_IMAGE_FILE_CORRUPT(" +
	                      truncated.string() + ", the file ends before its image data)"),
	          std::string::npos)
	    << output;
}

} // namespace
