/*
 * Draws synthetic photographs of identity-like cards together with the true positions of their
 * corners. drawCard paints a flat face, drawBackground fills the scene, and photograph tilts the
 * face in space, projects it, blends it in through a mask of the rounded card shape and adds blur
 * and noise. One random generator is passed through all the steps, so a result depends on the
 * order and number of draws: an added or removed draw changes what follows it for the same seed.
 * RenderCardScene does everything from one seed, while CardFace and PhotographCard split the work
 * so that one face can be photographed repeatedly.
 */
#include "CardScenes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace TestImages {

namespace {

// The card is drawn at 10 pixels per millimetre.
constexpr int cardWidth = 856;
constexpr int cardHeight = 540;
// In pixels like the sizes above, so 30 stands for 3 mm.
constexpr int cornerRadius = 30;
constexpr double pi = 3.14159265358979323846;

double luminance(const cv::Scalar& bgr)
{
	// OpenCV stores colours as blue, green, red. The weights add up to 1, so a grey of level v has
	// luminance v.
	return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
}

cv::Scalar randomColor(cv::RNG& random, int low, int high)
{
	// The upper bound is exclusive, so a call with 0 and 256 covers the whole byte range.
	return cv::Scalar(random.uniform(low, high), random.uniform(low, high), random.uniform(low, high));
}

std::string randomText(cv::RNG& random, int length)
{
	static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 <";
	std::string text;
	for (int i = 0; i < length; i++) {
		// sizeof also counts the terminating zero. The array has 39 elements, so the index runs
		// from 0 to 37 and never picks the zero.
		text += letters[random.uniform(0, static_cast<int>(sizeof letters) - 1)];
	}
	return text;
}

cv::Mat roundedMask()
{
	cv::Mat mask(cardHeight, cardWidth, CV_8UC1, cv::Scalar(0));
	const int r = cornerRadius;
	// The two rectangles form a cross that leaves out the four corner squares; the circles then
	// round these off. Their antialiased rims give values between 0 and 255, which photograph uses
	// as partial coverage.
	cv::rectangle(mask, cv::Rect(r, 0, cardWidth - 2 * r, cardHeight), cv::Scalar(255), cv::FILLED);
	cv::rectangle(mask, cv::Rect(0, r, cardWidth, cardHeight - 2 * r), cv::Scalar(255), cv::FILLED);
	for (const cv::Point& centre :
	     {cv::Point(r, r), cv::Point(cardWidth - 1 - r, r), cv::Point(cardWidth - 1 - r, cardHeight - 1 - r),
	      cv::Point(r, cardHeight - 1 - r)}) {
		cv::circle(mask, centre, r, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
	}
	return mask;
}

// A light card with a guilloche pattern, perhaps a coloured band, a portrait and lines of text.
cv::Mat drawCard(cv::RNG& random, cv::Scalar& base)
{
	base = randomColor(random, 150, 250);
	// Draws again until the card is light enough. The channels range from 150 to 249, so an
	// acceptable colour always remains possible, and the card stays lighter than the dark plain
	// backgrounds, whose channels end at 119.
	while (luminance(base) < 170) {
		base = randomColor(random, 150, 250);
	}
	cv::Mat card(cardHeight, cardWidth, CV_8UC3, base);
	const cv::Scalar pattern = base * 0.85;
	const double period = random.uniform(20.0, 60.0);
	// The waves lie 540 / 24 = 22.5 pixels apart and swing by 12, each shifted in phase by its
	// number. The step of 8 divides the width of 856 evenly, so the last point falls on the right
	// edge.
	for (int k = 0; k < 24; k++) {
		std::vector<cv::Point> wave;
		for (int x = 0; x <= cardWidth; x += 8) {
			wave.emplace_back(x, static_cast<int>(k * cardHeight / 24.0 + 12 * std::sin(x / period + k)));
		}
		cv::polylines(card, wave, false, pattern, 1, cv::LINE_AA);
	}
	if (random.uniform(0, 2) == 1) {
		cv::rectangle(card, cv::Rect(0, 40, cardWidth, 70), randomColor(random, 60, 200), cv::FILLED);
		cv::putText(card, randomText(random, 14), cv::Point(60, 92), cv::FONT_HERSHEY_DUPLEX, 1.3,
		            cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
	}
	const cv::Rect portrait(60, 150, 220, 300);
	cv::rectangle(card, portrait, randomColor(random, 90, 200), cv::FILLED);
	cv::ellipse(card, cv::Point(170, 270), cv::Size(60, 80), 0, 0, 360, randomColor(random, 60, 180),
	            cv::FILLED);
	// Angles 180 to 360 give the upper half of the ellipse, since y grows downwards. It rises from
	// y = 450, the bottom of the portrait, to 370 and forms the shoulders.
	cv::ellipse(card, cv::Point(170, 450), cv::Size(100, 80), 0, 180, 360, randomColor(random, 20, 120),
	            cv::FILLED);
	const cv::Scalar ink = randomColor(random, 0, 70);
	for (int line = 0; line < 7; line++) {
		// Baselines run from 170 to 170 + 6 * 48 = 458, which keeps the last line on the card.
		cv::putText(card, randomText(random, random.uniform(6, 18)), cv::Point(320, 170 + line * 48),
		            cv::FONT_HERSHEY_SIMPLEX, random.uniform(0.8, 1.2), ink, 2, cv::LINE_AA);
	}
	return card;
}

cv::Mat drawBackground(cv::Size size, TCardBackground kind, double cardLuminance, cv::RNG& random)
{
	cv::Mat background(size, CV_8UC3);
	switch (kind) {
	case TCardBackground::Plain: {
		cv::Scalar color = randomColor(random, 10, 120);
		// About one plain background in three is lighter than the card, if there is room above it.
		// For a luminance of 180 the channels start at 235; the limit of 195 keeps the range up to
		// 255 from becoming empty. The draw comes first in the condition, so it is taken whatever
		// the luminance is.
		if (random.uniform(0, 3) == 0 && cardLuminance < 195) {
			color = randomColor(random, static_cast<int>(cardLuminance) + 55, 256);
		}
		background.setTo(color);
		break;
	}
	case TCardBackground::Textured: {
		const cv::Scalar color = randomColor(random, 40, 140);
		const double angle = random.uniform(0.0, pi);
		const double period = random.uniform(4.0, 30.0);
		cv::Mat noise(size, CV_32F);
		random.fill(noise, cv::RNG::NORMAL, 0, 20);
		cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
		for (int y = 0; y < size.height; y++) {
			for (int x = 0; x < size.width; x++) {
				// Position measured along the stripe direction. The inner sine below shifts the
				// phase by up to 3 radians, so the stripes are unevenly spaced, and the same level
				// is added to all three channels, which changes brightness more than hue.
				const double along = x * std::cos(angle) + y * std::sin(angle);
				const double level = 25 * std::sin(2 * pi * along / period + 3 * std::sin(along / 97.0)) +
				                     noise.at<float>(y, x);
				background.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(color[0] + level),
				                                           cv::saturate_cast<uchar>(color[1] + level),
				                                           cv::saturate_cast<uchar>(color[2] + level));
			}
		}
		break;
	}
	case TCardBackground::Photographic: {
		const cv::Scalar top = randomColor(random, 0, 256);
		const cv::Scalar bottom = randomColor(random, 0, 256);
		for (int y = 0; y < size.height; y++) {
			background.row(y).setTo(top + (bottom - top) * (static_cast<double>(y) / size.height));
		}
		const int scale = std::max(size.width, size.height);
		for (int k = 0; k < 30; k++) {
			const cv::Point centre(random.uniform(0, size.width), random.uniform(0, size.height));
			const cv::Scalar color = randomColor(random, 0, 256);
			// Shapes scale with the longer image side: for 1200 pixels the extent lies between 30
			// and 199. The other dimension goes from a quarter of it up to the extent itself,
			// hence the + 1 for the exclusive bound.
			const int extent = random.uniform(scale / 40, scale / 6);
			switch (random.uniform(0, 3)) {
			case 0:
				cv::ellipse(background, centre, cv::Size(extent, random.uniform(extent / 4, extent + 1)),
				            random.uniform(0, 180), 0, 360, color, cv::FILLED, cv::LINE_AA);
				break;
			case 1:
				cv::rectangle(background,
				              cv::Rect(centre, cv::Size(extent, random.uniform(extent / 4, extent + 1))),
				              color, cv::FILLED);
				break;
			default:
				cv::line(background, centre,
				         centre + cv::Point(random.uniform(-scale / 3, scale / 3),
				                            random.uniform(-scale / 3, scale / 3)),
				         color, random.uniform(1, 1 + scale / 150), cv::LINE_AA);
			}
		}
		cv::GaussianBlur(background, background, cv::Size(0, 0), 1.5);
		break;
	}
	}
	return background;
}

// Rotation by `angle` about the unit axis (ax, ay, 0), then by `roll` about the view axis.
cv::Matx33d cardRotation(double ax, double ay, double angle, double roll)
{
	// The tilt matrix holds only for an axis of length 1; the caller passes a cosine and a sine of
	// one angle. In the product the right factor acts first, so the card is tilted and then turned
	// in the image plane.
	const double c = std::cos(angle);
	const double s = std::sin(angle);
	const cv::Matx33d tilt(c + ax * ax * (1 - c), ax * ay * (1 - c), ay * s,  //
	                       ax * ay * (1 - c), c + ay * ay * (1 - c), -ax * s, //
	                       -ay * s, ax * s, c);
	const cv::Matx33d turn(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1);
	return turn * tilt;
}

// The card on a background, both drawn with the generator.
CCardScene photograph(const cv::Mat& card, double cardLuminance, cv::Size size, TCardBackground background,
                      cv::RNG& random, double maxTilt, double minCover)
{
	CCardScene scene;
	scene.Image = drawBackground(size, background, cardLuminance, random);

	// The card's corners seen by a camera at twice the card's width.
	const double direction = random.uniform(0.0, 2 * pi);
	const cv::Matx33d rotation =
	    cardRotation(std::cos(direction), std::sin(direction), random.uniform(0.0, maxTilt) * pi / 180,
	                 random.uniform(-15.0, 15.0) * pi / 180);
	const double distance = 2.0 * cardWidth;
	const cv::Point2f cardCorners[4] = {{0, 0}, {cardWidth, 0}, {cardWidth, cardHeight}, {0, cardHeight}};
	std::array<cv::Point2f, 4> seen;
	for (int i = 0; i < 4; i++) {
		// The card is centred on the origin, so it turns about its middle. Projection multiplies
		// by distance / (distance + depth): a corner 171.2 behind the plane shrinks by 1712 /
		// 1883.2, about 0.91. No corner is further than about 506 from the centre, so the divisor
		// stays positive.
		const cv::Vec3d p =
		    rotation * cv::Vec3d(cardCorners[i].x - cardWidth / 2.0, cardCorners[i].y - cardHeight / 2.0, 0);
		seen[i] = cv::Point2f(static_cast<float>(distance * p[0] / (distance + p[2])),
		                      static_cast<float>(distance * p[1] / (distance + p[2])));
	}
	const cv::Rect2f bounds = cv::boundingRect(std::vector<cv::Point2f>(seen.begin(), seen.end()));
	double scale = random.uniform(minCover, 0.75) * size.width / bounds.width;
	// The height limit wins over the drawn width. In a 1000 by 400 image, a card with bounds of
	// 856 by 540 and a drawn cover of 0.75 would get scale 0.876, but is held to 360 / 540 = 0.667
	// and covers 0.57 of the width.
	scale = std::min(scale, 0.9 * size.height / bounds.height);
	// The card keeps a margin of at least 3 percent on each side. The range cannot be empty here:
	// with a width share of at most 0.75 the upper bound is at least 0.22, and with a height share
	// of at most 0.9 it is 0.07.
	const double left = random.uniform(0.03, 0.97 - bounds.width * scale / size.width) * size.width;
	const double top = random.uniform(0.03, 0.97 - bounds.height * scale / size.height) * size.height;
	for (int i = 0; i < 4; i++) {
		// The corners keep the order of cardCorners, starting at the card's own top left and going
		// round the card, so they also tell which way up it is.
		scene.Corners[i] = cv::Point2f(static_cast<float>(left + (seen[i].x - bounds.x) * scale),
		                               static_cast<float>(top + (seen[i].y - bounds.y) * scale));
	}

	// Drawn through the homography, smoothed first where it shrinks the card.
	const cv::Mat homography = cv::getPerspectiveTransform(cardCorners, scene.Corners.data());
	cv::Mat source = card;
	if (scale < 0.7) {
		cv::GaussianBlur(card, source, cv::Size(0, 0), 0.4 / scale);
	}
	cv::Mat warped;
	cv::Mat mask;
	cv::warpPerspective(source, warped, homography, size, cv::INTER_LINEAR);
	// The mask goes through the same homography as the face, so the two line up. Pixels outside
	// the card become 0 and leave the background as it is.
	cv::warpPerspective(roundedMask(), mask, homography, size, cv::INTER_LINEAR);
	for (int y = 0; y < size.height; y++) {
		for (int x = 0; x < size.width; x++) {
			const int alpha = mask.at<uchar>(y, x);
			if (alpha != 0) {
				cv::Vec3b& out = scene.Image.at<cv::Vec3b>(y, x);
				const cv::Vec3b& in = warped.at<cv::Vec3b>(y, x);
				for (int c = 0; c < 3; c++) {
					// Adding 127 rounds the division by 255. Full coverage gives the card's value
					// exactly; with alpha 128, a card value of 200 over 50 gives 32077 / 255,
					// which is 125.
					out[c] = static_cast<uchar>((in[c] * alpha + out[c] * (255 - alpha) + 127) / 255);
				}
			}
		}
	}
	cv::GaussianBlur(scene.Image, scene.Image, cv::Size(0, 0), 0.7);
	// Signed 16-bit values are needed because the noise is negative about half the time and sums
	// may pass 255; the conversion back to 8 bits clamps them. The noise comes after the blur,
	// which would otherwise smooth it away.
	cv::Mat noise(size, CV_16SC3);
	random.fill(noise, cv::RNG::NORMAL, 0, 3);
	cv::Mat noisy;
	scene.Image.convertTo(noisy, CV_16SC3);
	noisy += noise;
	noisy.convertTo(scene.Image, CV_8UC3);
	return scene;
}

} // namespace

CCardScene RenderCardScene(cv::Size size, TCardBackground background, uint64_t seed, double maxTilt)
{
	cv::RNG random(seed);
	cv::Scalar base;
	// The card must be drawn before the call below, since it fills in base and takes its draws
	// from the same generator first.
	const cv::Mat card = drawCard(random, base);
	return photograph(card, luminance(base), size, background, random, maxTilt, 0.42);
}

cv::Mat CardFace(uint64_t design)
{
	cv::RNG random(design);
	cv::Scalar base;
	return drawCard(random, base);
}

CCardScene PhotographCard(const cv::Mat& face, cv::Size size, TCardBackground background, uint64_t seed,
                          double maxTilt, double minCover)
{
	// The mask and the corner coordinates are built from the fixed card size, so a face of another
	// size would not match them.
	CV_Assert(face.type() == CV_8UC3 && face.cols == cardWidth && face.rows == cardHeight);
	cv::RNG random(seed);
	// A finished face does not come with its base colour, so the mean over all its pixels takes
	// that place when the background is chosen.
	return photograph(face, luminance(cv::mean(face)), size, background, random, maxTilt, minCover);
}

} // namespace TestImages
