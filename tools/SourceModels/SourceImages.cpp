/*
 * Makes example images of two kinds from seeds: clean computer drawings, and pictures that look
 * photographed or scanned. Digital picks a screen, a chart or a diagram and paints it through a
 * small canvas class. Captured crops a loaded photograph, or sends a rendered page or another
 * drawing through a simulated camera or scanner. One random generator is handed by reference
 * through the drawing steps, so adding, removing or moving a draw changes what the existing seeds
 * produce.
 */
#include "SourceImages.h"

#include <RenderRandom.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace SourceModels {

namespace {

using TextRender::CRandom;

const char* const fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const labels[] = {"Total",  "Revenue", "Q1 2026", "Settings", "Open file", "Users",  "Growth",
                              "Report", "Summary", "Cancel",  "OK",       "Sales",     "Export", "Network",
                              "Step 3", "Inbox",   "42 %",    "Profile",  "Search",    "Help"};

cv::Scalar flatColor(CRandom& random)
{
	return cv::Scalar(random.Int(0, 255), random.Int(0, 255), random.Int(0, 255));
}

cv::Scalar lightColor(CRandom& random)
{
	return cv::Scalar(random.Int(215, 255), random.Int(215, 255), random.Int(215, 255));
}

// Holds references only, so the image, the font and the generator must outlive it. It shares the
// generator with the drawing function that calls it, and their draws interleave.
class CCanvas
{
public:
	CCanvas(cv::Mat& image, const cv::Ptr<cv::freetype::FreeType2>& font, CRandom& random)
	    : image(image), font(font), random(random)
	{
	}

	void Text(cv::Point at, int height, const cv::Scalar& color)
	{
		// Int includes both of its ends, hence the size minus one.
		const std::string text = labels[random.Int(0, static_cast<int>(std::size(labels)) - 1)];
		if (random.Chance(0.5)) {
			font->putText(image, text, at, height, color, -1, cv::LINE_AA, true);
		} else {
			// OpenCV places this text by its baseline, so the point moves down by the height.
			// Height 30 gives scale 1 and thickness 2; height 12 gives scale 0.4 and 12 / 15 = 0,
			// which max raises to 1.
			cv::putText(image, text, at + cv::Point(0, height), cv::FONT_HERSHEY_SIMPLEX, height / 30.0,
			            color, std::max(1, height / 15), random.Chance(0.5) ? cv::LINE_AA : cv::LINE_8);
		}
	}
	void Icon(cv::Point centre, int radius, const cv::Scalar& color)
	{
		switch (random.Int(0, 2)) {
		case 0:
			cv::circle(image, centre, radius, color, cv::FILLED, cv::LINE_AA);
			break;
		case 1:
			cv::rectangle(image, centre - cv::Point(radius, radius), centre + cv::Point(radius, radius),
			              color, cv::FILLED);
			break;
		default: {
			const std::vector<cv::Point> triangle = {centre + cv::Point(0, -radius),
			                                         centre + cv::Point(radius, radius),
			                                         centre + cv::Point(-radius, radius)};
			cv::fillConvexPoly(image, triangle, color, cv::LINE_AA);
		}
		}
	}

private:
	cv::Mat& image;
	const cv::Ptr<cv::freetype::FreeType2>& font;
	CRandom& random;
};

// An application screen: a title bar, a side bar, buttons, icons and lines of text.
void drawScreen(cv::Mat& image, CCanvas& canvas, CRandom& random)
{
	const int w = image.cols;
	const int h = image.rows;
	image.setTo(random.Chance(0.5) ? lightColor(random) : flatColor(random));
	const int bar = random.Int(24, 60);
	cv::rectangle(image, {0, 0, w, bar}, flatColor(random), cv::FILLED);
	canvas.Text({10, bar / 5}, bar * 3 / 5, lightColor(random));
	if (random.Chance(0.6)) {
		cv::rectangle(image, {0, bar, w / random.Int(4, 7), h - bar}, flatColor(random), cv::FILLED);
	}
	const int buttons = random.Int(2, 8);
	for (int i = 0; i < buttons; i++) {
		// The margins keep a button inside the image: its right edge is at most w - 160 + 150 and
		// its bottom at most h - 60 + 48. The ranges rely on the smallest size that Digital makes:
		// with w = 400 and h = 300, x runs from 80 to 240, and y from 70 to 240 under the tallest
		// bar.
		const cv::Rect button(random.Int(w / 5, w - 160), random.Int(bar + 10, h - 60), random.Int(80, 150),
		                      random.Int(28, 48));
		cv::rectangle(image, button, flatColor(random), cv::FILLED);
		canvas.Text(button.tl() + cv::Point(8, 6), button.height / 2, lightColor(random));
	}
	const int icons = random.Int(3, 12);
	for (int i = 0; i < icons; i++) {
		// A radius can exceed the 20 pixel margin; OpenCV clips what falls outside the image.
		canvas.Icon({random.Int(20, w - 20), random.Int(bar + 20, h - 20)}, random.Int(8, 24),
		            flatColor(random));
	}
	const int lines = random.Int(3, 15);
	for (int i = 0; i < lines; i++) {
		canvas.Text({random.Int(w / 5, w / 2), random.Int(bar + 10, h - 30)}, random.Int(12, 28),
		            cv::Scalar::all(random.Int(0, 80)));
	}
}

// A bar or line chart with axes, grid lines, a legend and labels.
void drawChart(cv::Mat& image, CCanvas& canvas, CRandom& random)
{
	const int w = image.cols;
	const int h = image.rows;
	image.setTo(random.Chance(0.7) ? cv::Scalar::all(255) : lightColor(random));
	const cv::Point origin(w / 8, h * 7 / 8);
	const cv::Scalar axis = cv::Scalar::all(random.Int(0, 90));
	for (int i = 1; i <= 5; i++) {
		// Five even steps from the axis up to h / 8. For h = 600 the axis is at 525 and the lines
		// at 435, 345, 255, 165 and 75.
		const int y = origin.y - i * (origin.y - h / 8) / 5;
		cv::line(image, {origin.x, y}, {w - w / 16, y}, cv::Scalar::all(random.Int(200, 235)), 1);
	}
	cv::line(image, origin, {origin.x, h / 10}, axis, 2);
	cv::line(image, origin, {w - w / 16, origin.y}, axis, 2);
	const int bars = random.Int(3, 12);
	// Width per bar between the axis and the right margin: w = 800 and 10 bars give (800 - 50 -
	// 100) / 10 = 65. The narrowest case, w = 400 with 12 bars, still leaves 27.
	const int slot = (w - w / 16 - origin.x) / bars;
	const bool lineChart = random.Chance(0.3);
	cv::Point previous;
	const cv::Scalar series = flatColor(random);
	for (int i = 0; i < bars; i++) {
		// Rows count downwards, so a smaller top means a taller bar.
		const int top = random.Int(h / 6, origin.y - 10);
		if (lineChart) {
			const cv::Point point(origin.x + i * slot + slot / 2, top);
			// The first point has no predecessor to be joined to.
			if (i > 0) {
				cv::line(image, previous, point, series, random.Int(2, 4), cv::LINE_AA);
			}
			cv::circle(image, point, 5, series, cv::FILLED, cv::LINE_AA);
			previous = point;
		} else {
			// A sixth of the slot stays free on each side: a slot of 65 gives gaps of 10 and a bar
			// about 45 wide.
			cv::rectangle(image, {origin.x + i * slot + slot / 6, top},
			              {origin.x + (i + 1) * slot - slot / 6, origin.y},
			              random.Chance(0.3) ? flatColor(random) : series, cv::FILLED);
		}
		canvas.Text({origin.x + i * slot + slot / 6, origin.y + 8}, std::max(10, std::min(22, slot / 4)),
		            axis);
	}
	canvas.Text({w / 3, h / 40}, random.Int(18, 36), axis);
	cv::rectangle(image, {w - w / 4, h / 8, 16, 16}, series, cv::FILLED);
	canvas.Text({w - w / 4 + 24, h / 8}, 16, axis);
}

// Boxes joined by arrows, each with a label.
void drawDiagram(cv::Mat& image, CCanvas& canvas, CRandom& random)
{
	const int w = image.cols;
	const int h = image.rows;
	image.setTo(random.Chance(0.6) ? cv::Scalar::all(255) : lightColor(random));
	const int boxes = random.Int(3, 9);
	std::vector<cv::Rect> placed;
	for (int i = 0; i < boxes; i++) {
		// The upper bounds are kept above the lower ones even where w / 4 or h / 6 is small.
		const int bw = random.Int(90, std::max(100, w / 4));
		const int bh = random.Int(40, std::max(50, h / 6));
		const cv::Rect box(random.Int(5, w - bw - 5), random.Int(5, h - bh - 5), bw, bh);
		cv::rectangle(image, box, flatColor(random), cv::FILLED);
		cv::rectangle(image, box, cv::Scalar::all(random.Int(0, 80)), random.Int(1, 3));
		canvas.Text(box.tl() + cv::Point(8, bh / 4), std::min(28, bh / 2),
		            cv::Scalar::all(random.Int(0, 60)));
		// Each box after the first gets one arrow, centre to centre, from a randomly chosen
		// earlier box. The new box is stored only afterwards, so it can't be joined to itself.
		if (!placed.empty()) {
			const cv::Rect& from = placed[random.Int(0, static_cast<int>(placed.size()) - 1)];
			cv::arrowedLine(image, (from.tl() + from.br()) / 2, (box.tl() + box.br()) / 2,
			                cv::Scalar::all(random.Int(0, 90)), random.Int(1, 3), cv::LINE_AA, 0, 0.05);
		}
		placed.push_back(box);
	}
}

// A camera's or a scanner's view of the image: slightly turned, blurred, unevenly lit, noisy and
// mostly JPEG-compressed.
cv::Mat captured(const cv::Mat& image, CRandom& random)
{
	// A camera gets wider ranges than a scanner: up to 6 degrees of turn against 1.5, with
	// stronger blur and noise.
	const bool camera = random.Chance(0.6);
	cv::Mat result;
	const double angle = random.Uniform(-1, 1) * (camera ? 6 : 1.5);
	const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(image.cols / 2.f, image.rows / 2.f), angle,
	                                             random.Uniform(0.6, 1.1));
	// The output keeps the input's size, so turning and shrinking uncover its borders. Reflection
	// fills them with mirrored content instead of flat black corners.
	cv::warpAffine(image, result, turn, image.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
	const double sigma = random.Uniform(0.4, camera ? 1.8 : 1.0);
	cv::GaussianBlur(result, result, cv::Size(), sigma);
	cv::Mat shaded;
	// Floats keep values above 255 or below 0 through the shading and noise; the conversion back
	// to bytes then clamps them.
	result.convertTo(shaded, CV_32FC3);
	// Divided by the width, the slope changes the brightness factor by at most 0.3 from one side
	// to the other, whatever the image size. A base of 1 with the steepest slope ends near 1.3.
	const double dx = random.Uniform(-0.3, 0.3) / image.cols;
	const double dy = random.Uniform(-0.3, 0.3) / image.rows;
	const double base = random.Uniform(0.8, 1.05);
	const double noise = random.Uniform(camera ? 1.5 : 0.8, camera ? 6 : 3);
	cv::Mat grain(image.size(), CV_32FC3);
	cv::randn(grain, 0, noise);
	for (int y = 0; y < shaded.rows; y++) {
		cv::Vec3f* row = shaded.ptr<cv::Vec3f>(y);
		const cv::Vec3f* grainRow = grain.ptr<cv::Vec3f>(y);
		for (int x = 0; x < shaded.cols; x++) {
			row[x] = row[x] * static_cast<float>(base + dx * x + dy * y) + grainRow[x];
		}
	}
	shaded.convertTo(result, CV_8UC3);
	if (random.Chance(0.85)) {
		std::vector<uint8_t> jpeg;
		// Encoding and decoding in memory leaves the JPEG losses in the pixels; the other 15
		// percent of the images go without them.
		cv::imencode(".jpg", result, jpeg, {cv::IMWRITE_JPEG_QUALITY, random.Int(55, 95)});
		result = cv::imdecode(jpeg, cv::IMREAD_COLOR);
	}
	return result;
}

} // namespace

// Photographs are decoded once and kept in memory for Captured. The list may be empty, but a file
// that can't be read stops the construction, since imread reports failure only by an empty image.
CSourceImages::CSourceImages(const std::vector<std::filesystem::path>& photographFiles)
    : font(cv::freetype::createFreeType2())
{
	font->loadFontData(fontFile, 0);
	for (const std::filesystem::path& file : photographFiles) {
		cv::Mat photograph = cv::imread(file.string(), cv::IMREAD_COLOR);
		if (photograph.empty()) {
			throw std::runtime_error("cannot read the photograph " + file.string());
		}
		photographs.push_back(photograph);
	}
}

cv::Mat CSourceImages::Digital(uint64_t seed) const
{
	CRandom random(seed);
	// Rows come first: the height is 300 to 1100 and the width 400 to 1500. The pixels start
	// uninitialised, and each of the three drawing functions fills the whole image before anything
	// else.
	cv::Mat image(random.Int(300, 1100), random.Int(400, 1500), CV_8UC3);
	CCanvas canvas(image, font, random);
	switch (random.Int(0, 2)) {
	case 0:
		drawScreen(image, canvas, random);
		break;
	case 1:
		drawChart(image, canvas, random);
		break;
	default:
		drawDiagram(image, canvas, random);
	}
	return image;
}

cv::Mat CSourceImages::Captured(uint64_t seed) const
{
	CRandom random(seed);
	const int kind = random.Int(0, 2);
	// Without photographs, kind 0 falls through to the last return and is handled like kind 2.
	if (kind == 0 && !photographs.empty()) {
		const cv::Mat& photograph = random.Pick(photographs);
		const double share = random.Uniform(0.5, 1);
		const cv::Size size(static_cast<int>(photograph.cols * share),
		                    static_cast<int>(photograph.rows * share));
		// The crop takes the same share of both sides, and its corner is limited so that it fits:
		// 4000 columns at a share of 0.5 leave 0 to 2000 for x. It skips captured() because a
		// photograph already has a camera's traces.
		const cv::Rect crop(random.Int(0, photograph.cols - size.width),
		                    random.Int(0, photograph.rows - size.height), size.width, size.height);
		cv::Mat result;
		const double scale = random.Uniform(0.6, 1.6);
		// Area interpolation averages the source pixels when shrinking, which avoids aliasing
		// patterns.
		cv::resize(photograph(crop), result, cv::Size(), scale, scale,
		           scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
		if (random.Chance(0.5)) {
			std::vector<uint8_t> jpeg;
			cv::imencode(".jpg", result, jpeg, {cv::IMWRITE_JPEG_QUALITY, random.Int(70, 95)});
			result = cv::imdecode(jpeg, cv::IMREAD_COLOR);
		}
		return result;
	}
	if (kind == 1) {
		return captured(renderer.Render(TextRender::TKind::Page, seed).Image, random);
	}
	// Training asks for Digital and Captured with the same seed. The XOR changes the seed, so this
	// view doesn't show the very drawing that Digital returns for it.
	return captured(Digital(seed ^ 0x5DEECE66DULL), random);
}

std::vector<std::filesystem::path> ReadPhotographList(const std::filesystem::path& list)
{
	std::ifstream file(list);
	if (!file) {
		throw std::runtime_error("cannot read the list " + list.string());
	}
	std::vector<std::filesystem::path> paths;
	std::string line;
	while (std::getline(file, line)) {
		// A '#' marks a comment only as the first character. Lines are not trimmed, so spaces
		// become part of the path.
		if (!line.empty() && line[0] != '#') {
			paths.emplace_back(line);
		}
	}
	return paths;
}

} // namespace SourceModels
