// Writes photographs of ID-1 cards in perspective on photograph-like backgrounds (the card scenes
// of the tests' support, seeds 1 to COUNT) as FOLDER/<seed>.png, and FOLDER/truth.json, the list
// of {"image": "<seed>.png", "cards": [[x0, y0, ..., x3, y3]]} with each card's sharp corners
// clockwise from its top-left: WriteCardScenes FOLDER COUNT.

#include <CardScenes.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: WriteCardScenes FOLDER COUNT\n");
		return 2;
	}
	try {
		const std::string folder = argv[1];
		const int count = std::stoi(argv[2]);
		std::ofstream truth(folder + "/truth.json");
		truth << "[\n";
		for (int seed = 1; seed <= count; seed++) {
			const TestImages::CCardScene scene = TestImages::RenderCardScene(
			    {800, 600}, TestImages::TCardBackground::Photographic, static_cast<uint64_t>(seed));
			const std::string name = std::to_string(seed) + ".png";
			Image::WriteImageFile(LObj::UnicodeFromUtf8(folder + "/" + name),
			                      TestImages::ColorImage(scene.Image).Ptr());
			truth << (seed > 1 ? ",\n" : "") << "{\"image\": \"" << name << "\", \"cards\": [[";
			for (size_t i = 0; i < scene.Corners.size(); i++) {
				truth << (i > 0 ? ", " : "") << scene.Corners[i].x << ", " << scene.Corners[i].y;
			}
			truth << "]]}";
		}
		truth << "\n]\n";
		if (!truth) {
			throw std::runtime_error("cannot write " + folder + "/truth.json");
		}
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteCardScenes: %s\n", error.what());
		return 1;
	}
	return 0;
}
