// Writes the images that users hand the host tool most, into FOLDER: a 300-dpi A4 page of text
// ("page-a4.png", 2480 x 3508, gray) and a 12-megapixel photograph of a card on a photograph-like
// background ("photo-12mp.jpg", 4000 x 3000), and smaller ones in every format the image reader
// gives: "bw.png" (1-bit, 300 dpi), "gray.png", "colour.png", "rgba.png" (colour with alpha) and the
// gray pages "wide-384x191.png" and "wide-500x120.png", these four without a resolution.
// Usage: WriteOrdinaryImages FOLDER

#include <CardScenes.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// `count` lines of words, cycling through a few sentences.
std::vector<std::string> textLines(int count)
{
	const std::vector<std::string> sentences = {
	    "Pages scanned at three hundred dots per inch", "carry lines of words that the detectors find",
	    "and photographs of twelve megapixels are", "reduced to the size the network works at"};
	std::vector<std::string> lines;
	for (int i = 0; i < count; i++) {
		lines.push_back(sentences[static_cast<size_t>(i) % sentences.size()]);
	}
	return lines;
}

void writeEngineImage(const std::string& file, const LObj::CPtr<Image::IImage>& image)
{
	Image::WriteImageFile(LObj::UnicodeFromUtf8(file), image.Ptr());
}

void writeWithoutResolution(const std::string& file, const cv::Mat& pixels)
{
	if (!cv::imwrite(file, pixels)) {
		throw std::runtime_error("cannot write " + file);
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteOrdinaryImages FOLDER\n");
		return 2;
	}
	try {
		const std::string folder = std::string(argv[1]) + "/";
		writeEngineImage(folder + "page-a4.png",
		                 TestImages::GrayImage(TestImages::TextPage(2480, 3508, textLines(70), 1.6, 3), 300));
		writeEngineImage(
		    folder + "photo-12mp.jpg",
		    TestImages::ColorImage(
		        TestImages::RenderCardScene({4000, 3000}, TestImages::TCardBackground::Photographic, 7)
		            .Image));

		const cv::Mat page = TestImages::TextPage(800, 600, textLines(12), 0.8, 1);
		writeEngineImage(folder + "bw.png", TestImages::FromMask(page < 128));
		writeWithoutResolution(folder + "gray.png", page);
		const cv::Mat colour =
		    TestImages::RenderCardScene({800, 600}, TestImages::TCardBackground::Photographic, 3).Image;
		writeWithoutResolution(folder + "colour.png", colour);
		cv::Mat rgba;
		cv::cvtColor(colour, rgba, cv::COLOR_BGR2BGRA);
		writeWithoutResolution(folder + "rgba.png", rgba);
		writeWithoutResolution(folder + "wide-384x191.png",
		                       TestImages::TextPage(384, 191, textLines(3), 0.5, 1));
		writeWithoutResolution(folder + "wide-500x120.png",
		                       TestImages::TextPage(500, 120, textLines(2), 0.5, 1));
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteOrdinaryImages: %s\n", error.what());
		return 1;
	}
	return 0;
}
