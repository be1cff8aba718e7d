// The suitability road of the quality assessment on a rendered 2480 x 3508 page with estimators of
// fixed outputs and the tiny features glare network (blocks of 32, glare on), against OpenCV's
// BRISQUE score of the same page with the trained model that Debian's opencv-data ships. The road is
// also timed in its parts: the quality context, the frame-quality features of the page and of every
// text block, the estimators over them, and the glare map.

#include <GlareTestNetworks.h>
#include <QualityAssessmentTestSupport.h>
#include <RenderedPageFeatures.h>

#include <GlareDetectorOnFeatures.h>

#include <BenchmarkRatios.h>
#include <PatternsFolder.h>
#include <TimedCount.h>

#include <Image/QualityAssessment.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/quality/qualitybrisque.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace QualityBenchmarks;
using LObj::CPtr;

const std::string BrisqueModel = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_model_live.yml";
const std::string BrisqueRange = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_range_live.yml";

struct CModels
{
	TestSupport::CPatternsFolder Folder{"QualityAssessmentBenchmark"};

	CModels()
	{
		QualityTest::WriteObjectFile(Folder.Path("DIQClassifier.imodel"), *QualityTest::PageEstimator(-0.2));
		QualityTest::WriteObjectFile(Folder.Path("DIQBlockClassifier.imodel"),
		                             *QualityTest::BlockEstimator(0.5));
		Image::Cnn::WriteCnnModel(
		    *GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()),
		    Folder.Path("glareDetector.cnnmodel"));
	}
};

const CModels& models()
{
	static const CModels instance;
	return instance;
}

// The page's blocks with glare on them.
int suitability()
{
	models();
	static const CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	Image::CQualityAssessmentParams params;
	params.Area = {LObj::CPoint(0, 0), LObj::CPoint(PageWidth, 0), LObj::CPoint(PageWidth, PageHeight),
	               LObj::CPoint(0, PageHeight)};
	params.DetectGlare = true;
	Image::CQualityAssessmentResult result;
	assessment->IsSuitableForOcr(RenderedPageImage().Ptr(), params, result);
	int glare = 0;
	for (const Image::CQualityAssessmentResult::CBlock& block : result.Blocks) {
		glare += (block.Flags & 8) != 0 ? 1 : 0;
	}
	return result.Verdict == Image::CQualityAssessmentResult::SCV_Good ? glare : -1;
}

int features()
{
	Image::CFrameQualityFeatures global;
	LObj::CArray<Image::CFrameQualityFeatures> blocks;
	return FeatureVectorsOfRenderedPage(global, blocks);
}

int estimators()
{
	static const CPtr<Image::CQualityFeaturesEstimator> page = QualityTest::PageEstimator(-0.2);
	static const CPtr<Image::CQualityFeaturesEstimator> block = QualityTest::BlockEstimator(0.5);
	static Image::CFrameQualityFeatures global;
	static const LObj::CArray<Image::CFrameQualityFeatures> vectors = [] {
		LObj::CArray<Image::CFrameQualityFeatures> blocks;
		FeatureVectorsOfRenderedPage(global, blocks);
		return blocks;
	}();
	float sum = page->PredictRaw(global);
	for (const Image::CFrameQualityFeatures& vector : vectors) {
		sum += block->Classify(vector);
	}
	return static_cast<int>(sum);
}

int glare()
{
	models();
	const Image::CGlareDetectorOnFeatures detector;
	Image::CGlareHeatMap heat;
	detector.DetectGlareOnFeatures(CollectedRenderedPage().GetBlocks(),
	                               CollectedRenderedPage().GetImageContext(), heat);
	Image::CGlareMap map;
	detector.ConvertHeatMapToGlareMap(heat, map);
	return map.Size();
}

double brisque()
{
	return cv::quality::QualityBRISQUE::compute(RenderedPage(), BrisqueModel, BrisqueRange)[0];
}

void suitabilityOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "glare blocks", suitability);
}
BENCHMARK(suitabilityOurs)->Unit(benchmark::kMillisecond);

void contextPart(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "text blocks", TextBlocksOfRenderedPage);
}
BENCHMARK(contextPart)->Unit(benchmark::kMillisecond);

void featuresPart(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "vectors", features);
}
BENCHMARK(featuresPart)->Unit(benchmark::kMillisecond);

void estimatorsPart(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "score sum", estimators);
}
BENCHMARK(estimatorsPart)->Unit(benchmark::kMillisecond);

void glarePart(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "columns", glare);
}
BENCHMARK(glarePart)->Unit(benchmark::kMillisecond);

void brisqueOpenCv(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "score", brisque);
}
BENCHMARK(brisqueOpenCv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	// Both sides judge the whole page: ours a good verdict with glare on some blocks (those brighter
	// than the blocks' average), BRISQUE a finite score.
	const int glareBlocks = suitability();
	const double score = brisque();
	std::printf("ours: %d glare blocks of %d; BRISQUE: %.3f\n", glareBlocks,
	            CollectedRenderedPage().GetImageContext().Blocks, score);
	if (glareBlocks <= 0 || glareBlocks >= CollectedRenderedPage().GetImageContext().Blocks ||
	    !std::isfinite(score)) {
		std::fprintf(stderr, "the page is not judged by both sides\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"suitabilityOurs", "brisqueOpenCv"},
	     {"contextPart", "brisqueOpenCv"},
	     {"featuresPart", "brisqueOpenCv"},
	     {"estimatorsPart", "brisqueOpenCv"},
	     {"glarePart", "brisqueOpenCv"}},
	    "Suitability of a 2480 x 3508 page for recognition (glare on), and "
	    "its parts, over OpenCV's BRISQUE score of the page (goal <= 1)");
}
