// Writes the synthetic official document of the finder's tests and five photographs of it as
// FOLDER/page.png and FOLDER/photo1.png ... photo5.png, and FOLDER/truth.json, the page's corners on
// each photograph ({"photo5.png": [[x, y], ...], ...}): WriteOfficialDocumentTestData FOLDER.

#include <OfficialDocumentScenes.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteOfficialDocumentTestData FOLDER\n");
		return 2;
	}
	const std::string folder = argv[1];
	const cv::Mat page = OfficialDocumentScenes::DocumentPage();
	bool written = cv::imwrite(folder + "/page.png", page);
	std::ofstream truth(folder + "/truth.json");
	truth << "{";
	const std::vector<OfficialDocumentScenes::CPhoto> photos = OfficialDocumentScenes::Photographs(page);
	for (size_t i = 0; i < photos.size(); i++) {
		const std::string name = "photo" + std::to_string(i + 1) + ".png";
		written = cv::imwrite(folder + "/" + name, photos[i].Image) && written;
		truth << (i > 0 ? ", " : "") << "\"" << name << "\": [";
		for (int corner = 0; corner < 4; corner++) {
			truth << (corner > 0 ? ", " : "") << "[" << photos[i].Corners[corner].x << ", "
			      << photos[i].Corners[corner].y << "]";
		}
		truth << "]";
	}
	truth << "}\n";
	if (!written || !truth) {
		std::fprintf(stderr, "cannot write the official-document test data into %s\n", folder.c_str());
		return 1;
	}
	return 0;
}
