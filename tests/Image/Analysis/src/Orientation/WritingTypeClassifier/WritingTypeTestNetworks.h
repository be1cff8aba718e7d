#pragma once
// Writing-type networks with weights set by hand: the class is read from how light the fragment
// is. Gray level 20 + 20 c gives class c (above 0.9); the level halfway between two classes' levels
// splits the scores between them (each 0.499).

#include <CnnTestNetworks.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Layers/SoftmaxLayer.h>

#include <string>
#include <vector>

namespace WritingTypeTest {

constexpr int ClassLevel(int networkClass)
{
	return 20 + 20 * networkClass;
}

// "image" (gray / 255) -> global mean m -> logits 3 (25.5 c m - 2 c - c^2), tangents of a parabola
// whose largest value at the gray level 255 m = 20 + 20 v is that of the class nearest v -> softmax
// -> "Prediction".
inline LObj::CPtr<Image::Cnn::CNetworkStorage> GrayLevelNetwork()
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean = new KelpML::CGlobalMeanPoolingLayer(engine, "mean");
	mean->Connect(*source);
	LObj::CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, "logits");
	constexpr int classes = 11;
	fc->SetNumberOfElements(classes);
	std::vector<float> weights;
	std::vector<float> bias;
	for (int c = 0; c < classes; c++) {
		weights.push_back(3 * 25.5f * c);
		bias.push_back(-3.f * (2 * c + c * c));
	}
	KelpML::CBlobDesc weightsDesc;
	weightsDesc.SetDimSize(KelpML::BD_BatchWidth, classes);
	weightsDesc.SetDimSize(KelpML::BD_Channels, 1);
	fc->SetWeightsData(CnnTest::FloatBlob(weightsDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, classes);
	fc->SetFreeTermData(CnnTest::FloatBlob(biasDesc, bias));
	fc->Connect(*mean);
	LObj::CPtr<KelpML::CSoftmaxLayer> softmax = new KelpML::CSoftmaxLayer(engine, "probabilities");
	softmax->Connect(*fc);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "Prediction");
	sink->Connect(*softmax);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	dnn->AddLayer(*fc);
	dnn->AddLayer(*softmax);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	filler->SetChannelsOrder({0});
	filler->SetScaleValues({1.f / 255, 1.f / 255, 1.f / 255});
	storage->SetBlobFiller("image", filler.Ptr());
	return storage;
}

} // namespace WritingTypeTest
