#pragma once
// Tiny language-group networks with weights set by hand. Every image input takes gray levels / 255
// and averages them over the image, so a network sees only how light its input is.

#include <CnnTestNetworks.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <KelpML/Dnn/Layers/PoolingLayers.h>

#include <LObj/Registry.h>

#include <string>
#include <vector>

namespace LanguageGroupTest {

// One linear output of the averaged input: value i = weights[i] * mean + bias[i].
struct CHead
{
	std::string Name;
	std::vector<float> Weights;
	std::vector<float> Bias;
};

// input -> global mean -> one fully connected layer per head -> a sink named after the head.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> HeadsNetwork(const char* input, int inputChannels,
                                                            const std::vector<CHead>& heads, bool imageInput)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, input);
	LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean = new KelpML::CGlobalMeanPoolingLayer(engine, "mean");
	mean->Connect(*source);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	for (const CHead& head : heads) {
		const int outputs = static_cast<int>(head.Bias.size());
		LObj::CPtr<KelpML::CFullyConnectedLayer> fc =
		    new KelpML::CFullyConnectedLayer(engine, (head.Name + ".fc").c_str());
		fc->SetNumberOfElements(outputs);
		KelpML::CBlobDesc weightsDesc;
		weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
		weightsDesc.SetDimSize(KelpML::BD_Channels, inputChannels);
		std::vector<float> weights;
		for (const float weight : head.Weights) {
			weights.insert(weights.end(), inputChannels, weight / inputChannels);
		}
		fc->SetWeightsData(CnnTest::FloatBlob(weightsDesc, weights));
		KelpML::CBlobDesc biasDesc;
		biasDesc.SetDimSize(KelpML::BD_Channels, outputs);
		fc->SetFreeTermData(CnnTest::FloatBlob(biasDesc, head.Bias));
		fc->Connect(*mean);
		LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, head.Name.c_str());
		sink->Connect(*fc);
		dnn->AddLayer(*fc);
		dnn->AddLayer(*sink);
	}
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	if (imageInput) {
		const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		filler->SetChannelsOrder({0});
		filler->SetScaleValues({1.f / 255, 1.f / 255, 1.f / 255});
		storage->SetBlobFiller(input, filler.Ptr());
	}
	return storage;
}

// Values a + b * i for i = 0 .. count - 1.
inline std::vector<float> Ramp(int count, float a, float b)
{
	std::vector<float> values;
	for (int i = 0; i < count; i++) {
		values.push_back(a + b * i);
	}
	return values;
}

// The patch network; with m the patch's mean lightness in [0, 1] and d = 1 - m its darkness:
// LanguageGroup_i = (i + 1) m / 10 + i / 100, LanguageGroupFeatures_i = m + i,
// TextSize = (d, 0, 0, 0.02) (class 0 on any darkness, class 3 on a white patch; darkness moved to
// another class with darkClass), TextSizeFeatures_i = m - i. Channel counts as given, to build
// faulty networks too.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> PatchNetwork(int groups = 15, int textSizes = 4,
                                                            int darkClass = 0)
{
	std::vector<float> textSizeWeights(textSizes, 0.f);
	std::vector<float> textSizeBias(textSizes, 0.f);
	textSizeWeights[darkClass] = -1;
	textSizeBias[darkClass] = 1;
	textSizeBias[textSizes - 1] = 0.02f;
	return HeadsNetwork("Image", 1,
	                    {{"LanguageGroup", Ramp(groups, 0.1f, 0.1f), Ramp(groups, 0, 0.01f)},
	                     {"LanguageGroupFeatures", std::vector<float>(15, 1.f), Ramp(15, 0, 1)},
	                     {"TextSize", textSizeWeights, textSizeBias},
	                     {"TextSizeFeatures", std::vector<float>(4, 1.f), Ramp(4, 0, -1)}},
	                    true);
}

// A patch network whose outputs ignore the patch: the given text-size and language-group scores.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> ConstantPatchNetwork(const std::vector<float>& groups,
                                                                    const std::vector<float>& textSizes)
{
	return HeadsNetwork("Image", 1,
	                    {{"LanguageGroup", std::vector<float>(groups.size(), 0.f), groups},
	                     {"LanguageGroupFeatures", std::vector<float>(15, 0.f), Ramp(15, 0, 1)},
	                     {"TextSize", std::vector<float>(textSizes.size(), 0.f), textSizes},
	                     {"TextSizeFeatures", std::vector<float>(4, 0.f), Ramp(4, 0, 1)}},
	                    true);
}

// A page network on one input (an image input for "Image", else a feature map of `channels`)
// whose "LanguageGroup" output is the given probabilities, whatever the input.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> PageNetwork(const char* input, int channels,
                                                           const std::vector<float>& probabilities)
{
	const bool image = std::string(input) == "Image";
	return HeadsNetwork(input, image ? 1 : channels,
	                    {{"LanguageGroup", std::vector<float>(probabilities.size(), 0.f), probabilities}},
	                    image);
}

// The mobile detector's segment network: output j = weights[j] * m + bias[j] for the segment's mean
// lightness m.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> SegmentNetwork(const std::vector<float>& weights,
                                                              const std::vector<float>& bias)
{
	return HeadsNetwork("Image", 1, {{"Groups", weights, bias}}, true);
}

} // namespace LanguageGroupTest
