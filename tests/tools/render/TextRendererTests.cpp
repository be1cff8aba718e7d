// Rendered samples: the same seed gives the same sample, and the ground truth agrees with the image.

#include <GroundTruth.h>
#include <TextRenderer.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

namespace {

using TextRender::CSample;
using TextRender::TKind;

const TextRender::CTextRenderer& renderer()
{
	static const TextRender::CTextRenderer instance;
	return instance;
}

class TextRendererKindTests : public testing::TestWithParam<TKind>
{
};

TEST_P(TextRendererKindTests, GroundTruthAgreesWithTheImage)
{
	for (uint64_t seed = 1; seed <= 4; seed++) {
		const CSample sample = renderer().Render(GetParam(), seed);
		ASSERT_EQ(sample.Image.type(), CV_8UC3);
		ASSERT_EQ(sample.GlyphMask.size(), sample.Image.size());
		ASSERT_FALSE(sample.Words.empty()) << "seed " << seed;
		const cv::Rect2f image(0, 0, static_cast<float>(sample.Image.cols),
		                       static_cast<float>(sample.Image.rows));
		for (const TextRender::CGlyph& glyph : sample.Glyphs) {
			for (const cv::Point2f& corner : glyph.Quad) {
				EXPECT_TRUE(image.contains(corner)) << glyph.Text << " at " << corner;
			}
		}
		// Every glyph pixel lies in some glyph's quadrangle (give or take the rounding of corners).
		cv::Mat quads = TextRender::GlyphQuadMask(sample);
		cv::dilate(quads, quads, cv::Mat(), cv::Point(-1, -1), 2);
		EXPECT_EQ(cv::countNonZero(sample.GlyphMask & ~quads), 0) << "seed " << seed;
		// Words hold their glyphs, whose texts spell the word but for spaces; lines hold words.
		int glyphsInWords = 0;
		for (const TextRender::CWord& word : sample.Words) {
			std::string spelled;
			std::vector<cv::Point2f> outline(word.Quad.begin(), word.Quad.end());
			for (int g = word.FirstGlyph; g < word.FirstGlyph + word.GlyphCount; g++) {
				spelled += sample.Glyphs[static_cast<size_t>(g)].Text;
				cv::Point2f centre(0, 0);
				for (const cv::Point2f& corner : sample.Glyphs[static_cast<size_t>(g)].Quad) {
					centre += corner * 0.25f;
				}
				EXPECT_GE(cv::pointPolygonTest(outline, centre, true), -1.0) << word.Text;
			}
			EXPECT_EQ(spelled, word.Text);
			glyphsInWords += word.GlyphCount;
		}
		EXPECT_EQ(glyphsInWords, static_cast<int>(sample.Glyphs.size()));
		int wordsInLines = 0;
		for (const TextRender::CTextLine& line : sample.Lines) {
			EXPECT_EQ(line.FirstWord, wordsInLines);
			wordsInLines += line.WordCount;
		}
		EXPECT_EQ(wordsInLines, static_cast<int>(sample.Words.size()));
	}
}

TEST_P(TextRendererKindTests, SameSeedSameSample)
{
	const CSample first = renderer().Render(GetParam(), 11);
	const CSample again = TextRender::CTextRenderer().Render(GetParam(), 11);
	const CSample other = renderer().Render(GetParam(), 12);
	ASSERT_EQ(first.Image.size(), again.Image.size());
	EXPECT_EQ(cv::norm(first.Image, again.Image, cv::NORM_INF), 0);
	EXPECT_EQ(cv::norm(first.GlyphMask, again.GlyphMask, cv::NORM_INF), 0);
	std::ostringstream firstTruth;
	std::ostringstream againTruth;
	TextRender::WriteGroundTruth(firstTruth, first, "a.png", "a.mask.png");
	TextRender::WriteGroundTruth(againTruth, again, "a.png", "a.mask.png");
	EXPECT_EQ(firstTruth.str(), againTruth.str());
	EXPECT_TRUE(first.Image.size() != other.Image.size() ||
	            cv::norm(first.Image, other.Image, cv::NORM_INF) > 0);
}

std::string kindName(const testing::TestParamInfo<TKind>& info)
{
	const char* const names[] = {"Page",    "Scene",    "Line",   "Card",         "Photo",
	                             "IdCards", "Passport", "IdFace", "PassportScan", "IdCard"};
	return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, TextRendererKindTests,
                         testing::Values(TKind::Page, TKind::Scene, TKind::Line, TKind::Card, TKind::Photo,
                                         TKind::IdFace, TKind::IdCard),
                         kindName);

// Photo scenes: no face below 28 pixels (a block that does not fit so is left out), so that every
// word is some 15 pixels high or more; and all the lines of a scene lie on one plane, turned and seen in
// perspective as a whole, so that their directions differ by a few degrees at most.
TEST(PhotoScenes, LargeFacesOnOnePlane)
{
	for (uint64_t seed = 1; seed <= 40; seed++) {
		const CSample sample = renderer().Render(TKind::Photo, seed);
		for (const TextRender::CWord& word : sample.Words) {
			const cv::Point2f top = (word.Quad[0] + word.Quad[1]) * 0.5f;
			const cv::Point2f bottom = (word.Quad[2] + word.Quad[3]) * 0.5f;
			EXPECT_GE(cv::norm(bottom - top), 13) << seed << ": " << word.Text;
		}
		double least = 180;
		double most = -180;
		for (const TextRender::CTextLine& line : sample.Lines) {
			const cv::Point2f along = line.Quad[1] - line.Quad[0];
			const double degrees = std::atan2(along.y, along.x) * 180 / M_PI;
			least = std::min(least, degrees);
			most = std::max(most, degrees);
		}
		EXPECT_LT(most - least, 10) << seed;
	}
}

bool inside(const cv::Mat& image, const cv::Point2f& point)
{
	return point.x >= 0 && point.y >= 0 && point.x <= image.cols && point.y <= image.rows;
}

// Card scenes: every card lies in the image with ID-1 proportions (give or take perspective), and the
// middles of the two cards' shared edges lie close; the words of the card faces lie on their cards,
// on the ink of the glyph mask; the same seed gives the same scene and truth.
TEST(DocumentScenes, CardsLieInTheImageAndPairsTouch)
{
	int pairs = 0;
	for (uint64_t seed = 1; seed <= 12; seed++) {
		const CSample sample = renderer().Render(TKind::IdCards, seed);
		ASSERT_FALSE(sample.Cards.empty()) << seed;
		std::vector<int> wordsOnCards(sample.Cards.size(), 0);
		for (const TextRender::CWord& word : sample.Words) {
			const cv::Point2f centre = (word.Quad[0] + word.Quad[1] + word.Quad[2] + word.Quad[3]) * 0.25f;
			for (size_t i = 0; i < sample.Cards.size(); i++) {
				const std::vector<cv::Point2f> card(sample.Cards[i].begin(), sample.Cards[i].end());
				wordsOnCards[i] += cv::pointPolygonTest(card, centre, false) > 0 ? 1 : 0;
			}
		}
		EXPECT_EQ(std::accumulate(wordsOnCards.begin(), wordsOnCards.end(), 0),
		          static_cast<int>(sample.Words.size()))
		    << seed;
		for (const int words : wordsOnCards) {
			EXPECT_GE(words, 5) << seed;
		}
		const int inked = cv::countNonZero(sample.GlyphMask);
		EXPECT_GT(inked, 0) << seed;
		// Resampled twice, the ink may spill a pixel out of its glyph's quadrangle.
		EXPECT_GE(cv::countNonZero(sample.GlyphMask & TextRender::GlyphQuadMask(sample)), 0.95 * inked)
		    << seed;
		for (const TextRender::CQuad& card : sample.Cards) {
			std::vector<cv::Point2f> corners(card.begin(), card.end());
			EXPECT_TRUE(cv::isContourConvex(corners)) << seed;
			for (const cv::Point2f& corner : card) {
				EXPECT_TRUE(inside(sample.Image, corner)) << seed << ": " << corner;
			}
			const double top = cv::norm(card[1] - card[0]);
			const double side = cv::norm(card[3] - card[0]);
			EXPECT_NEAR(top / side, 85.6 / 54, 0.35) << seed;
		}
		for (const auto& [first, second] : sample.TouchingCards) {
			pairs++;
			const TextRender::CQuad& a = sample.Cards[static_cast<size_t>(first)];
			const TextRender::CQuad& b = sample.Cards[static_cast<size_t>(second)];
			double nearest = 1e9;
			for (int i = 0; i < 4; i++) {
				const cv::Point2f middle =
				    (a[static_cast<size_t>(i)] + a[static_cast<size_t>((i + 1) % 4)]) * 0.5f;
				for (int j = 0; j < 4; j++) {
					const cv::Point2f other =
					    (b[static_cast<size_t>(j)] + b[static_cast<size_t>((j + 1) % 4)]) * 0.5f;
					nearest = std::min(nearest, static_cast<double>(cv::norm(middle - other)));
				}
			}
			// The shared edges' middles lie within the shift along them.
			EXPECT_LT(nearest, 0.35 * cv::norm(a[1] - a[0])) << seed;
		}
	}
	EXPECT_GT(pairs, 0);
}

cv::Rect2f boxOf(const TextRender::CQuad& quad)
{
	cv::Point2f low = quad[0];
	cv::Point2f high = quad[0];
	for (const cv::Point2f& corner : quad) {
		low = cv::Point2f(std::min(low.x, corner.x), std::min(low.y, corner.y));
		high = cv::Point2f(std::max(high.x, corner.x), std::max(high.y, corner.y));
	}
	return cv::Rect2f(low, high);
}

// Identity card faces: ID-1 proportions, a centred header in the top quarter, the fields beside the
// photo box (which spans 0.05 to 0.35 or 0.65 to 0.95 of the width from a quarter of the height down
// to 0.85), 8 lines or more in all, none overlapping another.
TEST(DocumentScenes, IdentityCardFacesKeepTheirLinesApart)
{
	for (uint64_t seed = 1; seed <= 16; seed++) {
		const CSample face = renderer().Render(TKind::IdFace, seed);
		const float width = static_cast<float>(face.Image.cols);
		const float height = static_cast<float>(face.Image.rows);
		EXPECT_NEAR(width / height, 85.6 / 54, 0.01) << seed;
		EXPECT_GE(face.Lines.size(), 8u) << seed;
		std::vector<cv::Rect2f> boxes;
		bool header = false;
		bool clearOfLeftPhoto = true;
		bool clearOfRightPhoto = true;
		for (const TextRender::CTextLine& line : face.Lines) {
			const cv::Rect2f box = boxOf(line.Quad);
			const float middle = box.x + box.width / 2;
			header = header || (box.br().y < 0.25f * height && std::abs(middle - width / 2) < 0.05f * width);
			if (box.br().y > 0.25f * height && box.y < 0.85f * height) {
				clearOfLeftPhoto = clearOfLeftPhoto && box.x >= 0.35f * width;
				clearOfRightPhoto = clearOfRightPhoto && box.br().x <= 0.65f * width;
			}
			for (const cv::Rect2f& other : boxes) {
				EXPECT_LE((box & other).area(), 0) << seed << ": " << box << " and " << other;
			}
			boxes.push_back(box);
		}
		EXPECT_TRUE(header) << seed;
		EXPECT_TRUE(clearOfLeftPhoto || clearOfRightPhoto) << seed;
	}
	EXPECT_EQ(TextRender::KindByName("idface"), TKind::IdFace);
}

TEST(DocumentScenes, PassportKeypointsOutlineTwoPages)
{
	for (uint64_t seed = 1; seed <= 8; seed++) {
		SCOPED_TRACE(seed % 2 == 0 ? "scanned" : "photographed");
		const CSample sample = renderer().Render(seed % 2 == 0 ? TKind::PassportScan : TKind::Passport, seed);
		ASSERT_EQ(sample.Keypoints.size(), 6u) << seed;
		const std::vector<cv::Point2f>& k = sample.Keypoints;
		for (const std::vector<int>& page : {std::vector<int>{0, 5, 4, 1}, std::vector<int>{1, 4, 3, 2}}) {
			std::vector<cv::Point2f> corners;
			for (const int i : page) {
				EXPECT_TRUE(inside(sample.Image, k[static_cast<size_t>(i)])) << seed;
				corners.push_back(k[static_cast<size_t>(i)]);
			}
			EXPECT_TRUE(cv::isContourConvex(corners)) << seed;
			// Pages 1.42 times as wide (along the fold) as high, give or take perspective.
			EXPECT_NEAR(cv::norm(corners[1] - corners[0]) / cv::norm(corners[3] - corners[0]), 1.42, 0.3)
			    << seed;
			if (seed % 2 == 0) {
				// A page 125 mm wide scanned at 150 to 300 dpi, flat: no perspective.
				const double width = cv::norm(corners[1] - corners[0]);
				EXPECT_GE(width, 125 / 25.4 * 150 * 0.99) << seed;
				EXPECT_LE(width, 125 / 25.4 * 300 * 1.01) << seed;
				EXPECT_NEAR(width, cv::norm(corners[2] - corners[3]), 1) << seed;
			}
		}
	}
}

TEST(DocumentScenes, SameSeedSameScene)
{
	for (const TKind kind : {TKind::IdCards, TKind::Passport, TKind::PassportScan}) {
		const CSample first = renderer().Render(kind, 21);
		const CSample again = TextRender::CTextRenderer().Render(kind, 21);
		ASSERT_EQ(first.Image.size(), again.Image.size());
		EXPECT_EQ(cv::norm(first.Image, again.Image, cv::NORM_INF), 0);
		std::ostringstream firstTruth;
		std::ostringstream againTruth;
		TextRender::WriteGroundTruth(firstTruth, first, "a.png", "a.mask.png");
		TextRender::WriteGroundTruth(againTruth, again, "a.png", "a.mask.png");
		EXPECT_EQ(firstTruth.str(), againTruth.str());
		EXPECT_NE(firstTruth.str().find(kind == TKind::IdCards ? "\"cards\"" : "\"keypoints\""),
		          std::string::npos);
	}
	EXPECT_EQ(TextRender::KindByName("cards"), TKind::IdCards);
	EXPECT_EQ(TextRender::KindByName("passport"), TKind::Passport);
	EXPECT_EQ(TextRender::KindByName("passport-scan"), TKind::PassportScan);
}

TEST(TextRendererTests, GroundTruthIsJson)
{
	CSample sample;
	sample.Image = cv::Mat::zeros(2, 3, CV_8UC3);
	sample.Glyphs.push_back(
	    {"\"", {cv::Point2f(0, 0), cv::Point2f(1, 0), cv::Point2f(1, 1.5f), cv::Point2f(0, 1)}});
	sample.Words.push_back({"\\\"", sample.Glyphs[0].Quad, 0, 1});
	sample.Lines.push_back({sample.Glyphs[0].Quad, 0, 1});
	std::ostringstream out;
	TextRender::WriteGroundTruth(out, sample, "1.png", "1.mask.png");
	EXPECT_EQ(
	    out.str(),
	    "{\"image\": \"1.png\", \"mask\": \"1.mask.png\", \"width\": 3, \"height\": 2,\n"
	    " \"glyphs\": [{\"text\": \"\\\"\", \"quad\": [0.00, 0.00, 1.00, 0.00, 1.00, 1.50, 0.00, 1.00]}],\n"
	    " \"words\": [{\"text\": \"\\\\\\\"\", \"quad\": [0.00, 0.00, 1.00, 0.00, 1.00, 1.50, 0.00, 1.00], "
	    "\"glyphs\": [0, 1]}],\n"
	    " \"lines\": [{\"quad\": [0.00, 0.00, 1.00, 0.00, 1.00, 1.50, 0.00, 1.00], \"words\": [0, 1]}]}");
}

TEST(TextRendererTests, UnknownKindIsRefused)
{
	EXPECT_EQ(TextRender::KindByName("scene"), TKind::Scene);
	EXPECT_THROW(TextRender::KindByName("poster"), std::invalid_argument);
}

} // namespace
