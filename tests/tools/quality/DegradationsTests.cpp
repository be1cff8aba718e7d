// The degradations of the quality estimators' training: the severity table, what each degradation does
// to a drawn page (against OpenCV's own filters where one exists), the folders of degraded pages and
// their list, and the reader's character accuracy and window.

#include <Degradations.h>
#include <DegradedPages.h>
#include <OcrReader.h>
#include <PageWords.h>

#include <TestFolder.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace QualityTraining;

// Six lines of text of the scale, with a table rule down the left.
cv::Mat textPage(double scale = 1.0)
{
	const int width = static_cast<int>(600 * scale);
	const int height = static_cast<int>(420 * scale);
	cv::Mat page = TestImages::TextPage(
	    width, height,
	    {"QUALITY OF PAGES", "HELLO WORLD", "MINIMUM", "HOLLOW LINE", "SHARP AND BLURRED", "LAST LINE"},
	    scale, std::max(1, static_cast<int>(2 * scale)));
	cv::line(page, cv::Point(4, 0), cv::Point(4, height - 1), cv::Scalar(0), 2);
	return page;
}

std::string fileBytes(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

CDegradationLevel levelOf(TDegradation kind, double strength)
{
	for (const CDegradationLevel& level : DegradationTable()) {
		if (level.Kind == kind && level.Strength == strength) {
			return level;
		}
	}
	throw std::invalid_argument("no such level");
}

} // namespace

TEST(DegradationTableTests, SeveritiesGrowWithTheStrengthAndSetTheTarget)
{
	const std::vector<CDegradationLevel>& table = DegradationTable();
	ASSERT_EQ(table.front().Kind, TDegradation::Clean);
	EXPECT_EQ(table.front().Quality, 1.f);
	const float targets[4] = {0.9f, 0.65f, 0.35f, 0.05f};
	std::map<TDegradation, int> lastSeverity;
	std::map<TDegradation, int> worst;
	for (size_t i = 1; i < table.size(); i++) {
		const CDegradationLevel& level = table[i];
		EXPECT_EQ(level.Quality, targets[level.Severity]) << NameOf(level.Kind) << " " << level.Strength;
		EXPECT_GE(level.Severity, lastSeverity[level.Kind]) << NameOf(level.Kind) << " " << level.Strength;
		lastSeverity[level.Kind] = level.Severity;
		worst[level.Kind] = std::max(worst[level.Kind], level.Severity);
		EXPECT_EQ(DegradationByName(NameOf(level.Kind)), level.Kind);
	}
	// Ten kinds; all but JPEG reach the unreadable class.
	EXPECT_EQ(worst.size(), 10u);
	for (const auto& [kind, severity] : worst) {
		EXPECT_EQ(severity, kind == TDegradation::Jpeg ? 1 : 3) << NameOf(kind);
	}
	EXPECT_THROW(DegradationByName("smudge"), std::invalid_argument);
}

TEST(DegradationTests, BlursAreMeasuredInLetterHeights)
{
	const cv::Mat small = textPage(1.0);
	const cv::Mat large = textPage(2.0);
	const double smallHeight = LetterHeight(small);
	const double largeHeight = LetterHeight(large);
	EXPECT_GT(smallHeight, 10);
	EXPECT_NEAR(largeHeight / smallHeight, 2.0, 0.25);
	EXPECT_EQ(LetterHeight(cv::Mat(100, 100, CV_8U, cv::Scalar(255))), 20);

	cv::RNG random(1);
	const CDegradationLevel blur = levelOf(TDegradation::GaussianBlur, 0.13);
	cv::Mat expected;
	cv::GaussianBlur(large, expected, cv::Size(0, 0), 0.13 * largeHeight, 0, cv::BORDER_REPLICATE);
	EXPECT_EQ(cv::norm(Degrade(large, blur, largeHeight, random), expected, cv::NORM_INF), 0);

	// A smear of a dot is a line as long as the strength in letter heights, at the drawn angle.
	cv::Mat dot(61, 61, CV_8U, cv::Scalar(255));
	dot.at<uchar>(30, 30) = 0;
	for (const double strength : {0.5, 1.4}) {
		cv::RNG angle(7);
		const cv::Mat smeared = Degrade(dot, levelOf(TDegradation::MotionBlur, strength), 20, angle);
		cv::Mat touched;
		cv::compare(smeared, 255, touched, cv::CMP_LT);
		const cv::Rect extent = cv::boundingRect(touched);
		EXPECT_NEAR(std::hypot(extent.width - 1, extent.height - 1), strength * 20, 2.5) << strength;
	}
}

TEST(DegradationTests, LevelsNoiseJpegAndBlankPages)
{
	// Levels 64 ... 191, which the camera's noise does not clip.
	const cv::Mat page = textPage() / 2 + 64;
	cv::RNG random(3);
	// Under-exposure keeps the share of each level, with the camera's noise.
	const cv::Mat dark = Degrade(page, levelOf(TDegradation::UnderExposure, 0.12), 20, random);
	EXPECT_NEAR(cv::mean(dark)[0], 0.12 * cv::mean(page)[0], 1.0);
	// Over-exposure the share of each level's distance from white.
	const cv::Mat bright = Degrade(page, levelOf(TDegradation::OverExposure, 0.12), 20, random);
	EXPECT_NEAR(255 - cv::mean(bright)[0], 0.12 * (255 - cv::mean(page)[0]), 1.0);
	// Noise of the strength's sigma (the white paper clips half of it, so the ink-free rows are measured
	// against mid gray instead).
	const cv::Mat gray(200, 200, CV_8U, cv::Scalar(128));
	cv::Scalar mean;
	cv::Scalar sigma;
	cv::meanStdDev(Degrade(gray, levelOf(TDegradation::GaussianNoise, 25), 20, random), mean, sigma);
	EXPECT_NEAR(sigma[0], 25, 1.0);
	EXPECT_NEAR(mean[0], 128, 1.0);
	// JPEG is OpenCV's own coding at the quality.
	std::vector<uchar> bytes;
	cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, 5});
	EXPECT_EQ(cv::norm(Degrade(page, levelOf(TDegradation::Jpeg, 5), 20, random),
	                   cv::imdecode(bytes, cv::IMREAD_GRAYSCALE), cv::NORM_INF),
	          0);
	// A blank page is the paper's level and noise: no ink is left.
	const cv::Mat blank = Degrade(textPage(), levelOf(TDegradation::Blank, 0), 20, random);
	double least = 0;
	cv::minMaxLoc(blank, &least);
	EXPECT_GT(least, 255 - 6 * 3);
}

TEST(DegradationTests, NearBlankKeepsWholeTextLinesAndNothingElse)
{
	const cv::Mat page = textPage();
	for (const int kept : {1, 3}) {
		cv::RNG random(static_cast<uint64_t>(kept));
		const cv::Mat near = Degrade(page, levelOf(TDegradation::NearBlank, kept), 20, random);
		// Every row is the page's own row or paper; the rows kept make `kept` bands of text.
		int bands = 0;
		bool inBand = false;
		for (int y = 0; y < page.rows; y++) {
			const bool same = cv::norm(near.row(y), page.row(y), cv::NORM_INF) == 0;
			const bool paper = cv::countNonZero(near.row(y) != 255) == 0;
			EXPECT_TRUE(same || paper) << y;
			const bool text = same && cv::countNonZero(page.row(y) < 128) > 10;
			bands += text && !inBand ? 1 : 0;
			inBand = text;
		}
		EXPECT_EQ(bands, kept);
	}
}

TEST(DegradedPagesTests, TheSeedFixesEveryByteAndTheListReadsBack)
{
	const TestSupport::CTestFolder folder("DegradedPagesTests");
	const std::filesystem::path input = folder.Root() / "page.png";
	cv::imwrite(input.string(), textPage());
	std::ofstream(folder.Root() / "page.words.html") << "<page width=\"600\" height=\"420\">";

	const std::vector<CDegradedPage> first = DegradePages({input}, folder.Root() / "a", 5, 2);
	DegradePages({input}, folder.Root() / "b", 5, 2);
	DegradePages({input}, folder.Root() / "c", 6, 2);
	ASSERT_EQ(first.size(), 11u);
	EXPECT_EQ(first[0].Level.Kind, TDegradation::Clean);
	bool otherSeedDiffers = false;
	for (const CDegradedPage& page : first) {
		const std::filesystem::path name = std::filesystem::path(page.Image).filename();
		EXPECT_EQ(fileBytes(page.Image), fileBytes(folder.Root() / "b" / name)) << name;
		otherSeedDiffers |= fileBytes(page.Image) != fileBytes(folder.Root() / "c" / name);
	}
	EXPECT_TRUE(otherSeedDiffers);
	EXPECT_EQ(fileBytes(folder.Root() / "a" / ManifestName), fileBytes(folder.Root() / "b" / ManifestName));

	const std::vector<CDegradedPage> read = ReadDegradedPages(folder.Root() / "a");
	ASSERT_EQ(read.size(), first.size());
	for (size_t i = 0; i < read.size(); i++) {
		EXPECT_EQ(read[i].Image, first[i].Image);
		EXPECT_EQ(read[i].Level.Kind, first[i].Level.Kind);
		EXPECT_EQ(read[i].Level.Severity, first[i].Level.Severity);
		EXPECT_FLOAT_EQ(read[i].Level.Quality, first[i].Level.Quality);
		EXPECT_EQ(read[i].Text, std::filesystem::absolute(folder.Root() / "page.words.html").string());
	}

	// Two pages of one name, and a damaged list, are refused.
	std::filesystem::create_directories(folder.Root() / "other");
	std::filesystem::copy_file(input, folder.Root() / "other" / "page.png");
	EXPECT_THROW(DegradePages({input, folder.Root() / "other" / "page.png"}, folder.Root() / "d", 5, 1),
	             std::runtime_error);
	std::ofstream(folder.Root() / "a" / ManifestName)
	    << "{\"pages\": [{\"image\": \"x.png\", \"severity\": 7}]}";
	EXPECT_THROW(ReadDegradedPages(folder.Root() / "a"), std::runtime_error);
	EXPECT_THROW(ReadDegradedPages(folder.Root() / "none"), std::runtime_error);
}

TEST(ReaderFiguresTests, CharacterAccuracyIgnoresOrderAndWordBreaks)
{
	const struct
	{
		const char* Reference;
		const char* Reading;
		double Accuracy;
	} cases[] = {
	    {"apt install foo", "apt install foo", 1.0},
	    // Columns in another order, a word broken in two: only the pair across the columns' junction
	    // ("nr" of 20 pairs) is lost.
	    {"left column\nright column", "right col umn left column", 0.95},
	    // One misread letter of "abcdefghijk" (10 pairs) costs the two pairs it is in.
	    {"abcdefghijk", "abcdeXghijk", 0.8},
	    {"abcdefghijk", "", 0.0},
	    {"", "anything", 1.0},
	    // Pairs counted as multisets: a pair read once of twice.
	    {"abab", "ab", 1.0 / 3},
	};
	for (const auto& c : cases) {
		EXPECT_NEAR(CharacterAccuracy(c.Reference, c.Reading), c.Accuracy, 1e-9)
		    << c.Reference << " | " << c.Reading;
	}
}

TEST(ReaderFiguresTests, TheDensestWindowHoldsItsWholeWords)
{
	const TestSupport::CTestFolder folder("ReaderFiguresTests");
	// A page of 120 x 120 points; a cluster of words in the lower right, one word alone at the top left.
	std::ofstream(folder.Root() / "words.html")
	    << "<doc>\n<page width=\"120.000000\" height=\"120.000000\">\n"
	    << "<word xMin=\"2\" yMin=\"2\" xMax=\"20\" yMax=\"8\">alone</word>\n"
	    << "<word xMin=\"82\" yMin=\"92\" xMax=\"100\" yMax=\"98\">a&amp;b</word>\n"
	    << "<word xMin=\"82\" yMin=\"100\" xMax=\"110\" yMax=\"106\">&lt;dense&gt;</word>\n"
	    << "<word xMin=\"100\" yMin=\"110\" xMax=\"125\" yMax=\"116\">outside</word>\n</page>";
	const CPageWords words = ReadPageWords((folder.Root() / "words.html").string());
	ASSERT_EQ(words.Words.size(), 4u);
	EXPECT_EQ(words.Words[1].Text, "a&b");
	EXPECT_EQ(words.Words[2].Text, "<dense>");
	EXPECT_EQ(words.Words[0].Box, cv::Rect2d(2, 2, 18, 6));
	// Drawn at twice the size: windows of 80 x 60 pixels in steps of 20.
	const CReadWindow window = DensestWindow(words, cv::Size(240, 240));
	EXPECT_EQ(window.Window.size(), cv::Size(80, 60));
	EXPECT_EQ(window.Text, "a&b <dense>");
	EXPECT_TRUE((window.Window & cv::Rect(164, 184, 56, 28)) == cv::Rect(164, 184, 56, 28));

	std::ofstream(folder.Root() / "empty.html") << "<doc></doc>";
	EXPECT_THROW(ReadPageWords((folder.Root() / "empty.html").string()), std::runtime_error);
}
