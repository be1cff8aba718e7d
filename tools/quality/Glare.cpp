/*
 * Simulates a camera's view of a page and lays glare over it. DrawGlareSpots picks the spots,
 * Photographed dims the page and adds noise, PaintGlare blends the spots in, and GlareStrength
 * with GlareTruth gives the matching mask. Painting and truth share the same falloff, so they
 * agree only when given the same spots. The random functions draw from the caller's generator, so
 * the order of their draws and calls decides the result.
 */
#include "Glare.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace QualityTraining {

namespace {

constexpr double SensorNoise = 2.5;

// 0 at the rim (radius 1) ... 1 inside the core, smooth in between.
float falloff(double radius, double core)
{
	if (radius >= 1) {
		return 0.f;
	}
	// Smoothstep between rim and core, flat at both ends so that no edge shows. With a core of
	// 0.5, radius 0.75 gives t = 0.5 and strength 0.5, and radius 0.6 gives t = 0.8 and strength
	// 0.896.
	const double t = std::clamp((1 - radius) / (1 - core), 0.0, 1.0);
	return static_cast<float>(t * t * (3 - 2 * t));
}

// The spot's own strength over the image.
void addSpot(cv::Mat& remaining, const CGlareSpot& spot)
{
	// Holds what the spots leave of the image: multiplying by 1 - strength for one spot after
	// another builds the product that GlareStrength subtracts from 1.
	const double c = std::cos(spot.Angle);
	const double s = std::sin(spot.Angle);
	// Only the spot's bounding box can change.
	const double reach = spot.Major;
	const int left = std::max(0, static_cast<int>(std::floor(spot.Centre.x - reach)));
	const int right = std::min(remaining.cols, static_cast<int>(std::ceil(spot.Centre.x + reach)) + 1);
	const int top = std::max(0, static_cast<int>(std::floor(spot.Centre.y - reach)));
	const int bottom = std::min(remaining.rows, static_cast<int>(std::ceil(spot.Centre.y + reach)) + 1);
	for (int y = top; y < bottom; y++) {
		float* row = remaining.ptr<float>(y);
		for (int x = left; x < right; x++) {
			const double dx = x - spot.Centre.x;
			const double dy = y - spot.Centre.y;
			// The offset turned into the spot's own axes and divided by the semi-axes, so the rim
			// lies at radius 1 whatever the shape. Neither semi-axis may be 0.
			const double u = (dx * c + dy * s) / spot.Major;
			const double v = (-dx * s + dy * c) / spot.Minor;
			row[x] *= 1.f - falloff(std::sqrt(u * u + v * v), spot.Core);
		}
	}
}

} // namespace

std::vector<CGlareSpot> DrawGlareSpots(cv::Size size, cv::RNG& random)
{
	std::vector<CGlareSpot> spots;
	if (random.uniform(0.0, 1.0) < 0.2) {
		return spots;
	}
	const double side = std::min(size.width, size.height);
	// The upper bound is exclusive, so this gives 1, 2 or 3.
	const int count = random.uniform(1, 4);
	for (int i = 0; i < count; i++) {
		CGlareSpot spot;
		spot.Centre = {random.uniform(0.05, 0.95) * size.width, random.uniform(0.05, 0.95) * size.height};
		if (random.uniform(0.0, 1.0) < 0.3) {
			// A streak: the reflection of a window's edge or a lamp's tube.
			spot.Major = random.uniform(0.2, 0.5) * side;
			spot.Minor = spot.Major * random.uniform(0.06, 0.16);
		} else {
			spot.Major = random.uniform(0.06, 0.22) * side;
			spot.Minor = spot.Major * random.uniform(0.4, 1.0);
		}
		spot.Angle = random.uniform(0.0, CV_PI);
		spot.Core = random.uniform(0.2, 0.6);
		spot.Peak = random.uniform(250.0, 340.0);
		spots.push_back(spot);
	}
	return spots;
}

cv::Mat GlareStrength(cv::Size size, const std::vector<CGlareSpot>& spots)
{
	cv::Mat remaining(size, CV_32F, cv::Scalar(1));
	for (const CGlareSpot& spot : spots) {
		addSpot(remaining, spot);
	}
	return 1 - remaining;
}

cv::Mat Photographed(const cv::Mat& image, cv::RNG& random)
{
	// Up to bright paper under good light, which a threshold on brightness alone takes for glare.
	const double paper = random.uniform(165.0, 242.0);
	// The light falls off by up to a tenth across the image, in a direction of its own.
	const double direction = random.uniform(0.0, 2 * CV_PI);
	const double slope = random.uniform(0.0, 0.1);
	const double dx = std::cos(direction) / image.cols;
	const double dy = std::sin(direction) / image.rows;
	cv::Mat light(image.size(), CV_32F);
	for (int y = 0; y < image.rows; y++) {
		float* row = light.ptr<float>(y);
		for (int x = 0; x < image.cols; x++) {
			// The bracket is 1 - slope / 2 at the centre. With paper 204, slope 0.1 and direction
			// 0, white falls from 204 at the left edge to about 184 at the right.
			row[x] = static_cast<float>(
			    paper / 255 *
			    (1 - slope * (0.5 + (x - image.cols / 2.0) * dx + (y - image.rows / 2.0) * dy)));
		}
	}
	cv::Mat levels;
	image.convertTo(levels, CV_32F);
	std::vector<cv::Mat> channels;
	cv::split(levels, channels);
	cv::Mat noise(image.size(), CV_32F);
	for (cv::Mat& channel : channels) {
		// Drawn anew for each channel, so the noise of a colour image differs between its
		// channels.
		random.fill(noise, cv::RNG::NORMAL, 0, SensorNoise);
		channel = channel.mul(light) + noise;
	}
	cv::merge(channels, levels);
	cv::Mat result;
	levels.convertTo(result, CV_8U);
	return result;
}

cv::Mat PaintGlare(const cv::Mat& image, const std::vector<CGlareSpot>& spots)
{
	cv::Mat levels;
	image.convertTo(levels, CV_32F);
	const int channels = image.channels();
	for (const CGlareSpot& spot : spots) {
		const cv::Mat strength = GlareStrength(image.size(), {spot});
		for (int y = 0; y < levels.rows; y++) {
			float* row = levels.ptr<float>(y);
			const float* a = strength.ptr<float>(y);
			for (int x = 0; x < levels.cols; x++) {
				for (int k = 0; k < channels; k++) {
					float& level = row[x * channels + k];
					// Level 100 with strength 0.5 and peak 300 becomes 200. The levels stay
					// unclipped floats between spots; the final conversion to 8 bits cuts them at
					// 255. After all spots the original keeps the weight prod(1 - strength), the
					// same product GlareStrength uses for the truth.
					level += a[x] * (static_cast<float>(spot.Peak) - level);
				}
			}
		}
	}
	cv::Mat result;
	levels.convertTo(result, CV_8U);
	return result;
}

cv::Mat GlareTruth(const cv::Mat& strength)
{
	cv::Mat truth;
	// Works on the combined strength: two spots of 0.3 each give 1 - 0.7 * 0.7 = 0.51 and count as
	// glare where they overlap.
	cv::compare(strength, 0.5, truth, cv::CMP_GE);
	return truth;
}

} // namespace QualityTraining
