// Writes the logo verbs' test images into a folder: train0.png … train4.png (the fourth of another
// logo) with their logo rectangles in areas.txt ("L,T,R,B" a line), page.png with the logo scaled
// 1.2 and turned 15° on a 1600 × 1200 page, and blank.png, the same page without it.

#include "LogoScenes.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: WriteLogoScenes FOLDER\n");
		return 2;
	}
	const std::string folder = argv[1];
	const std::vector<LogoScenes::CTrainingScene> scenes = LogoScenes::FiveTrainingScenes();
	std::ofstream areas(folder + "/areas.txt");
	for (size_t k = 0; k < scenes.size(); k++) {
		const std::array<int, 4>& area = scenes[k].Area;
		cv::imwrite(folder + "/train" + std::to_string(k) + ".png", scenes[k].Image);
		areas << area[0] << ',' << area[1] << ',' << area[2] << ',' << area[3] << '\n';
	}
	cv::Mat page = LogoScenes::Background(1600, 1200, 77);
	cv::imwrite(folder + "/blank.png", page);
	LogoScenes::DrawLogo(page, scenes[0].Logo, {1.2, 15, cv::Point2d(800, 600)});
	cv::imwrite(folder + "/page.png", page);
	return areas.good() ? 0 : 1;
}
