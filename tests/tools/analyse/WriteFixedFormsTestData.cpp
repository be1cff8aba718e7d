// Writes the host tool's fixed-form test data: the four networks of the fixed-form filters, built
// as in their tests, into FOLDER, and field images into IMAGES: a 300 x 40 field with dark strokes on
// a light box, blank templates of 200 x 30 and 180 x 45, three 300 x 40 variations and one a pixel
// wider: WriteFixedFormsTestData FOLDER IMAGES.

#include <FixedFormsTestNetworks.h>
#include <TestImages.h>

#include <FixedForms.VariationsMetaparams.h>
#include <FixedFormsMetaparams.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// A light box with a dark border; with `strokes`, the handwriting.
cv::Mat fieldImage(int width, int height, bool strokes)
{
	cv::Mat pixels(height, width, CV_8UC3, cv::Scalar(235, 235, 235));
	cv::rectangle(pixels, cv::Rect(1, 1, width - 2, height - 2), cv::Scalar(80, 80, 80), 2);
	if (strokes) {
		cv::putText(pixels, "A 17", cv::Point(width / 6, height * 3 / 4), cv::FONT_HERSHEY_SIMPLEX, 0.8,
		            cv::Scalar(20, 20, 120), 2);
	}
	return pixels;
}

void writeImage(const std::string& file, const cv::Mat& pixels)
{
	Image::WriteImageFile(LObj::UnicodeFromUtf8(file), TestImages::ColorImage(pixels).Ptr());
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: WriteFixedFormsTestData FOLDER IMAGES\n");
		return 2;
	}
	try {
		const std::string folder = argv[1];
		const std::string images = argv[2];
		const LObj::CPtr<Image::CFixedFormsMetaparams> field(new Image::CFixedFormsMetaparams);
		const LObj::CPtr<Image::CFixedFormsVariationsMetaparams> variations(
		    new Image::CFixedFormsVariationsMetaparams);
		// Keeps the field's dark pixels (score 1 = 1 - red, score 0 = 0.5) and, against features, draws
		// the field's red.
		FixedFormsTest::CLinearMap darkOfTarget(6, {0.5f, 1.f, 0.f});
		darkOfTarget.Weight(1, 0, -1.f);
		FixedFormsTest::CLinearMap darkOfVariationTarget(12, {0.5f, 0.5f, 1.f});
		darkOfVariationTarget.Weight(2, 0, -1.f);
		const auto write = [&folder](const LObj::CPtr<Image::Cnn::CNetworkStorage>& network,
		                             const char* name) {
			Image::Cnn::WriteCnnModel(*network, LObj::UnicodeFromUtf8(folder + "/" + name));
		};
		write(FixedFormsTest::ImagesNetwork({"target", "template"}, {darkOfTarget}, field.Ptr()),
		      "Image.FixedForms.TemplateFiltering.cnnmodel");
		write(FixedFormsTest::FeaturesFilteringNetwork(1.f, 0.f, 0.f, field.Ptr()),
		      "FixedFormsFieldFilteringByVariants.cnnmodel");
		write(FixedFormsTest::FeatureExtractorNetwork(), "FixedFormsFieldFeatureExtractor.cnnmodel");
		write(FixedFormsTest::ImagesNetwork({"input_target", "var1", "var2", "var3"}, {darkOfVariationTarget},
		                                    variations.Ptr()),
		      "Image.FixedForms.VariationsFiltering.cnnmodel");
		writeImage(images + "/field.png", fieldImage(300, 40, true));
		writeImage(images + "/template.png", fieldImage(200, 30, false));
		writeImage(images + "/template2.png", fieldImage(180, 45, false));
		for (const char* name : {"var1", "var2", "var3"}) {
			writeImage(images + "/" + name + ".png", fieldImage(300, 40, name[3] != '1'));
		}
		writeImage(images + "/wider.png", fieldImage(301, 40, true));
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteFixedFormsTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
