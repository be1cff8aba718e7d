// Writes the host tool's passport-crop test data: a keypoint network whose six keypoints are fixed
// (page 0 above page 1, each page 0.8 of the half-width to either side of the centre) into FOLDER,
// post-classifier networks of fixed scores into FOLDER/passport (type 0) and FOLDER/none (type 2), and
// a rendered spread with its pages there into IMAGE: WritePassportCropTestData FOLDER IMAGE.

#include <CnnTestNetworks.h>
#include <TestImages.h>

#include <Image/Cnn/Metaparams.h>
#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: WritePassportCropTestData FOLDER IMAGE\n");
		return 2;
	}
	try {
		const std::string folder = argv[1];
		const std::vector<float> keypoints = {-0.8f, -0.8f, -0.8f, 0.f, -0.8f, 0.8f,
		                                      0.8f,  0.8f,  0.8f,  0.f, 0.8f,  -0.8f};
		Image::Cnn::WriteCnnModel(*CnnTest::ConstantScoresNetwork(keypoints, nullptr),
		                          LObj::UnicodeFromUtf8(folder + "/Image.PassportCrop.6Points.cnnmodel"));
		const LObj::CPtr<Image::Cnn::CKeyValueMetaparams> margin(new Image::Cnn::CKeyValueMetaparams);
		margin->SetValue(L"Offset", L"0.1");
		for (const auto& [kind, scores] :
		     {std::pair<const char*, std::vector<float>>{"passport", {0.8f, 0.1f, 0.1f}},
		      {"none", {0.1f, 0.1f, 0.8f}}}) {
			std::filesystem::create_directories(folder + "/" + kind);
			Image::Cnn::WriteCnnModel(
			    *CnnTest::ConstantScoresNetwork(scores, margin.Ptr()),
			    LObj::UnicodeFromUtf8(folder + "/" + kind + "/Image.PassportCrop.PostClassifier.cnnmodel"));
		}
		// 400 x 600: the pages from (40, 60) to (360, 300) and from (40, 300) to (360, 540).
		cv::Mat spread(600, 400, CV_8UC3, cv::Scalar(60, 60, 60));
		cv::rectangle(spread, cv::Rect(40, 60, 320, 240), cv::Scalar(230, 240, 250), cv::FILLED);
		cv::rectangle(spread, cv::Rect(40, 300, 320, 240), cv::Scalar(210, 230, 250), cv::FILLED);
		for (int line = 0; line < 8; line++) {
			cv::putText(spread, "P<UTOERIKSSON<<ANNA", cv::Point(60, 100 + line * 55),
			            cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20, 20, 20), 1, cv::LINE_AA);
		}
		Image::WriteImageFile(LObj::UnicodeFromUtf8(argv[2]), TestImages::ColorImage(spread).Ptr());
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WritePassportCropTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
