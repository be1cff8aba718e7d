/*
 * Draws synthetic form fields (a box, a comb of cells or a ruled line, mostly with a caption),
 * fills them with pen ink and stamps, and scores how well a filtered image keeps the strokes and
 * drops the form. Render makes one form with printedForm, scans it blank as the template, then
 * scans it again with the inks that filledIn makes for each filling. Form and inks stay separate
 * 8-bit coverages in the form's own frame until scan moves, paints and degrades them and derives
 * the masks that CFieldFigures counts against. Choices come from seeded CRandom streams, so adding
 * or moving a draw changes what a seed gives.
 */
#include "FieldRenderer.h"

#include "RenderRandom.h"
#include "RenderShared.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TextRender {

namespace {

const char* const captionFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
};

// Printed in the captionFonts faces, so Greek, Cyrillic and accented letters may stand here; the
// names below pass through ascii before they are drawn.
const std::vector<std::string> captions = {
    "Surname", "Given names", "Name",       "Date of birth", "Place of birth", "Address", "Postcode",
    "City",    "Country",     "Signature",  "Date",          "Amount",         "Nr.",     "Telephone",
    "E-mail",  "Nationality", "Occupation", "Account",       "Reference",      "Total",   "Nom",
    "Prénom",  "Straße",      "Ort",        "Datum",         "Unterschrift",   "Код",     "Фамилия",
    "Όνομα",   "Adresse",     "Sex",        "Height",        "Tax number",     "Issued",  "Code",
};

const std::vector<std::string> names = {
    "SMITH",    "Müller", "Garcia", "KOWALSKI", "Rossi",  "DUBOIS", "Jensen", "NOVAK", "Silva", "Ivanov",
    "PETERSEN", "Moreau", "Brown",  "Schmidt",  "Anna",   "JOHN",   "Maria",  "Peter", "LUCAS", "Emma",
    "Oliver",   "Sophie", "PAUL",   "Elena",    "Martin", "Clara",  "DAVID",  "Laura"};

const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

const int hersheyFaces[] = {cv::FONT_HERSHEY_SCRIPT_SIMPLEX,
                            cv::FONT_HERSHEY_SCRIPT_COMPLEX,
                            cv::FONT_HERSHEY_SIMPLEX,
                            cv::FONT_HERSHEY_PLAIN,
                            cv::FONT_HERSHEY_DUPLEX,
                            cv::FONT_HERSHEY_COMPLEX_SMALL,
                            cv::FONT_HERSHEY_SCRIPT_SIMPLEX | cv::FONT_ITALIC,
                            cv::FONT_HERSHEY_SIMPLEX | cv::FONT_ITALIC};

// The Hershey faces draw ASCII only: other letters as their base letter.
std::string ascii(const std::string& text)
{
	std::string result;
	for (size_t i = 0; i < text.size(); i++) {
		const auto byte = static_cast<unsigned char>(text[i]);
		if (byte < 0x80) {
			result += text[i];
		} else if ((byte & 0xE0) == 0xC0 && i + 1 < text.size()) {
			// Joins a two-byte UTF-8 sequence into its code: "ü" is C3 BC, so (0x03 << 6) | 0x3C =
			// 0xFC, which becomes 'u'. The increment of i skips the second byte. Codes other than
			// the four tested become 'a', and the bytes of longer sequences are dropped.
			const int code = ((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
			result += code == 0xFC || code == 0xF9 ? 'u' : code == 0xDC ? 'U' : code == 0xE9 ? 'e' : 'a';
		}
	}
	return result;
}

std::string dateText(CRandom& random)
{
	// Days stop at 28 so that every month has them. For 5 March 1987 the three forms are
	// 05.03.1987, 05 MAR 1987 and 05/3/87, the last with the month unpadded.
	const int day = random.Int(1, 28);
	const int month = random.Int(1, 12);
	const std::string year = std::to_string(random.Int(1940, 2030));
	const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
	switch (random.Int(0, 2)) {
	case 0:
		return dd + "." + (month < 10 ? "0" : "") + std::to_string(month) + "." + year;
	case 1:
		return dd + " " + months[static_cast<size_t>(month - 1)] + " " + year;
	default:
		return dd + "/" + std::to_string(month) + "/" + year.substr(2);
	}
}

// What is written in by pen: names, numbers, dates, short words.
std::string writtenText(CRandom& random)
{
	switch (random.Int(0, 5)) {
	case 0:
	case 1:
		return ascii(random.Pick(names)) + (random.Chance(0.4) ? " " + ascii(random.Pick(names)) : "");
	case 2:
		return dateText(random);
	case 3:
		return Digits(random.Int(2, 9), random);
	case 4:
		return Digits(random.Int(1, 4), random) + (random.Chance(0.5) ? "," : ".") + Digits(2, random);
	default:
		// ascii runs before substr, so the cut falls between letters and never inside a UTF-8
		// sequence; a result looks like "SMI-482".
		return ascii(random.Pick(names)).substr(0, static_cast<size_t>(random.Int(1, 3))) + "-" +
		       Digits(random.Int(2, 5), random);
	}
}

// Letters and digits one a cell.
char cellCharacter(CRandom& random)
{
	// 0 to 9 give the digits and 10 to 35 the letters: 10 is 'A', 35 is 'A' + 25 = 'Z'.
	const int choice = random.Int(0, 35);
	return static_cast<char>(choice < 10 ? '0' + choice : 'A' + choice - 10);
}

cv::Scalar penColour(CRandom& random)
{
	// Five of the ten values give blue, three black and one each red and green. The channels are
	// in BGR order, so the first number is the blue one.
	const int choice = random.Int(0, 9);
	if (choice < 5) { // blue
		return {random.Uniform(110, 210), random.Uniform(20, 90), random.Uniform(0, 50)};
	}
	if (choice < 8) { // black
		const double level = random.Uniform(10, 70);
		return {level + random.Uniform(0, 15), level, level};
	}
	if (choice < 9) { // red
		return {random.Uniform(20, 70), random.Uniform(20, 60), random.Uniform(150, 220)};
	}
	return {random.Uniform(30, 80), random.Uniform(100, 150), random.Uniform(20, 60)}; // green
}

cv::Scalar formColour(CRandom& random)
{
	if (random.Chance(0.6)) {
		const double level = random.Uniform(0, 100);
		return {level, level, level};
	}
	static const std::vector<cv::Scalar> colours = {{60, 60, 210},  {40, 120, 230}, {80, 150, 60},
	                                                {190, 110, 40}, {60, 90, 140},  {150, 60, 140}};
	cv::Scalar colour = random.Pick(colours);
	// Moves each channel the same share of its way to white, which keeps the hue: with 0.45 a
	// channel of 60 becomes 60 + 195 * 0.45, about 148.
	const double lighten = random.Uniform(0, 0.45);
	for (int c = 0; c < 3; c++) {
		colour[c] = colour[c] + (255 - colour[c]) * lighten;
	}
	return colour;
}

cv::Scalar stampColour(CRandom& random)
{
	static const std::vector<cv::Scalar> colours = {
	    {160, 50, 110}, {180, 80, 30}, {50, 40, 190}, {120, 40, 60}};
	return random.Pick(colours);
}

// One layer of ink: where it covers (8-bit coverage), its colour and how opaque it is.
struct CInk
{
	cv::Mat Coverage;
	cv::Scalar Colour;
	// Scales the coverage only for painting. The stroke mask is taken from the unscaled coverage,
	// so a faint stamp still counts as stroke.
	double Opacity = 1;
};

// The printed form in the field's own frame, and where it is written in.
struct CForm
{
	cv::Mat Coverage;
	cv::Scalar Colour;
	std::vector<cv::Rect> Writable; // the cells of a comb; one area otherwise
	bool Comb = false;
};

int penWidth(double height, CRandom& random)
{
	// A small mark can round to 0 (height 10 * 0.035 = 0.35), and a drawn line needs a thickness
	// of at least 1.
	return std::max(1, static_cast<int>(std::lround(height * random.Uniform(0.035, 0.09))));
}

// Text in a Hershey face, `height` pixels from the top of the capitals to the baseline, slanted
// and turned a little, its baseline's left end at `origin`; fitted into `room` pixels of width.
void drawHershey(cv::Mat& coverage, const std::string& text, double height, double room, cv::Point2d origin,
                 CRandom& random)
{
	const int face = hersheyFaces[random.Int(0, static_cast<int>(std::size(hersheyFaces)) - 1)];
	int baseline = 0;
	// Measured at scale 1, so that height / unit.height is the scale for the wanted height. If the
	// text would then be wider than room, the width decides instead: a text 200 wide at scale 2
	// would take 400, so 300 pixels of room bring the scale down to 1.5.
	const cv::Size unit = cv::getTextSize(text, face, 1.0, 1, &baseline);
	double scale = height / std::max(1, unit.height);
	if (unit.width * scale > room) {
		scale = room / std::max(1, unit.width);
	}
	const int thickness =
	    std::max(1, static_cast<int>(std::lround(unit.height * scale * random.Uniform(0.06, 0.14))));
	const cv::Size size = cv::getTextSize(text, face, scale, thickness, &baseline);
	// A margin for the stroke's width and soft edge, so that the letters are not cut at the canvas
	// border before they are warped.
	const int pad = thickness + 4;
	cv::Mat canvas = cv::Mat::zeros(size.height + baseline + 2 * pad, size.width + 2 * pad, CV_8UC1);
	cv::putText(canvas, text, cv::Point(pad, pad + size.height), face, scale, cv::Scalar(255), thickness,
	            cv::LINE_AA);
	// Slant about the baseline, a small turn, then onto the field.
	const double shear = random.Uniform(-0.25, 0.3);
	const double turn = random.Uniform(-3, 3) * M_PI / 180;
	const cv::Matx33d toBaseline(1, 0, -pad, 0, 1, -(pad + size.height), 0, 0, 1);
	const cv::Matx33d slant(1, -shear, 0, 0, 1, 0, 0, 0, 1);
	const cv::Matx33d rotation(std::cos(turn), -std::sin(turn), 0, std::sin(turn), std::cos(turn), 0, 0, 0,
	                           1);
	const cv::Matx33d place(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1);
	// The matrices apply from right to left. Moving the baseline's left end to zero first makes it
	// the fixed point of slant and turn, so it lands exactly on origin. As y points down, a shear
	// of 0.3 moves a point 20 pixels above the baseline (y = -20) 6 pixels to the right and leaves
	// the baseline in place.
	const cv::Matx33d all = place * rotation * slant * toBaseline;
	cv::Mat warped;
	// The first six values of the row-major 3x3 matrix are its top two rows, the form warpAffine
	// takes. It inverts the forward mapping itself. What falls outside the field is cut off.
	cv::warpAffine(canvas, warped, cv::Mat(cv::Matx23d(all.val)), coverage.size(), cv::INTER_LINEAR,
	               cv::BORDER_CONSTANT, cv::Scalar(0));
	// The maximum keeps what was drawn before, so the characters of a comb can share one layer,
	// and crossing strokes do not add up.
	cv::max(coverage, warped, coverage);
}

// A smoothed random pen trajectory through the area, of varying width: a signature or scribble.
void drawTrajectory(cv::Mat& coverage, const cv::Rect2d& area, CRandom& random)
{
	const int steps = 240;
	std::vector<cv::Point2d> points;
	double angle = random.Uniform(-0.5, 0.5);
	double turnRate = 0;
	cv::Point2d at(0, random.Uniform(0.3, 0.7));
	const double loops = random.Uniform(0.15, 0.5);
	for (int i = 0; i < steps; i++) {
		// The rate of turn keeps 85 percent of its last value, so bends build up and fade instead
		// of jittering; loops sets how hard each step pushes it.
		turnRate = 0.85 * turnRate + random.Normal() * loops;
		angle += turnRate;
		// Drawn mostly rightwards.
		angle = 0.97 * angle;
		at.x += std::cos(angle) * 1.2 / steps + 0.6 / steps;
		at.y += std::sin(angle) * 3.0 / steps;
		// At the upper or lower limit the angle is mirrored as well as the height clamped, so the
		// pen turns back into the area instead of sliding along its edge.
		if (at.y < 0.05 || at.y > 0.95) {
			at.y = std::clamp(at.y, 0.05, 0.95);
			angle = -angle;
		}
		points.emplace_back(at);
	}
	// Dividing x by the last point's x stretches the path so that it ends at the area's right
	// edge, however far the pen travelled. Steps may also go left, so the floor guards against an
	// end at or below zero.
	const double span = std::max(points.back().x, 1e-6);
	const double base = area.height * random.Uniform(0.035, 0.08);
	double width = 1;
	for (size_t i = 1; i < points.size(); i++) {
		// Drifts around 1 with nine tenths of the last width kept, so the line swells and thins
		// gradually, within 0.4 to 1.8 times the base.
		width = std::clamp(0.9 * width + 0.1 * (1 + 0.6 * random.Normal()), 0.4, 1.8);
		// Gives coordinates in eighths of a pixel, matching the shift of 3 in the line call: 10.5
		// is passed as 84. Whole pixels would make the short segments step visibly.
		const auto onArea = [&](const cv::Point2d& p) {
			return cv::Point(cvRound((area.x + area.width * p.x / span) * 8),
			                 cvRound((area.y + area.height * p.y) * 8));
		};
		cv::line(coverage, onArea(points[i - 1]), onArea(points[i]), cv::Scalar(255),
		         std::max(1, static_cast<int>(std::lround(base * width))), cv::LINE_AA, 3);
	}
}

// A tick or a cross in the square.
void drawMark(cv::Mat& coverage, const cv::Rect2d& square, CRandom& random)
{
	const int thickness = penWidth(square.height * 1.3, random);
	// Takes a position as shares of the square's sides and shifts it by up to 8 percent of a side,
	// anew at each call, so that no two marks are alike.
	const auto at = [&](double x, double y) {
		return cv::Point(cvRound((square.x + square.width * (x + random.Uniform(-0.08, 0.08))) * 8),
		                 cvRound((square.y + square.height * (y + random.Uniform(-0.08, 0.08))) * 8));
	};
	if (random.Chance(0.6)) {
		const std::vector<cv::Point> tick = {at(0.15, 0.55), at(0.4, 0.85), at(0.9, 0.05)};
		cv::polylines(coverage, tick, false, cv::Scalar(255), thickness, cv::LINE_AA, 3);
	} else {
		cv::line(coverage, at(0.15, 0.15), at(0.85, 0.85), cv::Scalar(255), thickness, cv::LINE_AA, 3);
		cv::line(coverage, at(0.85, 0.15), at(0.15, 0.85), cv::Scalar(255), thickness, cv::LINE_AA, 3);
	}
}

// A date stamp: a frame round a date, turned.
CInk dateStamp(cv::Size size, const cv::Rect2d& area, CRandom& random)
{
	const std::string text = random.Chance(0.7) ? dateText(random) : "RECEIVED " + dateText(random);
	const int face = random.Chance(0.5) ? cv::FONT_HERSHEY_DUPLEX : cv::FONT_HERSHEY_SIMPLEX;
	const double height = area.height * random.Uniform(0.3, 0.55);
	int baseline = 0;
	const cv::Size unit = cv::getTextSize(text, face, 1.0, 1, &baseline);
	// The date is measured at scale 1 first, as in drawHershey, but it is not fitted to a width: a
	// long text may run past the field and is then cut by the warp.
	const double scale = height / unit.height;
	const int thickness = std::max(1, static_cast<int>(std::lround(height * 0.12)));
	const cv::Size textSize = cv::getTextSize(text, face, scale, thickness, &baseline);
	// Half the text's height on each side separates the date from its frame. The frame is drawn
	// one thickness inside the canvas, so its outline is not cut.
	const int pad = static_cast<int>(height * 0.5) + thickness;
	cv::Mat canvas = cv::Mat::zeros(textSize.height + baseline + 2 * pad, textSize.width + 2 * pad, CV_8UC1);
	cv::putText(canvas, text, cv::Point(pad, pad + textSize.height), face, scale, cv::Scalar(255), thickness,
	            cv::LINE_AA);
	cv::rectangle(canvas,
	              cv::Rect(thickness, thickness, canvas.cols - 2 * thickness, canvas.rows - 2 * thickness),
	              cv::Scalar(255), thickness, cv::LINE_AA);
	const cv::Point2f centre(static_cast<float>(area.x + area.width * random.Uniform(0.3, 0.7)),
	                         static_cast<float>(area.y + area.height * random.Uniform(0.35, 0.65)));
	cv::Matx23d turn = cv::getRotationMatrix2D(cv::Point2f(canvas.cols / 2.f, canvas.rows / 2.f),
	                                           random.Uniform(-12, 12), 1.0);
	// The rotation leaves the canvas centre where it is; these additions carry it to the chosen
	// point. A canvas 100 wide with its centre wanted at x = 240 gets 240 - 50 = 190 added.
	turn(0, 2) += centre.x - canvas.cols / 2.0;
	turn(1, 2) += centre.y - canvas.rows / 2.0;
	// A stamp leaves less ink than a pen: it shows through faint.
	CInk ink{cv::Mat(), stampColour(random), random.Uniform(0.55, 0.9)};
	cv::warpAffine(canvas, ink.Coverage, cv::Mat(turn), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
	               cv::Scalar(0));
	return ink;
}

// An empty coverage of the field; lines are drawn on it with three fractional bits of coordinates.
cv::Mat drawingCanvas(cv::Size size)
{
	return cv::Mat::zeros(size, CV_8UC1);
}

// Straight printed rules: solid, dashed or dotted.
void drawRule(cv::Mat& coverage, cv::Point2d from, cv::Point2d to, int thickness, int style)
{
	const auto fine = [](cv::Point2d p) { return cv::Point(cvRound(p.x * 8), cvRound(p.y * 8)); };
	if (style == 0) {
		cv::line(coverage, fine(from), fine(to), cv::Scalar(255), thickness, cv::LINE_AA, 3);
		return;
	}
	const double length = cv::norm(to - from);
	// Dashes and gaps grow with the thickness: at 2 a dash is 13 long with a gap of 8, a dot 2.5
	// long with a gap of 5.5.
	const double dash = style == 1 ? thickness * 5.0 + 3 : thickness * 1.0 + 0.5;
	const double gap = style == 1 ? thickness * 3.0 + 2 : thickness * 2.0 + 1.5;
	// The last dash is cut at the end of the rule. With a length of zero the loop does not run, so
	// nothing is divided by it.
	for (double s = 0; s < length; s += dash + gap) {
		const double end = std::min(length, s + dash);
		const cv::Point2d a = from + (to - from) * (s / length);
		const cv::Point2d b = from + (to - from) * (end / length);
		cv::line(coverage, fine(a), fine(b), cv::Scalar(255), thickness, cv::LINE_AA, 3);
	}
}

} // namespace

// The faces are loaded once for the renderer; each form picks one of them for its caption.
CFieldRenderer::CFieldRenderer() : fonts(LoadFonts(captionFonts)) {}

namespace {

// Independent streams for the form and each filling of one seed.
uint64_t streamSeed(uint64_t seed, uint64_t stream)
{
	// Unsigned arithmetic wraps by definition, so large seeds are fine. The shifts and
	// multiplications spread a small change of either number over the whole result, so
	// neighbouring seeds and streams do not start their generators from similar values.
	uint64_t z = seed * 0x9E3779B97F4A7C15ull + stream * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// The caption's ink drawn with its top left at `at`; its width.
int drawCaption(cv::Mat& coverage, cv::freetype::FreeType2& face, const std::string& text, int height,
                cv::Point at)
{
	int baseline = 0;
	const cv::Size size = face.getTextSize(text, height, -1, &baseline);
	// FreeType draws into colour images only.
	cv::Mat canvas = cv::Mat::zeros(coverage.size(), CV_8UC3);
	face.putText(canvas, text, at, height, cv::Scalar::all(255), -1, cv::LINE_AA, false);
	cv::Mat ink;
	// White ink makes the three channels equal, so one of them is the coverage.
	cv::extractChannel(canvas, ink, 0);
	cv::max(coverage, ink, coverage);
	return size.width;
}

// Chooses the sizes, measures the caption and fixes the width before it draws anything, because
// the coverage is the field's full size from the start. Stores the kind's name in layout and
// returns the drawn form with at least one writable area, which filledIn relies on.
CForm printedForm(const std::vector<cv::Ptr<cv::freetype::FreeType2>>& fonts, std::string& layout,
                  CRandom& random)
{
	const int height = random.Int(28, 110);
	const int thickness = std::max(1, static_cast<int>(std::lround(height * random.Uniform(0.012, 0.04))));
	const int margin = random.Int(1, std::max(1, height / 8));
	cv::freetype::FreeType2& face = *random.Pick(fonts);
	const std::string caption = random.Pick(captions);
	const int captionHeight = std::max(9, static_cast<int>(height * random.Uniform(0.16, 0.3)));
	int baseline = 0;
	const int captionWidth = face.getTextSize(caption, captionHeight, -1, &baseline).width;
	const int kind = random.Int(0, 2);
	layout = kind == 0 ? "box" : kind == 1 ? "comb" : "line";
	CForm form;
	form.Colour = formColour(random);
	form.Comb = kind == 1;
	const int placement = random.Int(0, 9); // caption: 0-4 inside or above, 5-7 at the left, 8-9 none
	const bool captionLeft = placement >= 5 && placement < 8;
	// A caption at the left pushes the frame aside by its width and a gap of half its height:
	// margin 3, width 60 and height 12 give 3 + 60 + 6 = 69, against 3 for the other placements.
	const int left = margin + (captionLeft ? captionWidth + captionHeight / 2 : 0);
	int width = 0;
	int cells = 0;
	double cellWidth = 0;
	if (kind == 0) {
		width = left + static_cast<int>(height * random.Uniform(2.5, 9)) + margin;
	} else if (kind == 1) {
		cells = random.Int(4, 14);
		cellWidth = (height - 2 * margin) * random.Uniform(0.55, 1.0);
		// The extra thickness leaves room for the divider that closes the last cell.
		width = left + static_cast<int>(cells * cellWidth) + margin + thickness;
	} else {
		width = left + static_cast<int>(height * random.Uniform(3, 11)) + margin;
	}
	width = std::min(width, 1100);
	form.Coverage = drawingCanvas(cv::Size(width, height));
	cv::Mat& coverage = form.Coverage;
	const double top = margin;
	const double bottom = height - margin - 1;
	const double right = width - margin - 1;
	if (placement < 8) {
		// At the left the caption stands near the foot of the field, elsewhere just under the top
		// edge; the max below keeps it from starting above the canvas.
		const int captionY = captionLeft ? static_cast<int>(bottom - captionHeight * 1.3)
		                                 : static_cast<int>(top + thickness + 1);
		drawCaption(coverage, face, caption, captionHeight,
		            cv::Point(captionLeft ? margin : left + thickness + 2, std::max(0, captionY)));
	}
	// A caption in a box or above a comb takes the top strip, so writing starts below it: margin
	// 3, caption height 20 and thickness 2 give 3 + 25 + 2 = 30 instead of 5. The ruled line does
	// not use this value; its writable area starts at top.
	const double writeTop =
	    placement < 5 && kind != 2 ? top + captionHeight * 1.25 + thickness : top + thickness;
	if (kind == 0) {
		const int style = random.Chance(0.85) ? 0 : 1;
		drawRule(coverage, {double(left), top}, {right, top}, thickness, style);
		drawRule(coverage, {right, top}, {right, bottom}, thickness, style);
		drawRule(coverage, {right, bottom}, {double(left), bottom}, thickness, style);
		drawRule(coverage, {double(left), bottom}, {double(left), top}, thickness, style);
		form.Writable.emplace_back(left + thickness, static_cast<int>(writeTop),
		                           static_cast<int>(right - left) - 2 * thickness,
		                           static_cast<int>(bottom - writeTop) - thickness);
	} else if (kind == 1) {
		const bool ticks = random.Chance(0.4);
		// With ticks the dividers rise only a quarter to half of the way from the base rule and
		// the upper rule is left out; without them they reach up to writeTop and close the cells.
		const double tickTop = ticks ? bottom - (bottom - writeTop) * random.Uniform(0.25, 0.5) : writeTop;
		const double combRight = left + cells * cellWidth;
		drawRule(coverage, {double(left), bottom}, {combRight, bottom}, thickness, 0);
		if (!ticks) {
			drawRule(coverage, {double(left), writeTop}, {combRight, writeTop}, thickness, 0);
		}
		// One divider more than there are cells, to close both ends: 4 cells need 5.
		for (int i = 0; i <= cells; i++) {
			const double x = left + i * cellWidth;
			drawRule(coverage, {x, tickTop}, {x, bottom}, thickness, 0);
		}
		for (int i = 0; i < cells; i++) {
			form.Writable.emplace_back(static_cast<int>(left + i * cellWidth) + thickness,
			                           static_cast<int>(writeTop), static_cast<int>(cellWidth) - thickness,
			                           static_cast<int>(bottom - writeTop) - thickness);
		}
	} else {
		const double rule = height * random.Uniform(0.72, 0.9);
		drawRule(coverage, {double(left), rule}, {right, rule}, thickness, random.Int(0, 2));
		// Sometimes short uprights, a fifth of the field's height, stand on both ends of the rule.
		if (random.Chance(0.3)) {
			drawRule(coverage, {double(left), rule - height * 0.2}, {double(left), rule}, thickness, 0);
			drawRule(coverage, {right, rule - height * 0.2}, {right, rule}, thickness, 0);
		}
		form.Writable.emplace_back(left + thickness, static_cast<int>(top),
		                           static_cast<int>(right - left) - 2 * thickness,
		                           static_cast<int>(rule - top));
	}
	// filledIn takes its text heights, widths and offsets as shares of these areas, so a floor of
	// 4 pixels keeps them positive.
	for (cv::Rect& area : form.Writable) {
		area.width = std::max(area.width, 4);
		area.height = std::max(area.height, 4);
	}
	return form;
}

// What one person wrote into the form.
std::vector<CInk> filledIn(const CForm& form, CRandom& random)
{
	const cv::Size size = form.Coverage.size();
	std::vector<CInk> inks;
	if (random.Chance(0.04)) {
		return inks; // left blank
	}
	const cv::Scalar pen = penColour(random);
	CInk writing{drawingCanvas(size), pen, 1};
	// Spans from the first cell's top left to the last cell's bottom right, so signatures, marks
	// and stamps treat a comb as one area. Otherwise it is the single writable area itself.
	const cv::Rect2d whole(form.Writable.front().tl(), form.Writable.back().br());
	const int choice = random.Int(0, 9);
	// A comb is filled cell by cell for choices 0 to 7 and so reaches only the mark (8) and the
	// stamp (9) below. Other forms get text for 0 to 5 and a pen trajectory for 6 and 7.
	if (form.Comb && choice < 8) {
		const int filled = random.Int(1, static_cast<int>(form.Writable.size()));
		for (int i = 0; i < filled; i++) {
			const cv::Rect& cell = form.Writable[static_cast<size_t>(i)];
			// The baseline is set so that the character is centred before its jitter: in a cell 40
			// high a character of 20 stands on (40 + 20) / 2 = 30, with 10 left above and below.
			const double height = cell.height * random.Uniform(0.45, 0.85);
			drawHershey(writing.Coverage, std::string(1, cellCharacter(random)), height, cell.width * 1.1,
			            {cell.x + cell.width * random.Uniform(0.1, 0.35),
			             cell.y + (cell.height + height) / 2 + cell.height * random.Uniform(-0.1, 0.1)},
			            random);
		}
	} else if (choice < 6) {
		const double height = whole.height * random.Uniform(0.4, 0.85);
		const double room = whole.width * random.Uniform(0.5, 1.05);
		drawHershey(writing.Coverage, writtenText(random), height, room,
		            {whole.x + whole.width * random.Uniform(0, 0.15),
		             whole.y + whole.height * random.Uniform(0.75, 1.0)},
		            random);
	} else if (choice < 8) {
		// The left end is drawn from what the share leaves free, so the area stays within the
		// width: a share of 0.6 starts somewhere in the first 0.4.
		const double share = random.Uniform(0.3, 0.9);
		drawTrajectory(writing.Coverage,
		               cv::Rect2d(whole.x + whole.width * random.Uniform(0, 1 - share),
		                          whole.y - whole.height * 0.1, whole.width * share, whole.height * 1.15),
		               random);
	} else if (choice < 9) {
		// The square can be up to a tenth larger than the area's shorter side, so a mark may
		// overlap the rules. The max below keeps the range for its left edge from turning negative
		// when the square is wider than the area.
		const double side = std::min(whole.height, whole.width) * random.Uniform(0.6, 1.1);
		drawMark(writing.Coverage,
		         cv::Rect2d(whole.x + random.Uniform(0, std::max(0.0, whole.width - side)),
		                    whole.y + (whole.height - side) / 2, side, side),
		         random);
	} else {
		inks.push_back(dateStamp(size, whole, random));
	}
	// The pen's layer is still empty when only a stamp was chosen, and is then left out.
	if (cv::countNonZero(writing.Coverage) > 0) {
		inks.push_back(writing);
	}
	// Drawn independently of the choice above, so a stamp can lie over writing or over another
	// stamp. Later inks are painted over earlier ones.
	if (random.Chance(0.15)) {
		inks.push_back(dateStamp(size, whole, random));
	}
	return inks;
}

// One scan: the form (and the inks) on paper, moved a little, degraded.
CFieldScan scan(const CForm& form, const std::vector<CInk>& inks, CRandom& random)
{
	const cv::Size size = form.Coverage.size();
	const double shift = std::max(1.5, size.height * 0.04);
	// One movement for the form and all inks of a scan keeps them in register. Each scan draws its
	// own, so a filling does not line up exactly with its template: at a height of 100 each can
	// shift by up to 4 pixels and turn by up to 1.2 degrees.
	cv::Matx23d move = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.f, size.height / 2.f),
	                                           random.Uniform(-1.2, 1.2), random.Uniform(0.98, 1.02));
	move(0, 2) += random.Uniform(-shift, shift);
	move(1, 2) += random.Uniform(-shift, shift);
	const auto moved = [&](const cv::Mat& coverage) {
		cv::Mat result;
		cv::warpAffine(coverage, result, cv::Mat(move), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
		               cv::Scalar(0));
		return result;
	};
	CFieldScan result;
	// Paper: nearly white, perhaps tinted, perhaps a little uneven.
	const cv::Scalar paper(random.Uniform(225, 255), random.Uniform(225, 255), random.Uniform(225, 255));
	result.Image = cv::Mat(size, CV_8UC3, paper);
	if (random.Chance(0.5)) {
		cv::addWeighted(result.Image, 0.7, Texture(size, random, 215, 256), 0.3, 0, result.Image);
	}
	const cv::Mat formCoverage = moved(form.Coverage);
	Paint(result.Image, formCoverage, form.Colour);
	// Pixels at least half covered belong to the form. The masks come from the moved coverages, so
	// they fit this image, and neither the colour cast nor Degrade alters them. Where writing
	// crosses a rule a pixel is in both masks.
	result.FormMask = formCoverage >= 128;
	result.StrokeMask = cv::Mat::zeros(size, CV_8UC1);
	for (const CInk& ink : inks) {
		const cv::Mat coverage = moved(ink.Coverage);
		cv::Mat paint;
		coverage.convertTo(paint, CV_8U, ink.Opacity);
		Paint(result.Image, paint, ink.Colour);
		result.StrokeMask |= coverage >= 128;
	}
	// The scanner's colour cast and contrast.
	std::vector<cv::Mat> channels;
	cv::split(result.Image, channels);
	const double contrast = random.Uniform(0.85, 1.05);
	for (cv::Mat& channel : channels) {
		// The shared contrast changes the brightness, each channel's own gain and offset the
		// colour. Results are clipped to 0 ... 255: a gain of 0.85 * 0.9 = 0.765 with an offset of
		// -8 turns 240 into 176.
		channel.convertTo(channel, CV_8U, contrast * random.Uniform(0.9, 1.04), random.Uniform(-8, 10));
	}
	cv::merge(channels, result.Image);
	Degrade(result.Image, random);
	return result;
}

} // namespace

CFieldSample CFieldRenderer::Render(uint64_t seed, int fillings) const
{
	if (fillings < 1) {
		throw std::invalid_argument("a field needs at least one filling");
	}
	// Stream 0 makes the form, 1 the template's scan and 2 + i filling i. Asking for more fillings
	// therefore leaves the draws of the form, the template and the earlier fillings unchanged.
	CRandom look(streamSeed(seed, 0));
	CFieldSample sample;
	const CForm form = printedForm(fonts, sample.Layout, look);
	CRandom blank(streamSeed(seed, 1));
	// Without inks the stroke mask stays all zero, so CFieldFigures::Add refuses this scan; only
	// fillings can be scored.
	sample.Template = scan(form, {}, blank);
	for (int i = 0; i < fillings; i++) {
		CRandom filling(streamSeed(seed, 2 + static_cast<uint64_t>(i)));
		const std::vector<CInk> inks = filledIn(form, filling);
		sample.Fillings.push_back(scan(form, inks, filling));
	}
	return sample;
}

// Adds one field's pixel counts to the running totals, so the figures weigh pixels over all fields
// added and are not a mean of each field's score. The threshold comes from the scan, not from the
// result, so a filter that fades the strokes loses recall.
void CFieldFigures::Add(const CFieldScan& scan, const cv::Mat& result)
{
	cv::Mat gray;
	cv::cvtColor(scan.Image, gray, cv::COLOR_BGR2GRAY);
	cv::Mat out = result;
	if (result.channels() == 3) {
		cv::cvtColor(result, out, cv::COLOR_BGR2GRAY);
	}
	if (out.size() != gray.size() || out.type() != CV_8UC1) {
		throw std::invalid_argument("a filtered field of another size or kind");
	}
	std::vector<uchar> paper;
	std::vector<uchar> ink;
	for (size_t i = 0; i < gray.total(); i++) {
		// Strokes are tested first, so a pixel where writing crosses the form counts as ink.
		// Pixels of the form alone go into neither list, as they would pull the paper's median
		// down.
		if (scan.StrokeMask.data[i] != 0) {
			ink.push_back(gray.data[i]);
		} else if (scan.FormMask.data[i] == 0) {
			paper.push_back(gray.data[i]);
		}
	}
	if (ink.empty() || paper.empty()) {
		throw std::invalid_argument("a field without strokes or paper");
	}
	const auto median = [](std::vector<uchar>& levels) {
		// Reorders the levels only as far as needed to put the middle one in place; for an even
		// count this is the upper of the two. It needs a list that is not empty, which the check
		// above ensures.
		std::nth_element(levels.begin(), levels.begin() + static_cast<long>(levels.size() / 2), levels.end());
		return static_cast<double>(levels[levels.size() / 2]);
	};
	// Halfway between the two medians: paper at 240 and ink at 60 give 150, and result pixels
	// darker than that count as found.
	const double threshold = (median(paper) + median(ink)) / 2;
	cv::Mat nearStrokes;
	// Widens the strokes by one pixel. Form pixels in that rim are not counted below, because a
	// stroke's soft edge may rightly be dark there.
	cv::dilate(scan.StrokeMask, nearStrokes, cv::Mat::ones(3, 3, CV_8U));
	for (size_t i = 0; i < out.total(); i++) {
		const bool found = out.data[i] < threshold;
		const bool stroke = scan.StrokeMask.data[i] != 0;
		Found += found;
		Strokes += stroke;
		FoundStrokes += found && stroke;
		if (scan.FormMask.data[i] != 0 && nearStrokes.data[i] == 0) {
			Form++;
			FormLeft += !found;
		}
	}
}

double CFieldFigures::FMeasure() const
{
	// The floor of 1 turns empty totals into 0 instead of a division by zero. With 80 pixels
	// found, 100 of strokes and 60 in both, precision is 0.75, recall 0.6 and the result 0.9 /
	// 1.35, about 0.67.
	const double precision = FoundStrokes / std::max(Found, 1.0);
	const double recall = FoundStrokes / std::max(Strokes, 1.0);
	return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

double CFieldFigures::FormLeftWhite() const
{
	// The share of counted form pixels that the result left at or above the threshold; 0 when no
	// form pixel was counted.
	return FormLeft / std::max(Form, 1.0);
}

} // namespace TextRender
