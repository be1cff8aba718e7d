// Writes the host tool's card-kinds test data into FOLDER: the faces of five card designs
// (design-N.png), a photograph of each (photo-N.png, tilted by up to 12 degrees, covering 0.55 to
// 0.75 of the width of a photograph-like or plain background) and the photographed cards' corners
// (corners.json, one list of four [x, y] per photograph): WriteCardKindsTestData FOLDER.

#include <CardKinds.h>
#include <CardScenes.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteCardKindsTestData FOLDER\n");
		return 2;
	}
	try {
		const std::filesystem::path folder = argv[1];
		std::ofstream corners(folder / "corners.json");
		corners << "[";
		for (int design = 0; design < 5; design++) {
			const cv::Mat face = CardKindsTests::Face(design);
			const auto background = design % 2 == 0 ? TestImages::TCardBackground::Photographic
			                                        : TestImages::TCardBackground::Plain;
			const TestImages::CCardScene scene = TestImages::PhotographCard(
			    face, cv::Size(1200, 900), background, static_cast<uint64_t>(70 + design), 12, 0.55);
			const std::string name = std::to_string(design) + ".png";
			if (!cv::imwrite((folder / ("design-" + name)).string(), face) ||
			    !cv::imwrite((folder / ("photo-" + name)).string(), scene.Image)) {
				throw std::runtime_error("cannot write the images of design " + std::to_string(design));
			}
			corners << (design > 0 ? ", [" : "[");
			for (size_t corner = 0; corner < 4; corner++) {
				corners << (corner > 0 ? ", [" : "[") << scene.Corners[corner].x << ", "
				        << scene.Corners[corner].y << "]";
			}
			corners << "]";
		}
		corners << "]\n";
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteCardKindsTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
