/*
 * Draws flat logos and pages onto backgrounds through a homography and returns the finished image
 * with the quadrangles that homography gives. A seed starts one CRandom, which is handed by
 * reference through backdrop, placeLogo and the shared effects, so the order of the draws is part
 * of the result and moving one changes what follows it. Composition happens on a floating-point
 * copy: background, artwork, uneven light, then conversion to 8 bits and Degrade. The effects
 * after placement leave the geometry alone, which keeps the recorded corners valid. Fonts and
 * photographs are loaded once by the constructor and only read afterwards.
 */
#include "TemplateRenderer.h"

#include "RenderShared.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace TextRender {

namespace {

// The constructor keeps the installed files in this order and DrawLogo picks one by index, so a
// logo's lettering depends on which of these fonts the machine has.
const char* const logoFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf",
};

// Every logo is drawn on a canvas of this width, then scaled.
constexpr int CanvasWidth = 480;

// Channels are in OpenCV's blue, green, red order: {40, 40, 200} is a red.
const cv::Scalar palette[] = {
    {40, 40, 200}, {180, 90, 20}, {30, 140, 30}, {20, 160, 230}, {140, 30, 120},
    {30, 30, 30},  {200, 160, 0}, {90, 60, 160}, {0, 100, 180},  {120, 120, 0},
};

cv::Scalar colour(CRandom& random)
{
	return palette[random.Int(0, static_cast<int>(std::size(palette)) - 1)];
}

// Two or three consonant-vowel pairs, closed by one more consonant half of the time, which gives 4
// to 7 letters.
std::string inventedName(CRandom& random)
{
	static const char consonants[] = "BCDFGKLMNPRSTVZ";
	static const char vowels[] = "AEIOU";
	std::string name;
	const int syllables = random.Int(2, 3);
	for (int i = 0; i < syllables; i++) {
		// sizeof counts the terminating zero, so the last letter is at sizeof - 2: 15 consonants
		// make 16 bytes and indices 0 to 14.
		name += consonants[random.Int(0, static_cast<int>(sizeof(consonants)) - 2)];
		name += vowels[random.Int(0, static_cast<int>(sizeof(vowels)) - 2)];
	}
	if (random.Chance(0.5)) {
		name += consonants[random.Int(0, static_cast<int>(sizeof(consonants)) - 2)];
	}
	return name;
}

// A filled star or regular polygon of `corners` corners around the centre.
void drawPolygon(cv::Mat& canvas, cv::Point2d centre, double radius, int corners, bool star, double turn,
                 const cv::Scalar& ink)
{
	std::vector<cv::Point> points;
	const int count = star ? 2 * corners : corners;
	for (int i = 0; i < count; i++) {
		const double angle = turn + 2 * M_PI * i / count;
		// A star alternates between outer points and inner ones at 0.45 of the radius. Five
		// corners therefore make ten points, 36 degrees apart.
		const double r = star && i % 2 == 1 ? radius * 0.45 : radius;
		points.emplace_back(static_cast<int>(std::lround(centre.x + r * std::cos(angle))),
		                    static_cast<int>(std::lround(centre.y + r * std::sin(angle))));
	}
	cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{points}, ink, cv::LINE_AA);
}

// Whether the four corners keep `margin` pixels from the image's border. With a width of 640 and a
// margin of 2, x may run from 2 to 637. The quadrangle is convex, so its corners speak for the
// whole of it.
bool inside(const CQuad& quad, cv::Size size, float margin)
{
	return std::all_of(quad.begin(), quad.end(), [&](const cv::Point2f& corner) {
		return corner.x >= margin && corner.y >= margin && corner.x <= size.width - 1 - margin &&
		       corner.y <= size.height - 1 - margin;
	});
}

std::vector<cv::Point> rounded(const CQuad& quad)
{
	std::vector<cv::Point> points;
	for (const cv::Point2f& corner : quad) {
		points.emplace_back(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)));
	}
	return points;
}

// A soft shadow: a dark polygon over part of the image, its edge blurred.
void castShadow(cv::Mat& image, CRandom& random)
{
	const cv::Size size = image.size();
	std::vector<cv::Point> polygon;
	const double x = random.Uniform(0, size.width);
	// The polygon's slanting edge runs from the top to a point at the bottom up to 30% of the
	// width away; the other two corners close it along the left or the right border.
	polygon.emplace_back(static_cast<int>(x), 0);
	polygon.emplace_back(static_cast<int>(x + random.Uniform(-0.3, 0.3) * size.width), size.height);
	polygon.emplace_back(random.Chance(0.5) ? 0 : size.width, size.height);
	polygon.emplace_back(polygon.back().x, 0);
	cv::Mat mask = cv::Mat::zeros(size, CV_32FC1);
	cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(1), cv::LINE_AA);
	cv::GaussianBlur(mask, mask, cv::Size(), random.Uniform(5, 25));
	// The mask is 1 deep in the shadow and 0 outside, so the gain falls to between 0.55 and 0.8
	// there and stays 1 in the light. The blur turns the step between them into a soft edge.
	cv::Mat gain = 1.0 - random.Uniform(0.2, 0.45) * mask;
	cv::Mat gain3;
	// Mat::mul works channel by channel and needs equal types, hence three copies of the gain.
	cv::merge(std::vector<cv::Mat>{gain, gain, gain}, gain3);
	image = image.mul(gain3);
}

cv::Mat opaque(cv::Size size)
{
	return cv::Mat(size, CV_8UC1, cv::Scalar(255));
}

} // namespace

// The text renderer loads the same photographs for itself and is built first, so its exceptions
// for missing fonts or unreadable files come before the ones below.
CTemplateRenderer::CTemplateRenderer(const std::vector<std::filesystem::path>& photographFiles)
    : text(photographFiles)
{
	for (const char* file : logoFontFiles) {
		if (std::filesystem::exists(file)) {
			cv::Ptr<cv::freetype::FreeType2> face = cv::freetype::createFreeType2();
			face->loadFontData(file, 0);
			fonts.push_back(face);
		}
	}
	if (fonts.empty()) {
		throw std::runtime_error(
		    "no bold DejaVu or Noto font is installed (fonts-dejavu-core, fonts-noto-core)");
	}
	for (const std::filesystem::path& file : photographFiles) {
		cv::Mat photograph = cv::imread(file.string(), cv::IMREAD_COLOR);
		// imread reports failure with an empty matrix rather than an exception; caught here, a bad
		// path does not turn up later as a division by zero columns in backdrop.
		if (photograph.empty()) {
			throw std::runtime_error("cannot read the photograph " + file.string());
		}
		photographs.push_back(photograph);
	}
}

// Draws on a fixed canvas and scales at the end, so a number gives the same design at each width.
// Later shapes cover earlier ones. Inserting or removing a random draw changes the look of the
// logos from that point on, and patterns built from the former look would no longer match.
cv::Mat CTemplateRenderer::DrawLogo(int logo, int width) const
{
	if (logo < 0 || logo >= LogoCount) {
		throw std::invalid_argument("no logo " + std::to_string(logo) + " (0 to " +
		                            std::to_string(LogoCount - 1) + ")");
	}
	// The look comes from the logo's number alone.
	CRandom random(0x10607000u + static_cast<uint64_t>(logo));
	const bool wide = random.Chance(0.5);
	// Wide plates are 480 by 300, the others 480 by 420.
	const int height = wide ? CanvasWidth * 5 / 8 : CanvasWidth * 7 / 8;
	const cv::Scalar plate =
	    random.Chance(0.7)
	        ? cv::Scalar(random.Uniform(225, 255), random.Uniform(225, 255), random.Uniform(225, 255))
	        : colour(random) * 0.3 + cv::Scalar(170, 170, 170);
	cv::Mat canvas(height, CanvasWidth, CV_8UC3, plate);
	const cv::Scalar frame = colour(random);
	cv::rectangle(canvas, cv::Rect(6, 6, CanvasWidth - 12, height - 12), frame, random.Int(3, 8),
	              cv::LINE_AA);
	// The emblem: rings, polygons and stars around one centre, on the left of wide logos.
	const double emblemRadius = wide ? height * 0.36 : CanvasWidth * 0.26;
	const cv::Point2d centre =
	    wide ? cv::Point2d(height * 0.48, height * 0.5) : cv::Point2d(CanvasWidth / 2.0, height * 0.38);
	const int rings = random.Int(1, 3);
	for (int ring = 0; ring < rings; ring++) {
		cv::circle(canvas, centre, static_cast<int>(emblemRadius * (1.0 - 0.22 * ring)), colour(random),
		           random.Int(5, 14), cv::LINE_AA);
	}
	drawPolygon(canvas, centre, emblemRadius * random.Uniform(0.4, 0.6), random.Int(3, 7), random.Chance(0.5),
	            random.Uniform(0, M_PI), colour(random));
	const int dots = random.Int(3, 8);
	const double dotTurn = random.Uniform(0, M_PI);
	for (int dot = 0; dot < dots; dot++) {
		const double angle = dotTurn + 2 * M_PI * dot / dots;
		cv::circle(canvas, centre + cv::Point2d(std::cos(angle), std::sin(angle)) * emblemRadius * 1.02,
		           static_cast<int>(emblemRadius * 0.09), colour(random), cv::FILLED, cv::LINE_AA);
	}
	// A band of blocks of uneven widths along the bottom and filled corner triangles: corners that
	// pin the plate down at every scale.
	const int band = height / 12;
	for (int x = 14, k = 0; x < CanvasWidth - 20; k++) {
		const int step = random.Int(6, 22);
		if (k % 2 == 0) {
			// Even steps are filled and odd ones left as gaps. The last block is cut at 14 pixels
			// from the canvas edge: at x = 455 a step of 22 is drawn 11 wide.
			cv::rectangle(canvas, cv::Rect(x, height - 14 - band, std::min(step, CanvasWidth - 14 - x), band),
			              frame, cv::FILLED);
		}
		x += step;
	}
	const int corner = height / 6;
	for (const cv::Point2i& at : {cv::Point2i(6, 6), cv::Point2i(CanvasWidth - 7, 6)}) {
		// The triangles extend inwards from both upper corners: the left one to the right, the
		// right one to the left.
		const int dx = at.x < CanvasWidth / 2 ? corner : -corner;
		const std::vector<cv::Point> triangle = {at, at + cv::Point(dx, 0), at + cv::Point(0, corner)};
		cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{triangle}, colour(random), cv::LINE_AA);
	}
	// The lettering: an invented name, and a smaller line under it.
	const cv::Ptr<cv::freetype::FreeType2>& face =
	    fonts[static_cast<size_t>(random.Int(0, static_cast<int>(fonts.size()) - 1))];
	const cv::Rect room = wide ? cv::Rect(static_cast<int>(height * 0.95), 20,
	                                      CanvasWidth - static_cast<int>(height * 0.95) - 20, height - 40)
	                           : cv::Rect(20, static_cast<int>(height * 0.7), CanvasWidth - 40,
	                                      static_cast<int>(height * 0.27));
	const std::string name = inventedName(random);
	const std::string motto = inventedName(random) + " " + inventedName(random);
	const cv::Scalar ink = colour(random);
	int pixels = room.height / 2;
	int baseline = 0;
	cv::Size extent = face->getTextSize(name, pixels, -1, &baseline);
	// Starts at half the height of the room and goes down by two pixels until the name fits the
	// width. The floor near 8 pixels ends the loop even for a name that is still too wide.
	while (extent.width > room.width && pixels > 8) {
		pixels -= 2;
		extent = face->getTextSize(name, pixels, -1, &baseline);
	}
	// With the last argument true the point's y is the text's baseline, so the name stands on the
	// middle of the room. The motto passes false, which makes y its top, and so hangs below the
	// name.
	face->putText(canvas, name, cv::Point(room.x + (room.width - extent.width) / 2, room.y + room.height / 2),
	              pixels, ink, -1, cv::LINE_AA, true);
	const int small = std::max(8, pixels / 3);
	const cv::Size mottoExtent = face->getTextSize(motto, small, -1, &baseline);
	face->putText(
	    canvas, motto,
	    cv::Point(room.x + (room.width - mottoExtent.width) / 2, room.y + room.height / 2 + pixels / 2 + 4),
	    small, colour(random), -1, cv::LINE_AA, false);
	cv::Mat result;
	// The height keeps the canvas's proportions: 160 pixels of width give 100 for a wide plate and
	// 140 for the other shape.
	cv::resize(
	    canvas, result,
	    cv::Size(width, static_cast<int>(std::lround(static_cast<double>(width) * height / CanvasWidth))), 0,
	    0, cv::INTER_AREA);
	return result;
}

cv::Mat CTemplateRenderer::backdrop(cv::Size size, CRandom& random) const
{
	if (photographs.empty() || random.Chance(0.2)) {
		return Texture(size, random, 0, 255);
	}
	const cv::Mat& photograph = random.Pick(photographs);
	// The larger of the two ratios makes the photograph cover the size in both directions, and the
	// factor of 1 to 2 leaves room to choose a cut. A 1600 by 1200 photograph behind 640 by 480 is
	// scaled by 0.4 to 0.8.
	const double scale =
	    random.Uniform(1.0, 2.0) * std::max(static_cast<double>(size.width) / photograph.cols,
	                                        static_cast<double>(size.height) / photograph.rows);
	cv::Mat scaled;
	cv::resize(photograph, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
	// Rounding may leave the scaled photograph a pixel short. The clamps here and in the cut keep
	// the rectangle inside it, and the last resize restores the exact size.
	const int x = random.Int(0, std::max(0, scaled.cols - size.width));
	const int y = random.Int(0, std::max(0, scaled.rows - size.height));
	cv::Mat result;
	cv::resize(scaled(cv::Rect(x, y, std::min(size.width, scaled.cols), std::min(size.height, scaled.rows))),
	           result, size);
	return result;
}

// On false the image, `occupied` and the sample are unchanged, but the generator has moved on, so
// calling again tries another place. An unknown logo number throws from DrawLogo.
bool CTemplateRenderer::placeLogo(cv::Mat& image, cv::Mat& occupied, CTemplateSample& sample, int logo,
                                  double width, double degrees, double perspective, CRandom& random) const
{
	const cv::Mat flat = DrawLogo(logo, static_cast<int>(std::lround(width)));
	const cv::Size size = image.size();
	const cv::Matx33d homography =
	    Placement(flat.size(),
	              cv::Point2d(random.Uniform(0.1, 0.9) * size.width, random.Uniform(0.1, 0.9) * size.height),
	              random.Uniform(-degrees, degrees), perspective, random);
	const CQuad quad = Transformed(
	    QuadOf(cv::Rect2f(0, 0, static_cast<float>(flat.cols), static_cast<float>(flat.rows))), homography);
	if (!inside(quad, size, 2)) {
		return false;
	}
	cv::Mat footprint = cv::Mat::zeros(size, CV_8UC1);
	cv::fillConvexPoly(footprint, rounded(quad), cv::Scalar(255));
	// Eight passes of the default 3 by 3 element grow the footprint by 8 pixels. The stored
	// footprints are grown as well, so two logos stay about 16 pixels apart.
	cv::dilate(footprint, footprint, cv::Mat(), cv::Point(-1, -1), 8);
	if (cv::countNonZero(footprint & occupied) > 0) {
		return false;
	}
	occupied |= footprint;
	Composite(image, flat, opaque(flat.size()), homography);
	sample.Logos.push_back({logo, quad});
	return true;
}

CTemplateSample CTemplateRenderer::PhotographLogo(int logo, uint64_t seed, bool upright) const
{
	CRandom random(seed);
	CTemplateSample sample;
	const cv::Size size(640, 480);
	cv::Mat image;
	backdrop(size, random).convertTo(image, CV_32FC3);
	cv::Mat occupied = cv::Mat::zeros(size, CV_8UC1);
	const double width = random.Uniform(160, 360);
	// Repeats until a placement succeeds, since this image must hold its logo. After 50 failures
	// the width drops to 160, which leaves plenty of valid centres in 640 by 480.
	for (int attempt = 0; sample.Logos.empty(); attempt++) {
		placeLogo(image, occupied, sample, logo, attempt < 50 ? width : 160, upright ? 0 : 30,
		          upright ? 0 : 0.02, random);
	}
	UnevenLight(image, random);
	image.convertTo(sample.Image, CV_8UC3);
	Degrade(sample.Image, random);
	return sample;
}

CTemplateSample CTemplateRenderer::LogoPage(uint64_t seed) const
{
	CRandom random(seed);
	CTemplateSample sample;
	// The page is rendered from the same seed by a generator of its own. Just its image is taken;
	// the words and glyphs under the logos are not part of this sample.
	cv::Mat background = random.Chance(0.5) || photographs.empty() ? text.Render(TKind::Page, seed).Image
	                                                               : backdrop(cv::Size(1024, 768), random);
	cv::Mat image;
	background.convertTo(image, CV_32FC3);
	cv::Mat occupied = cv::Mat::zeros(image.size(), CV_8UC1);
	std::vector<int> logos;
	for (int logo = 0; logo < LogoCount; logo++) {
		logos.push_back(logo);
	}
	const int count = random.Int(0, 3);
	for (int i = 0; i < count; i++) {
		// A partial shuffle: entry i is swapped with one at or after it, so the first `count`
		// entries are distinct. From 0, 1, 2, 3 the picks 2 and 3 give 2, 3, 0, 1, and logos 2 and
		// 3 are used.
		const int pick = random.Int(i, LogoCount - 1);
		std::swap(logos[static_cast<size_t>(i)], logos[static_cast<size_t>(pick)]);
		// Scale 0.5 to 2 of a logo 160 pixels wide.
		const double width = 160 * std::exp(random.Uniform(std::log(0.5), std::log(2.0)));
		// A logo that finds no free place in 40 attempts is left out, so the sample can hold fewer
		// than `count` logos.
		for (int attempt = 0; attempt < 40; attempt++) {
			if (placeLogo(image, occupied, sample, logos[static_cast<size_t>(i)], width, 30, 0, random)) {
				break;
			}
		}
	}
	UnevenLight(image, random);
	image.convertTo(sample.Image, CV_8UC3);
	Degrade(sample.Image, random);
	return sample;
}

CTemplateSample CTemplateRenderer::PhotographPage(const cv::Mat& page, uint64_t seed) const
{
	CRandom random(seed);
	CTemplateSample sample;
	// The photograph's orientation follows the page's.
	const cv::Size size = page.cols > page.rows ? cv::Size(1200, 900) : cv::Size(900, 1200);
	cv::Mat image;
	backdrop(size, random).convertTo(image, CV_32FC3);
	// The page takes 60 to 85% of the largest size that fits. For 800 by 1000 pixels in 900 by
	// 1200 the smaller ratio is 1.125, so the scale is 0.675 to 0.956.
	const double scale = random.Uniform(0.6, 0.85) * std::min(static_cast<double>(size.width) / page.cols,
	                                                          static_cast<double>(size.height) / page.rows);
	cv::Matx33d homography;
	// Draws a new placement until the corners keep 4 pixels from the border. Attempt 60 is
	// accepted whatever it gives, which bounds the loop; corners may then lie outside the image.
	for (int attempt = 0;; attempt++) {
		// The rightmost matrix acts first: page pixels are scaled, then placed. The page is thus
		// resampled once, from its full resolution, and the corners below are given in its own
		// pixels.
		homography =
		    Placement(cv::Size(static_cast<int>(page.cols * scale), static_cast<int>(page.rows * scale)),
		              cv::Point2d(random.Uniform(0.42, 0.58) * size.width,
		                          random.Uniform(0.42, 0.58) * size.height),
		              random.Uniform(-12, 12), random.Uniform(0, 0.08), random) *
		    cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1);
		sample.Page = Transformed(
		    QuadOf(cv::Rect2f(0, 0, static_cast<float>(page.cols), static_cast<float>(page.rows))),
		    homography);
		if (inside(sample.Page, size, 4) || attempt >= 60) {
			break;
		}
	}
	Composite(image, page, opaque(page.size()), homography);
	UnevenLight(image, random);
	// The shadow is cast after compositing, so that it falls across the page and its surroundings
	// alike.
	if (random.Chance(0.6)) {
		castShadow(image, random);
	}
	image.convertTo(sample.Image, CV_8UC3);
	Degrade(sample.Image, random);
	return sample;
}

} // namespace TextRender
