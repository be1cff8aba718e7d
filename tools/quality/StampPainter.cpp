/*
 * Paints up to three invented rubber stamps over a colour page and returns the stamped page with a
 * map of how strongly ink covers each pixel. PaintStamps draws each stamp's font, shape and size,
 * has the stamp drawn as a white-on-black mask on a canvas of its own, then thickens, turns, blurs
 * and wears that mask and multiplies it into the page. Lettering goes from a fitted font size
 * through separate glyph images to their placement, straight or along an ellipse. One random
 * generator passes through all helpers, so adding, removing or moving a draw changes everything
 * drawn after it.
 */
#include "StampPainter.h"

#include <TextRenderer.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace QualityTraining {

namespace {

// Used along the rings and as lines of rectangular stamps; lengths may differ freely, because the
// font size is fitted to each text.
const std::vector<std::string> issuers = {
    "MINISTRY OF TRANSPORT", "CITY COUNCIL",       "NATIONAL BANK",       "REGISTRY OFFICE",
    "NOTARY PUBLIC",         "TAX OFFICE",         "CHAMBER OF COMMERCE", "DISTRICT COURT",
    "POST OFFICE",           "CUSTOMS SERVICE",    "SOCIÉTÉ GÉNÉRALE",    "STADT KÖLN",
    "DIRECCIÓN GENERAL",     "UNIVERSITÄT WIEN",   "MAIRIE DE LYON",      "COMUNE DI ROMA",
    "GEMEENTE UTRECHT",      "HOSPITAL CENTRAL",   "ACME TRADING LTD",    "DEPARTMENT OF FINANCE",
    "ŻUPANIJA SPLIT",        "HELSINGIN KAUPUNKI", "PRAHA RADNICE",       "BANCO DE ESPAÑA",
};
// Used for the centre of round and oval stamps and for the first line of rectangular ones.
const std::vector<std::string> marks = {"APPROVED",  "PAID",     "RECEIVED",  "COPY",       "ORIGINAL",
                                        "CERTIFIED", "VERIFIED", "CANCELLED", "URGENT",     "ACCEPTED",
                                        "REÇU",      "GEPRÜFT",  "VISTO",     "BEGLAUBIGT", "ARCHIVE"};

// Inks (BGR) before their jitter: blue, violet, red.
const cv::Vec3d inks[] = {{175, 80, 35}, {160, 50, 115}, {50, 45, 200}};

// A real number from low up to, but not including, high. The double parameters matter: calling
// random.uniform(-25, 25) directly would pick the integer overload and give whole numbers.
double uniform(cv::RNG& random, double low, double high)
{
	return random.uniform(low, high);
}

// Both ends are included: the generator's integer range leaves out its upper end, hence the + 1.
int integer(cv::RNG& random, int low, int high)
{
	return random.uniform(low, high + 1);
}

// The list must not be empty, as an index is drawn and used without a check.
const std::string& pick(cv::RNG& random, const std::vector<std::string>& items)
{
	return items[static_cast<size_t>(random.uniform(0, static_cast<int>(items.size())))];
}

// One of three forms, equally likely: a numbered label, a date or a bare number.
std::string number(cv::RNG& random)
{
	switch (random.uniform(0, 3)) {
	case 0:
		return "No. " + std::to_string(integer(random, 10, 99999));
	case 1:
		// Days stop at 28 so that the date exists in every month; months start at 10 so that they
		// have two digits without padding, as in "7.11.2004".
		return std::to_string(integer(random, 1, 28)) + "." + std::to_string(integer(random, 10, 12)) + "." +
		       std::to_string(integer(random, 1990, 2030));
	default:
		return std::to_string(integer(random, 100, 9999));
	}
}

// A glyph's ink and where it lies from the pen's origin on the baseline.
struct CGlyphInk
{
	cv::Mat Ink;
	cv::Point Offset;
	double Advance = 0;
};

// Renders each character alone, so that it can later be turned and placed by itself. The spacing
// comes from the ink's width and not from the font's metrics: at height 20 a glyph with 10 pixels
// of ink advances 10 + 2.4 = 12.4.
std::vector<CGlyphInk> glyphsOf(cv::freetype::FreeType2& face, const std::string& text, int height)
{
	// Leaves room around the pen for tall accents, descenders and wide letters: at height 20 the
	// canvas is 68 square with the pen at (24, 44), so 44 pixels lie above the baseline and 24
	// below.
	const cv::Point origin(height + 4, height * 2 + 4);
	cv::Mat canvas(cv::Size(height * 3 + 8, height * 3 + 8), CV_8UC3);
	cv::Mat scratch;
	std::vector<CGlyphInk> glyphs;
	for (const std::string& character : TextRender::Characters(text)) {
		canvas.setTo(0);
		face.putText(canvas, character, origin, height, cv::Scalar(255, 255, 255), -1, cv::LINE_AA, true);
		// White text puts the same value into all three channels, so one of them serves as the
		// ink's coverage.
		cv::extractChannel(canvas, scratch, 0);
		const cv::Rect ink = cv::boundingRect(scratch);
		if (ink.empty()) {
			// A space leaves no ink to measure; it gets an empty image, which placeGlyph skips,
			// and a fixed advance of 0.35 of the height.
			glyphs.push_back({cv::Mat(), cv::Point(), height * 0.35});
			continue;
		}
		// The clone is needed because scratch is overwritten by the next character. The offset's y
		// is negative for ink that begins above the baseline.
		glyphs.push_back({scratch(ink).clone(), ink.tl() - origin, ink.width + height * 0.12});
	}
	return glyphs;
}

// Includes the gap after the last glyph, so centred text sits half a gap to the left of its exact
// middle.
double widthOf(const std::vector<CGlyphInk>& glyphs)
{
	double width = 0;
	for (const CGlyphInk& glyph : glyphs) {
		width += glyph.Advance;
	}
	return width;
}

// Draws the glyph into the mask (keeping the darker ink where they meet) with its baseline's middle at
// `at` and the baseline running along `direction` (a unit vector); the glyph's up is the direction
// turned a quarter counter-clockwise on the screen.
void placeGlyph(cv::Mat& mask, const CGlyphInk& glyph, cv::Point2d at, cv::Point2d direction)
{
	if (glyph.Ink.empty()) {
		return;
	}
	// Ink pixel (u, v) lies at offset + (u, v) from the pen; the middle of the ink's width is the anchor.
	const cv::Point2d local(-glyph.Ink.cols / 2.0, glyph.Offset.y);
	// Turns (1, 0) into the direction and (0, 1), down on the screen, into the direction's
	// clockwise normal; for direction (1, 0) it is the identity.
	const cv::Matx22d rotation(direction.x, -direction.y, direction.y, direction.x);
	// Where the ink's top left corner lands in the mask.
	const cv::Point2d shift = at + cv::Point2d(rotation * cv::Vec2d(local.x, local.y));
	std::vector<cv::Point2f> corners;
	for (const cv::Point2d corner :
	     {cv::Point2d(0, 0), cv::Point2d(glyph.Ink.cols, 0), cv::Point2d(0, glyph.Ink.rows),
	      cv::Point2d(glyph.Ink.cols, glyph.Ink.rows)}) {
		const cv::Vec2d turned = rotation * cv::Vec2d(corner.x, corner.y);
		corners.emplace_back(static_cast<float>(shift.x + turned[0]),
		                     static_cast<float>(shift.y + turned[1]));
	}
	// The two extra pixels make room for interpolated edges. Ink outside the mask is cut off, and
	// a glyph wholly outside is dropped.
	const cv::Rect box = (cv::boundingRect(corners) + cv::Size(2, 2)) & cv::Rect(0, 0, mask.cols, mask.rows);
	if (box.empty()) {
		return;
	}
	// The shift is taken relative to the box after clipping, so a glyph cut at the left or top
	// edge still lands in its right place.
	const cv::Matx23d affine(rotation(0, 0), rotation(0, 1), shift.x - box.x, rotation(1, 0), rotation(1, 1),
	                         shift.y - box.y);
	cv::Mat placed;
	cv::warpAffine(glyph.Ink, placed, affine, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
	cv::Mat target = mask(box);
	cv::max(target, placed, target);
}

// Lettering along the ellipse (semi-axes a, b about the centre) through its baseline, centred on the
// angle `middle` (radians, screen coordinates); on the upper arc it reads clockwise with its top
// outward, on the lower arc counter-clockwise with its top inward.
void letterAlongEllipse(cv::Mat& mask, const std::vector<CGlyphInk>& glyphs, cv::Point2d centre, double a,
                        double b, double middle, bool upper)
{
	// Arc length from the middle angle, tabled in small steps each way.
	constexpr int steps = 4000;
	// The tables reach half a turn each way from the middle, which is index `steps` with length 0.
	// Lengths grow with the index for either reading direction, as the binary search below
	// requires; only the angles run backwards on the lower arc.
	std::vector<double> angles(2 * steps + 1);
	std::vector<double> lengths(2 * steps + 1);
	const double step = M_PI / steps * (upper ? 1 : -1);
	const auto speed = [&](double angle) { return std::hypot(a * std::sin(angle), b * std::cos(angle)); };
	angles[steps] = middle;
	for (int i = 1; i <= steps; i++) {
		angles[steps + i] = middle + step * i;
		// The speed is taken at the middle of the step, which follows the changing curvature of an
		// oval better than its value at either end.
		lengths[steps + i] = lengths[steps + i - 1] + speed(middle + step * (i - 0.5)) * std::abs(step);
		angles[steps - i] = middle - step * i;
		lengths[steps - i] = lengths[steps - i + 1] - speed(middle - step * (i - 0.5)) * std::abs(step);
	}
	double pen = -widthOf(glyphs) / 2;
	for (const CGlyphInk& glyph : glyphs) {
		// The glyph's middle is what is looked up, matching the anchor of placeGlyph. On a circle
		// of radius 100, a glyph 50 pixels past the middle of the text sits 0.5 radians further
		// on.
		const double along = pen + glyph.Advance / 2;
		pen += glyph.Advance;
		const size_t at =
		    static_cast<size_t>(std::lower_bound(lengths.begin(), lengths.end(), along) - lengths.begin());
		// Text longer than the whole ellipse runs off the table; the index is then held at the
		// last entry, so the surplus glyphs pile up opposite the middle.
		const double angle = angles[std::min(at, angles.size() - 1)];
		const cv::Point2d point = centre + cv::Point2d(a * std::cos(angle), b * std::sin(angle));
		// The sign makes the tangent point the way the text reads: at the top of the upper arc and
		// at the bottom of the lower one it is (1, 0), so the letters stand upright there.
		cv::Point2d tangent = cv::Point2d(-a * std::sin(angle), b * std::cos(angle)) * (upper ? 1.0 : -1.0);
		tangent /= std::hypot(tangent.x, tangent.y);
		placeGlyph(mask, glyph, point, tangent);
	}
}

// Centres the text on the given point of its baseline, with the same pen arithmetic as along the
// ellipse.
void letterStraight(cv::Mat& mask, const std::vector<CGlyphInk>& glyphs, cv::Point2d baselineMiddle)
{
	double pen = -widthOf(glyphs) / 2;
	for (const CGlyphInk& glyph : glyphs) {
		placeGlyph(mask, glyph, baselineMiddle + cv::Point2d(pen + glyph.Advance / 2, 0), cv::Point2d(1, 0));
		pen += glyph.Advance;
	}
}

// The font size at which the text fills `room` pixels, at most `height`.
int fitted(cv::freetype::FreeType2& face, const std::string& text, int height, double room)
{
	// Measures at the full height and scales in proportion: height 40 with a width of 300 and room
	// for 150 gives 20. The floor of 6 wins over the room, so a long text in a tiny stamp may
	// overflow. The 1.0 guards the division for an empty text.
	const double width = widthOf(glyphsOf(face, text, height));
	return std::max(6, static_cast<int>(std::min<double>(height, height * room / std::max(width, 1.0))));
}

// Ten corners, 36 degrees apart, alternate between the radius and 0.42 of it; with no turn the
// first tip points up.
void star(cv::Mat& mask, cv::Point2d centre, double radius, double turn)
{
	std::vector<cv::Point> points;
	for (int i = 0; i < 10; i++) {
		const double angle = turn + M_PI * i / 5 - M_PI / 2;
		const double r = i % 2 == 0 ? radius : radius * 0.42;
		// Coordinates carry four fractional bits, matching the shift of 4 given to fillPoly: 10.5
		// becomes 168. Whole pixels would make small stars visibly lopsided.
		points.emplace_back(cv::Point(static_cast<int>(std::lround((centre.x + r * std::cos(angle)) * 16)),
		                              static_cast<int>(std::lround((centre.y + r * std::sin(angle)) * 16))));
	}
	cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, 255, cv::LINE_AA, 4);
}

// The semi-axes run to the middle of the stroke, so the ink reaches half the thickness further
// out. Centre and axes have sixteenths of a pixel, while the thickness is whole pixels and at
// least 1.
void ring(cv::Mat& mask, cv::Point2d centre, double a, double b, double thickness)
{
	cv::ellipse(
	    mask,
	    cv::Point(static_cast<int>(std::lround(centre.x * 16)), static_cast<int>(std::lround(centre.y * 16))),
	    cv::Size(static_cast<int>(std::lround(a * 16)), static_cast<int>(std::lround(b * 16))), 0, 0, 360,
	    255, std::max(1, static_cast<int>(std::lround(thickness))), cv::LINE_AA, 4);
}

// The centre of a stamp: a star, a mark, a number, or a mark over a number.
void centrePiece(cv::Mat& mask, cv::freetype::FreeType2& face, cv::Point2d centre, double width,
                 double height, cv::RNG& random)
{
	const int kind = random.uniform(0, 4);
	if (kind == 0) {
		star(mask, centre, std::min(width, height) * uniform(random, 0.3, 0.45), uniform(random, -0.2, 0.2));
		return;
	}
	std::vector<std::string> lines;
	if (kind == 1 || kind == 3) {
		lines.push_back(pick(random, marks));
	}
	if (kind == 2 || kind == 3) {
		lines.push_back(number(random));
	}
	// Two lines get smaller type than one, to share the same height.
	const int size = static_cast<int>(height * (lines.size() == 1 ? 0.45 : 0.3));
	for (size_t l = 0; l < lines.size(); l++) {
		const int fit = fitted(face, lines[l], size, width);
		// The 0.35 lowers the baseline so that capitals are roughly centred on the line. With
		// height 100 and two unshrunk lines, size is 30 and the baselines lie at -6 and +30 from
		// the centre. The line offsets use size, not fit, so shrinking one line does not move the
		// other's slot.
		const double baseline =
		    centre.y + fit * 0.35 + (lines.size() == 1 ? 0 : (l == 0 ? -0.55 : 0.65) * size);
		letterStraight(mask, glyphsOf(face, lines[l], fit), cv::Point2d(centre.x, baseline));
	}
}

// The semi-axes a and b are those of the stamp's outer edge. The band between the rings is a share
// of a and equally wide at both axes: with a = 100 and band = 0.25 it is 25 pixels, the inner ring
// lies at 75 and the upper baseline at 80.
void roundOrOval(cv::Mat& mask, cv::freetype::FreeType2& face, double a, double b, cv::RNG& random)
{
	const cv::Point2d centre(mask.cols / 2.0, mask.rows / 2.0);
	const double outer = std::max(2.0, a * uniform(random, 0.025, 0.06));
	const double band = uniform(random, 0.22, 0.3);
	const double inner = std::max(1.5, outer * uniform(random, 0.35, 0.7));
	// Inset by half the stroke, so that the ring's outer edge falls on a and b.
	ring(mask, centre, a - outer / 2, b - outer / 2, outer);
	const double innerA = a * (1 - band);
	const double innerB = b - a * band;
	if (random.uniform(0, 4) != 0) {
		ring(mask, centre, innerA, innerB, inner);
	}
	// The lettering between the rings: the issuer along the upper arc, and on round stamps perhaps a
	// number or a second name along the lower one, stars between.
	const double height = a * band * uniform(random, 0.55, 0.7);
	const double baselineA = innerA + a * band * 0.2;
	const double baselineB = innerB + a * band * 0.2;
	const bool round = std::abs(a - b) < 1;
	const std::string top = pick(random, issuers);
	// Half the perimeter, exact for a circle and approximate for an oval. For a baseline radius of
	// 80 it is about 251 pixels.
	const double arc = M_PI * (baselineA + baselineB) / 2;
	const bool lower = round && random.uniform(0, 3) != 0;
	// With lower lettering the issuer must leave room for it and the stars; alone it may run past
	// the upper half, up to 1.5 times its length.
	const double topRoom = arc * (lower ? uniform(random, 0.65, 0.85) : uniform(random, 0.9, 1.5));
	letterAlongEllipse(mask, glyphsOf(face, top, fitted(face, top, static_cast<int>(height), topRoom)),
	                   centre, baselineA, baselineB, -M_PI / 2, true);
	if (lower) {
		const std::string bottom = random.uniform(0, 2) == 0 ? number(random) : pick(random, issuers);
		const int size = fitted(face, bottom, static_cast<int>(height), arc * uniform(random, 0.3, 0.6));
		// The lower lettering stands on the outer side of the band, its top toward the centre.
		letterAlongEllipse(mask, glyphsOf(face, bottom, size), centre, baselineA + size * 0.75,
		                   baselineB + size * 0.75, M_PI / 2, false);
		// Each star sits in the middle of the band, 57.6 to 72 degrees from the bottom. The angle
		// is drawn separately for each side, so the two need not mirror each other.
		for (const double side : {-1.0, 1.0}) {
			const double angle = M_PI / 2 + side * (M_PI * uniform(random, 0.32, 0.4));
			star(mask,
			     centre + cv::Point2d((a * (1 - band / 2)) * std::cos(angle),
			                          (b - a * band / 2) * std::sin(angle)),
			     a * band * 0.22, 0);
		}
	}
	// The factors keep the centre piece clear of the inner ring, whose full width and height are
	// twice these semi-axes.
	centrePiece(mask, face, centre, innerA * 1.5, innerB * 0.9, random);
}

void rectangular(cv::Mat& mask, cv::freetype::FreeType2& face, double width, double height, cv::RNG& random)
{
	const cv::Point2d centre(mask.cols / 2.0, mask.rows / 2.0);
	const double outer = std::max(2.0, height * uniform(random, 0.03, 0.07));
	const cv::Rect2d frame(centre.x - width / 2, centre.y - height / 2, width, height);
	// Strokes a rectangle whose line runs `inset` inside the frame; half the thickness as inset
	// puts the outer edge on the frame.
	const auto box = [&](double inset, double thickness) {
		cv::rectangle(mask,
		              cv::Point(static_cast<int>(std::lround(frame.x + inset)),
		                        static_cast<int>(std::lround(frame.y + inset))),
		              cv::Point(static_cast<int>(std::lround(frame.br().x - inset)),
		                        static_cast<int>(std::lround(frame.br().y - inset))),
		              255, std::max(1, static_cast<int>(std::lround(thickness))), cv::LINE_AA);
	};
	box(outer / 2, outer);
	if (random.uniform(0, 2) == 0) {
		// With outer = 4 the first line covers 0 to 4 pixels from the edge and this one is centred
		// at 8.8, which leaves a gap between them.
		box(outer * 2.2, std::max(1.5, outer * 0.5));
	}
	std::vector<std::string> lines = {pick(random, random.uniform(0, 2) == 0 ? marks : issuers)};
	for (int extra = random.uniform(0, 3); extra > 0; extra--) {
		lines.push_back(random.uniform(0, 2) == 0 ? number(random) : pick(random, issuers));
	}
	// Keeps 2.5 border widths free at the top and bottom. For height 100, outer 4 and two lines,
	// each line gets 40 pixels, the sizes are at most 28 and 24, and the baselines then lie 39.8
	// and 78.4 below the frame's top.
	const double room = height - outer * 5;
	const double lineHeight = room / lines.size();
	for (size_t l = 0; l < lines.size(); l++) {
		const int size =
		    fitted(face, lines[l], static_cast<int>(lineHeight * (l == 0 ? 0.72 : 0.6)), width - outer * 7);
		const double baseline = frame.y + outer * 2.5 + lineHeight * (l + 0.5) + size * 0.35;
		letterStraight(mask, glyphsOf(face, lines[l], size), cv::Point2d(centre.x, baseline));
	}
}

// A smooth field in [low, high] over the size: a few random cells blown up.
cv::Mat smoothField(cv::Size size, int cells, double low, double high, cv::RNG& random)
{
	cv::Mat grid(cells, cells, CV_32F);
	random.fill(grid, cv::RNG::UNIFORM, low, high);
	cv::Mat field;
	cv::resize(grid, field, size, 0, 0, cv::INTER_CUBIC);
	// Cubic interpolation overshoots between cells, so the result is clamped back into the range.
	return cv::max(cv::min(field, high), low);
}

} // namespace

// Throws cv::Exception for a page that is not 8-bit with three channels, or without a font. The
// page itself is not changed; the work is done on a float copy scaled to 0 ... 1.
CStampedPage PaintStamps(const cv::Mat& page, const std::vector<cv::Ptr<cv::freetype::FreeType2>>& fonts,
                         cv::RNG& random)
{
	CV_Assert(page.type() == CV_8UC3 && !fonts.empty());
	cv::Mat image;
	page.convertTo(image, CV_32FC3, 1.0 / 255);
	cv::Mat coverage = cv::Mat::zeros(page.size(), CV_32F);
	const double side = std::min(page.cols, page.rows);
	for (int count = integer(random, 1, 3); count > 0; count--) {
		cv::freetype::FreeType2& face =
		    *fonts[static_cast<size_t>(random.uniform(0, static_cast<int>(fonts.size())))];
		// 0 is round, 1 oval and 2 rectangular; sizes follow the page's shorter side, so they do
		// not depend on its resolution.
		const int shape = random.uniform(0, 3);
		const double diameter = side * uniform(random, 0.13, 0.24);
		const cv::Size2d extent =
		    shape == 0 ? cv::Size2d(diameter, diameter)
		    : shape == 1
		        ? cv::Size2d(diameter * 1.25, diameter * uniform(random, 0.6, 0.8))
		        : cv::Size2d(diameter * uniform(random, 1.1, 1.6), diameter * uniform(random, 0.38, 0.6));
		// A square canvas that holds the stamp in any turn.
		const int canvasSide = static_cast<int>(std::ceil(std::hypot(extent.width, extent.height))) + 8;
		// A stamp too large for the page is left out, so a tiny page may come back with fewer
		// stamps or none. Past this check the ranges for its position are at least one wide and
		// the canvas lies wholly on the page.
		if (canvasSide >= page.cols || canvasSide >= page.rows) {
			continue;
		}
		cv::Mat mask = cv::Mat::zeros(canvasSide, canvasSide, CV_8U);
		if (shape == 2) {
			rectangular(mask, face, extent.width, extent.height, random);
		} else {
			roundOrOval(mask, face, extent.width / 2, extent.height / 2, random);
		}
		// Ink that spreads on the paper thickens every stroke.
		if (random.uniform(0, 2) == 0) {
			// Grows with the resolution: a shorter side of 1650 pixels or less gives a 3 x 3
			// element, 4950 gives 7 x 7.
			const int spread = std::max(1, static_cast<int>(std::lround(side / 1650)));
			cv::dilate(
			    mask, mask,
			    cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * spread + 1, 2 * spread + 1)));
		}
		const double turn = uniform(random, -25, 25);
		cv::warpAffine(mask, mask,
		               cv::getRotationMatrix2D(cv::Point2f(canvasSide / 2.f, canvasSide / 2.f), turn, 1),
		               mask.size(), cv::INTER_LINEAR);
		cv::Mat alpha;
		mask.convertTo(alpha, CV_32F, 1.0 / 255);
		const double blur = uniform(random, 0.4, 1.4) * side / 1650;
		// The empty size lets OpenCV derive the kernel from the blur, which is always above zero
		// here.
		cv::GaussianBlur(alpha, alpha, cv::Size(), blur);
		// Uneven density: a smooth field over the stamp, a finer mottle and a few worn patches.
		const cv::Size canvas = alpha.size();
		cv::Mat density = smoothField(canvas, integer(random, 3, 7), uniform(random, 0.35, 0.7), 1.0, random);
		const cv::Mat mottle = smoothField(canvas, integer(random, 20, 40), 0.7, 1.0, random);
		cv::Mat worn = smoothField(canvas, integer(random, 8, 16), 0, 1, random);
		// Cells below the threshold become 0, bare paper, and the others 1; the blur after it
		// softens the edges of the patches.
		cv::threshold(worn, worn, uniform(random, 0.08, 0.22), 1, cv::THRESH_BINARY);
		cv::GaussianBlur(worn, worn, cv::Size(), std::max(1.0, blur * 2));
		// Every factor is at most 1, so wear can only thin the ink and alpha stays within 0 ... 1.
		alpha = alpha.mul(density).mul(mottle).mul(worn) * uniform(random, 0.7, 1.0);
		const cv::Vec3d base = inks[random.uniform(0, 3)];
		const cv::Vec3d ink(std::clamp(base[0] + uniform(random, -25, 25), 0.0, 255.0) / 255,
		                    std::clamp(base[1] + uniform(random, -25, 25), 0.0, 255.0) / 255,
		                    std::clamp(base[2] + uniform(random, -25, 25), 0.0, 255.0) / 255);
		const cv::Rect place(random.uniform(0, page.cols - canvasSide),
		                     random.uniform(0, page.rows - canvasSide), canvasSide, canvasSide);
		// Multiplied over the page: each channel times 1 - alpha + alpha * ink.
		cv::Mat region = image(place);
		for (int y = 0; y < canvasSide; y++) {
			const float* a = alpha.ptr<float>(y);
			cv::Vec3f* pixel = region.ptr<cv::Vec3f>(y);
			float* covered = coverage(place).ptr<float>(y);
			for (int x = 0; x < canvasSide; x++) {
				for (int c = 0; c < 3; c++) {
					// With alpha 0.8 and ink 0.2 the factor is 0.2 + 0.16 = 0.36: white paper
					// drops to 0.36 while black print stays black. The factor never exceeds 1, so
					// a stamp cannot brighten the page.
					pixel[x][c] *= static_cast<float>(1 - a[x] + a[x] * ink[c]);
				}
				// Where stamps overlap, the stronger coverage counts rather than the sum, which
				// keeps the map within 0 ... 1.
				covered[x] = std::max(covered[x], a[x]);
			}
		}
	}
	CStampedPage stamped;
	image.convertTo(stamped.Image, CV_8UC3, 255);
	coverage.convertTo(stamped.Coverage, CV_8U, 255);
	return stamped;
}

} // namespace QualityTraining
