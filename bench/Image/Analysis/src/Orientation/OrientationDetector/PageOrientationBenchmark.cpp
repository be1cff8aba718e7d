// Page orientation of held-out rendered pages in the four turns: ours (the text-detector builder's
// FAST detector, then DetectDocumentOrientation with our trained networks) against Tesseract's
// orientation detection (DetectOrientationScript with its "osd" data) on the same gray images,
// single-threaded. Both accuracies are printed before the times.

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <Image/Orientation.h>
#include <Image/TextDetectorBuilder.h>

#include <LObj/Registry.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;

// Renders four pages, turns each of them four ways, and has both our detector and Tesseract name
// the orientation of the resulting 16 images. pages() builds the list once and both sides walk it
// in the same order, so accuracy() can match answers to expectations by index. main sets up the
// patterns before a detector is created, and passes the accuracy comparison to the ratio report
// together with the two benchmark names.
struct CPage
{
	cv::Mat Gray;
	CPtr<Image::IImage> Image;
	Image::TOrientation Expected;
};

const std::vector<CPage>& pages()
{
	static const std::vector<CPage> all = [] {
		// The upright case is an empty optional because OpenCV's flags have no value for "no
		// turn": ROTATE_90_CLOCKWISE is itself 0. The test on flag below therefore asks whether a
		// turn is present, not whether its value is nonzero.
		const std::pair<std::optional<cv::RotateFlags>, Image::TOrientation> turns[] = {
		    {std::nullopt, Image::O_Normal},
		    {cv::ROTATE_90_CLOCKWISE, Image::O_RotatedToRight},
		    {cv::ROTATE_180, Image::O_Inverted},
		    {cv::ROTATE_90_COUNTERCLOCKWISE, Image::O_RotatedToLeft}};
		const TextRender::CTextRenderer renderer;
		std::vector<CPage> result;
		for (int seed = 100004; seed < 100008; seed++) {
			cv::Mat gray;
			cv::cvtColor(renderer.Render(TextRender::TKind::Page, seed).Image, gray, cv::COLOR_BGR2GRAY);
			for (const auto& [flag, expected] : turns) {
				// Each entry gets pixels of its own, and gray stays untouched for the next turn.
				cv::Mat turned = gray.clone();
				if (flag) {
					cv::rotate(gray, turned, *flag);
				}
				result.push_back({turned, TestImages::GrayImage(turned), expected});
			}
		}
		return result;
	}();
	return all;
}

// One orientation detector serves all the pages, but each page gets a new builder, since the
// builder is told the image size and turned pages swap width and height. Creating these objects is
// part of what orientationOurs times.
std::vector<Image::TOrientation> ours()
{
	const auto detector = LObj::CastOrFail<Image::IOrientationDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.OrientationDetector"));
	std::vector<Image::TOrientation> result;
	for (const CPage& page : pages()) {
		const auto builder = LObj::CastOrFail<Image::ITextDetectorBuilder>(
		    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
		builder->SetSourceImageSize(LObj::CSize(page.Gray.cols, page.Gray.rows));
		const CPtr<Image::IDetectedObjects> objects = builder->Build()->DetectText(page.Image.Ptr());
		result.push_back(detector->DetectDocumentOrientation(page.Image.Ptr(), objects.Ptr())->Orientation());
	}
	return result;
}

// Ties Tesseract's Init and End to the lifetime of the object, so one initialised engine can serve
// many calls to Run.
class CTesseract
{
public:
	CTesseract()
	{
		// The null path leaves Tesseract to look for its data in its default place. A nonzero
		// return means that initialisation failed, and without the data there is nothing to
		// compare with.
		if (api.Init(nullptr, "osd") != 0) {
			std::fprintf(stderr, "Tesseract has no orientation data (tesseract-ocr-osd)\n");
			std::exit(1);
		}
		api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
	}
	~CTesseract() { api.End(); }

	// The clockwise rotation Tesseract finds, as our orientation.
	std::vector<Image::TOrientation> Run()
	{
		std::vector<Image::TOrientation> result;
		for (const CPage& page : pages()) {
			// The image is passed as one byte per pixel, with the matrix step as the length of a
			// row in bytes, so rows with padding would be read correctly as well.
			api.SetImage(page.Gray.data, page.Gray.cols, page.Gray.rows, 1, static_cast<int>(page.Gray.step));
			int degrees = 0;
			float confidence = 0;
			const char* script = nullptr;
			float scriptConfidence = 0;
			const bool found = api.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
			// The degrees become a count of quarter turns, for example 270 / 90 = 3, and the cast
			// relies on TOrientation numbering its turns the same way. A failed detection becomes
			// O_Unknown, which no page expects, so it counts as a wrong answer.
			result.push_back(found ? static_cast<Image::TOrientation>(degrees / 90 % 4) : Image::O_Unknown);
		}
		return result;
	}

private:
	tesseract::TessBaseAPI api;
};

// Answers must be in the order of pages() and must not be empty, as the share is taken of their
// number. With 15 of 16 right the result is 0.9375.
double accuracy(const std::vector<Image::TOrientation>& answers)
{
	int right = 0;
	for (size_t i = 0; i < answers.size(); i++) {
		right += answers[i] == pages()[i].Expected ? 1 : 0;
	}
	return static_cast<double>(right) / static_cast<double>(answers.size());
}

void orientationOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().data());
	}
}

// The engine is initialised before the loop, so loading its data is left out of the time.
void orientationTesseract(benchmark::State& state)
{
	CTesseract tesseract;
	for (auto _ : state) {
		benchmark::DoNotOptimize(tesseract.Run().data());
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Comes before the first detector is created, by the accuracy comparison or by a benchmark,
	// because our detectors work with the trained networks this call makes available.
	ModelPackage::UsePatterns();
	// Ours turns at least as many pages right as Tesseract.
	const auto asAccurate = [] {
		// Runs both sides once over all the pages, outside the benchmark loops. An empty string
		// means the condition holds; otherwise the text says why it does not. Equal accuracy
		// passes.
		const double mine = accuracy(ours());
		const double theirs = accuracy(CTesseract().Run());
		std::printf("%zu pages: accuracy ours %.3f, Tesseract %.3f\n", pages().size(), mine, theirs);
		return mine >= theirs ? std::string() : std::string("less accurate than Tesseract");
	};
	benchmark::RegisterBenchmark("Ours/PageOrientation_16", orientationOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Tesseract/PageOrientation_16", orientationTesseract)
	    ->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Ours/PageOrientation_16", "Tesseract/PageOrientation_16", asAccurate}},
	    "Page orientation of 16 rendered pages, ours (FAST detector and orientation detector) against "
	    "Tesseract's "
	    "orientation detection (goal: at most 1.5, accuracy not below Tesseract's)");
}
