// Writes the host tool's card-crop test data: the painted card network of the crop's tests and a
// line classifier that trusts steep lines with a strong gradient across them (class 1 where
// 200 x mean s0 - 100 x cosine with the horizontal - 30 > 0) into the folders NETWORK and CLASSIFIER,
// and a photograph of blue cards on a table (a touching pair and one apart) into IMAGE:
// WriteLanternIDCropTestData NETWORK CLASSIFIER IMAGE.

#include <PaintedCardNetwork.h>
#include <TestImages.h>

#include <Image/ImageFiles.h>
#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
	if (argc != 4) {
		std::fprintf(stderr, "usage: WriteLanternIDCropTestData NETWORK CLASSIFIER IMAGE\n");
		return 2;
	}
	try {
		Image::Cnn::WriteCnnModel(
		    *LanternTest::PaintedCardNetwork(1),
		    LObj::UnicodeFromUtf8(std::string(argv[1]) + "/LanternIDSegmentation.cnnmodel"));
		KelpML::CFloatVector weights(11);
		weights.SetAt(0, 200);
		weights.SetAt(7, -100);
		LObj::CPtr<KelpML::IModel> lines = new KelpML::CLinearBinaryModel(weights, -30);
		LObj::CFile stored(
		    LObj::UnicodeFromUtf8(std::string(argv[2]) + "/LanternIDCropLinesClassifier.imodel"),
		    LObj::OF_CreateForWriting);
		LObj::CArchive archive(&stored, LObj::CArchive::store);
		KelpML::SerializeModel(archive, lines);
		archive.Close();
		stored.Close();
		// 600 x 360: cards from (30, 40) to (230, 166), from (230, 60) to (400, 167) and from (440, 200)
		// to (570, 282).
		cv::Mat table(360, 600, CV_8UC3, cv::Scalar(70, 110, 90));
		table(cv::Rect(30, 40, 200, 126)).setTo(cv::Scalar(230, 40, 40));
		table(cv::Rect(230, 60, 170, 107)).setTo(cv::Scalar(250, 140, 140));
		table(cv::Rect(440, 200, 130, 82)).setTo(cv::Scalar(240, 90, 60));
		Image::WriteImageFile(LObj::UnicodeFromUtf8(argv[3]), TestImages::ColorImage(table).Ptr());
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteLanternIDCropTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
