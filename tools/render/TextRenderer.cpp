/*
 * Renders images of text together with their ground truth: quadrangles of glyphs, words and lines,
 * a glyph mask, and the corners of cards or passport pages. Render seeds a CRandom, chooses a size
 * and a background, and hands layouts to drawBlock, which draws upright glyphs on a flat block and
 * warps the block into the image; cards and passports are first built flat and then placed in the
 * same way. An `occupied` mask keeps blocks and groups from covering one another. The one
 * generator passes through the calls by reference, so the order of draws determines the image. The
 * helpers for texture, placement, compositing and degradation also serve the template renderer.
 */
#include "TextRenderer.h"

#include "RenderRandom.h"
#include "RenderShared.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace TextRender {

namespace {

// Debian's fonts-dejavu-core and fonts-noto-core: regular, bold and oblique faces.
// ID-1: 85.6 x 54 mm.
constexpr double CardAspect = 85.6 / 54.0;

// LoadFonts keeps this order and skips what is not installed. Layouts choose a face by its index
// in the loaded list, so a seed repeats its image only with the same set of fonts.
const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf",
};

// The entries are UTF-8 and are split into characters by Characters before drawing. An entry that
// occurs twice, such as "number", is picked twice as often.
const std::vector<std::string> dictionary = {
    "the",     "of",      "and",      "to",       "in",       "for",    "is",      "on",      "that",
    "by",      "with",    "from",     "at",       "or",       "an",     "be",      "this",    "which",
    "page",    "open",    "total",    "invoice",  "date",     "number", "street",  "office",  "market",
    "station", "coffee",  "hotel",    "bank",     "account",  "amount", "payment", "service", "water",
    "north",   "south",   "garden",   "exit",     "STOP",     "SALE",   "OPEN",    "CITY",    "ROAD",
    "Main",    "Park",    "Avenue",   "London",   "Paris",    "Zürich", "Köln",    "café",    "façade",
    "naïve",   "Señor",   "document", "analysis", "image",    "river",  "between", "during",  "against",
    "without", "quality", "number",   "delivery", "customer", "report", "summary", "address", "telephone",
    "welcome", "library", "museum",   "theatre",  "pharmacy", "bakery",
};

// Of ten words about seven come from the dictionary, two are numbers and one is a run of random
// letters and digits, so that text is not limited to the dictionary's letter sequences.
std::string randomWord(CRandom& random)
{
	const int choice = random.Int(0, 9);
	if (choice < 7) {
		std::string word = random.Pick(dictionary);
		// Just the ASCII letters a to z are raised. Words that start with a capital, or with a
		// byte of a longer UTF-8 sequence, fall outside the range and stay as they are.
		if (random.Chance(0.15) && word[0] >= 'a' && word[0] <= 'z') {
			word[0] = static_cast<char>(word[0] - 'a' + 'A');
		}
		return word;
	}
	if (choice < 9) {
		std::string number = std::to_string(random.Int(0, 99999));
		if (random.Chance(0.3)) {
			// 1234 becomes "1234.00" or "1234,-", as prices are written.
			number += random.Chance(0.5) ? ".00" : ",-";
		}
		return number;
	}
	static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	std::string word;
	for (int i = random.Int(2, 8); i > 0; i--) {
		word += letters[static_cast<size_t>(random.Int(0, static_cast<int>(letters.size()) - 1))];
	}
	return word;
}

} // namespace

// Splits UTF-8 text into its characters by the length that each lead byte announces: "café" has
// five bytes and gives four strings. The text must be well-formed, because a stray continuation
// byte would be taken for the start of a two-byte character. Combining marks come out as
// characters of their own.
std::vector<std::string> Characters(const std::string& text)
{
	std::vector<std::string> result;
	for (size_t i = 0; i < text.size();) {
		const unsigned char lead = static_cast<unsigned char>(text[i]);
		// Below 0x80 a character is one byte, below 0xE0 two, below 0xF0 three, otherwise four.
		// substr shortens a sequence cut off at the end, and the loop still ends as i passes the
		// size.
		const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
		result.push_back(text.substr(i, length));
		i += length;
	}
	return result;
}

// The far corners are at x + width and y + height, the outer edge of the last pixel rather than
// its index. The clockwise order from the top left, with y pointing down, survives the transforms,
// so corner 0 remains the text's own top left even when it is turned.
CQuad QuadOf(const cv::Rect2f& box)
{
	return {cv::Point2f(box.x, box.y), cv::Point2f(box.x + box.width, box.y),
	        cv::Point2f(box.x + box.width, box.y + box.height), cv::Point2f(box.x, box.y + box.height)};
}

// Built digit by digit to keep leading zeros: three digits may be "007". A count of zero gives an
// empty string.
std::string Digits(int count, CRandom& random)
{
	std::string result;
	for (int i = 0; i < count; i++) {
		result += static_cast<char>('0' + random.Int(0, 9));
	}
	return result;
}

// Maps the corners one by one, with the perspective division, and keeps their order. Straight
// edges stay straight under a homography, so four corners describe the mapped box fully.
CQuad Transformed(const CQuad& quad, const cv::Matx33d& homography)
{
	std::vector<cv::Point2f> points(quad.begin(), quad.end());
	cv::perspectiveTransform(points, points, homography);
	return {points[0], points[1], points[2], points[3]};
}

void AppendText(CSample& to, const CSample& from, const cv::Matx33d& homography)
{
	// Words point to glyphs and lines to words by index, so the appended indices move up by what
	// `to` held before. With 5 glyphs there already, a word starting at glyph 2 now starts at 7.
	// The counts must be read before the loops add to them. `from` has to be another sample than
	// `to`, as its lists are walked while those of `to` grow. Images and masks are not merged
	// here; callers do that themselves.
	const int glyphs = static_cast<int>(to.Glyphs.size());
	const int words = static_cast<int>(to.Words.size());
	for (const CGlyph& glyph : from.Glyphs) {
		to.Glyphs.push_back({glyph.Text, Transformed(glyph.Quad, homography)});
	}
	for (const CWord& word : from.Words) {
		to.Words.push_back(
		    {word.Text, Transformed(word.Quad, homography), word.FirstGlyph + glyphs, word.GlyphCount});
	}
	for (const CTextLine& line : from.Lines) {
		to.Lines.push_back({Transformed(line.Quad, homography), line.FirstWord + words, line.WordCount});
	}
}

// `low` and `high` bound the base colour alone. The cells scatter around it with a deviation of 5
// to 60 and may pass those bounds, held just to 0 to 255. Fewer cells give broader patches: 2
// cells across 800 pixels change slowly, 12 make spots of about 67 pixels.
cv::Mat Texture(cv::Size size, CRandom& random, double low, double high)
{
	const int cells = random.Int(2, 12);
	cv::Mat small(cells, cells, CV_8UC3);
	const cv::Vec3d base(random.Uniform(low, high), random.Uniform(low, high), random.Uniform(low, high));
	const double spread = random.Uniform(5, 60);
	for (int y = 0; y < cells; y++) {
		for (int x = 0; x < cells; x++) {
			for (int c = 0; c < 3; c++) {
				small.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(base[c] + random.Normal() * spread);
			}
		}
	}
	cv::Mat result;
	// Cubic interpolation blends the cells smoothly, so no cell borders show that could be taken
	// for drawn edges.
	cv::resize(small, result, size, 0, 0, cv::INTER_CUBIC);
	return result;
}

namespace {

double luminance(const cv::Scalar& colour)
{
	// Channel 0 is blue and channel 2 red, so the usual luma weights appear in reverse order.
	return 0.114 * colour[0] + 0.587 * colour[1] + 0.299 * colour[2];
}

} // namespace

// Chooses dark text for a background brighter than 128 and light text otherwise. For a mean of 200
// the level is drawn from 0 to 70; a level of 40 with the small tint gives channels between 30 and
// 50. The larger tint of 60, on three of ten colours, makes the text visibly coloured.
cv::Scalar Contrasting(const cv::Scalar& backgroundMean, CRandom& random)
{
	const bool dark = luminance(backgroundMean) > 128;
	const double level = dark ? random.Uniform(0, 70) : random.Uniform(185, 255);
	const double tint = random.Chance(0.3) ? 60 : 10;
	cv::Scalar colour;
	for (int c = 0; c < 3; c++) {
		colour[c] = std::clamp(level + random.Uniform(-tint, tint), 0.0, 255.0);
	}
	return colour;
}

// Builds the map from the block's own pixels to the image. Each corner is moved independently by
// up to `perspective` of the block's width and height, then the block is turned about its middle
// and shifted. Because y points down, positive degrees turn clockwise. With a perspective of 0 the
// warp is the identity and no random number is drawn, so the middle lands exactly on `centre`;
// otherwise it lands near it.
cv::Matx33d Placement(cv::Size block, cv::Point2d centre, double degrees, double perspective, CRandom& random)
{
	const float w = static_cast<float>(block.width);
	const float h = static_cast<float>(block.height);
	const std::vector<cv::Point2f> from = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	std::vector<cv::Point2f> to = from;
	if (perspective > 0) {
		for (cv::Point2f& corner : to) {
			corner.x += static_cast<float>(random.Uniform(-perspective, perspective) * w);
			corner.y += static_cast<float>(random.Uniform(-perspective, perspective) * h);
		}
	}
	const cv::Matx33d warp = cv::getPerspectiveTransform(from, to);
	const double radians = degrees * M_PI / 180;
	const double c = std::cos(radians);
	const double s = std::sin(radians);
	const cv::Matx33d toOrigin(1, 0, -w / 2.0, 0, 1, -h / 2.0, 0, 0, 1);
	const cv::Matx33d turn(c, -s, 0, s, c, 0, 0, 0, 1);
	const cv::Matx33d toCentre(1, 0, centre.x, 0, 1, centre.y, 0, 0, 1);
	// Read from right to left: warp, middle to the origin, turn, origin to the centre. Turning
	// before the shift to the origin would swing the block around its top left corner. A block of
	// 200 by 100 centred on (320, 240) without a turn puts its corner (0, 0) at (220, 190).
	return toCentre * turn * toOrigin * warp;
}

void Paint(cv::Mat& image, const cv::Mat& alpha, const cv::Scalar& colour)
{
	cv::Mat floating;
	image.convertTo(floating, CV_32FC3);
	cv::Mat weight;
	// Alpha 255 becomes weight 1 and replaces the pixel by the colour; 128 mixes the two about
	// evenly, which preserves the smooth edges of the glyphs.
	alpha.convertTo(weight, CV_32FC1, 1.0 / 255);
	cv::Mat weight3;
	cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
	const cv::Mat ink(floating.size(), CV_32FC3, colour);
	floating = floating.mul(cv::Scalar(1, 1, 1) - weight3) + ink.mul(weight3);
	floating.convertTo(image, CV_8UC3);
}

// The order follows a camera: the optics blur, the sensor adds noise, the file is compressed.
// Blurring after the noise would smooth the grain away. None of the steps moves or resizes
// anything, so quadrangles and masks made before remain valid.
void Degrade(cv::Mat& image, CRandom& random)
{
	if (random.Chance(0.5)) {
		const double sigma = random.Uniform(0.3, 1.5);
		cv::GaussianBlur(image, image, cv::Size(), sigma);
	}
	if (random.Chance(0.5)) {
		cv::Mat noise(image.size(), CV_32FC3);
		const double sigma = random.Uniform(2, 14);
		// Noise from the seeded generator: OpenCV's own generator is global state.
		for (int y = 0; y < noise.rows; y++) {
			cv::Vec3f* row = noise.ptr<cv::Vec3f>(y);
			for (int x = 0; x < noise.cols; x++) {
				// One value goes to the three channels, which gives grey grain rather than
				// coloured specks.
				const float value = static_cast<float>(random.Normal() * sigma);
				row[x] = cv::Vec3f(value, value, value);
			}
		}
		cv::Mat floating;
		image.convertTo(floating, CV_32FC3);
		floating += noise;
		floating.convertTo(image, CV_8UC3);
	}
	if (random.Chance(0.5)) {
		std::vector<uchar> bytes;
		cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, random.Int(30, 92)});
		// Decoding gives the image a new buffer of the same size; another matrix that shared the
		// old one does not see the artefacts.
		image = cv::imdecode(bytes, cv::IMREAD_COLOR);
	}
}

void DrawPortrait(cv::Mat& face, const cv::Rect& photo, CRandom& random)
{
	const cv::Point centre(photo.x + photo.width / 2, photo.y + photo.height * 2 / 5);
	const cv::Scalar skin(random.Uniform(60, 170), random.Uniform(90, 190), random.Uniform(130, 230));
	// Angles 180 to 360 are the upper half of the ellipse, as y points down. Centred on the lower
	// edge of the photo box, it shows as shoulders that rise a quarter of the box's height.
	cv::ellipse(face, cv::Point(centre.x, photo.br().y), cv::Size(photo.width * 9 / 20, photo.height / 4), 0,
	            180, 360, skin * 0.6, cv::FILLED, cv::LINE_AA);
	cv::ellipse(face, centre, cv::Size(photo.width / 4, photo.height / 4), 0, 0, 360, skin, cv::FILLED,
	            cv::LINE_AA);
	// The eyes' distance follows the photo box, but their radius follows the whole face: 3 pixels
	// at a width of 450, and at least 1.
	for (const int side : {-1, 1}) {
		cv::circle(face, centre + cv::Point(side * photo.width / 10, -photo.height / 20),
		           std::max(1, face.cols / 150), cv::Scalar(30, 30, 30), cv::FILLED, cv::LINE_AA);
	}
}

void DrawGuilloche(cv::Mat& face, CRandom& random)
{
	const int width = face.cols;
	const int height = face.rows;
	const cv::Scalar line =
	    cv::Scalar(random.Uniform(0, 255), random.Uniform(0, 255), random.Uniform(0, 255));
	const double period = random.Uniform(8, 30);
	cv::Mat pattern = face.clone();
	// The lines slant right by one pixel for each row, so they must start as far left as the face
	// is high; starting at 0 would leave a bare triangle at the lower left.
	for (int x = -height; x < width; x += std::max(4, width / 40)) {
		std::vector<cv::Point> wave;
		for (int y = 0; y < height; y += 4) {
			wave.emplace_back(x + y + static_cast<int>(6 * std::sin(y / period)), y);
		}
		cv::polylines(pattern, wave, false, line, 1, cv::LINE_AA);
	}
	// The pattern began as a copy of the face, so the blend changes nothing away from the lines
	// and gives the lines a quarter of their colour.
	cv::addWeighted(face, 0.75, pattern, 0.25, 0, face);
}

namespace {

// What an identity card's face says: invented issuers, titles, names and places, in the Latin
// letters of Debian's fonts.
const std::vector<std::string> issuers = {
    "REPUBLIC OF ESTORIA",     "KINGDOM OF NORVALE",       "FEDERAL REPUBLIC OF ALDER",
    "RÉPUBLIQUE DE LUMÈRE",    "BUNDESREPUBLIK OSTERLAND", "REINO DE CASTELA",
    "UNITED PROVINCES",        "REPUBBLICA DI VALMORA",    "CONFEDERATION OF HELVIK",
    "PRINCIPALITY OF MONTARO", "STATE OF KALINDA",         "REPUBLIKA ZORAVA",
};
const std::vector<std::string> titles = {
    "IDENTITY CARD",          "NATIONAL IDENTITY CARD", "CARTE D'IDENTITÉ", "PERSONALAUSWEIS",
    "DOCUMENTO DE IDENTIDAD", "RESIDENCE PERMIT",       "CARTA D'IDENTITÀ", "DRIVING LICENCE",
    "IDENTITEITSKAART",       "DOWÓD OSOBISTY",
};
const std::vector<std::string> surnames = {
    "MÜLLER",   "GARCÍA",  "SMITH",    "NOVAK",     "ROSSI",   "DUBOIS",   "JANSEN",
    "KOWALSKI", "SILVA",   "O'BRIEN",  "ANDERSSON", "NIELSEN", "FERREIRA", "SCHMIDT",
    "LEROY",    "HORVÁTH", "PETERSEN", "MORENO",    "WEBER",   "BRAUN",
};
const std::vector<std::string> givenNames = {
    "ANNA", "JOHN", "MARIE", "LUCAS", "SOFÍA", "JAN",   "ELENA", "PIERRE", "MARTA", "LUKAS",
    "EMMA", "JOSÉ", "ERIKA", "PAUL",  "CLARA", "MATEO", "ZOË",   "HENRIK", "IRENE", "TOMÁS",
};
const std::vector<std::string> places = {
    "BERLIN", "LYON",   "SEVILLA", "PORTO",  "GDAŃSK", "MALMÖ", "TORINO",   "GENT",
    "BRNO",   "AARHUS", "GRAZ",    "NANTES", "ZÜRICH", "KÖLN",  "SALZBURG", "BILBAO",
};
// Indexed by month - 1 in date().
const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Fields whose values are short enough to share a row with another.
bool isShort(TCardField field)
{
	return field == TCardField::Nationality || field == TCardField::BirthDate || field == TCardField::Sex ||
	       field == TCardField::IssueDate || field == TCardField::ExpiryDate || field == TCardField::Height;
}

// The rows stand in the order of TCardField and are indexed by its value. A field added to the
// enumeration needs a row at the same position here, or the labels after it shift to the wrong
// fields and the last one is read out of range.
std::string labelOf(TCardField field, CRandom& random)
{
	static const std::vector<std::vector<std::string>> labels = {
	    {"Surname", "Surname / Nom", "Name", "Nom", "Apellidos", "Nachname"},
	    {"Given names", "Given names / Prénoms", "Prénoms", "Vornamen", "Nombre"},
	    {"Nationality", "Nationality / Nationalité", "Staatsangehörigkeit", "Nacionalidad"},
	    {"Date of birth", "Date of birth / Date de naissance", "Geburtsdatum", "Fecha de nacimiento"},
	    {"Sex", "Sex / Sexe", "Geschlecht", "Sexo"},
	    {"Document No.", "Card No.", "Document number", "Ausweisnummer", "Nº de documento"},
	    {"Date of issue", "Date of issue / Date de délivrance", "Ausgestellt am"},
	    {"Date of expiry", "Valid until", "Gültig bis", "Date d'expiration"},
	    {"Place of birth", "Lieu de naissance", "Geburtsort"},
	    {"Authority", "Issuing authority", "Behörde"},
	    {"Height", "Taille", "Größe"},
	};
	return random.Pick(labels[static_cast<size_t>(field)]);
}

std::string capitals(int count, CRandom& random)
{
	std::string result;
	for (int i = 0; i < count; i++) {
		result += static_cast<char>('A' + random.Int(0, 25));
	}
	return result;
}

// A date in one of four notations, such as 17.03.1984, 17 MAR 1984, 17/03/1984 or 1984-03-17.
std::string date(CRandom& random)
{
	// Days from 10 to 28 exist in every month and always have two digits, so neither a calendar
	// check nor padding is needed.
	const std::string day = std::to_string(random.Int(10, 28));
	const int month = random.Int(1, 12);
	const std::string number = (month < 10 ? "0" : "") + std::to_string(month);
	const std::string year = std::to_string(random.Int(1940, 2035));
	switch (random.Int(0, 3)) {
	case 0:
		return day + "." + number + "." + year;
	case 1:
		return day + " " + months[static_cast<size_t>(month - 1)] + " " + year;
	case 2:
		return day + "/" + number + "/" + year;
	default:
		return year + "-" + number + "-" + day;
	}
}

} // namespace

// Draws each value on its own, without regard to the card's other fields: an expiry date need not
// follow the issue date, nor the authority's city match the place of birth.
std::string CardFieldValue(TCardField field, CRandom& random)
{
	switch (field) {
	case TCardField::Surname:
		return random.Chance(0.2) ? random.Pick(surnames) + " " + random.Pick(surnames)
		                          : random.Pick(surnames);
	case TCardField::GivenNames:
		return random.Chance(0.4) ? random.Pick(givenNames) + " " + random.Pick(givenNames)
		                          : random.Pick(givenNames);
	case TCardField::Nationality:
		return capitals(3, random);
	case TCardField::BirthDate:
	case TCardField::IssueDate:
	case TCardField::ExpiryDate:
		return date(random);
	case TCardField::Sex:
		return random.Pick(std::vector<std::string>{"M", "F", "X"});
	case TCardField::Number:
		// One to three capitals and six to eight digits, for example "AB1234567".
		return capitals(random.Int(1, 3), random) + Digits(random.Int(6, 8), random);
	case TCardField::BirthPlace:
		return random.Pick(places);
	case TCardField::Authority:
		return random.Chance(0.5) ? "CITY OF " + random.Pick(places) : random.Pick(places);
	case TCardField::Height:
		// Writes the same kind of height in two ways, "1,73 m" or "173 cm".
		return random.Chance(0.5) ? "1," + Digits(2, random) + " m" : "1" + Digits(2, random) + " cm";
	}
	// Reached just by a value outside the enumeration, since the cases above cover its members.
	return {};
}

std::string CardCodeLine(CRandom& random)
{
	// "ID", three capitals and nine digits make 14 characters; the loop adds 16 fillers or digits
	// to reach 30. The digits are random and no check digit is computed.
	std::string line = "ID" + capitals(3, random) + Digits(9, random);
	while (line.size() < 30) {
		line += random.Chance(0.6) ? '<' : static_cast<char>('0' + random.Int(0, 9));
	}
	return line;
}

namespace {

// A scribbled signature inside the box.
void drawSignature(cv::Mat& face, const cv::Rect2d& box, CRandom& random)
{
	// A curve through 61 points with 3 to 8 oscillations from left to right.
	std::vector<cv::Point> stroke;
	const double turns = random.Uniform(3, 8);
	const double phase = random.Uniform(0, 2 * M_PI);
	for (int i = 0; i <= 60; i++) {
		const double t = i / 60.0;
		// The second cosine fades the swing out at about 38% of the width and brings it back
		// reversed, which makes the strokes uneven. The height stays between 0.1 and 0.9 of the
		// box, while x sways by up to 5% of the width and may pass its sides a little.
		const double y = 0.5 + 0.4 * std::sin(2 * M_PI * turns * t + phase) * std::cos(M_PI * t * 1.3);
		stroke.emplace_back(cvRound(box.x + box.width * (t + 0.05 * std::cos(2 * M_PI * turns * t))),
		                    cvRound(box.y + box.height * y));
	}
	const cv::Scalar ink(random.Uniform(60, 160), random.Uniform(0, 60), random.Uniform(0, 60));
	cv::polylines(face, stroke, false, ink, std::max(1, face.rows / 200), cv::LINE_AA);
}

// Splits at spaces and drops empty pieces, so "A  B" gives two words and an empty text none.
std::vector<std::string> wordsOf(const std::string& text)
{
	std::vector<std::string> words;
	size_t begin = 0;
	while (begin < text.size()) {
		// find gives npos when no space is left; min turns that into the end of the text, so the
		// last word is taken and the loop stops.
		const size_t end = std::min(text.find(' ', begin), text.size());
		if (end > begin) {
			words.push_back(text.substr(begin, end - begin));
		}
		begin = end + 1;
	}
	return words;
}

} // namespace

// Fills the whole quadrangle of each glyph, unlike the sample's GlyphMask, which marks the inked
// pixels. The image must still have the size for which the quadrangles were recorded.
cv::Mat GlyphQuadMask(const CSample& sample)
{
	cv::Mat mask = cv::Mat::zeros(sample.Image.size(), CV_8UC1);
	for (const CGlyph& glyph : sample.Glyphs) {
		std::vector<cv::Point> corners;
		for (const cv::Point2f& corner : glyph.Quad) {
			corners.emplace_back(cvRound(corner.x), cvRound(corner.y));
		}
		cv::fillConvexPoly(mask, corners, cv::Scalar(255));
	}
	return mask;
}

// The names must match exactly, in lower case; an unknown one throws instead of falling back to
// some kind.
TKind KindByName(const std::string& name)
{
	if (name == "page") {
		return TKind::Page;
	} else if (name == "scene") {
		return TKind::Scene;
	} else if (name == "line") {
		return TKind::Line;
	} else if (name == "card") {
		return TKind::Card;
	} else if (name == "photo") {
		return TKind::Photo;
	} else if (name == "cards") {
		return TKind::IdCards;
	} else if (name == "passport") {
		return TKind::Passport;
	} else if (name == "passport-scan") {
		return TKind::PassportScan;
	} else if (name == "idface") {
		return TKind::IdFace;
	} else if (name == "idcard") {
		return TKind::IdCard;
	}
	throw std::invalid_argument("no such kind of image: " + name);
}

// One block of text as it is laid out before it is placed.
struct CTextRenderer::CLayout
{
	// Lines, each a list of words. drawBlock puts the spaces between words itself, so the words
	// carry none.
	std::vector<std::vector<std::string>> Lines;
	// An index into the renderer's loaded fonts, not into the list of files.
	int Font = 0;
	// The glyph height in pixels of the flat block, before Plane or Placement scale it; the line
	// spacing is a multiple of it.
	int Size = 20;
	double LineSpacing = 1.4;
	// Where the block's centre goes, its turn and perspective.
	cv::Point2d Centre;
	double Degrees = 0;
	// How far a corner may move, as a share of the block's size; see Placement.
	double Perspective = 0;
	// The plane that the placed block lies on, mapped into the image.
	cv::Matx33d Plane = cv::Matx33d::eye();
	// The block's own colour, or a contrasting one when negative.
	cv::Scalar Colour = cv::Scalar(-1, -1, -1);
	// Whether Centre's x is where the text begins rather than the block's centre.
	bool FromLeft = false;
};

std::vector<cv::Ptr<cv::freetype::FreeType2>> LoadFonts()
{
	return LoadFonts(fontFiles);
}

// Each face gets a FreeType object of its own, since such an object holds a single loaded font.
// Missing files are passed over so that one font package suffices; having none at all is an error,
// because the layouts choose from index 0 upwards.
std::vector<cv::Ptr<cv::freetype::FreeType2>> LoadFonts(std::span<const char* const> files)
{
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
	for (const char* file : files) {
		if (!std::filesystem::exists(file)) {
			continue;
		}
		cv::Ptr<cv::freetype::FreeType2> face = cv::freetype::createFreeType2();
		face->loadFontData(file, 0);
		fonts.push_back(face);
	}
	if (fonts.empty()) {
		throw std::runtime_error("no DejaVu or Noto font is installed (fonts-dejavu-core, fonts-noto-core)");
	}
	return fonts;
}

// The photographs are kept decoded at full size, so rendering many images reads no files. One
// unreadable file stops the construction rather than silently changing which photographs a seed
// selects.
CTextRenderer::CTextRenderer(const std::vector<std::filesystem::path>& photographFiles) : fonts(LoadFonts())
{
	for (const std::filesystem::path& file : photographFiles) {
		cv::Mat photograph = cv::imread(file.string(), cv::IMREAD_COLOR);
		if (photograph.empty()) {
			throw std::runtime_error("cannot read the photograph " + file.string());
		}
		photographs.push_back(photograph);
	}
}

cv::Mat CTextRenderer::background(TKind kind, cv::Size size, CRandom& random) const
{
	// Drawn for every kind, even where it is not used, so the draws that follow start at the same
	// point of the stream.
	const bool darkPaper = random.Chance(0.15);
	const bool scene = kind == TKind::Scene || kind == TKind::Photo || kind == TKind::IdCards ||
	                   kind == TKind::Passport || kind == TKind::IdCard;
	// With photographs loaded, about 70% of the scene-like images use one. Without them the
	// condition stops before its random draw, so the same seed goes on with other numbers.
	if (scene && !photographs.empty() && random.Chance(0.7)) {
		const cv::Mat& photograph = random.Pick(photographs);
		// The larger ratio covers the image in both directions, and the factor up to 2.5 zooms in
		// further. An 800 by 600 photograph behind 400 by 360 needs at least 0.6, from the
		// heights.
		const double scale =
		    random.Uniform(1.0, 2.5) * std::max(static_cast<double>(size.width) / photograph.cols,
		                                        static_cast<double>(size.height) / photograph.rows);
		cv::Mat scaled;
		cv::resize(photograph, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
		// The limits guard against a scaled photograph that rounding left a pixel short; the final
		// resize makes up for the difference.
		const int x = random.Int(0, std::max(0, scaled.cols - size.width));
		const int y = random.Int(0, std::max(0, scaled.rows - size.height));
		cv::Mat crop =
		    scaled(cv::Rect(x, y, std::min(size.width, scaled.cols), std::min(size.height, scaled.rows)));
		cv::Mat result;
		cv::resize(crop, result, size);
		return result;
	}
	if (scene || kind == TKind::Card) {
		return Texture(size, random, 0, 255);
	}
	return darkPaper ? Texture(size, random, 10, 70) : Texture(size, random, 190, 255);
}

// Lays the glyphs out flat, maps the block into the image, checks it, and then paints and records
// it. It returns false when the block would leave the image or overlap `occupied`; the sample and
// the mask are then untouched, so callers may change the layout and call again. The generator may
// have advanced all the same, because Placement draws from it when there is perspective.
bool CTextRenderer::drawBlock(CSample& sample, cv::Mat& occupied, const CLayout& layout,
                              CRandom& random) const
{
	const cv::Ptr<cv::freetype::FreeType2>& face = fonts[static_cast<size_t>(layout.Font)];
	const int size = layout.Size;
	const int lineHeight = static_cast<int>(std::lround(size * layout.LineSpacing));
	const int margin = size / 2 + 2;
	const double spacing = size * 0.06;
	const double space = size * 0.33;
	// Glyphs drawn one by one on a scratch canvas, so that each one's ink box is its own (FreeType
	// draws on colour images only).
	cv::Mat canvas(cv::Size(size * 3 + 8, size * 3 + 8), CV_8UC3);
	cv::Mat scratch;
	// Where the baseline starts on the scratch canvas, with space on each side for strokes that
	// reach beyond the nominal size. Size 20 gives a canvas of 68 pixels and the origin (24, 44).
	const cv::Point scratchOrigin(size + 4, size * 2 + 4);

	struct CPlaced
	{
		std::string Text;
		cv::Rect Box;
		cv::Mat Ink;
	};
	// Indexed by line, word and glyph, with boxes in the flat block's pixels. Keeping them flat
	// lets word and line boxes be united as upright rectangles before the homography turns them.
	std::vector<std::vector<std::vector<CPlaced>>> placed(layout.Lines.size());
	int width = 0;
	for (size_t l = 0; l < layout.Lines.size(); l++) {
		// Size 20 with spacing 1.4 has a margin of 12 and a line height of 28, so the baselines
		// lie at 32, 60, 88 and so on.
		const int baseline = margin + static_cast<int>(l) * lineHeight + size;
		double pen = margin;
		for (const std::string& word : layout.Lines[l]) {
			// A word gets its list even if no glyph ends up in it; the indices then stay in step
			// with layout.Lines, from which the word's text is taken below.
			std::vector<CPlaced>& glyphs = placed[l].emplace_back();
			for (const std::string& character : Characters(word)) {
				canvas.setTo(0);
				face->putText(canvas, character, scratchOrigin, size, cv::Scalar(255, 255, 255), -1,
				              cv::LINE_AA, true);
				cv::extractChannel(canvas, scratch, 0);
				const cv::Rect ink = cv::boundingRect(scratch);
				// A character without ink moves the pen and is not recorded, as it would have an
				// empty quadrangle.
				if (ink.empty()) {
					pen += space;
					continue;
				}
				// Moves the ink from the scratch baseline to that of the line. Ink starting at row
				// 30 with the scratch baseline at 44 and the line's at 32 lands in row 18. The box
				// starts at the pen itself, without the font's side bearing.
				const cv::Rect box(static_cast<int>(std::lround(pen)), baseline - scratchOrigin.y + ink.y,
				                   ink.width, ink.height);
				glyphs.push_back({character, box, scratch(ink).clone()});
				// The pen advances by the ink's width and a small gap rather than by the font's
				// advance, so the boxes of neighbouring glyphs in a line do not overlap.
				pen += ink.width + spacing;
			}
			pen += space;
		}
		width = std::max(width, static_cast<int>(std::ceil(pen)) + margin);
	}
	// Room below the last baseline for descenders.
	const cv::Size blockSize(width, margin * 2 + (static_cast<int>(layout.Lines.size()) - 1) * lineHeight +
	                                    static_cast<int>(std::lround(size * 1.3)));
	// Moves the centre right by half the block less its margin, which puts the first ink at
	// Centre's x. A block 200 wide with a margin of 12 and x = 50 gets its centre at 138: its edge
	// is at 38 and the text begins at 50.
	const cv::Point2d centre =
	    layout.FromLeft ? layout.Centre + cv::Point2d(blockSize.width / 2.0 - margin, 0) : layout.Centre;
	const cv::Matx33d homography =
	    layout.Plane * Placement(blockSize, centre, layout.Degrees, layout.Perspective, random);
	const CQuad outline = Transformed(
	    QuadOf(cv::Rect2f(0, 0, static_cast<float>(blockSize.width), static_cast<float>(blockSize.height))),
	    homography);
	// The upper limits are exclusive, as Rect::contains treats them, so a corner must stay below
	// the last column and row. Checking the block's outline, margins included, covers the glyphs
	// within it.
	const cv::Rect2f inside(0, 0, static_cast<float>(sample.Image.cols - 1),
	                        static_cast<float>(sample.Image.rows - 1));
	std::vector<cv::Point> polygon;
	for (const cv::Point2f& corner : outline) {
		if (!inside.contains(corner)) {
			return false;
		}
		polygon.emplace_back(
		    cv::Point(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y))));
	}
	// The test uses the whole outline and not just the ink, so the empty parts of two blocks may
	// not overlap either.
	cv::Mat area = cv::Mat::zeros(occupied.size(), CV_8UC1);
	cv::fillConvexPoly(area, polygon, cv::Scalar(255));
	if (cv::countNonZero(area & occupied) > 0) {
		return false;
	}
	// Claimed after both checks have passed; claiming earlier would make a retried block collide
	// with its own failed attempt.
	occupied |= area;
	cv::Mat block = cv::Mat::zeros(blockSize, CV_8UC1);
	for (const auto& line : placed) {
		for (const auto& word : line) {
			for (const CPlaced& glyph : word) {
				// The box is cut to the block and the ink to the same size. Taking the maximum
				// leaves ink that is already there where this glyph's box is empty.
				cv::Mat destination = block(glyph.Box & cv::Rect(cv::Point(), blockSize));
				cv::max(destination, glyph.Ink(cv::Rect(cv::Point(), destination.size())), destination);
			}
		}
	}

	cv::Mat alpha;
	cv::warpPerspective(block, alpha, homography, sample.Image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
	cv::Scalar colour = layout.Colour;
	// The colour is chosen against the mean of the pixels under and just around the text, not of
	// the whole image. The inked area is grown by a third of the size, at least 2 pixels, so light
	// text results on a dark patch of a bright photograph. The mean has to be taken before Paint
	// changes those pixels.
	if (colour[0] < 0) {
		cv::Mat covered;
		cv::threshold(alpha, covered, 0, 255, cv::THRESH_BINARY);
		cv::Mat grown;
		cv::dilate(covered, grown, cv::Mat(), cv::Point(-1, -1), std::max(2, size / 3));
		colour = Contrasting(cv::mean(sample.Image, grown), random);
	}
	Paint(sample.Image, alpha, colour);
	cv::Mat glyphPixels;
	// A pixel belongs to the glyph mask from about half coverage on (128 of 255); the paler rim of
	// the smoothed edges is left out.
	cv::threshold(alpha, glyphPixels, 127, 255, cv::THRESH_BINARY);
	cv::max(sample.GlyphMask, glyphPixels, sample.GlyphMask);

	for (size_t l = 0; l < placed.size(); l++) {
		CTextLine line;
		line.FirstWord = static_cast<int>(sample.Words.size());
		cv::Rect lineBox;
		for (size_t w = 0; w < placed[l].size(); w++) {
			// Words without ink are skipped, so each recorded word has at least one glyph and its
			// first box can be read below.
			if (placed[l][w].empty()) {
				continue;
			}
			CWord word;
			word.Text = layout.Lines[l][w];
			word.FirstGlyph = static_cast<int>(sample.Glyphs.size());
			cv::Rect wordBox = placed[l][w].front().Box;
			for (const CPlaced& glyph : placed[l][w]) {
				// The flat box goes through the same homography as the ink, so the quadrangle
				// follows the turned glyph instead of being an upright box around it.
				sample.Glyphs.push_back({glyph.Text, Transformed(QuadOf(glyph.Box), homography)});
				wordBox |= glyph.Box;
			}
			// The glyphs of a word lie in one run, FirstGlyph onwards; a line refers to its words
			// in the same way.
			word.GlyphCount = static_cast<int>(sample.Glyphs.size()) - word.FirstGlyph;
			word.Quad = Transformed(QuadOf(wordBox), homography);
			sample.Words.push_back(word);
			lineBox = lineBox.empty() ? wordBox : (lineBox | wordBox);
		}
		line.WordCount = static_cast<int>(sample.Words.size()) - line.FirstWord;
		// A line in which no word left ink is not recorded, which avoids a quadrangle made from an
		// empty box.
		if (line.WordCount > 0) {
			line.Quad = Transformed(QuadOf(lineBox), homography);
			sample.Lines.push_back(line);
		}
	}
	return true;
}

// The same kind, seed, layout, fonts and photographs give the same image. Most kinds run through
// the background, their blocks or cards, and Degrade at the end; "passport-scan" and "idface"
// return early because they make their own background and finish. A layout other than 0 is
// accepted for IdCard alone, and an invalid one throws before anything is drawn.
CSample CTextRenderer::Render(TKind kind, uint64_t seed, int layout) const
{
	if (layout < 0 || layout >= (kind == TKind::IdCard ? IdCardLayoutCount : 1)) {
		throw std::invalid_argument("no layout " + std::to_string(layout) + " of this kind of image");
	}
	// Each kind draws from a stream of its own numbered by the kind. The identity cards keep the
	// number 8 (and 64 more a layout) that their shipped models were trained with, which the layout 0
	// shares with "passport-scan": the seeds each is rendered with differ.
	const uint64_t stream = kind == TKind::IdCard ? 8 : static_cast<uint64_t>(kind);
	// The multiplication, modulo 2 to the 64, spreads neighbouring seeds far apart. With a plain
	// sum, seed 0 of stream 1 and seed 1 of stream 0 would produce the same numbers.
	CRandom random(seed * 0x9E3779B97F4A7C15ULL + stream + 64 * static_cast<uint64_t>(layout));
	CSample sample;
	cv::Size size;
	switch (kind) {
	case TKind::Page:
		size = cv::Size(random.Int(480, 900), random.Int(600, 1100));
		break;
	case TKind::Scene:
	case TKind::Photo:
		size = cv::Size(random.Int(480, 800), random.Int(360, 640));
		break;
	case TKind::Card:
		size = cv::Size(random.Int(480, 700), random.Int(300, 450));
		break;
	case TKind::IdCards:
	case TKind::Passport:
		size = cv::Size(random.Int(560, 800), random.Int(420, 600));
		break;
	case TKind::PassportScan: // sized by its bed
		break;
	case TKind::IdCard:
		size = cv::Size(random.Int(640, 900), random.Int(480, 680));
		break;
	case TKind::Line:
		size = cv::Size(random.Int(300, 900), random.Int(24, 160));
		break;
	case TKind::IdFace: {
		const int width = random.Int(480, 800);
		size = cv::Size(width, static_cast<int>(std::lround(width / CardAspect)));
		break;
	}
	}
	// The size is still empty for this kind, so it has to leave before the background and masks
	// are made from it.
	if (kind == TKind::PassportScan) {
		drawPassportScan(sample, random);
		return sample;
	}
	if (kind == TKind::IdFace) {
		// One generator plays both parts here: the face's look and its content come from the same
		// stream.
		sample = idFace(size, random, random);
		// A card cut out of a photograph holds fewer pixels than the face is drawn with.
		const double scale = random.Uniform(0.25, 1.0);
		cv::Mat fewer;
		// Shrinking and enlarging back loses detail but keeps the size, so the face's quadrangles
		// and glyph mask need no change.
		cv::resize(sample.Image, fewer, cv::Size(), scale, scale, cv::INTER_AREA);
		cv::resize(fewer, sample.Image, size, 0, 0, cv::INTER_LINEAR);
		Degrade(sample.Image, random);
		return sample;
	}
	sample.Image = background(kind, size, random);
	sample.GlyphMask = cv::Mat::zeros(size, CV_8UC1);
	// Where blocks lie already: blocks never overlap, so that no text hides other text.
	cv::Mat occupied = cv::Mat::zeros(size, CV_8UC1);
	const auto words = [&](int count) {
		std::vector<std::string> result;
		for (int i = 0; i < count; i++) {
			result.push_back(randomWord(random));
		}
		return result;
	};
	// A block that does not fit loses the last word of its longest line, then shrinks, and tries again;
	// photo scenes keep their faces of at least 28 pixels and leave out a block that does not fit so.
	const int smallestSize = kind == TKind::Photo ? 28 : 9;
	// Every failure removes a word or a quarter of the size, so the loop ends. Size 20 goes to 15
	// and 11 and then gives up, as 8 is below 9. The caller's layout is changed on the way, and it
	// must have at least one line.
	const auto draw = [&](CLayout& block) {
		while (!drawBlock(sample, occupied, block, random)) {
			auto longest = std::max_element(block.Lines.begin(), block.Lines.end(),
			                                [](const auto& a, const auto& b) { return a.size() < b.size(); });
			if (longest->size() > 1) {
				longest->pop_back();
			} else if (block.Size * 3 / 4 >= smallestSize) {
				block.Size = block.Size * 3 / 4;
			} else {
				return;
			}
		}
	};
	const int lastFont = static_cast<int>(fonts.size()) - 1;
	if (kind == TKind::Page) {
		// Blocks down the page, each of its own face and size; the whole page turned a little.
		const double degrees = random.Chance(0.5) ? random.Uniform(-4, 4) : 0;
		const double perspective = random.Chance(0.3) ? random.Uniform(0, 0.03) : 0;
		double top = random.Uniform(0.02, 0.08) * size.height;
		while (top < size.height * 0.9) {
			CLayout block;
			block.Font = random.Int(0, lastFont);
			block.Size = random.Chance(0.15) ? random.Int(30, 70) : random.Int(8, 28);
			block.LineSpacing = random.Uniform(1.2, 1.8);
			const int lines = block.Size > 30 ? random.Int(1, 2) : random.Int(1, 8);
			// Reckons 3.5 sizes of width for a word. 600 pixels at size 20 give 8, and the lines
			// then hold 4 to 8 words.
			const int wordsPerLine = std::max(1, static_cast<int>(size.width / (block.Size * 3.5)));
			for (int i = 0; i < lines; i++) {
				block.Lines.push_back(words(random.Int(std::max(1, wordsPerLine / 2), wordsPerLine)));
			}
			// An estimate of the space the block takes: 4 lines at spacing 1.5 and size 20 count
			// as 180 pixels. It is fixed before draw may shrink the block, and `top` moves on by
			// it even if the block was dropped, so the loop always gets to the bottom.
			const double height = (lines * block.LineSpacing + 3) * block.Size;
			block.Centre = cv::Point2d(size.width * random.Uniform(0.45, 0.55), top + height / 2);
			block.Degrees = degrees;
			block.Perspective = perspective;
			draw(block);
			top += height + random.Uniform(0, 2) * block.Size;
		}
	} else if (kind == TKind::Scene || kind == TKind::Photo) {
		const bool photo = kind == TKind::Photo;
		// A photograph shows its text on one plane, turned and seen in perspective as a whole, so that
		// the lines of all its blocks meet in the plane's vanishing points; each block sits on the plane
		// a little askew.
		const cv::Matx33d plane = photo ? Placement(size, cv::Point2d(size.width / 2.0, size.height / 2.0),
		                                            random.Uniform(-15, 15), random.Uniform(0, 0.06), random)
		                                : cv::Matx33d::eye();
		for (int items = random.Int(1, 5); items > 0; items--) {
			CLayout block;
			block.Font = random.Int(0, lastFont);
			block.Size = random.Chance(0.5) ? random.Int(photo ? 28 : 16, 60) : random.Int(60, 160);
			block.LineSpacing = random.Uniform(1.1, 1.5);
			for (int i = random.Int(1, 2); i > 0; i--) {
				block.Lines.push_back(words(random.Int(1, 3)));
			}
			block.Centre =
			    cv::Point2d(random.Uniform(0.2, 0.8) * size.width, random.Uniform(0.2, 0.8) * size.height);
			if (photo) {
				block.Plane = plane;
				// The common plane already gives the perspective, so a block adds just a slight
				// turn. Scene blocks, having no common plane, get a turn and a perspective of
				// their own.
				block.Degrees = random.Uniform(-2, 2);
			} else {
				block.Degrees = random.Uniform(-30, 30);
				block.Perspective = random.Uniform(0, 0.1);
			}
			draw(block);
		}
	} else if (kind == TKind::IdCards) {
		drawCards(sample, random);
	} else if (kind == TKind::Passport) {
		drawPassport(sample, random);
	} else if (kind == TKind::IdCard) {
		photographCard(sample, layout, random);
	} else if (kind == TKind::Card) {
		const int lines = random.Int(2, 6);
		for (int i = 0; i < lines; i++) {
			CLayout block;
			block.Font = random.Int(0, lastFont);
			block.Size = i == 0 ? random.Int(20, 40) : random.Int(10, 22);
			block.LineSpacing = 1.2;
			block.Lines.push_back(words(random.Int(1, 4)));
			// Spreads the lines evenly down the card. Of four lines the first is centred at 0.8 /
			// 4.6, about 17% of the height, and the last at 3.8 / 4.6, about 83%.
			block.Centre =
			    cv::Point2d(size.width * random.Uniform(0.4, 0.6), size.height * (i + 0.8) / (lines + 0.6));
			block.Degrees = random.Uniform(-3, 3);
			draw(block);
		}
	} else {
		CLayout block;
		block.Font = random.Int(0, lastFont);
		// The text takes about a third of the height, which leaves room for ascenders, descenders,
		// the block's margins and the slight turn. Images of 24 pixels height are held at size 8.
		block.Size = std::max(8, static_cast<int>(size.height * random.Uniform(0.25, 0.35)));
		block.LineSpacing = 1.0;
		block.Lines.push_back(words(random.Int(1, 6)));
		block.Centre = cv::Point2d(size.width / 2.0, size.height / 2.0);
		block.Degrees = random.Uniform(-1, 1);
		draw(block);
	}
	Degrade(sample.Image, random);
	return sample;
}

// A face `width` pixels wide for a card in a photograph. It is drawn at 560 to 760 pixels and then
// reduced, so small cards have the smooth, merged strokes of a distant print instead of glyphs
// drawn at tiny sizes.
CSample CTextRenderer::cardFace(int width, CRandom& random) const
{
	// One draw from `random` seeds a separate generator for the content, so however many numbers
	// the texts consume, the caller's stream is moved just by the draws for the look.
	CRandom content(static_cast<uint64_t>(random.Int(0, 1 << 30)));
	const int drawnWidth = content.Int(560, 760);
	const CSample drawn =
	    idFace(cv::Size(drawnWidth, static_cast<int>(std::lround(drawnWidth / CardAspect))), random, content);
	CSample face;
	const cv::Size size(width, static_cast<int>(std::lround(width / CardAspect)));
	cv::resize(drawn.Image, face.Image, size, 0, 0, cv::INTER_AREA);
	// Averaging leaves grey levels along the glyph edges, so this mask is no longer just 0 and
	// 255; drawCards thresholds it after warping.
	cv::resize(drawn.GlyphMask, face.GlyphMask, size, 0, 0, cv::INTER_AREA);
	// The two directions are scaled separately because both heights were rounded. Width 300 has
	// height 189 and width 600 has 379, so x shrinks by 0.5 and y by 0.4987.
	AppendText(face, drawn,
	           cv::Matx33d(static_cast<double>(size.width) / drawn.Image.cols, 0, 0, 0,
	                       static_cast<double>(size.height) / drawn.Image.rows, 0, 0, 0, 1));
	return face;
}

// Writes one line onto a face, with `at` as the middle of the text or, when not centred, as its
// left end at mid-height. It returns false if even size 7 does not fit into the face; nothing is
// drawn or recorded then.
bool CTextRenderer::writeLine(CSample& card, const std::string& text, int font, double pixels, cv::Point2d at,
                              double room, bool centred, CRandom& random) const
{
	CLayout block;
	block.Font = font;
	block.Size = std::max(7, static_cast<int>(std::lround(pixels)));
	int baseline = 0;
	// Takes off a tenth at a time down to 7. The width is the font's own measure, while drawBlock
	// spaces the glyphs by their ink, so `room` is kept approximately and not to the pixel.
	while (block.Size > 7 &&
	       fonts[static_cast<size_t>(font)]->getTextSize(text, block.Size, -1, &baseline).width > room) {
		block.Size = block.Size * 9 / 10;
	}
	block.Lines.push_back(wordsOf(text));
	block.Centre = at;
	block.FromLeft = !centred;
	// Laid out apart already: the blocks' margins may overlap. A block that reaches out of the face
	// shrinks.
	cv::Mat occupied = cv::Mat::zeros(card.Image.size(), CV_8UC1);
	// The mask is fresh for each call, so a failure here means that the block reached beyond the
	// face.
	while (!drawBlock(card, occupied, block, random)) {
		if (block.Size <= 7) {
			return false;
		}
		block.Size = block.Size * 9 / 10;
	}
	return true;
}

// Draws a flat card face with its ground truth. `look` decides the band, the photo's side, the
// portrait and the guilloche; `content` decides the paper, the fonts, the texts and their colours.
// The two may be the same generator. Backdrop and photo come before the text, because each line
// takes its colour from the pixels it finds.
CSample CTextRenderer::idFace(cv::Size size, CRandom& look, CRandom& content) const
{
	const int width = size.width;
	const int height = size.height;
	CSample card;
	card.Image = content.Chance(0.2) ? Texture(size, content, 40, 255) : Texture(size, content, 160, 250);
	card.GlyphMask = cv::Mat::zeros(size, CV_8UC1);
	// A band across the top, a photo box with a drawn face on one side, fine guilloche lines.
	if (look.Chance(0.6)) {
		const cv::Scalar band(look.Uniform(0, 255), look.Uniform(0, 255), look.Uniform(0, 255));
		card.Image(cv::Rect(0, 0, width, height / 7)).setTo(band);
	}
	const bool photoLeft = look.Chance(0.5);
	// The photo covers 5 to 35% of the width on the left or 65 to 95% on the right; `left` and
	// `right` below keep the text columns to the other side, from 38 to 96% or from 5 to 62%.
	const cv::Rect photo(photoLeft ? width / 20 : width * 13 / 20, height / 4, width * 3 / 10,
	                     height * 6 / 10);
	card.Image(photo).setTo(
	    cv::Scalar(look.Uniform(150, 240), look.Uniform(150, 240), look.Uniform(150, 240)));
	DrawPortrait(card.Image, photo, look);

	const int lastFont = static_cast<int>(fonts.size()) - 1;
	const auto write = [&](const std::string& text, int font, double pixels, cv::Point2d at, double room,
	                       bool centred) { writeLine(card, text, font, pixels, at, room, centred, content); };

	const int headerFont = content.Int(0, lastFont);
	if (content.Chance(0.5)) {
		write(content.Chance(0.5) ? content.Pick(issuers) : content.Pick(titles), headerFont,
		      height * content.Uniform(0.05, 0.07), cv::Point2d(width / 2.0, height * 0.085), width * 0.9,
		      true);
	} else {
		write(content.Pick(issuers), headerFont, height * content.Uniform(0.04, 0.05),
		      cv::Point2d(width / 2.0, height * 0.075), width * 0.9, true);
		write(content.Pick(titles), headerFont, height * content.Uniform(0.05, 0.06),
		      cv::Point2d(width / 2.0, height * 0.19), width * 0.9, true);
	}

	// The surname and given names, then some of the other fields, short ones perhaps two to a row.
	std::vector<TCardField> others = {TCardField::Nationality, TCardField::BirthDate, TCardField::Sex,
	                                  TCardField::Number,      TCardField::IssueDate, TCardField::ExpiryDate,
	                                  TCardField::BirthPlace,  TCardField::Authority, TCardField::Height};
	// A Fisher-Yates shuffle from the end, so taking the first few afterwards gives distinct
	// fields in random order. Two to five of them join the two names, four to seven in all.
	for (size_t i = others.size() - 1; i > 0; i--) {
		std::swap(others[i], others[static_cast<size_t>(content.Int(0, static_cast<int>(i)))]);
	}
	std::vector<TCardField> fields = {TCardField::Surname, TCardField::GivenNames};
	fields.insert(fields.end(), others.begin(), others.begin() + content.Int(2, 5));
	std::vector<std::vector<TCardField>> rows;
	for (size_t i = 0; i < fields.size(); i++) {
		// Two short neighbours may share a row, and the extra i++ then steps over the second one,
		// which would otherwise appear again in the next row.
		if (i + 1 < fields.size() && isShort(fields[i]) && isShort(fields[i + 1]) && content.Chance(0.6)) {
			rows.push_back({fields[i], fields[i + 1]});
			i++;
		} else {
			rows.push_back({fields[i]});
		}
	}
	const bool codes = content.Chance(0.6);
	const double left = photoLeft ? width * 0.38 : width * 0.05;
	const double right = photoLeft ? width * 0.96 : width * 0.62;
	const double top = height * 0.27;
	// Divides the height between the header and the foot evenly among the rows. At height 400 with
	// five rows and a code line this is (344 - 108) / 5, about 47 pixels.
	const double pitch = ((codes ? 0.86 : 0.88) * height - top) / static_cast<double>(rows.size());
	// Both sizes are limited by the card's height and by the row, so many rows shrink the text
	// rather than running into each other. At a pitch of 47 and a height of 400 the label is at
	// most 14 pixels and the value 21.
	const double labelPixels = std::min(0.045 * height, 0.3 * pitch) * content.Uniform(0.8, 1.0);
	const double valuePixels = std::min(0.07 * height, 0.45 * pitch) * content.Uniform(0.8, 1.0);
	const int labelFont = content.Int(0, lastFont);
	const int valueFont = content.Int(0, lastFont);
	for (size_t r = 0; r < rows.size(); r++) {
		const double columnWidth = (right - left) / static_cast<double>(rows[r].size());
		for (size_t c = 0; c < rows[r].size(); c++) {
			const double x = left + static_cast<double>(c) * columnWidth;
			const double y = top + static_cast<double>(r) * pitch;
			const double room = columnWidth - width * 0.02;
			// The label is centred at 20% of the row and its value at 62%, so the value stands
			// beneath its label.
			write(labelOf(rows[r][c], content), labelFont, labelPixels, cv::Point2d(x, y + 0.2 * pitch), room,
			      false);
			write(CardFieldValue(rows[r][c], content), valueFont, valuePixels,
			      cv::Point2d(x, y + 0.62 * pitch), room, false);
		}
	}
	if (codes) {
		write(CardCodeLine(content), content.Int(0, lastFont), height * 0.05,
		      cv::Point2d(width * 0.05, height * 0.93), width * 0.9, false);
	} else if (content.Chance(0.7)) {
		drawSignature(card.Image, cv::Rect2d(left, height * 0.87, width * 0.3, height * 0.1), content);
	}
	// Drawn last, so the lines cross the text as well as the paper. The mask and quadrangles are
	// not affected.
	DrawGuilloche(card.Image, look);
	return card;
}

cv::Mat RoundedCardShape(cv::Size size)
{
	const int width = size.width;
	const int height = size.height;
	// A radius of about 3.2 of the card's 54 mm height.
	const int radius = std::max(2, height * 32 / 540);
	cv::Mat shape = cv::Mat::zeros(size, CV_8UC1);
	// Two rectangles form a cross that leaves out the four corner squares; the discs then round
	// those off. At height 270 the radius is 16.
	cv::rectangle(shape, cv::Rect(radius, 0, width - 2 * radius, height), cv::Scalar(255), cv::FILLED);
	cv::rectangle(shape, cv::Rect(0, radius, width, height - 2 * radius), cv::Scalar(255), cv::FILLED);
	for (const cv::Point corner :
	     {cv::Point(radius, radius), cv::Point(width - 1 - radius, radius),
	      cv::Point(width - 1 - radius, height - 1 - radius), cv::Point(radius, height - 1 - radius)}) {
		cv::circle(shape, corner, radius, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
	}
	return shape;
}

// `image` must be floating point with three channels, and `colour` and `alpha` must share one
// size. Outside the artwork the warped alpha is 0, so the black that fills the border of the
// warped colour does not reach the image.
void Composite(cv::Mat& image, const cv::Mat& colour, const cv::Mat& alpha, const cv::Matx33d& homography)
{
	cv::Mat warpedColour;
	cv::Mat warpedAlpha;
	cv::warpPerspective(colour, warpedColour, homography, image.size(), cv::INTER_AREA, cv::BORDER_CONSTANT);
	cv::warpPerspective(alpha, warpedAlpha, homography, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
	cv::Mat weight;
	warpedAlpha.convertTo(weight, CV_32FC1, 1.0 / 255);
	cv::Mat weight3;
	cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
	cv::Mat content;
	warpedColour.convertTo(content, CV_32FC3);
	// An ordinary blend: alpha 64 takes about a quarter of the artwork and three quarters of what
	// lay beneath.
	image = image.mul(cv::Scalar(1, 1, 1) - weight3) + content.mul(weight3);
}

void UnevenLight(cv::Mat& image, CRandom& random)
{
	const cv::Mat gain = Texture(image.size(), random, 170, 255);
	cv::Mat gainValues;
	// Dividing by 220 makes the gain straddle 1: the base level lies between about 0.77 and 1.16,
	// and 255 is the upper limit. The channels differ, so the light also carries a slight tint.
	// Products above 255 are possible here and are cut off when the image is converted to 8 bits.
	gain.convertTo(gainValues, CV_32FC3, 1.0 / 220);
	image = image.mul(gainValues);
}

// Expects the background in sample.Image and adds one or two groups of cards to it. A group is
// composed flat, with its colour, coverage, ink and text records in one coordinate system, and a
// single homography then carries the four of them into the image. Cards that touch therefore still
// touch after the perspective.
void CTextRenderer::drawCards(CSample& sample, CRandom& random) const
{
	const cv::Size size = sample.Image.size();
	cv::Mat occupied = cv::Mat::zeros(size, CV_8UC1);
	cv::Mat image;
	sample.Image.convertTo(image, CV_32FC3);
	const int groups = random.Chance(0.6) ? 1 : 2;
	for (int group = 0; group < groups; group++) {
		// A card alone, a touching pair (side by side or one above the other, shifted along the
		// shared edge) or a card beside bright paper, laid out flat, then placed as one.
		const int layout = random.Int(0, 9);
		// Of the ten values, 0 to 4 make a pair, 5 to 7 a single card, and 8 and 9 a card with
		// paper.
		const bool pair = layout < 5;
		const bool paper = layout >= 8;
		const int width = random.Int(200, 360);
		const int height = static_cast<int>(std::lround(width / CardAspect));
		const bool sideBySide = random.Chance(0.5);
		std::vector<cv::Rect> cards = {cv::Rect(0, 0, width, height)};
		cv::Rect sheet;
		if (pair) {
			const int shift = static_cast<int>(random.Uniform(-0.3, 0.3) * (sideBySide ? height : width));
			cards.push_back(sideBySide ? cv::Rect(width, shift, width, height)
			                           : cv::Rect(shift, height, width, height));
		} else if (paper) {
			// The sheet may reach under the card by up to a tenth of its width; the card is copied
			// later and so lies on top.
			sheet = cv::Rect(width + random.Int(-width / 10, 0), random.Int(-height / 3, height / 3),
			                 random.Int(width / 2, width), random.Int(height, height * 2));
		}
		cv::Rect bounds = cards[0];
		for (const cv::Rect& card : cards) {
			bounds |= card;
		}
		if (paper) {
			bounds |= sheet;
		}
		// Shifts, and a sheet placed higher, can give negative coordinates; adding the origin
		// moves the group to start at (0, 0). Cards of 300 by 189 with the second one 40 higher
		// have bounds from y = -40, so 40 is added to every y.
		const cv::Point origin = -bounds.tl();
		const cv::Size flat = bounds.size();
		cv::Mat colour(flat, CV_8UC3, cv::Scalar(0, 0, 0));
		cv::Mat alpha = cv::Mat::zeros(flat, CV_8UC1);
		cv::Mat ink = cv::Mat::zeros(flat, CV_8UC1);
		CSample text;
		if (paper) {
			const cv::Rect placed = sheet + origin;
			const double level = random.Uniform(215, 255);
			colour(placed).setTo(cv::Scalar(level, level, level - random.Uniform(0, 20)));
			alpha(placed).setTo(255);
		}
		for (const cv::Rect& card : cards) {
			const cv::Rect placed = card + origin;
			const CSample face = cardFace(width, random);
			face.Image.copyTo(colour(placed));
			face.GlyphMask.copyTo(ink(placed));
			AppendText(text, face, cv::Matx33d(1, 0, placed.x, 0, 1, placed.y, 0, 0, 1));
			const cv::Mat shape = RoundedCardShape(placed.size());
			cv::Mat target = alpha(placed);
			// The maximum keeps what is already covered. Copying the shape would punch its rounded
			// corners out of a sheet beneath.
			cv::max(target, shape, target);
		}
		// Placed so that it lies inside the image without touching what is there.
		bool placedGroup = false;
		// After 30 failures the group is left out entirely. Nothing is recorded before a placement
		// succeeds, so the sample lists just the cards that are visible.
		for (int attempt = 0; attempt < 30 && !placedGroup; attempt++) {
			// At scale 1 the group would fill 90% of the image in its tighter direction; half to
			// all of that is used.
			const double scale = random.Uniform(0.5, 1.0) *
			                     std::min(0.9 * size.width / flat.width, 0.9 * size.height / flat.height);
			const cv::Matx33d shrink(scale, 0, 0, 0, scale, 0, 0, 0, 1);
			const cv::Size scaled(static_cast<int>(flat.width * scale),
			                      static_cast<int>(flat.height * scale));
			const cv::Matx33d homography =
			    Placement(scaled,
			              cv::Point2d(random.Uniform(0.25, 0.75) * size.width,
			                          random.Uniform(0.25, 0.75) * size.height),
			              random.Uniform(-25, 25), random.Uniform(0, 0.08), random) *
			    shrink;
			const CQuad outline = Transformed(
			    QuadOf(cv::Rect2f(0, 0, static_cast<float>(flat.width), static_cast<float>(flat.height))),
			    homography);
			std::vector<cv::Point> polygon;
			bool inside = true;
			for (const cv::Point2f& corner : outline) {
				inside = inside && corner.x >= 2 && corner.y >= 2 && corner.x <= size.width - 3 &&
				         corner.y <= size.height - 3;
				polygon.emplace_back(cvRound(corner.x), cvRound(corner.y));
			}
			if (!inside) {
				continue;
			}
			cv::Mat area = cv::Mat::zeros(size, CV_8UC1);
			cv::fillConvexPoly(area, polygon, cv::Scalar(255));
			if (cv::countNonZero(area & occupied) > 0) {
				continue;
			}
			occupied |= area;
			placedGroup = true;
			Composite(image, colour, alpha, homography);
			// Taken before the cards are added, so that a pair is recorded with its indices in the
			// whole sample: after a single card the next pair is (1, 2).
			const int first = static_cast<int>(sample.Cards.size());
			for (const cv::Rect& card : cards) {
				// The corners are those of the full rectangle, where the straight edges would
				// meet, and not points on the rounded outline.
				sample.Cards.push_back(Transformed(QuadOf(cv::Rect2f(card + origin)), homography));
			}
			if (pair) {
				sample.TouchingCards.emplace_back(first, first + 1);
			}
			AppendText(sample, text, homography);
			cv::Mat warpedInk;
			cv::warpPerspective(ink, warpedInk, homography, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
			// Warping and the earlier reduction leave grey edges; pixels from half coverage on
			// count as glyph and are added to those of the other group.
			sample.GlyphMask |= warpedInk >= 128;
		}
	}
	// Applied once after the groups, so cards and background share the same light.
	UnevenLight(image, random);
	image.convertTo(sample.Image, CV_8UC3);
}

// Builds the open passport as a flat picture, with its six keypoints and its size after turning.
// drawPassport and drawPassportScan both start from it and differ in how they place and finish it.
CTextRenderer::CSpread CTextRenderer::flatSpread(CRandom& random) const
{
	// Flat: page 0 above page 1, each 1.42 times as wide as high, on a cover a little larger.
	const int width = 420;
	const int height = static_cast<int>(std::lround(width / 1.42));
	const int margin = random.Int(6, 16);
	const cv::Size flat(width + 2 * margin, 2 * height + 2 * margin);
	const cv::Scalar cover(random.Uniform(20, 120), random.Uniform(10, 60), random.Uniform(10, 90));
	cv::Mat spread(flat, CV_8UC3, cover);
	for (int page = 0; page < 2; page++) {
		// The page's print is a rendered card image stretched to the page. Its word and glyph
		// records are not carried over, so passport samples describe geometry and no text.
		const CSample text = Render(TKind::Card, static_cast<uint64_t>(random.Int(0, 1 << 30)));
		cv::Mat face;
		cv::resize(text.Image, face, cv::Size(width, height), 0, 0, cv::INTER_AREA);
		const cv::Scalar tint(random.Uniform(200, 250), random.Uniform(200, 250), random.Uniform(200, 250));
		// Multiplying by tint / 255 lowers white paper to the tint and leaves dark print dark.
		cv::multiply(face, tint, face, 1.0 / 255);
		if (page == 1) {
			// Page 1, the lower one, gets the photo at the left and the code zone over its last
			// quarter, which covers whatever print was there.
			const cv::Rect photo(width / 20, height / 8, width * 3 / 10, height * 11 / 20);
			face(photo).setTo(
			    cv::Scalar(random.Uniform(170, 240), random.Uniform(170, 240), random.Uniform(170, 240)));
			DrawPortrait(face, photo, random);
			// The machine-readable zone: two lines of capitals and fillers over a light band.
			const cv::Rect zone(0, height * 3 / 4, width, height / 4);
			face(zone).setTo(cv::Scalar(235, 235, 235));
			for (int line = 0; line < 2; line++) {
				std::string text = line == 0 ? "P<" : "";
				// Lines of 44 characters, random apart from the first one's opening; the scale of
				// width / 560 sizes them to the page.
				while (text.size() < 44) {
					text += random.Chance(0.3) ? '<' : static_cast<char>('A' + random.Int(0, 25));
				}
				cv::putText(face, text, cv::Point(width / 40, zone.y + zone.height * (2 + 3 * line) / 6 + 4),
				            cv::FONT_HERSHEY_PLAIN, width / 560.0, cv::Scalar(30, 30, 30), 1, cv::LINE_AA);
			}
		}
		DrawGuilloche(face, random);
		face.copyTo(spread(cv::Rect(margin, margin + page * height, width, height)));
	}
	// A shade along the fold.
	cv::line(spread, cv::Point(margin, margin + height), cv::Point(margin + width, margin + height),
	         cv::Scalar(90, 90, 90), 1, cv::LINE_AA);
	// The order runs down the left side (top, fold, bottom) and back up the right (bottom, fold,
	// top). Users of the keypoints rely on this order, so it must stay the same.
	std::vector<cv::Point2f> keypoints = {
	    {static_cast<float>(margin), static_cast<float>(margin)},
	    {static_cast<float>(margin), static_cast<float>(margin + height)},
	    {static_cast<float>(margin), static_cast<float>(margin + 2 * height)},
	    {static_cast<float>(margin + width), static_cast<float>(margin + 2 * height)},
	    {static_cast<float>(margin + width), static_cast<float>(margin + height)},
	    {static_cast<float>(margin + width), static_cast<float>(margin)}};
	// A quarter turn: the keypoints follow the pages.
	const int turns = random.Int(0, 3);
	cv::Size turned = flat;
	for (int t = 0; t < turns; t++) {
		cv::rotate(spread, spread, cv::ROTATE_90_CLOCKWISE);
		for (cv::Point2f& point : keypoints) {
			// A clockwise quarter turn sends (x, y) to (height - y, x), with the height before the
			// turn. In a spread of 440 by 612 the corner (10, 10) goes to (602, 10). The points
			// keep their index, so the first is still the upper page's own top left corner,
			// wherever it now lies.
			point = cv::Point2f(static_cast<float>(turned.height) - point.y, point.x);
		}
		// Updated after the points, since their formula needs the old height.
		turned = cv::Size(turned.height, turned.width);
	}
	return {spread, keypoints, turned};
}

// Places the spread on the background that Render has already put into sample.Image; Render
// degrades the result afterwards.
void CTextRenderer::drawPassport(CSample& sample, CRandom& random) const
{
	const cv::Size size = sample.Image.size();
	const auto [spread, keypoints, turned] = flatSpread(random);
	for (int attempt = 0;; attempt++) {
		const double scale =
		    random.Uniform(0.55, 0.95) * std::min(static_cast<double>(size.width) / turned.width,
		                                          static_cast<double>(size.height) / turned.height);
		const cv::Matx33d shrink(scale, 0, 0, 0, scale, 0, 0, 0, 1);
		const cv::Size scaled(static_cast<int>(turned.width * scale),
		                      static_cast<int>(turned.height * scale));
		const cv::Matx33d homography = Placement(scaled,
		                                         cv::Point2d(random.Uniform(0.4, 0.6) * size.width,
		                                                     random.Uniform(0.4, 0.6) * size.height),
		                                         random.Uniform(-12, 12), random.Uniform(0, 0.06), random) *
		                               shrink;
		const CQuad outline = Transformed(
		    QuadOf(cv::Rect2f(0, 0, static_cast<float>(turned.width), static_cast<float>(turned.height))),
		    homography);
		const bool inside = std::all_of(outline.begin(), outline.end(), [&](const cv::Point2f& corner) {
			return corner.x >= 1 && corner.y >= 1 && corner.x <= size.width - 2 &&
			       corner.y <= size.height - 2;
		});
		// Up to 40 placements that leave the image are redrawn; the next one is used in any case,
		// so the loop ends and a keypoint may then lie outside the image.
		if (!inside && attempt < 40) {
			continue;
		}
		cv::Mat image;
		sample.Image.convertTo(image, CV_32FC3);
		Composite(image, spread, cv::Mat(turned, CV_8UC1, cv::Scalar(255)), homography);
		UnevenLight(image, random);
		image.convertTo(sample.Image, CV_8UC3);
		std::vector<cv::Point2f> placed;
		// The keypoints were taken in the turned spread's pixels, the coordinates that
		// `homography` expects.
		cv::perspectiveTransform(keypoints, placed, homography);
		sample.Keypoints = placed;
		return;
	}
}

// Makes the whole sample by itself, since the image's size follows from the resolution, the
// passport and the margins. The finish is milder than Degrade, as a scanner's is, and Render
// returns straight after it.
void CTextRenderer::drawPassportScan(CSample& sample, CRandom& random) const
{
	const auto [spread, keypoints, turned] = flatSpread(random);
	// A page is 125 mm wide; scanned at 150 to 300 dpi on a bed a few centimetres larger, its lid
	// white or, left open, dark.
	const double pixelsPerMillimetre = random.Uniform(150, 300) / 25.4;
	// 420 is the page width in pixels that flatSpread uses. At 300 dpi there are 11.8 pixels in a
	// millimetre, so 125 mm are 1476 pixels and the scale is about 3.5.
	const double scale = 125 * pixelsPerMillimetre / 420;
	// Every call draws another margin of 4 to 30 mm, so the passport does not lie centred on the
	// bed.
	const auto margin = [&]() { return static_cast<int>(random.Uniform(4, 30) * pixelsPerMillimetre); };
	const int left = margin();
	const int top = margin();
	const cv::Size scaled(static_cast<int>(turned.width * scale), static_cast<int>(turned.height * scale));
	const cv::Size size(left + scaled.width + margin(), top + scaled.height + margin());
	const double lid = random.Chance(0.8) ? random.Uniform(225, 252) : random.Uniform(10, 50);
	cv::Mat image(size, CV_32FC3, cv::Scalar(lid, lid, lid - random.Uniform(0, 6)));
	// Laid on the glass a little askew.
	const cv::Matx33d homography =
	    Placement(scaled, cv::Point2d(left + scaled.width / 2.0, top + scaled.height / 2.0),
	              random.Uniform(-3, 3), 0, random) *
	    cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1);
	cv::Mat warped;
	cv::Mat alpha;
	cv::warpPerspective(spread, warped, homography, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
	cv::warpPerspective(cv::Mat(turned, CV_8UC1, cv::Scalar(255)), alpha, homography, size, cv::INTER_LINEAR,
	                    cv::BORDER_CONSTANT);
	// The same blend as in Composite, over the plain lid colour instead of a photograph.
	cv::Mat weight;
	alpha.convertTo(weight, CV_32FC1, 1.0 / 255);
	cv::Mat weight3;
	cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
	cv::Mat content;
	warped.convertTo(content, CV_32FC3);
	// Even light: one gain over the whole bed.
	image = (image.mul(cv::Scalar(1, 1, 1) - weight3) + content.mul(weight3)) * random.Uniform(0.95, 1.05);
	// The scanner's optics soften a little; its sensor adds faint noise; the file may be a JPEG.
	cv::GaussianBlur(image, image, cv::Size(), random.Uniform(0.3, 1.0) * pixelsPerMillimetre * 25.4 / 150);
	// One channel of noise is copied to the three, which makes grey grain. It is added after the
	// blur, which would otherwise smooth it away.
	cv::Mat noise(size, CV_32FC1);
	const double sigma = random.Uniform(0.5, 3);
	for (int y = 0; y < noise.rows; y++) {
		float* row = noise.ptr<float>(y);
		for (int x = 0; x < noise.cols; x++) {
			row[x] = static_cast<float>(random.Normal() * sigma);
		}
	}
	cv::Mat noise3;
	cv::merge(std::vector<cv::Mat>{noise, noise, noise}, noise3);
	image += noise3;
	image.convertTo(sample.Image, CV_8UC3);
	if (random.Chance(0.5)) {
		std::vector<uchar> bytes;
		cv::imencode(".jpg", sample.Image, bytes, {cv::IMWRITE_JPEG_QUALITY, random.Int(70, 95)});
		sample.Image = cv::imdecode(bytes, cv::IMREAD_COLOR);
	}
	// The mask has the image's size but stays empty, because the passport's print is not recorded
	// as glyphs.
	sample.GlyphMask = cv::Mat::zeros(size, CV_8UC1);
	std::vector<cv::Point2f> placed;
	cv::perspectiveTransform(keypoints, placed, homography);
	sample.Keypoints = placed;
}

} // namespace TextRender
