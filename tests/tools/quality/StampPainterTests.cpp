// The stamps painted for the stamp cleaner's training: multiplied over the page (paper takes the ink's
// colour, black text stays black, untouched pixels keep their bytes), and a folder of stamped pages
// fixed to the byte by its seed.

#include <StampPainter.h>
#include <StampedPages.h>

#include <TestFolder.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <sstream>

namespace {

using namespace QualityTraining;

// Three channels made from one gray page are equal in each pixel, so a difference between channels
// after stamping can only come from the ink.
cv::Mat colourPage()
{
	const cv::Mat gray =
	    TestImages::TextPage(900, 700, {"STAMPED PAGE", "TEXT UNDER INK", "THIRD LINE", "LAST LINE"}, 2, 4);
	cv::Mat colour;
	cv::cvtColor(gray, colour, cv::COLOR_GRAY2BGR);
	return colour;
}

// A file that cannot be opened yields an empty string, not an error.
std::string fileBytes(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

TEST(StampPainterTests, InkIsMultipliedOverThePage)
{
	const cv::Mat page = colourPage();
	const auto fonts = TextRender::LoadFonts();
	for (int seed = 1; seed <= 6; seed++) {
		SCOPED_TRACE(seed);
		// A fresh generator for each seed makes a failure repeatable from the traced seed alone,
		// whatever the earlier rounds drew.
		cv::RNG random(seed);
		const CStampedPage stamped = PaintStamps(page, fonts, random);
		ASSERT_EQ(stamped.Image.size(), page.size());
		ASSERT_EQ(stamped.Coverage.size(), page.size());
		int inked = 0;
		int coloured = 0;
		for (int y = 0; y < page.rows; y++) {
			for (int x = 0; x < page.cols; x++) {
				const cv::Vec3b before = page.at<cv::Vec3b>(y, x);
				const cv::Vec3b after = stamped.Image.at<cv::Vec3b>(y, x);
				const int coverage = stamped.Coverage.at<uint8_t>(y, x);
				// Zero coverage means no ink at all, so the pixel must match exactly; the checks
				// below are for inked pixels only.
				if (coverage == 0) {
					ASSERT_EQ(after, before) << x << ", " << y;
					continue;
				}
				// Multiplying by an ink can darken a channel or leave it, but not brighten it.
				for (int c = 0; c < 3; c++) {
					ASSERT_LE(after[c], before[c]) << x << ", " << y;
				}
				// Zero times any ink is zero, which is why black text survives the stamp.
				if (before == cv::Vec3b(0, 0, 0)) {
					ASSERT_EQ(after, before) << "black text under the ink at " << x << ", " << y;
				}
				// Colour is judged only on pure white paper under at least a quarter of full
				// coverage (64 of 255), where the ink itself shows. A result of (200, 60, 60) has
				// a spread of 140 and counts as coloured; (120, 110, 115) has 10 and does not.
				if (coverage >= 64 && before == cv::Vec3b(255, 255, 255)) {
					inked++;
					coloured +=
					    std::max({after[0], after[1], after[2]}) - std::min({after[0], after[1], after[2]}) >=
					    20;
				}
			}
		}
		// Enough inked pixels are needed for the share below to mean something; with 1000 of them,
		// at least 901 must be coloured.
		EXPECT_GT(inked, 100);
		EXPECT_GT(coloured, inked * 0.9);
	}
}

TEST(StampedPagesTests, TheSeedFixesEveryByte)
{
	TestSupport::CTestFolder folder{"StampedPages"};
	const std::filesystem::path input = folder.Root() / "page.png";
	cv::imwrite(input.string(), colourPage());
	// Stamps the one page into a folder of its own and returns the bytes of the stamped image
	// followed by those of the coverage, so one comparison covers both files.
	const auto stamp = [&](uint64_t seed, const std::string& name) {
		const std::vector<CStampedPageFiles> pages = StampPages({input}, folder.Root() / name, seed, 2);
		EXPECT_EQ(pages.size(), 1u);
		EXPECT_EQ(pages[0].Stamped, "page.stamped.png");
		EXPECT_TRUE(std::filesystem::exists(folder.Root() / name / StampsManifestName));
		return fileBytes(folder.Root() / name / "page.stamped.png") +
		       fileBytes(folder.Root() / name / "page.coverage.png");
	};
	EXPECT_EQ(stamp(7, "a"), stamp(7, "b"));
	EXPECT_NE(stamp(7, "a"), stamp(8, "c"));
	cv::Mat clean = cv::imread((folder.Root() / "a" / "page.clean.png").string(), cv::IMREAD_UNCHANGED);
	cv::Mat expected;
	cv::cvtColor(colourPage(), expected, cv::COLOR_BGR2GRAY);
	ASSERT_EQ(clean.type(), CV_8UC1);
	// The infinity norm is the largest difference of any pixel, so 0 means the clean page equals
	// the gray conversion everywhere.
	EXPECT_EQ(cv::norm(clean, expected, cv::NORM_INF), 0);
	// Output names are built from the input's stem, so the same input twice would claim the same
	// files; the call must throw instead.
	EXPECT_THROW(StampPages({input, input}, folder.Root() / "d", 7, 1), std::runtime_error);
}

} // namespace
