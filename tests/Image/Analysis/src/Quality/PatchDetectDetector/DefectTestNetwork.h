#pragma once
// A tiny defect network built in code, for the tests of the defect detector and of the quality
// assessor: its feature outputs are pooled statistics of the gray patch, its description scores an
// affine function of the patch's mean.

#include <DefectDetectorMetaparameters.h>

#include <CnnTestNetworks.h>
#include <InferenceTestNetworks.h>

#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>

#include <opencv2/core.hpp>

#include <vector>

namespace DefectTest {

using Image::DefectDetector::CDefectDetectorMetaparams;

// The means of the patch's four quarters (row by row), its brightest value and the six scores.
constexpr char QuarterMeansOutput[] = "quarterMeans";
constexpr char BrightestOutput[] = "brightest";
constexpr char DescriptionOutput[] = "description";

// Metaparameters of the network's own outputs.
inline LObj::CPtr<CDefectDetectorMetaparams> Metaparams(int patchSize,
                                                        const CDefectDetectorMetaparams::CRange& range1,
                                                        const CDefectDetectorMetaparams::CRange& range2,
                                                        const CDefectDetectorMetaparams::CRange& range3,
                                                        const CDefectDetectorMetaparams::CRange& range4)
{
	const LObj::CPtr<CDefectDetectorMetaparams> metaparams = new CDefectDetectorMetaparams;
	metaparams->PatchSize = patchSize;
	metaparams->Range1 = range1;
	metaparams->Range2 = range2;
	metaparams->Range3 = range3;
	metaparams->Range4 = range4;
	metaparams->FirstOutputName = QuarterMeansOutput;
	metaparams->SecondOutputName = BrightestOutput;
	metaparams->ThirdOutputName = DescriptionOutput;
	return metaparams;
}

// "image" (gray levels / 255 through the general filler) -> the means of the side / 2 x side / 2
// quarters -> QuarterMeansOutput; -> the global maximum -> BrightestOutput; -> the global mean m ->
// score k = weights[k] x m + freeTerms[k] -> DescriptionOutput. The metaparameters go in as given
// (null for none).
inline LObj::CPtr<Image::Cnn::CNetworkStorage> Network(int side, const std::vector<float>& weights,
                                                       const std::vector<float>& freeTerms,
                                                       const LObj::IObject* metaparams)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	const LObj::CPtr<KelpML::CMeanPoolingLayer> quarters = new KelpML::CMeanPoolingLayer(engine, "quarters");
	quarters->SetFilterHeight(side / 2);
	quarters->SetFilterWidth(side / 2);
	quarters->SetStrideHeight(side / 2);
	quarters->SetStrideWidth(side / 2);
	quarters->Connect(*source);
	const LObj::CPtr<KelpML::CGlobalMaxPoolingLayer> brightest =
	    new KelpML::CGlobalMaxPoolingLayer(engine, "max");
	brightest->Connect(*source);
	const LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean =
	    new KelpML::CGlobalMeanPoolingLayer(engine, "mean");
	mean->Connect(*source);
	const LObj::CPtr<KelpML::CFullyConnectedLayer> scores =
	    new KelpML::CFullyConnectedLayer(engine, "scores");
	const int outputs = static_cast<int>(freeTerms.size());
	scores->SetNumberOfElements(outputs);
	KelpML::CBlobDesc weightsDesc;
	weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
	scores->SetWeightsData(CnnTest::FloatBlob(weightsDesc, weights));
	KelpML::CBlobDesc freeTermsDesc;
	freeTermsDesc.SetDimSize(KelpML::BD_Channels, outputs);
	scores->SetFreeTermData(CnnTest::FloatBlob(freeTermsDesc, freeTerms));
	scores->Connect(*mean);
	const LObj::CPtr<KelpML::CSinkLayer> quarterSink = new KelpML::CSinkLayer(engine, QuarterMeansOutput);
	quarterSink->Connect(*quarters);
	const LObj::CPtr<KelpML::CSinkLayer> brightestSink = new KelpML::CSinkLayer(engine, BrightestOutput);
	brightestSink->Connect(*brightest);
	const LObj::CPtr<KelpML::CSinkLayer> descriptionSink = new KelpML::CSinkLayer(engine, DescriptionOutput);
	descriptionSink->Connect(*scores);
	for (KelpML::CBaseLayer* layer : std::vector<KelpML::CBaseLayer*>{
	         source.Ptr(), quarters.Ptr(), brightest.Ptr(), mean.Ptr(), scores.Ptr(), quarterSink.Ptr(),
	         brightestSink.Ptr(), descriptionSink.Ptr()}) {
		dnn->AddLayer(*layer);
	}
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetBlobFiller("image", InferenceTest::ImageFiller({0}, {0, 0}).Ptr());
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// What the network computes of a gray patch (levels / 255), on OpenCV.
struct CPatchFeatures
{
	std::vector<float> QuarterMeans;
	float Brightest = 0;
	float Mean = 0;

	explicit CPatchFeatures(const cv::Mat& patch)
	{
		const int half = patch.cols / 2;
		for (int quarter = 0; quarter < 4; quarter++) {
			const cv::Rect rect((quarter % 2) * half, (quarter / 2) * half, half, half);
			QuarterMeans.push_back(static_cast<float>(cv::mean(patch(rect))[0] / 255));
		}
		double brightest = 0;
		cv::minMaxLoc(patch, nullptr, &brightest);
		Brightest = static_cast<float>(brightest / 255);
		Mean = static_cast<float>(cv::mean(patch)[0] / 255);
	}
};

} // namespace DefectTest
