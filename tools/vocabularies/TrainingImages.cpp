/*
 * Makes training images from a seed and an index. The constructor fills two pools, decoded
 * photographs and rendered base images, on several threads; after that FeatureImage and WholeImage
 * just read the pools. Both start a random generator of their own from the seed, the image kind
 * and the index, so an image does not depend on which others were made before it. The order of the
 * draws is part of the result: adding, dropping or moving one changes the images that follow from
 * it.
 */
#include "TrainingImages.h"

#include <RenderRandom.h>
#include <TextRenderer.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Vocabularies {

namespace {

using TextRender::CRandom;

constexpr int maxPhotographSide = 2048;
// Odd mixing constants keep the random streams of the images, the base renders and the two image
// kinds apart for one seed.
constexpr uint64_t featureStream = 0x9E3779B97F4A7C15ull;
constexpr uint64_t wholeStream = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t baseStream = 0x165667B19E3779F9ull;

uint64_t streamSeed(uint64_t seed, uint64_t stream, int index)
{
	// Unsigned arithmetic wraps modulo 2^64. The index's multiplier is odd and therefore
	// invertible there, so for one seed and stream different indices give different results.
	return (seed + 1) * stream ^ (static_cast<uint64_t>(index) * 0x2545F4914F6CDD1Dull + stream);
}

// Turned by `degrees` about the centre with the whole image kept; the corners get the border's
// colours.
cv::Mat turned(const cv::Mat& image, double degrees)
{
	const cv::Point2f centre(image.cols / 2.f, image.rows / 2.f);
	cv::Mat matrix = cv::getRotationMatrix2D(centre, degrees, 1);
	// RotatedRect and getRotationMatrix2D count angles in opposite directions, but the bounding
	// box is the same for both signs.
	const cv::Rect2f box =
	    cv::RotatedRect(centre, image.size(), static_cast<float>(degrees)).boundingRect2f();
	// Moves the old centre to the centre of the box. A 400 x 200 image turned by 90 degrees gets a
	// 200 x 400 box, so the shift is (-100, 100) and the centre goes from (200, 100) to (100,
	// 200).
	matrix.at<double>(0, 2) += box.width / 2 - centre.x;
	matrix.at<double>(1, 2) += box.height / 2 - centre.y;
	cv::Mat result;
	cv::warpAffine(image, result, matrix, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	return result;
}

// Brightness, contrast and gamma per channel, sometimes the channels swapped or the image made gray.
cv::Mat recoloured(const cv::Mat& image, CRandom& random)
{
	// The table lookup at the end writes in place, and a plain Mat copy would share its pixels
	// with the caller's image.
	cv::Mat result = image.clone();
	// The second chance is drawn only when the first fails: 20 percent turn gray, 16 percent (0.8
	// * 0.2) get swapped channels and 64 percent keep theirs.
	if (random.Chance(0.2)) {
		cv::Mat gray;
		cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
		cv::cvtColor(gray, result, cv::COLOR_GRAY2BGR);
	} else if (random.Chance(0.2)) {
		const int order[][3] = {{2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
		const int* chosen = order[random.Int(0, 2)];
		std::vector<cv::Mat> channels;
		cv::split(image, channels);
		cv::merge(std::vector<cv::Mat>{channels[chosen[0]], channels[chosen[1]], channels[chosen[2]]},
		          result);
	}
	const double contrast = random.Uniform(0.7, 1.3);
	const double brightness = random.Uniform(-35, 35);
	const double gamma = random.Uniform(0.7, 1.4);
	// One column of 256 values per channel, so the power is computed 768 times and not for each
	// pixel. The tint differs by channel, so even a gray image may take on a slight colour.
	cv::Mat table(1, 256, CV_8UC3);
	for (int c = 0; c < 3; c++) {
		const double tint = random.Uniform(0.9, 1.1);
		for (int v = 0; v < 256; v++) {
			// With gamma 1, contrast 1.2, tint 1 and brightness 10, the value 128 becomes 163.6
			// and is stored as 164; results outside 0 to 255 are clipped.
			const double value = 255 * std::pow(v / 255.0, gamma) * contrast * tint + brightness;
			table.at<cv::Vec3b>(0, v)[c] = cv::saturate_cast<uchar>(value);
		}
	}
	cv::LUT(result, table, result);
	return result;
}

cv::Mat withNoiseAndBlur(const cv::Mat& image, CRandom& random)
{
	// This shares the caller's pixels, and the blur writes into them. Callers must pass an image
	// of their own, not one of the pools.
	cv::Mat result = image;
	if (random.Chance(0.4)) {
		cv::GaussianBlur(result, result, cv::Size(0, 0), random.Uniform(0.5, 2.0));
	}
	if (random.Chance(0.3)) {
		// Signed 16-bit values hold negative noise and sums above 255; the conversion back to 8
		// bits clips them, so 250 + 9 ends as 255.
		cv::Mat noise(result.size(), CV_16SC3);
		// One draw seeds a separate generator, so the number of draws taken from `random` does not
		// depend on the image's size.
		cv::RNG rng(static_cast<uint64_t>(random.Int(1, 1 << 30)));
		rng.fill(noise, cv::RNG::NORMAL, 0, random.Uniform(2, 10));
		cv::Mat wide;
		result.convertTo(wide, CV_16SC3);
		cv::add(wide, noise, wide);
		wide.convertTo(result, CV_8UC3);
	}
	return result;
}

// A crop of `share` of each side at a random place.
cv::Mat cropped(const cv::Mat& image, double share, CRandom& random)
{
	// The image must be at least 8 pixels on each side, or the ranges for x and y turn negative.
	// The clone at the end lets callers write to the crop without changing the pool it came from.
	const int width = std::max(8, static_cast<int>(image.cols * share));
	const int height = std::max(8, static_cast<int>(image.rows * share));
	const int x = random.Int(0, image.cols - width);
	const int y = random.Int(0, image.rows - height);
	return image(cv::Rect(x, y, width, height)).clone();
}

cv::Mat texture(cv::Size size, CRandom& random)
{
	cv::Mat noise(size, CV_8UC1);
	cv::RNG rng(static_cast<uint64_t>(random.Int(1, 1 << 30)));
	rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
	// A larger sigma gives coarser blobs. Blurring also pulls the noise towards middle gray, which
	// is why the result is stretched back to 0 to 255.
	cv::GaussianBlur(noise, noise, cv::Size(0, 0), random.Uniform(1, 12));
	cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
	return noise;
}

// The fonts' faces keep state while they draw: every thread has a renderer of its own. Without
// photographs its scenes lie on textures.
const TextRender::CTextRenderer& threadRenderer()
{
	thread_local const TextRender::CTextRenderer renderer;
	return renderer;
}

cv::Scalar colour(CRandom& random)
{
	return cv::Scalar(random.Int(0, 255), random.Int(0, 255), random.Int(0, 255));
}

} // namespace

cv::Mat ScaledToSide(const cv::Mat& image, int side)
{
	// Enlarges as well as shrinks: 1600 x 1200 to side 800 has factor 0.5 and gives 800 x 600. The
	// image must not be empty.
	const double factor = static_cast<double>(side) / std::max(image.cols, image.rows);
	cv::Mat scaled;
	cv::resize(image, scaled, cv::Size(), factor, factor, factor < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
	return scaled;
}

std::vector<CPhotograph> ReadPhotographList(const std::filesystem::path& list)
{
	std::ifstream file(list);
	if (!file) {
		throw std::runtime_error("cannot read the photograph list " + list.string());
	}
	std::vector<CPhotograph> photographs;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::vector<std::string> fields;
		std::stringstream stream(line);
		for (std::string field; std::getline(stream, field, '\t');) {
			fields.push_back(field);
		}
		// The use must be one of the two exact words: below, whatever is not "training" counts as
		// held out, so a misspelling would silently move a photograph to the other side.
		if (fields.size() != 4 || (fields[3] != "training" && fields[3] != "held-out")) {
			throw std::runtime_error("malformed line of " + list.string() + ": " + line);
		}
		photographs.push_back({fields[0], fields[1], fields[2], fields[3] == "training"});
	}
	return photographs;
}

std::vector<std::filesystem::path> PhotographFiles(const std::vector<CPhotograph>& photographs, bool training)
{
	// Keeps the list's order, which matters because the image makers pick photographs by position.
	// Files of the other side are skipped before the check and may be absent.
	std::vector<std::filesystem::path> files;
	for (const CPhotograph& photograph : photographs) {
		if (photograph.Training != training) {
			continue;
		}
		if (!std::filesystem::exists(photograph.File)) {
			throw std::runtime_error("no photograph " + photograph.File.string() + " (Debian's " +
			                         photograph.Package + " installs it: scripts/install-deps --data)");
		}
		files.push_back(photograph.File);
	}
	return files;
}

cv::Mat ShapesScene(cv::Size size, uint64_t seed)
{
	CRandom random(seed);
	cv::Mat scene(size, CV_8UC3);
	// A gradient between two colours, along a random direction, over a coloured texture.
	const cv::Scalar from = colour(random);
	const cv::Scalar to = colour(random);
	const double angle = random.Uniform(0, 2 * CV_PI);
	// Dividing by the size makes t run from 0 to 1 across the image: at angle 0 and width 640, x =
	// 0 gives 0 and x = 320 gives 0.5. Slanted directions overshoot in the corners, hence the
	// clamp.
	const double dx = std::cos(angle) / size.width;
	const double dy = std::sin(angle) / size.height;
	const cv::Mat grain = texture(size, random);
	const double grainWeight = random.Uniform(0, 0.5);
	for (int y = 0; y < size.height; y++) {
		for (int x = 0; x < size.width; x++) {
			const double t =
			    std::clamp(0.5 + (x - size.width / 2.0) * dx + (y - size.height / 2.0) * dy, 0.0, 1.0);
			// Centred on 128, the grain both darkens and lightens. The same amount goes to all
			// three channels, at most 64 either way at weight 0.5.
			const double g = (grain.at<uchar>(y, x) - 128) * grainWeight;
			cv::Vec3b& pixel = scene.at<cv::Vec3b>(y, x);
			for (int c = 0; c < 3; c++) {
				pixel[c] = cv::saturate_cast<uchar>(from[c] * (1 - t) + to[c] * t + g);
			}
		}
	}
	const int shapes = random.Int(8, 40);
	const int side = std::min(size.width, size.height);
	for (int i = 0; i < shapes; i++) {
		const cv::Point centre(random.Int(0, size.width - 1), random.Int(0, size.height - 1));
		// For a side of 480 this is 14 to 99 pixels. The added 2 keeps the extent from falling
		// below the lower bound of the Int(2, extent) draws.
		const int extent = random.Int(side / 40 + 2, side / 5 + 3);
		const int thickness = random.Chance(0.6) ? cv::FILLED : random.Int(1, 6);
		const cv::Scalar paint = colour(random);
		switch (random.Int(0, 4)) {
		case 0:
			cv::circle(scene, centre, extent, paint, thickness, cv::LINE_AA);
			break;
		case 1:
			cv::ellipse(scene, centre, cv::Size(extent, random.Int(2, extent)), random.Uniform(0, 180), 0,
			            360, paint, thickness, cv::LINE_AA);
			break;
		case 2:
			cv::rectangle(scene, cv::Rect(centre, cv::Size(extent, random.Int(2, extent))), paint, thickness);
			break;
		case 3: {
			std::vector<cv::Point> polygon;
			const int corners = random.Int(3, 7);
			for (int k = 0; k < corners; k++) {
				polygon.emplace_back(centre.x + random.Int(-extent, extent),
				                     centre.y + random.Int(-extent, extent));
			}
			// polylines has no filled mode, so the FILLED thickness needs a call of its own.
			if (thickness == cv::FILLED) {
				cv::fillPoly(scene, std::vector<std::vector<cv::Point>>{polygon}, paint, cv::LINE_AA);
			} else {
				cv::polylines(scene, polygon, true, paint, thickness, cv::LINE_AA);
			}
			break;
		}
		default: {
			// A patch of texture, as leaves, gravel or fabric would give.
			const cv::Rect patch = cv::Rect(centre, cv::Size(extent, extent)) & cv::Rect(cv::Point(), size);
			if (patch.area() > 0) {
				cv::Mat grainPatch;
				cv::cvtColor(texture(patch.size(), random), grainPatch, cv::COLOR_GRAY2BGR);
				// scene(patch) is a view, so the blend lands in the scene itself, with 40 percent
				// of what was there showing through.
				cv::addWeighted(scene(patch), 0.4, grainPatch, 0.6, 0, scene(patch));
			}
			break;
		}
		}
	}
	return scene;
}

CTrainingImages::CTrainingImages(const std::vector<std::filesystem::path>& files, uint64_t seed,
                                 int renderedBase, int threads)
    : seed(seed)
{
	// Both pools get their full size before the threads start. Each job then writes just its own
	// element, so no lock is needed.
	photographs.resize(files.size());
	rendered.resize(static_cast<size_t>(renderedBase));
	const size_t jobs = photographs.size() + rendered.size();
	std::vector<std::thread> workers;
	for (int t = 0; t < std::max(1, threads); t++) {
		workers.emplace_back([&, t] {
			// Jobs number the photographs first, then the renders, and are dealt out in strides:
			// of 10 jobs, thread 1 of 4 takes 1, 5 and 9. Seeds depend on the job's index, not on
			// the thread.
			for (size_t job = static_cast<size_t>(t); job < jobs;
			     job += static_cast<size_t>(std::max(1, threads))) {
				if (job < photographs.size()) {
					cv::Mat photograph = cv::imread(files[job].string(), cv::IMREAD_COLOR);
					// An exception that left the thread's function would end the program, so the
					// empty slot marks the failure and is reported after the join.
					if (photograph.empty()) {
						continue;
					}
					photographs[job] = std::max(photograph.cols, photograph.rows) > maxPhotographSide
					                       ? ScaledToSide(photograph, maxPhotographSide)
					                       : photograph;
					continue;
				}
				const int index = static_cast<int>(job - photographs.size());
				static const TextRender::TKind kinds[] = {TextRender::TKind::Page, TextRender::TKind::Scene,
				                                          TextRender::TKind::Card};
				const uint64_t renderSeed = streamSeed(seed, baseStream, index);
				// Every fourth image is a scene of shapes, which keeps the index into the three
				// kinds within 0 to 2.
				cv::Mat image = index % 4 == 3 ? ShapesScene(cv::Size(640, 480), renderSeed)
				                               : threadRenderer().Render(kinds[index % 4], renderSeed).Image;
				rendered[static_cast<size_t>(index)] =
				    std::max(image.cols, image.rows) > 800 ? ScaledToSide(image, 800) : image;
			}
		});
	}
	for (std::thread& worker : workers) {
		worker.join();
	}
	for (size_t i = 0; i < photographs.size(); i++) {
		if (photographs[i].empty()) {
			throw std::runtime_error("cannot decode the photograph " + files[i].string());
		}
	}
}

cv::Mat CTrainingImages::FeatureImage(int index) const
{
	CRandom random(streamSeed(seed, featureStream, index));
	const int side = random.Int(320, 900);
	cv::Mat image;
	const int kind = index % 5;
	if (kind == 4 && !photographs.empty()) {
		const cv::Mat& photograph = photographs[static_cast<size_t>(random.Int(0, PhotographCount() - 1))];
		image = ScaledToSide(cropped(photograph, random.Uniform(0.2, 1.0), random), side);
	} else if (kind == 3) {
		// The height is 50 to 100 percent of the width, so `side` stays the longer side.
		image = ShapesScene(cv::Size(side, side * random.Int(50, 100) / 100), random.Int(0, 1 << 30));
	} else {
		static const TextRender::TKind kinds[] = {TextRender::TKind::Page, TextRender::TKind::Scene,
		                                          TextRender::TKind::Card};
		image = ScaledToSide(
		    threadRenderer().Render(kinds[kind], static_cast<uint64_t>(random.Int(0, 1 << 30))).Image, side);
	}
	if (random.Chance(0.5)) {
		image = turned(image, random.Chance(0.3) ? 90.0 * random.Int(1, 3) : random.Uniform(-20, 20));
		// Turning enlarges the canvas: 800 x 600 turned by 20 degrees is about 957 wide. This
		// brings the longer side back to the drawn length.
		image = ScaledToSide(image, side);
	}
	if (random.Chance(0.3)) {
		image = recoloured(image, random);
	}
	// Comes after all scaling, so that no later resize smooths the noise away.
	return withNoiseAndBlur(image, random);
}

std::string CTrainingImages::Description() const
{
	return "seed " + std::to_string(seed) + ", " + std::to_string(PhotographCount()) + " photographs, " +
	       std::to_string(RenderedCount()) + " rendered images";
}

cv::Mat CTrainingImages::WholeImage(int index) const
{
	CRandom random(streamSeed(seed, wholeStream, index));
	const int pool = PhotographCount() + RenderedCount();
	// Photographs come first in the numbering: with 100 of them, source 130 is rendered image 30.
	// At least one of the pools must hold an image.
	const int source = random.Int(0, pool - 1);
	const cv::Mat& base = source < PhotographCount()
	                          ? photographs[static_cast<size_t>(source)]
	                          : rendered[static_cast<size_t>(source - PhotographCount())];
	cv::Mat image = cropped(base, random.Uniform(0.3, 1.0), random);
	image = ScaledToSide(image, random.Int(160, 400));
	// The two flips are drawn independently, so 7.5 percent of the images get both, which equals a
	// half turn.
	if (random.Chance(0.5)) {
		cv::flip(image, image, 1);
	}
	if (random.Chance(0.15)) {
		cv::flip(image, image, 0);
	}
	return withNoiseAndBlur(recoloured(image, random), random);
}

} // namespace Vocabularies
