// The CNN quality road with the shipped networks on a 2480 x 3508 page (an A4 page at 300 dpi):
// the whole `CalculateImageQuality` (the square, 148 patches through the defect network, the
// assessor network) against OpenCV's BRISQUE with the model of Debian's opencv-data on the same
// page; and one run of the defect network on a patch of the page against OpenCV's dnn twin of the
// same loaded network, both single-threaded. Before anything is timed, the twin's three outputs
// must be ours within 1e-4, and both judges must score the page.

#include <ModelPackage.h>
#include <NetworkTwins.h>
#include <TestImages.h>

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <BenchmarkRatios.h>

#include <Image/QualityAssessment.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/quality/qualitybrisque.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;

constexpr int PageWidth = 2480;
constexpr int PageHeight = 3508;
constexpr int Patch = 64;
const std::string BrisqueModel = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_model_live.yml";
const std::string BrisqueRange = std::string(BRISQUE_MODEL_FOLDER) + "/brisque_range_live.yml";
// The defect network's outputs and the layers of the twin that compute them.
const char* const Outputs[] = {"features1", "features2", "description"};

const cv::Mat& page()
{
	static const cv::Mat gray = [] {
		const std::string words[] = {"quality", "of", "the", "page", "image", "patches", "text", "letters"};
		std::vector<std::string> lines;
		for (int line = 0; line < 70; line++) {
			std::string text;
			for (int word = 0; text.size() < 110; word++) {
				text += words[(line * 5 + word * 3) % 8] + " ";
			}
			lines.push_back(line % 8 == 7 ? std::string() : text);
		}
		return TestImages::TextPage(PageWidth, PageHeight, lines, 1.25, 2);
	}();
	return gray;
}

// A 64 x 64 patch of the page's text, as the assessor makes one of its middle scale.
const cv::Mat& patch()
{
	static const cv::Mat result = [] {
		cv::Mat stretched;
		cv::resize(page()(cv::Rect(400, 440, 310, 436)), stretched, cv::Size(Patch, Patch), 0, 0,
		           cv::INTER_AREA);
		return stretched;
	}();
	return result;
}

float cnnQuality()
{
	static const CPtr<Image::IImage> image = TestImages::GrayImage(page());
	static const CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	Image::CQualityAssessmentResultNN result;
	assessment->CalculateImageQuality(image.Ptr(), result);
	return result.Quality;
}

double brisque()
{
	return cv::quality::QualityBRISQUE::compute(page(), BrisqueModel, BrisqueRange)[0];
}

// Ours: the loaded network run by the image runner on the patch, through the file's image filler.
class COurs
{
public:
	COurs()
	    : storage(Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	          L"DefectDetector.cnnmodel")),
	      runner(storage.Ptr()), image(TestImages::GrayImage(patch()))
	{
	}

	void Run()
	{
		runner.SetInput(image.Ptr());
		runner.RunOnce(false);
	}
	CPtr<KelpML::CDnnBlob> Output(const char* name) const { return runner.GetOutputResult(name); }
	const KelpML::CDnn& Dnn() const { return *storage->GetDnn(); }

private:
	CPtr<Image::Cnn::IStorage> storage;
	Image::Cnn::CImageRunner runner;
	CPtr<Image::IImage> image;
};

COurs& ours()
{
	static COurs instance;
	return instance;
}

// The twin, given the patch scaled to [0, 1] as the filler scales it.
class CPeer
{
public:
	CPeer() : twin(TwinNetworks::TwinOf(ours().Dnn()))
	{
		twin.Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		twin.Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
		for (const char* output : Outputs) {
			names.push_back(ours().Dnn().GetLayer(output)->GetInputName(0));
		}
		blob = cv::dnn::blobFromImage(patch(), 1 / 255.0);
	}

	std::vector<cv::Mat>& Run()
	{
		twin.Net.setInput(blob);
		twin.Net.forward(results, names);
		return results;
	}

private:
	TwinNetworks::CDnnTwin twin;
	std::vector<std::string> names;
	cv::Mat blob;
	std::vector<cv::Mat> results;
};

CPeer& peer()
{
	static CPeer instance;
	return instance;
}

std::string sameOutputs()
{
	ours().Run();
	const std::vector<cv::Mat>& theirs = peer().Run();
	std::string differences;
	for (size_t i = 0; i < std::size(Outputs); i++) {
		const double difference = TwinNetworks::LargestDifference(*ours().Output(Outputs[i]), theirs[i]);
		if (!(difference <= 1e-4)) {
			differences += std::string(Outputs[i]) + " differs by " + std::to_string(difference) + "; ";
		}
	}
	return differences;
}

// Both score the same page: the CNN quality finds the sharp page not low, BRISQUE gives a score of
// its scale (0 best ... 100; made for photographs of scenes, it scores a page of text near the worst).
std::string bothScoreThePage()
{
	const float quality = cnnQuality();
	const double score = brisque();
	return quality > 0.71f && score >= 0 && score <= 100
	           ? std::string()
	           : "CNN quality " + std::to_string(quality) + ", BRISQUE " + std::to_string(score);
}

void qualityOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(cnnQuality());
	}
}
BENCHMARK(qualityOurs)->Unit(benchmark::kMillisecond);

void brisqueOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(brisque());
	}
}
BENCHMARK(brisqueOpenCv)->Unit(benchmark::kMillisecond);

void defectNetworkOurs(benchmark::State& state)
{
	for (auto _ : state) {
		ours().Run();
	}
}
BENCHMARK(defectNetworkOurs)->Unit(benchmark::kMicrosecond);

void defectNetworkOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().Run().data());
	}
}
BENCHMARK(defectNetworkOpenCv)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	ModelPackage::UsePatterns();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"qualityOurs", "brisqueOpenCv", bothScoreThePage},
	     {"defectNetworkOurs", "defectNetworkOpenCv", sameOutputs}},
	    "CNN quality of a 2480 x 3508 page over BRISQUE (goal <= 2), the defect network over its dnn twin "
	    "(goal <= 1.5)");
}
