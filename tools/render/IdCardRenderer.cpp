// The identity cards of "idcard": three invented layouts, each with its header, photo side and rows
// of fields fixed, everything else (values, fonts, sizes within a range, colours, paper, pattern)
// drawn from the seed; the card photographed as the cards of "cards" are.

#include "RenderRandom.h"
#include "RenderShared.h"
#include "TextRenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace TextRender {

namespace {

// ID-1: 85.6 x 54 mm.
constexpr double CardAspect = 85.6 / 54.0;

// The fields that a layout may carry; "Address" has two value lines.
enum class TLayoutField
{
	// The order is that of the names in nameOf, which uses the enumerator's value as an index;
	// change both together.
	Surname,
	GivenNames,
	BirthDate,
	Number,
	ExpiryDate,
	Nationality,
	Address,
};

// A field with the caption printed above it. The label varies by layout and language, while the
// name in the ground truth depends on Field alone.
struct CLayoutField
{
	TLayoutField Field;
	const char* Label;
};

struct CCardLayout
{
	// The header: one line, or the issuer above the document's title.
	const char* Issuer;
	// Empty for a one-line header: layoutFace then centres the issuer alone at 0.075 of the height
	// and starts the rows at 0.2 instead of 0.25.
	const char* Title;
	bool Band;
	bool PhotoLeft;
	// A line of codes across the bottom, which no field covers.
	bool Codes;
	// From top to bottom; the fields of one row share its width equally. A row must not be empty,
	// since layoutFace reads its first field to find the row's height.
	std::vector<std::vector<CLayoutField>> Rows;
};

// The index is not checked here, so it must be 0 to 2. The table is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const CCardLayout& cardLayout(int layout)
{
	using F = TLayoutField;
	static const std::vector<CCardLayout> layouts = {
	    {"REPUBLIC OF ESTORIA",
	     "IDENTITY CARD",
	     true,
	     true,
	     false,
	     {{{F::Surname, "Surname"}},
	      {{F::GivenNames, "Given names"}},
	      {{F::BirthDate, "Date of birth"}, {F::Nationality, "Nationality"}},
	      {{F::Number, "Card No."}, {F::ExpiryDate, "Date of expiry"}},
	      {{F::Address, "Address"}}}},
	    {"KINGDOM OF NORVALE - NATIONAL IDENTITY CARD",
	     "",
	     true,
	     false,
	     false,
	     {{{F::Number, "Document No. / No du document"}},
	      {{F::Surname, "Surname / Nom"}},
	      {{F::GivenNames, "Given names / Prénoms"}},
	      {{F::Nationality, "Nationality / Nationalité"}, {F::BirthDate, "Date of birth / Né le"}},
	      {{F::ExpiryDate, "Valid until / Valable jusqu'au"}},
	      {{F::Address, "Address / Adresse"}}}},
	    {"REPUBBLICA DI VALMORA",
	     "CARTA D'IDENTITÀ",
	     false,
	     true,
	     true,
	     {{{F::GivenNames, "Nome"}},
	      {{F::Surname, "Cognome"}},
	      {{F::BirthDate, "Data di nascita"}, {F::ExpiryDate, "Scadenza"}},
	      {{F::Nationality, "Cittadinanza"}, {F::Number, "Numero"}},
	      {{F::Address, "Indirizzo"}}}},
	};
	return layouts[static_cast<size_t>(layout)];
}

// The field names of the layout files (tools/train/id-layouts).
const char* nameOf(TLayoutField field)
{
	static const char* const names[] = {"Surname",    "GivenNames",  "BirthDate", "Number",
	                                    "ExpiryDate", "Nationality", "Address"};
	// Indexed by the enumerator's value, hence the matching order.
	return names[static_cast<size_t>(field)];
}

// The value's lines: one, or two for the address (the street, then the postcode and town).
std::vector<std::string> valueOf(TLayoutField field, CRandom& random)
{
	static const std::vector<std::string> streets = {
	    "GARDEN STREET", "RUE DES LILAS", "VIA ROMA",    "MAIN ROAD",    "HAFENSTRASSE", "CALLE MAYOR",
	    "PARK AVENUE",   "MILL LANE",     "RUE DU PORT", "CORSO ITALIA", "LINDENWEG",    "STATION ROAD",
	};
	static const std::vector<std::string> towns = {
	    "ALDERTON", "VALMORA", "NORDHAVEN", "ESTORIA CITY", "BELLAMONTE", "KALINDA", "MONTARO", "ZORAVA",
	};
	switch (field) {
	case TLayoutField::Surname:
		return {CardFieldValue(TCardField::Surname, random)};
	case TLayoutField::GivenNames:
		return {CardFieldValue(TCardField::GivenNames, random)};
	case TLayoutField::BirthDate:
		return {CardFieldValue(TCardField::BirthDate, random)};
	case TLayoutField::Number:
		return {CardFieldValue(TCardField::Number, random)};
	case TLayoutField::ExpiryDate:
		return {CardFieldValue(TCardField::ExpiryDate, random)};
	case TLayoutField::Nationality:
		return {CardFieldValue(TCardField::Nationality, random)};
	case TLayoutField::Address: {
		// Two separate strings, such as "17 MILL LANE" and "48210 MONTARO", so that each gets its
		// own line and its own quadrangle in the ground truth.
		const std::string street = std::to_string(random.Int(1, 240)) + " " + random.Pick(streets);
		const std::string town = std::to_string(random.Int(10000, 99999)) + " " + random.Pick(towns);
		return {street, town};
	}
	}
	return {};
}

} // namespace

// Draws the card flat and upright, in its own pixels, and returns it as a sample whose text, mask
// and fields photographCard later carries into the photograph. The random draws follow a fixed
// sequence, so adding or moving one changes what a seed gives from there on.
CSample CTextRenderer::layoutFace(int layoutIndex, cv::Size size, CRandom& random) const
{
	const CCardLayout& layout = cardLayout(layoutIndex);
	const double width = size.width;
	const double height = size.height;
	CSample card;
	card.Image = random.Chance(0.2) ? Texture(size, random, 40, 255) : Texture(size, random, 160, 250);
	card.GlyphMask = cv::Mat::zeros(size, CV_8UC1);
	if (layout.Band) {
		const cv::Scalar band(random.Uniform(0, 255), random.Uniform(0, 255), random.Uniform(0, 255));
		card.Image(cv::Rect(0, 0, size.width, size.height / 7)).setTo(band);
	}
	// The photo covers 5% to 35% of the width on the left, or 65% to 95% on the right, and the
	// rows keep to the rest: they start at 38% or end at 62%. The products come before the
	// divisions because 3 / 10 in integers would be 0.
	const cv::Rect photo(layout.PhotoLeft ? size.width / 20 : size.width * 13 / 20, size.height / 4,
	                     size.width * 3 / 10, size.height * 6 / 10);
	card.Image(photo).setTo(
	    cv::Scalar(random.Uniform(150, 240), random.Uniform(150, 240), random.Uniform(150, 240)));
	DrawPortrait(card.Image, photo, random);

	const int lastFont = static_cast<int>(fonts.size()) - 1;
	const int headerFont = random.Int(0, lastFont);
	if (*layout.Title == '\0') {
		writeLine(card, layout.Issuer, headerFont, height * random.Uniform(0.05, 0.065),
		          cv::Point2d(width / 2, height * 0.075), width * 0.92, true, random);
	} else {
		writeLine(card, layout.Issuer, headerFont, height * random.Uniform(0.04, 0.05),
		          cv::Point2d(width / 2, height * 0.07), width * 0.9, true, random);
		writeLine(card, layout.Title, headerFont, height * random.Uniform(0.05, 0.06),
		          cv::Point2d(width / 2, height * 0.18), width * 0.9, true, random);
	}

	// Rows of a label above its value; the address's row holds two value lines.
	double units = 0;
	// The height of all rows in units of an ordinary row. The first layout has four ordinary rows
	// and the address: 4 + 1.6 = 5.6.
	for (const std::vector<CLayoutField>& row : layout.Rows) {
		units += row.front().Field == TLayoutField::Address ? 1.6 : 1.0;
	}
	const double left = layout.PhotoLeft ? width * 0.38 : width * 0.05;
	const double right = layout.PhotoLeft ? width * 0.96 : width * 0.62;
	const double top = height * (*layout.Title == '\0' ? 0.2 : 0.25);
	// The rows fill the space from the top to 0.93 of the height, or to 0.86 where the line of
	// codes needs the bottom. The first layout gets (0.93 - 0.25) / 5.6, about 0.121 of the height
	// a row.
	const double pitch = ((layout.Codes ? 0.86 : 0.93) * height - top) / units;
	// Sizes are limited by the card's height and by the pitch, so that more rows make smaller text
	// instead of overlapping. At a pitch of 0.121 the label's limit is 0.28 * 0.121 = 0.034 of the
	// height, below 0.04.
	const double labelPixels = std::min(0.04 * height, 0.28 * pitch) * random.Uniform(0.8, 1.0);
	const double valuePixels = std::min(0.065 * height, 0.42 * pitch) * random.Uniform(0.85, 1.0);
	const int labelFont = random.Int(0, lastFont);
	const int valueFont = random.Int(0, lastFont);
	double y = top;
	for (const std::vector<CLayoutField>& row : layout.Rows) {
		const double columnWidth = (right - left) / static_cast<double>(row.size());
		double rowHeight = pitch;
		for (size_t c = 0; c < row.size(); c++) {
			const double x = left + static_cast<double>(c) * columnWidth;
			// Leaves 2% of the card's width free, so that neighbouring columns do not touch.
			const double room = columnWidth - width * 0.02;
			writeLine(card, row[c].Label, labelFont, labelPixels, cv::Point2d(x, y + 0.2 * pitch), room,
			          false, random);
			CCardField field{nameOf(row[c].Field), {}};
			const std::vector<std::string> lines = valueOf(row[c].Field, random);
			for (size_t l = 0; l < lines.size(); l++) {
				// The first value line is centred at 0.6 of the pitch, below the label at 0.2; a
				// second follows 1.45 text heights lower. With the largest value text, 0.42 of the
				// pitch, that is about 1.21 pitches, still within the address row's 1.6.
				const double centre = y + 0.6 * pitch + static_cast<double>(l) * 1.45 * valuePixels;
				if (writeLine(card, lines[l], valueFont, valuePixels, cv::Point2d(x, centre), room, false,
				              random)) {
					// Only after a successful write is the last entry of card.Lines this value's
					// line; otherwise it would be the label or an earlier line.
					field.Lines.push_back(card.Lines.back().Quad);
				}
			}
			if (lines.size() > 1) {
				// Must agree with the 1.6 counted in units above, or the rows would miss the
				// bottom limit.
				rowHeight = 1.6 * pitch;
			}
			// A field with no value line written gets no entry, even if its label is on the card.
			if (!field.Lines.empty()) {
				card.Fields.push_back(field);
			}
		}
		y += rowHeight;
	}
	if (layout.Codes) {
		writeLine(card, CardCodeLine(random), random.Int(0, lastFont), height * 0.05,
		          cv::Point2d(width * 0.05, height * 0.93), width * 0.9, false, random);
	}
	// Drawn last, so the pattern runs over the photo and the text as well; it is given the image
	// only, and the glyph mask stays as the text left it.
	DrawGuilloche(card.Image, random);
	return card;
}

// Expects the background already in sample.Image and a glyph mask of the same size. It draws a
// flat card, finds a placement for it, and takes image, text, mask and fields through one
// homography, so that the ground truth lies on the pixels.
void CTextRenderer::photographCard(CSample& sample, int layout, CRandom& random) const
{
	const cv::Size size = sample.Image.size();
	const int drawnWidth = random.Int(560, 760);
	// The height follows from the aspect: 640 pixels wide gives 640 / 1.585 = 404 high.
	const cv::Size flat(drawnWidth, static_cast<int>(std::lround(drawnWidth / CardAspect)));
	const CSample face = layoutFace(layout, flat, random);
	// As large as a card photographed to be read: half the image's width or more, always inside it.
	cv::Matx33d homography;
	// Each attempt draws a new size, position and turn for the same face. From the 31st on the
	// card is a fifth smaller, which makes a fit likelier, and the 61st is taken as it comes so
	// that the loop ends.
	for (int attempt = 0;; attempt++) {
		const double fit = std::min(0.92 * size.width / flat.width, 0.92 * size.height / flat.height);
		// In a 1000 x 700 image a 640 x 404 face may grow by at most 1.4375, where its width
		// reaches 920 pixels; the random part asks for 0.86 to 1.33, a card 550 to 850 pixels wide
		// before it is turned.
		const double scale =
		    std::min(fit, random.Uniform(0.55, 0.85) * size.width / flat.width) * (attempt < 30 ? 1.0 : 0.8);
		const cv::Size scaled(static_cast<int>(flat.width * scale), static_cast<int>(flat.height * scale));
		// The right-hand matrix acts first: it scales the flat face to the size that Placement was
		// given, and Placement then sets it into the image.
		homography = Placement(scaled,
		                       cv::Point2d(random.Uniform(0.4, 0.6) * size.width,
		                                   random.Uniform(0.4, 0.6) * size.height),
		                       random.Uniform(-20, 20), random.Uniform(0, 0.08), random) *
		             cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1);
		const CQuad outline = Transformed(
		    QuadOf(cv::Rect2f(0, 0, static_cast<float>(flat.width), static_cast<float>(flat.height))),
		    homography);
		// At least two pixels stay free on each side: x from 2 to 997 in an image 1000 wide.
		const bool inside = std::all_of(outline.begin(), outline.end(), [&](const cv::Point2f& corner) {
			return corner.x >= 2 && corner.y >= 2 && corner.x <= size.width - 3 &&
			       corner.y <= size.height - 3;
		});
		if (inside || attempt >= 60) {
			sample.Pages.push_back(outline);
			break;
		}
	}
	cv::Mat image;
	// Compositing and light work on floats, and the result is rounded and clipped to 8 bits once,
	// at the end.
	sample.Image.convertTo(image, CV_32FC3);
	Composite(image, face.Image, RoundedCardShape(flat), homography);
	UnevenLight(image, random);
	image.convertTo(sample.Image, CV_8UC3);
	AppendText(sample, face, homography);
	cv::Mat ink;
	cv::warpPerspective(face.GlyphMask, ink, homography, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
	// Interpolation leaves grey values at the glyphs' edges; the threshold makes the mask 0 or 255
	// again, and the union keeps what the mask already held.
	sample.GlyphMask |= ink >= 128;
	for (const CCardField& field : face.Fields) {
		// Each line is moved on its own, so an address keeps its two quadrangles under one name.
		CCardField placed{field.Name, {}};
		for (const CQuad& line : field.Lines) {
			placed.Lines.push_back(Transformed(line, homography));
		}
		sample.Fields.push_back(placed);
	}
}

} // namespace TextRender
