/*
 * Renders pages and shape scenes from fixed seeds and writes them as JPEG files, some beside a
 * copy or a turned, cropped or shrunk version of the same picture. WriteDuplicatesFolder makes the
 * files and PlantedDuplicateGroups names the groups among them. The two are tied by nothing but
 * the file names written out in both, so a change to a planted image needs both edited.
 */
#include "DuplicatesFolder.h"

#include "TrainingImages.h"

#include <TextRenderer.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <stdexcept>

namespace Vocabularies {

namespace {

cv::Mat page(uint64_t seed)
{
	static const TextRender::CTextRenderer renderer;
	return ScaledToSide(renderer.Render(TextRender::TKind::Page, seed).Image, 800);
}

// Turned about the centre and scaled, the corners filled with the border.
cv::Mat turned(const cv::Mat& image, double degrees, double scale)
{
	const cv::Mat matrix =
	    cv::getRotationMatrix2D(cv::Point2f(image.cols / 2.f, image.rows / 2.f), degrees, scale);
	cv::Mat result;
	cv::warpAffine(image, result, matrix,
	               cv::Size(static_cast<int>(image.cols * scale), static_cast<int>(image.rows * scale)),
	               cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	return result;
}

void write(const std::filesystem::path& file, const cv::Mat& image)
{
	const std::vector<int> parameters =
	    file.extension() == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 80} : std::vector<int>{};
	if (!cv::imwrite(file.string(), image, parameters)) {
		throw std::runtime_error("cannot write " + file.string());
	}
}

} // namespace

std::vector<std::vector<std::string>> PlantedDuplicateGroups()
{
	// The order is plain byte order, in which '-' comes before '.', so "page-1-copy.jpg" stands
	// ahead of "page-1.jpg".
	return {{"page-1-copy.jpg", "page-1-turned.jpg", "page-1.jpg"},
	        {"page-2-cropped.jpg", "page-2.jpg"},
	        {"scene-1-smaller.jpg", "scene-1.jpg"}};
}

void WriteDuplicatesFolder(const std::filesystem::path& folder)
{
	std::filesystem::create_directories(folder);
	const cv::Mat page1 = page(11);
	write(folder / "page-1.jpg", page1);
	write(folder / "page-1-copy.jpg", page1);
	write(folder / "page-1-turned.jpg", turned(page1, 5, 0.9));
	const cv::Mat page2 = page(12);
	write(folder / "page-2.jpg", page2);
	// Cuts 15 percent off each edge in whole pixels: a side of 800 loses 120 at both ends and
	// keeps 560.
	const int marginX = page2.cols * 15 / 100;
	const int marginY = page2.rows * 15 / 100;
	write(folder / "page-2-cropped.jpg",
	      page2(cv::Rect(marginX, marginY, page2.cols - 2 * marginX, page2.rows - 2 * marginY)));
	write(folder / "page-3.jpg", page(13));
	const cv::Mat scene1 = ShapesScene(cv::Size(640, 480), 21);
	write(folder / "scene-1.jpg", scene1);
	cv::Mat smaller;
	cv::resize(scene1, smaller, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
	// Scales each value by 1.1 and adds 15, clipped at 255, so 100 becomes 125; -1 keeps the 8-bit
	// depth.
	smaller.convertTo(smaller, -1, 1.1, 15);
	write(folder / "scene-1-smaller.jpg", smaller);
	write(folder / "scene-2.jpg", ShapesScene(cv::Size(640, 480), 22));
	std::ofstream notes(folder / "notes.txt");
	notes << "Rendered by tools/vocabularies --duplicates-folder: three planted groups among unrelated "
	         "images.\n";
}

} // namespace Vocabularies
