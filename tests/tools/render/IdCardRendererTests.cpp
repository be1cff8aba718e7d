// Photographed identity cards of the three layouts: their fields are those of the layout files that
// train-id reads, in reading order, each value line a line of the card's own text lying on the card;
// the ground truth is train-id's markup.

#include <GroundTruth.h>
#include <TextRenderer.h>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TextRender::CSample;
using TextRender::TKind;

// The position in this array is the layout number passed to Render, and the name is that of the
// layout's JSON file, so the order here has to follow the renderer's.
const char* const layoutNames[] = {"Estoria", "Norvale", "Valmora"};

// Two parallel lists: entry f of both describes the same field, in the order of the file.
struct CLayoutFile
{
	std::vector<std::string> Fields;
	std::vector<bool> MultiLine;
};

// Takes the fields of the first page only and keeps their order, which the test compares with the
// order of the rendered fields.
CLayoutFile layoutFile(const std::string& name)
{
	cv::FileStorage storage(std::string(ID_LAYOUTS) + "/" + name + ".json",
	                        cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
	CLayoutFile layout;
	for (const cv::FileNode& field : storage["pages"][0]["fields"]) {
		layout.Fields.push_back(field["name"].string());
		layout.MultiLine.push_back(static_cast<int>(field["multi_line"]) == 1);
	}
	return layout;
}

const TextRender::CTextRenderer& renderer()
{
	static const TextRender::CTextRenderer instance;
	return instance;
}

// Finds the text line whose quadrangle equals the given one exactly, without tolerance, so a field
// line has to carry the very coordinates of a text line. The words of a line are consecutive in
// the sample: FirstWord 4 and WordCount 2 join words 4 and 5 with a space. No match throws, which
// fails the test.
std::string lineText(const CSample& sample, const TextRender::CQuad& quad)
{
	for (const TextRender::CTextLine& line : sample.Lines) {
		if (line.Quad == quad) {
			std::string text;
			for (int w = line.FirstWord; w < line.FirstWord + line.WordCount; w++) {
				text += (text.empty() ? "" : " ") + sample.Words[static_cast<size_t>(w)].Text;
			}
			return text;
		}
	}
	throw std::runtime_error("a field line that is no line of the card's text");
}

// An empty text gives false, so a missing value does not pass as all digits or all capitals. The
// cast to unsigned char is needed because the cctype functions are undefined for negative values.
bool allOf(const std::string& text, int (*test)(int))
{
	for (const char c : text) {
		if (test(static_cast<unsigned char>(c)) == 0) {
			return false;
		}
	}
	return !text.empty();
}

// What a value of the field looks like.
bool plausible(const std::string& field, int line, const std::string& text)
{
	// Position of the first digit, or npos if there is none; the rules below are built on it.
	const size_t digits = text.find_first_of("0123456789");
	if (field == "Nationality") {
		return text.size() == 3 && allOf(text, std::isupper);
	}
	if (field == "BirthDate" || field == "ExpiryDate") {
		return text.find("19") != std::string::npos || text.find("20") != std::string::npos;
	}
	if (field == "Number") {
		// Letters may come before the digits but nothing else may follow them: "AB1234" passes,
		// "12-34" does not.
		return digits != std::string::npos && allOf(text.substr(digits), std::isdigit);
	}
	if (field == "Address") {
		// Both lines start with a digit, and the second has its first space after exactly five
		// characters, as in "12345 Town".
		return digits == 0 && (line == 0 || text.find(' ') == 5);
	}
	// The remaining fields hold no digits at all.
	return digits == std::string::npos;
}

TEST(IdCardPhotographs, FieldsFollowTheLayoutFiles)
{
	for (int layout = 0; layout < TextRender::IdCardLayoutCount; layout++) {
		const CLayoutFile file = layoutFile(layoutNames[layout]);
		ASSERT_EQ(file.Fields.size(), 7u) << layoutNames[layout];
		for (uint64_t seed = 1; seed <= 3; seed++) {
			const CSample sample = renderer().Render(TKind::IdCard, seed, layout);
			ASSERT_EQ(sample.Pages.size(), 1u);
			const std::vector<cv::Point2f> page(sample.Pages[0].begin(), sample.Pages[0].end());
			EXPECT_TRUE(cv::isContourConvex(page));
			for (const cv::Point2f& corner : page) {
				// Rect contains its left and top edges but not the right and bottom ones, so a
				// corner at x equal to the image's width fails.
				EXPECT_TRUE(cv::Rect2f(0, 0, static_cast<float>(sample.Image.cols),
				                       static_cast<float>(sample.Image.rows))
				                .contains(corner));
			}
			// The card as it was drawn: its top left at the origin, 1000 wide.
			const cv::Matx33d toCard = cv::getPerspectiveTransform(
			    page, std::vector<cv::Point2f>{{0, 0}, {1000, 0}, {1000, 631}, {0, 631}});
			ASSERT_EQ(sample.Fields.size(), file.Fields.size()) << layout << ", seed " << seed;
			// Starts outside the card, so the first field has a point to be compared with like the
			// others.
			cv::Point2d previous(-1, -1);
			for (size_t f = 0; f < file.Fields.size(); f++) {
				const TextRender::CCardField& field = sample.Fields[f];
				EXPECT_EQ(field.Name, file.Fields[f]) << layout << ", seed " << seed;
				// Checked with ASSERT because the loop below and the reading order use the lines,
				// the first one in particular.
				ASSERT_EQ(field.Lines.size(), file.MultiLine[f] ? 2u : 1u) << field.Name;
				for (size_t l = 0; l < field.Lines.size(); l++) {
					const std::string text = lineText(sample, field.Lines[l]);
					EXPECT_TRUE(plausible(field.Name, static_cast<int>(l), text))
					    << field.Name << ": " << text;
					for (const cv::Point2f& corner : field.Lines[l]) {
						// Without distances the test returns 1 inside, 0 on the edge and -1
						// outside, so touching the card's edge is allowed.
						EXPECT_GE(cv::pointPolygonTest(page, corner, false), 0) << field.Name;
					}
				}
				// Reading order: each field to the right of the one before on its row, or below it.
				std::vector<cv::Point2f> corners(field.Lines[0].begin(), field.Lines[0].end());
				// Back in the card's own coordinates the photograph's tilt and perspective are
				// gone, and rows can be told apart by y alone.
				cv::perspectiveTransform(corners, corners, toCard);
				// The middle of the line's left edge, between its top left and bottom left
				// corners.
				const cv::Point2d start = (cv::Point2d(corners[0]) + cv::Point2d(corners[3])) * 0.5;
				// Less than 15 card units apart in height counts as one row. After a field at
				// (300, 200), one at (450, 208) is on the same row and must start beyond x = 400;
				// one at (300, 260) is on a later row and only has to lie lower.
				const bool sameRow = std::abs(start.y - previous.y) < 15;
				EXPECT_TRUE(sameRow ? start.x > previous.x + 100 : start.y > previous.y)
				    << layoutNames[layout] << ", seed " << seed << ": " << field.Name << " at " << start
				    << " after " << previous;
				previous = start;
			}
		}
	}
}

TEST(IdCardPhotographs, SameSeedSameCardOtherLayoutOtherCard)
{
	const CSample first = renderer().Render(TKind::IdCard, 31, 1);
	// A new renderer, not the shared one, so the card must depend on the seed and layout and not
	// on what an object rendered before.
	const CSample again = TextRender::CTextRenderer().Render(TKind::IdCard, 31, 1);
	const CSample other = renderer().Render(TKind::IdCard, 31, 2);
	std::ostringstream firstTruth;
	std::ostringstream againTruth;
	std::ostringstream otherTruth;
	// The same file names go into all three, so a difference between the texts comes from the
	// samples.
	TextRender::WriteGroundTruth(firstTruth, first, "a.png", "a.mask.png");
	TextRender::WriteGroundTruth(againTruth, again, "a.png", "a.mask.png");
	TextRender::WriteGroundTruth(otherTruth, other, "a.png", "a.mask.png");
	ASSERT_EQ(first.Image.size(), again.Image.size());
	EXPECT_EQ(cv::norm(first.Image, again.Image, cv::NORM_INF), 0);
	EXPECT_EQ(firstTruth.str(), againTruth.str());
	EXPECT_NE(firstTruth.str(), otherTruth.str());
	// The layouts order their fields differently, so the first name tells which layout was drawn.
	EXPECT_EQ(first.Fields.front().Name, "Number");
	EXPECT_EQ(other.Fields.front().Name, "GivenNames");
	EXPECT_EQ(TextRender::KindByName("idcard"), TKind::IdCard);
	// Layout numbers run from 0 to the count less one; the count itself and -1 lie just outside.
	// The last check shows that a plain page takes no layout 1.
	EXPECT_THROW(renderer().Render(TKind::IdCard, 31, TextRender::IdCardLayoutCount), std::invalid_argument);
	EXPECT_THROW(renderer().Render(TKind::IdCard, 31, -1), std::invalid_argument);
	EXPECT_THROW(renderer().Render(TKind::Page, 31, 1), std::invalid_argument);
}

TEST(IdCardPhotographs, GroundTruthIsTrainIdMarkup)
{
	// The sample is made by hand, so each coordinate can be chosen for its rounding and no
	// renderer is involved.
	CSample sample;
	sample.Image = cv::Mat::zeros(2, 3, CV_8UC3);
	// Traced through the rounding: 0.5 becomes 1, -0.5 becomes -1, 2.49 becomes 2, 2.5 becomes 3,
	// 1.5 and 1.51 become 2, and -0.4 becomes a plain 0 without a sign.
	sample.Pages.push_back({cv::Point2f(0.5f, -0.5f), cv::Point2f(2.49f, 0), cv::Point2f(2.5f, 1.5f),
	                        cv::Point2f(-0.4f, 1.51f)});
	const TextRender::CQuad line = {cv::Point2f(1, 1), cv::Point2f(2, 1), cv::Point2f(2, 2),
	                                cv::Point2f(1, 2)};
	// A field of two lines must come out as two entries of the same name.
	sample.Fields.push_back({"Address", {line, line}});
	// The quotation mark in the name has to be escaped to keep the output valid JSON.
	sample.Fields.push_back({"Sur\"name", {line}});
	std::ostringstream out;
	TextRender::WriteGroundTruth(out, sample, "1.png", "1.mask.png");
	// Whole numbers, halves away from zero; one entry per line.
	const std::string expected =
	    ",\n \"pages\": [[1, -1, 2, 0, 3, 2, 0, 2]],\n \"fields\": ["
	    "{\"name\": \"Address\", \"page\": 0, \"polygon\": [1, 1, 2, 1, 2, 2, 1, 2]}, "
	    "{\"name\": \"Address\", \"page\": 0, \"polygon\": [1, 1, 2, 1, 2, 2, 1, 2]}, "
	    "{\"name\": \"Sur\\\"name\", \"page\": 0, \"polygon\": [1, 1, 2, 1, 2, 2, 1, 2]}]}";
	// Guards the unsigned subtraction below, which would wrap round if the output were shorter
	// than the expected text. Only the end of the output is compared; what comes before the pages
	// is left open.
	ASSERT_GE(out.str().size(), expected.size());
	EXPECT_EQ(out.str().substr(out.str().size() - expected.size()), expected);
}

} // namespace
