// Writes the host tool's quality test data into FOLDER: page and block estimators of fixed outputs
// (a raw prediction of -0.2, so page quality 1, and a block score of 0.5), the tiny glare networks
// (features heat = the block's normalised mean over blocks of 32, threshold 0; CNN heat = 1 - the red
// of 2 x 2 cells, threshold 0.5) and the tiny CNN quality assessor (quality 0.65) with its defect
// network; into IMAGES a 258 x 162 text page with a bright spot, page.png:
// WriteQualityTestData FOLDER IMAGES.

#include <GlareTestNetworks.h>
#include <QualityAssessorTestSupport.h>

#include <QualityAssessmentTestSupport.h>

#include <TestImages.h>

#include <Image/ImageFiles.h>

#include <LObj/Strings.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int BlockSize = QualityTest::EstimatorBlockSize;

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: WriteQualityTestData FOLDER IMAGES\n");
		return 2;
	}
	try {
		const std::string folder = std::string(argv[1]) + "/";
		const std::string images = std::string(argv[2]) + "/";
		QualityTest::WriteObjectFile(LObj::UnicodeFromUtf8(folder + "DIQClassifier.imodel"),
		                             *QualityTest::PageEstimator(-0.2));
		QualityTest::WriteObjectFile(LObj::UnicodeFromUtf8(folder + "DIQBlockClassifier.imodel"),
		                             *QualityTest::BlockEstimator(0.5));

		const auto write = [&folder](const Image::Cnn::CNetworkStorage& network, const char* name) {
			Image::Cnn::WriteCnnModel(network, LObj::UnicodeFromUtf8(folder + name));
		};
		write(*GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()),
		      "glareDetector.cnnmodel");
		write(*GlareTest::CanNetwork(2, 0.5f), "CANGlareDetector.cnnmodel");
		using namespace QualityAssessorTest;
		const LObj::CPtr<CQualityAssessorMetaparameters> assessor(
		    new CQualityAssessorMetaparameters(SizeMultiple, PatchSize));
		write(*AssessorNetwork(0, 0.65f, assessor.Ptr()), "QualityAssessorA4.cnnmodel");
		write(*DefectNetwork(), "DefectDetector.cnnmodel");

		Image::WriteImageFile(LObj::UnicodeFromUtf8(images + "page.png"),
		                      TestImages::GrayImage(QualityTest::TextPage()).Ptr());
	} catch (const std::exception& error) {
		std::fprintf(stderr, "WriteQualityTestData: %s\n", error.what());
		return 1;
	}
	return 0;
}
