// Multi-crop CNN features of a 2000 x 1500 photograph with a ResNet-18-like network of random
// weights: the extractor (stretch, mirror, fourteen crops, one batch through our engine) against
// cv::resize, cv::flip and cv::dnn with the same layers and weights on the same crops, both
// single-threaded. The two feature sets are compared before timing.

#include <CnnFeaturesExtractor.h>
#include <ImageAnalysisPatternsManager.h>

#include <NetworkTwins.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageAnalysis.CnnArchitectures.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/NetworkStorage.h>

#include <LObj/Registry.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr int photoWidth = 2000;
constexpr int photoHeight = 1500;

// Smooth colour gradients with noise, as a photograph in BGR order.
cv::Mat photograph()
{
	cv::Mat photo(photoHeight, photoWidth, CV_8UC3);
	// The fixed seed gives the same photograph in every run.
	std::mt19937 random(3);
	for (int y = 0; y < photoHeight; y++) {
		for (int x = 0; x < photoWidth; x++) {
			const int noise = static_cast<int>(random() % 32);
			// One noise value is added to all three channels. Only the last channel can wrap
			// round: at the bottom right corner it reaches 233 + 31 = 264, which becomes 8, while
			// the others stay at or below 253 and 245.
			photo.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>((x / 9 + noise) % 256),
			                                      static_cast<uint8_t>((y / 7 + noise) % 256),
			                                      static_cast<uint8_t>(((x + y) / 15 + noise) % 256));
		}
	}
	return photo;
}

// Holds both sides of the comparison: the twin builder has the same network for our engine (Dnn)
// and for OpenCV (Net), and the extractor reads ours back from a model file in Folder.
struct CSetup
{
	TestSupport::CPatternsFolder Folder{"CnnFeaturesExtractorBenchmark"};
	TwinNetworks::CTwinBuilder Twins{224, 224, 3};
	cv::Mat Photo = photograph();
	LObj::CPtr<const Image::IImage> PhotoImage;
	LObj::CPtr<Image::CCnnFeaturesExtractor> Extractor;

	CSetup()
	{
		cv::setNumThreads(1);
		TwinNetworks::BuildResNet18(Twins);
		Image::Cnn::CNetworkStorage storage(Twins.Dnn);
		const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CastOrFail<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		// The same 1/255 scale as in OpenCvInput; with different scales the two input blobs would
		// not match.
		filler->SetScaleValues({1 / 255.f, 1 / 255.f, 1 / 255.f});
		storage.SetBlobFiller("input", filler.Ptr());
		// The twin is stored under the file name of the model that the extractor is told to use
		// below, so the extractor runs these ResNet-like layers. The file has to be written before
		// Initialize.
		Image::Cnn::WriteCnnModel(storage, Folder.Path("MobileNetV3ImageNet.cnnmodel"));
		PhotoImage = TestImages::ColorImage(Photo);
		Extractor = new Image::CCnnFeaturesExtractor;
		Extractor->Initialize(Image::MobileNetV3ImageNet);
		Extractor->SetExtractorType(Image::FET_MultiCrop);
		// Pins OpenCV's network to its own CPU implementation, so the comparison does not depend
		// on which other backends are installed.
		Twins.Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		Twins.Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	}

	// The extractor's crops, through OpenCV: the input blob of fourteen crops.
	cv::Mat OpenCvInput() const
	{
		const int side = 299;
		cv::Mat scaled;
		// The shorter side becomes 299 and the longer keeps the proportion, cut to a whole number:
		// 2000 * 299 / 1500 gives 398.
		cv::resize(Photo, scaled, cv::Size(photoWidth * side / photoHeight, side), 0, 0, cv::INTER_AREA);
		cv::Mat mirrored;
		cv::flip(scaled, mirrored, 1);
		// For the 398 x 299 image dx is 174 and dy is 75, the farthest a 224 crop can move. The
		// middle offsets round a half up: mx is 87 and my is 38.
		const int dx = scaled.cols - 224;
		const int dy = scaled.rows - 224;
		const int mx = (dx + 1) / 2;
		const int my = (dy + 1) / 2;
		// Four corners, the centre, and the middles of the left and right edges: seven places,
		// each taken plain and mirrored, make fourteen crops. Their order fixes the order in the
		// batch and must follow the extractor's.
		const cv::Point origins[] = {{0, 0}, {dx, 0}, {0, dy}, {dx, dy}, {mx, my}, {0, my}, {dx, my}};
		std::vector<cv::Mat> crops;
		for (const cv::Point& origin : origins) {
			const cv::Rect rect(origin.x, origin.y, 224, 224);
			crops.push_back(scaled(rect));
			crops.push_back(mirrored(rect));
		}
		// Swaps BGR to RGB and neither resizes nor crops. The blob is ordered crop, channel, row,
		// column.
		return cv::dnn::blobFromImages(crops, 1 / 255.0, cv::Size(), cv::Scalar(), true, false);
	}
	cv::Mat OpenCvFeatures()
	{
		// The input is rebuilt on every call, so the peer's time includes the resize, the
		// mirroring and the cropping as well as the network.
		Twins.Net.setInput(OpenCvInput());
		return Twins.Net.forward(Twins.OutputName);
	}
};

CSetup& setup()
{
	static CSetup instance;
	return instance;
}

// Both sides feed the network the same fourteen crops (ours in height, width, channel order).
// The networks' outputs are compared too, with the slack of two engines' arithmetic.
void checkSameFeatures()
{
	// Has to run before the input blob is read below: the extraction is what fills that blob with
	// the crops.
	const KelpML::CFloatVector ours = setup().Extractor->ExtractDenseFeatures(setup().PhotoImage.Ptr());
	const LObj::CPtr<KelpML::CDnnBlob>& input = Image::CImageAnalysisPatternsManager::GetObjectW()
	                                                ->GetNamedCnn(Image::MobileNetV3ImageNet)
	                                                ->GetDefaultSourceLayer()
	                                                ->GetBlob();
	std::vector<float> ourInput(input->GetDataSize());
	input->CopyTo(ourInput.data());
	const cv::Mat theirInput = setup().OpenCvInput();
	if (ourInput.size() != theirInput.total()) {
		std::fprintf(stderr, "input sizes differ: %zu against %zu\n", ourInput.size(), theirInput.total());
		std::exit(1);
	}
	double inputDifference = 0;
	for (int crop = 0; crop < 14; crop++) {
		for (int y = 0; y < 224; y++) {
			for (int x = 0; x < 224; x++) {
				for (int c = 0; c < 3; c++) {
					// The two layouts need different indices. For crop 1, channel 2 at the top
					// left pixel, theirs is (1 * 3 + 2) * 224 * 224 = 250,880 and ours is 224 *
					// 224 * 3 + 2 = 150,530.
					const float theirs = theirInput.ptr<float>()[((crop * 3 + c) * 224 + y) * 224 + x];
					const float value = ourInput[((static_cast<size_t>(crop) * 224 + y) * 224 + x) * 3 + c];
					inputDifference =
					    std::max(inputDifference, static_cast<double>(std::abs(value - theirs)));
				}
			}
		}
	}
	const cv::Mat theirs = setup().OpenCvFeatures();
	double largest = 0;
	double difference = 0;
	for (int i = 0; i < ours.Size(); i++) {
		largest = std::max(largest, std::abs(static_cast<double>(theirs.ptr<float>()[i])));
		difference = std::max(difference, std::abs(static_cast<double>(ours[i] - theirs.ptr<float>()[i])));
	}
	// Printed before the verdict, so the figures are there to read when the check fails too.
	std::printf("Largest input difference %g; largest feature difference %g of the largest feature %g\n",
	            inputDifference, difference, largest);
	// The inputs must agree almost exactly, while a feature may be off by a tenth of the largest
	// one: with a largest feature of 5, by 0.5.
	if (inputDifference > 1e-6 || static_cast<size_t>(ours.Size()) != theirs.total() ||
	    difference > 0.1 * largest) {
		std::fprintf(stderr, "the two sides differ\n");
		std::exit(1);
	}
}

void extractorFeatures(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(setup().Extractor->ExtractFeatures(setup().PhotoImage.Ptr()));
	}
}

void openCvFeatures(benchmark::State& state)
{
	for (auto _ : state) {
		const cv::Mat features = setup().OpenCvFeatures();
		benchmark::DoNotOptimize(features.data);
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Besides comparing, this first use of setup() builds the networks and the photograph, which
	// keeps that work out of the timings. A mismatch ends the program here.
	checkSameFeatures();
	benchmark::RegisterBenchmark("Extractor/MultiCrop", extractorFeatures)
	    ->Unit(benchmark::kMillisecond)
	    ->MinTime(2.0);
	benchmark::RegisterBenchmark("OpenCV/MultiCrop", openCvFeatures)
	    ->Unit(benchmark::kMillisecond)
	    ->MinTime(2.0);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Extractor/MultiCrop", "OpenCV/MultiCrop"}},
	    "Multi-crop CNN features of a 2000 x 1500 photograph, single-threaded (goal: at most 1.5)");
}
