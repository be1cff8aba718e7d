/*
 * Draws synthetic document pages in white ink on black paper, then roughens them the way a scan
 * would. The renderer loads the fonts once; each Render call makes a CPage, which holds the
 * canvas, the fonts and one random generator, and hands it to the function of the chosen layout.
 * Those functions put random words and shapes at mostly fixed pixel positions, and Render then
 * turns, shifts, binarizes and speckles the drawing. One generator serves both stages, so adding
 * or removing a random draw changes everything drawn after it for the same seed.
 */
#include "LayoutPages.h"

#include <RenderRandom.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace LayoutPages {

namespace {

const cv::Size PageSize(827, 1169);
// FreeType draws on colour images only: pages are drawn in colour and made one channel at the end.
const cv::Scalar Ink = cv::Scalar::all(255);

// The order must match the index constants below: the renderer loads the files in this order, and
// CPage::Text uses the constants as positions in the loaded list.
const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};
constexpr int Regular = 0;
constexpr int Serif = 1;
constexpr int Bold = 2;
constexpr int Mono = 3;

// One page being drawn: the canvas, the fonts and the page's random numbers.
class CPage
{
public:
	// Members are initialized in the order of their declaration, so `random` has to stay declared
	// before `bodyFont`, whose choice is the first draw from it.
	CPage(const std::vector<cv::Ptr<cv::freetype::FreeType2>>& fonts, uint64_t seed)
	    : canvas(PageSize, CV_8UC3, cv::Scalar::all(0)), fonts(fonts), random(seed),
	      bodyFont(random.Chance(0.5) ? Regular : Serif)
	{
	}

	cv::Mat canvas;
	// Only a reference: the renderer that owns the fonts must outlive the page.
	const std::vector<cv::Ptr<cv::freetype::FreeType2>>& fonts;
	TextRender::CRandom random;
	const int bodyFont;

	std::string Word()
	{
		std::string word;
		for (int length = random.Int(2, 9); length > 0; length--) {
			word += static_cast<char>('a' + random.Int(0, 25));
		}
		return word;
	}
	// Words up to about `width` pixels of text `height` high.
	std::string Words(int width, int height)
	{
		// Takes a character to be about 9/16 of the text height wide: width 200 at height 14 gives
		// 3200 / 126 = 25 characters. The estimate ignores the font, so the drawn text can come
		// out narrower or wider than `width`.
		const int characters = std::max(1, width * 16 / (height * 9));
		std::string text = Word();
		text[0] = static_cast<char>(text[0] - 'a' + 'A');
		while (static_cast<int>(text.size()) < characters) {
			text += " " + Word();
		}
		// The loop stops at or past the wanted length, so the cut may fall inside the last word.
		return text.substr(0, characters);
	}
	// Text whose baseline starts at (x, y).
	void Text(const std::string& text, int x, int y, int height, int font = -1)
	{
		// A negative font stands for the page's body font. Thickness -1 fills the glyphs, and the
		// final `true` makes y the baseline rather than the top of the text.
		fonts[font < 0 ? bodyFont : font]->putText(canvas, text, cv::Point(x, y), height, Ink, -1, cv::LINE_8,
		                                           true);
	}
	int TextWidth(const std::string& text, int height, int font = -1)
	{
		int baseline = 0;
		return fonts[font < 0 ? bodyFont : font]->getTextSize(text, height, -1, &baseline).width;
	}
	void Centred(const std::string& text, int centreX, int y, int height, int font = -1)
	{
		Text(text, centreX - TextWidth(text, height, font) / 2, y, height, font);
	}
	// Lines of text from (x, y), each a little shorter or longer; the last line of a paragraph short.
	int Paragraph(int x, int y, int width, int lines, int height, int step)
	{
		for (int i = 0; i < lines; i++) {
			// For width 660 a full line aims at 594 to 660 pixels and the last one at 165 to 495.
			// A paragraph of one line gets the short width.
			const int lineWidth =
			    i + 1 == lines ? random.Int(width / 4, width * 3 / 4) : random.Int(width * 9 / 10, width);
			Text(Words(lineWidth, height), x, y, height);
			y += step;
		}
		// The baseline one step below the last line, from which callers go on down the page.
		return y;
	}
	void Box(const cv::Rect& rect, int thickness = 2) { cv::rectangle(canvas, rect, Ink, thickness); }
	void Fill(const cv::Rect& rect) { cv::rectangle(canvas, rect, Ink, cv::FILLED); }
	void Rule(int x0, int x1, int y, int thickness = 2)
	{
		cv::line(canvas, {x0, y}, {x1, y}, Ink, thickness);
	}
	// A logo-like blob: a disc and a block, or a ring with a bar.
	void Logo(int x, int y, int size)
	{
		// With size 90 the first form is a disc of radius 30 centred 30 right of x, overlapped by
		// a 45 x 54 block that starts 45 right of x.
		if (random.Chance(0.5)) {
			cv::circle(canvas, {x + size / 3, y + size / 2}, size / 3, Ink, cv::FILLED, cv::LINE_AA);
			Fill(cv::Rect(x + size / 2, y + size / 5, size / 2, size * 3 / 5));
		} else {
			cv::circle(canvas, {x + size / 2, y + size / 2}, size / 2, Ink, size / 8, cv::LINE_AA);
			Fill(cv::Rect(x + size / 4, y + size * 2 / 5, size / 2, size / 5));
		}
	}
};

void letter(CPage& p)
{
	p.Logo(70, 60, p.random.Int(70, 100));
	for (int i = 0; i < 3; i++) {
		p.Text(p.Words(200, 14), 540, 80 + 22 * i, 14);
	}
	p.Text(p.Words(150, 14), 540, 200, 14);
	int y = 250;
	for (int i = 0; i < 4; i++, y += 22) {
		p.Text(p.Words(p.random.Int(140, 220), 14), 80, y, 14);
	}
	y = 400;
	p.Text(p.Words(160, 15), 80, y, 15);
	y += 40;
	for (int paragraph = p.random.Int(3, 4); paragraph > 0; paragraph--) {
		// Each paragraph returns where the next may start, and the 20 extra pixels set them apart.
		// The signature and the closing line hang from the final y, so they move with the length
		// of the text.
		y = p.Paragraph(80, y, 660, p.random.Int(4, 7), 15, 23) + 20;
	}
	std::vector<cv::Point> signature;
	// Twelve points 14 pixels apart with random heights, joined into one open zigzag that passes
	// for handwriting.
	for (int i = 0; i < 12; i++) {
		signature.emplace_back(90 + 14 * i, y + 40 + p.random.Int(-15, 15));
	}
	cv::polylines(p.canvas, signature, false, Ink, 2, cv::LINE_AA);
	p.Text(p.Words(160, 14), 80, y + 90, 14);
}

void invoice(CPage& p)
{
	p.Text("INVOICE", 70, 110, 44, Bold);
	p.Logo(650, 50, p.random.Int(80, 110));
	for (int i = 0; i < 4; i++) {
		p.Text(p.Words(220, 13), 70, 180 + 20 * i, 13);
		p.Text(p.Words(160, 13), 500, 180 + 20 * i, 13);
	}
	const int top = 300;
	const int rows = p.random.Int(10, 16);
	const int rowHeight = 30;
	const int columns[] = {70, 130, 480, 580, 680, 760};
	p.Fill(cv::Rect(70, top, 690, rowHeight));
	// One pass more than there are items: pass r draws the rule below band r, where band 0 is the
	// filled header, and the last pass only closes the table with a thicker rule.
	for (int r = 0; r <= rows; r++) {
		p.Rule(70, 760, top + rowHeight * (r + 1), r == rows ? 3 : 1);
		if (r < rows) {
			// Item r lies one band below the header, and its text stands 9 pixels above the rule
			// under it: for r = 0 that rule is at 360 and the baseline at 351.
			const int baseline = top + rowHeight * (r + 2) - 9;
			p.Text(std::to_string(r + 1), 80, baseline, 13);
			p.Text(p.Words(p.random.Int(150, 320), 13), 140, baseline, 13);
			for (int c = 2; c < 5; c++) {
				p.Text(std::to_string(p.random.Int(1, 999)), columns[c] + 10, baseline, 13, Mono);
			}
		}
	}
	for (const int x : columns) {
		cv::line(p.canvas, {x, top}, {x, top + rowHeight * (rows + 1)}, Ink, 1);
	}
	// Placed from the number of rows, so the totals box stays below the table however long it is.
	const int totals = top + rowHeight * (rows + 1) + 30;
	p.Box(cv::Rect(480, totals, 280, 100));
	for (int i = 0; i < 3; i++) {
		p.Text(p.Words(100, 14), 495, totals + 28 + 28 * i, 14, i == 2 ? Bold : -1);
	}
	p.Rule(70, 760, 1080, 1);
	p.Text(p.Words(500, 11), 70, 1100, 11);
}

void form(CPage& p)
{
	p.Centred(p.Words(360, 28), 413, 90, 28, Bold);
	p.Rule(60, 767, 120, 3);
	int y = 160;
	const int rows = p.random.Int(11, 14);
	for (int r = 0; r < rows; r++, y += 62) {
		p.Text(p.Words(p.random.Int(100, 170), 13), 60, y + 24, 13);
		// Every fourth row holds four check boxes with captions; the others hold one or two entry
		// boxes.
		if (r % 4 == 3) {
			for (int c = 0; c < 4; c++) {
				p.Box(cv::Rect(260 + 130 * c, y + 8, 22, 22));
				p.Text(p.Words(70, 12), 290 + 130 * c, y + 26, 12);
			}
		} else {
			// Zero means one box up to the right margin at 767. A split at 500 gives a box from
			// 250 to 500 and, after a gap of 20, another from 520 to 767.
			const int split = p.random.Chance(0.4) ? p.random.Int(420, 560) : 0;
			p.Box(cv::Rect(250, y, (split > 0 ? split : 767) - 250, 40));
			if (split > 0) {
				p.Box(cv::Rect(split + 20, y, 767 - split - 20, 40));
			}
		}
	}
	p.Box(cv::Rect(60, y + 10, 707, 80), 1);
	p.Text(p.Words(300, 12), 75, y + 40, 12);
}

void article(CPage& p)
{
	const int headingHeight = p.random.Int(30, 38);
	p.Text(p.Words(660, headingHeight), 70, 110, headingHeight, Bold);
	p.Text(p.Words(520, headingHeight), 70, 110 + headingHeight + 12, headingHeight, Bold);
	p.Text(p.Words(240, 13), 70, 215, 13);
	p.Rule(70, 757, 235, 2);
	const int columnWidth = 330;
	for (int column = 0; column < 2; column++) {
		const int x = 70 + column * (columnWidth + 27);
		int y = 270;
		if (column == 1 && p.random.Chance(0.6)) {
			const int pictureHeight = p.random.Int(180, 260);
			// A hatched picture box.
			const cv::Rect picture(x, y, columnWidth, pictureHeight);
			// A view onto the canvas, not a copy: lines drawn in it land on the page and are
			// clipped to the picture.
			cv::Mat inside = p.canvas(picture);
			// The strokes slant down to the left, so their starts must run past the right edge by
			// the picture's height to cover its lower right corner.
			for (int hatch = 0; hatch < columnWidth + pictureHeight; hatch += 12) {
				cv::line(inside, {hatch, 0}, {hatch - pictureHeight, pictureHeight}, Ink, 2);
			}
			p.Box(picture);
			y += pictureHeight + 30;
		}
		// Below 1080 at least 21 pixels remain to 1100, so the line count is at least 1 and y
		// moves on in each pass. The same limit keeps the last baseline at 1080 or above: at y =
		// 1000 at most 5 lines fit, ending at 1080.
		while (y < 1080) {
			y = p.Paragraph(x, y, columnWidth, std::min(p.random.Int(5, 10), (1100 - y) / 20), 13, 20) + 14;
		}
	}
}

void titlePage(CPage& p)
{
	const int titleHeight = p.random.Int(52, 66);
	const int top = p.random.Int(340, 420);
	// The second title line, the rule and the subtitle are all offset from `top` by the title's
	// height, so they keep their spacing as it varies. With top 400 and height 60 they lie at 480,
	// 570 and 630.
	p.Centred(p.Words(560, titleHeight), 413, top, titleHeight, Bold);
	p.Centred(p.Words(420, titleHeight), 413, top + titleHeight + 20, titleHeight, Bold);
	p.Rule(230, 597, top + 2 * titleHeight + 50, 3);
	p.Centred(p.Words(440, 26), 413, top + 2 * titleHeight + 110, 26);
	p.Centred(p.Words(260, 20), 413, 940, 20);
	p.Centred(p.Words(140, 16), 413, 980, 16);
}

void receipt(CPage& p)
{
	const int width = 280;
	const int left = 413 - width / 2;
	p.Centred(p.Words(220, 24), 413, 90, 24, Bold);
	p.Centred(p.Words(200, 12), 413, 120, 12);
	p.Centred(p.Words(160, 12), 413, 140, 12);
	int y = 180;
	const int items = p.random.Int(18, 32);
	for (int i = 0; i < items; i++, y += 22) {
		p.Text(p.Words(p.random.Int(90, 170), 13), left, y, 13, Mono);
		const std::string price =
		    std::to_string(p.random.Int(1, 99)) + "." + std::to_string(p.random.Int(10, 99));
		// Measured in the font it is drawn in, so that prices of different lengths end at the same
		// right edge.
		p.Text(price, left + width - p.TextWidth(price, 13, Mono), y, 13, Mono);
	}
	for (int x = left; x < left + width; x += 12) {
		p.Rule(x, x + 6, y, 2);
	}
	p.Text("TOTAL", left, y + 34, 18, Bold);
	y += 80;
	// Bars of random width at random steps, like a bar code. The step is drawn anew after each
	// bar.
	for (int x = left + 20; x < left + width - 20; x += p.random.Int(3, 7)) {
		p.Fill(cv::Rect(x, y, p.random.Int(1, 3), 60));
	}
}

void certificate(CPage& p)
{
	// Both frames are centred on the 827 x 1169 page, with margins of 40 and 62 pixels.
	p.Box(cv::Rect(40, 40, 747, 1089), 6);
	p.Box(cv::Rect(62, 62, 703, 1045), 2);
	p.Centred("CERTIFICATE", 413, p.random.Int(230, 270), p.random.Int(46, 56), Bold);
	p.Centred(p.Words(300, 20), 413, 340, 20);
	p.Centred(p.Words(420, 34), 413, 460, 34, Serif);
	int y = 560;
	for (int i = p.random.Int(3, 5); i > 0; i--, y += 32) {
		p.Centred(p.Words(p.random.Int(380, 560), 17), 413, y, 17);
	}
	const cv::Point seal(220, 900);
	cv::circle(p.canvas, seal, 75, Ink, 4, cv::LINE_AA);
	cv::circle(p.canvas, seal, 58, Ink, cv::FILLED, cv::LINE_AA);
	p.Rule(480, 720, 930, 2);
	p.Text(p.Words(180, 14), 490, 960, 14);
}

} // namespace

const char* LayoutName(TLayout layout)
{
	// In the order of TLayout, whose value is the index; a new layout needs its name at the same
	// place and a larger LayoutCount.
	static const char* const names[LayoutCount] = {"letter",     "invoice", "form",       "article",
	                                               "title-page", "receipt", "certificate"};
	return names[static_cast<int>(layout)];
}

CPageRenderer::CPageRenderer()
{
	for (const char* file : fontFiles) {
		cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
		// OpenCV's own exception is turned into one that names the font file and the package that
		// provides it.
		try {
			font->loadFontData(file, 0);
		} catch (const cv::Exception&) {
			throw std::runtime_error(std::string("cannot load the font ") + file +
			                         " (Debian's fonts-dejavu)");
		}
		fonts.push_back(font);
	}
}

cv::Mat CPageRenderer::Render(TLayout layout, uint64_t seed) const
{
	// Gives each pair of layout and seed its own generator seed: seed 2 with layout 5 gives 2 * 7
	// + 5 = 19. Changing LayoutCount therefore changes the pages of nearly every seed.
	CPage page(fonts, seed * LayoutCount + static_cast<uint64_t>(layout));
	switch (layout) {
	case TLayout::Letter:
		letter(page);
		break;
	case TLayout::Invoice:
		invoice(page);
		break;
	case TLayout::Form:
		form(page);
		break;
	case TLayout::Article:
		article(page);
		break;
	case TLayout::TitlePage:
		titlePage(page);
		break;
	case TLayout::Receipt:
		receipt(page);
		break;
	case TLayout::Certificate:
		certificate(page);
		break;
	}
	// The page as a scanner gives it: moved by a few percent, scaled, turned by up to a degree.
	TextRender::CRandom& random = page.random;
	const double angle = random.Uniform(-1, 1);
	const double scale = random.Uniform(0.96, 1.04);
	cv::Mat transform =
	    cv::getRotationMatrix2D(cv::Point2f(PageSize.width / 2.f, PageSize.height / 2.f), angle, scale);
	// The third column of the 2 x 3 matrix is the translation, so this shifts by up to about 25
	// pixels across and 35 down.
	transform.at<double>(0, 2) += random.Uniform(-0.03, 0.03) * PageSize.width;
	transform.at<double>(1, 2) += random.Uniform(-0.03, 0.03) * PageSize.height;
	cv::Mat gray;
	cv::cvtColor(page.canvas, gray, cv::COLOR_BGR2GRAY);
	cv::Mat scanned;
	cv::warpAffine(gray, scanned, transform, PageSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
	// Smooth edges and the interpolation of the warp leave grays; this brings the page back to 0
	// and 255 alone.
	cv::threshold(scanned, scanned, 127, 255, cv::THRESH_BINARY);
	if (random.Chance(0.4)) {
		// Ink is the bright value, so dilation thickens the strokes, here by about a pixel.
		cv::dilate(scanned, scanned, cv::getStructuringElement(cv::MORPH_RECT, {2, 2}));
	}
	// Specks come after the dilation and so keep their size: a single pixel for radius 0, a small
	// dot for radius 1.
	for (int speck = random.Int(50, 400); speck > 0; speck--) {
		const cv::Point at(random.Int(0, PageSize.width - 1), random.Int(0, PageSize.height - 1));
		cv::circle(scanned, at, random.Int(0, 1), Ink, cv::FILLED);
	}
	return scanned;
}

} // namespace LayoutPages
