#pragma once
// For the quality assessor's tests and benchmark: a tiny assessor network averaging its eight
// inputs, a patterns folder serving it with the tiny defect network, the road's images and network
// inputs computed again on bare OpenCV, and the assessor's patches reached from outside.

#include <DefectTestNetwork.h>
#include <QualityAssessor.h>
#include <QualityAssessorMetaparameters.h>

#include <PatternsFolder.h>
#include <TestImages.h>

#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace Image::DefectDetector {

class CQualityAssessorTestAccess
{
public:
	// The assessor's square of a gray image and its patches of every scale, in the order it makes them.
	static LObj::CPtr<IImage> Square(const CQualityAssessor& assessor, const IImage* gray, int sizeMultiple)
	{
		return assessor.resizeImage(gray, sizeMultiple);
	}
	static LObj::CArray<LObj::CPtr<const IImage>> Patches(const CQualityAssessor& assessor,
	                                                      const IImage* square, int patchesPerSide, int step,
	                                                      int patchSize)
	{
		LObj::CArray<LObj::CPtr<const IImage>> patches;
		LObj::CArray<CQualityAssessmentResultNN::CBlock> blocks;
		assessor.createPatchArray(square, patchesPerSide, step, patchSize, patches, blocks);
		return patches;
	}
};

} // namespace Image::DefectDetector

namespace QualityAssessorTest {

using Image::DefectDetector::CQualityAssessorMetaparameters;

constexpr int PatchSize = 64;
constexpr int SizeMultiple = 32;
// The defect network's first vector: four quarter means; its second: the brightest level.
constexpr int FirstLength = 4;
constexpr int SecondLength = 1;

// The scales in the order the assessor sets them: cells per side of the square and the step.
struct CScale
{
	int PerSide;
	int Step;
};
constexpr CScale Scales[] = {{16, 2}, {8, 1}, {4, 1}, {2, 1}};

// "Source(0)" ... "Source(7)" (one object of any height x width; FirstLength channels in the even
// inputs, SecondLength in the odd) -> each input's global mean -> the channels concatenated -> fully
// connected: output = weightScale x the mean of the eight inputs' means + freeTerm, repeated
// `outputs` times -> "quality".
inline LObj::CPtr<Image::Cnn::CNetworkStorage>
AssessorNetwork(float weightScale, float freeTerm, const LObj::IObject* metaparams, int outputs = 1)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CConcatChannelsLayer> concat =
	    new KelpML::CConcatChannelsLayer(engine, "concat");
	std::vector<float> inputWeights;
	for (int input = 0; input < 8; input++) {
		const std::string name = "Source(" + std::to_string(input) + ")";
		const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, name.c_str());
		const LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean =
		    new KelpML::CGlobalMeanPoolingLayer(engine, ("mean" + std::to_string(input)).c_str());
		mean->Connect(*source);
		concat->Connect(input, *mean);
		dnn->AddLayer(*source);
		dnn->AddLayer(*mean);
		const int channels = input % 2 == 0 ? FirstLength : SecondLength;
		inputWeights.insert(inputWeights.end(), static_cast<size_t>(channels),
		                    weightScale / (8.f * channels));
	}
	const LObj::CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, "fc");
	fc->SetNumberOfElements(outputs);
	std::vector<float> weights;
	for (int output = 0; output < outputs; output++) {
		weights.insert(weights.end(), inputWeights.begin(), inputWeights.end());
	}
	KelpML::CBlobDesc weightsDesc;
	weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
	weightsDesc.SetDimSize(KelpML::BD_Channels, static_cast<int>(inputWeights.size()));
	fc->SetWeightsData(CnnTest::FloatBlob(weightsDesc, weights));
	KelpML::CBlobDesc freeTermsDesc;
	freeTermsDesc.SetDimSize(KelpML::BD_Channels, outputs);
	fc->SetFreeTermData(
	    CnnTest::FloatBlob(freeTermsDesc, std::vector<float>(static_cast<size_t>(outputs), freeTerm)));
	fc->Connect(*concat);
	const LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "quality");
	sink->Connect(*fc);
	dnn->AddLayer(*concat);
	dnn->AddLayer(*fc);
	dnn->AddLayer(*sink);
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// The defect network's scores of a patch of mean m: (m, 0.5 m + 0.1, m, 0.25 m, 0.5, m), every
// range [0, 10]: values 10 m, 5 m + 1, 10 m, 2.5 m, defective when m > 0.5.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> DefectNetwork(int patchSize = PatchSize)
{
	return DefectTest::Network(patchSize, {1, 0.5f, 1, 0.25f, 0, 1}, {0, 0.1f, 0, 0, 0.5f, 0},
	                           DefectTest::Metaparams(patchSize, {0, 10}, {0, 10}, {0, 10}, {0, 10}).Ptr());
}

// A patterns folder with the assessor network (null for no file) and the defect network (null for
// no file) under their file names.
struct CNetworkFolder : TestSupport::CPatternsFolder
{
	CNetworkFolder(const std::string& prefix, const LObj::CPtr<Image::Cnn::CNetworkStorage>& assessor,
	               const LObj::CPtr<Image::Cnn::CNetworkStorage>& defect = DefectNetwork())
	    : TestSupport::CPatternsFolder(prefix)
	{
		if (assessor != nullptr) {
			Image::Cnn::WriteCnnModel(*assessor, Path("QualityAssessorA4.cnnmodel"));
		}
		if (defect != nullptr) {
			Image::Cnn::WriteCnnModel(*defect, Path("DefectDetector.cnnmodel"));
		}
	}
};

// The assessor's road on bare OpenCV: luminance gray, the square and the patches, each stretched
// as the image services do (area averaging when both sides shrink, bilinear otherwise).
inline void Stretch(const cv::Mat& from, cv::Mat& to, int width, int height)
{
	const int interpolation = width <= from.cols && height <= from.rows ? cv::INTER_AREA : cv::INTER_LINEAR;
	cv::resize(from, to, cv::Size(width, height), 0, 0, interpolation);
}

inline cv::Mat Square(const cv::Mat& bgr, int sizeMultiple)
{
	cv::Mat gray;
	cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
	const int side = gray.rows - gray.rows % sizeMultiple;
	cv::Mat square;
	Stretch(gray, square, side, side);
	return square;
}

inline std::vector<cv::Rect> PatchRects(int side, const CScale& scale)
{
	const int cell = side / scale.PerSide;
	std::vector<cv::Rect> rects;
	for (int y = 0; y < side; y += scale.Step * cell) {
		for (int x = 0; x < side; x += scale.Step * cell) {
			rects.emplace_back(x, y, cell, cell);
		}
	}
	return rects;
}

// The patches of one scale; `cut` is the buffer of each cell's copy.
inline std::vector<cv::Mat> Patches(const cv::Mat& square, const CScale& scale, int patchSize, cv::Mat& cut)
{
	std::vector<cv::Mat> patches;
	for (const cv::Rect& rect : PatchRects(square.cols, scale)) {
		square(rect).copyTo(cut);
		patches.emplace_back();
		Stretch(cut, patches.back(), patchSize, patchSize);
	}
	return patches;
}

// The eight network inputs, each the per-patch vectors one after another.
inline std::vector<std::vector<float>> NetworkInputs(const cv::Mat& square, int patchSize)
{
	std::vector<std::vector<float>> inputs;
	cv::Mat cut;
	for (const CScale& scale : Scales) {
		std::vector<float> first;
		std::vector<float> second;
		for (const cv::Mat& patch : Patches(square, scale, patchSize, cut)) {
			const DefectTest::CPatchFeatures features(patch);
			first.insert(first.end(), features.QuarterMeans.begin(), features.QuarterMeans.end());
			second.push_back(features.Brightest);
		}
		inputs.push_back(std::move(first));
		inputs.push_back(std::move(second));
	}
	return inputs;
}

// What the averaging assessor network gives for those inputs.
inline float AveragedQuality(const std::vector<std::vector<float>>& inputs)
{
	double sum = 0;
	for (const std::vector<float>& input : inputs) {
		sum += std::accumulate(input.begin(), input.end(), 0.0) / static_cast<double>(input.size());
	}
	return static_cast<float>(sum / 8);
}

// A colour photograph-like image whose cells differ: gradients in blue and green, noise in red.
inline cv::Mat Picture(int width, int height, uint64_t seed)
{
	cv::Mat channels[3] = {cv::Mat(height, width, CV_8UC1), cv::Mat(height, width, CV_8UC1),
	                       TestImages::Noise(width, height, seed)};
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			channels[0].at<uint8_t>(y, x) = static_cast<uint8_t>(255 * x / width);
			channels[1].at<uint8_t>(y, x) = static_cast<uint8_t>(255 * (height - 1 - y) / height);
		}
	}
	cv::Mat bgr;
	cv::merge(channels, 3, bgr);
	return bgr;
}

} // namespace QualityAssessorTest
