/*
 * Builds a small network in code so that a test can dictate the scores a classifier sees. Each
 * image input becomes a source layer followed by a fully connected layer, with a global mean
 * between them when there is no probe; the outputs are summed and end in one named sink. The
 * finished network is wrapped in a storage together with one filler per input, which turns an
 * image into the blob that the source of the same name expects. Writing the storage to a file is a
 * separate step, so a network can also be used without one.
 */
#pragma once
// Tiny networks for the tests of the image classifiers: image inputs whose gray levels / 255 either
// only pass through a global mean with zero weights or, for a probe, weigh into the first output, and
// fixed scores in the bias. Stored as ".cnnmodel" files under the names the classifiers load.

#include <CnnTestNetworks.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>

#include <LObj/Registry.h>

#include <functional>
#include <string>
#include <vector>

namespace ClassifierTest {

using CProbe = std::function<float(int x, int y)>;

struct CImageInput
{
	std::string Name;
	// With a probe, the size of the input (the images given must have it): output `ProbeOutput` gets
	// the sum of probe(x, y) x level(x, y) / 255.
	CProbe Probe;
	int Width = 0;
	int Height = 0;
	int ProbeOutput = 0;

	// Not explicit, so that a braced name can stand for an input without a probe in a list of
	// inputs.
	CImageInput(std::string name) : Name(std::move(name)) {}
	CImageInput(std::string name, CProbe probe, int width, int height, int probeOutput = 0)
	    : Name(std::move(name)), Probe(std::move(probe)), Width(width), Height(height),
	      ProbeOutput(probeOutput)
	{
	}
};

// Without probes the result equals `scores` whatever the images hold: the weights are zero, and
// the bias alone reaches the output.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> ScoresNetwork(const std::vector<CImageInput>& inputs,
                                                             const std::vector<float>& scores,
                                                             const char* output = "scores")
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const int outputs = static_cast<int>(scores.size());
	LObj::CPtr<KelpML::CEltwiseSumLayer> sum = new KelpML::CEltwiseSumLayer(engine, "sum");
	for (size_t i = 0; i < inputs.size(); i++) {
		const CImageInput& input = inputs[i];
		LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, input.Name.c_str());
		dnn->AddLayer(*source);
		KelpML::CBaseLayer* fcInput = source.Ptr();
		// A probe needs one weight per pixel. The global mean leaves a single value, so the layer
		// then fits images of different sizes.
		int fcInputs = input.Width * input.Height;
		if (!input.Probe) {
			LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean =
			    new KelpML::CGlobalMeanPoolingLayer(engine, (input.Name + ".mean").c_str());
			mean->Connect(*source);
			dnn->AddLayer(*mean);
			fcInput = mean.Ptr();
			fcInputs = 1;
		}
		std::vector<float> weights(static_cast<size_t>(outputs) * fcInputs, 0.f);
		if (input.Probe) {
			for (int y = 0; y < input.Height; y++) {
				for (int x = 0; x < input.Width; x++) {
					// Weights are stored output by output, and row by row within an output. With a
					// 4 x 2 input and ProbeOutput 1, pixel (3, 1) gets index 1 * 8 + 1 * 4 + 3 =
					// 15.
					weights[static_cast<size_t>(input.ProbeOutput) * fcInputs + y * input.Width + x] =
					    input.Probe(x, y);
				}
			}
		}
		LObj::CPtr<KelpML::CFullyConnectedLayer> fc =
		    new KelpML::CFullyConnectedLayer(engine, (input.Name + ".fc").c_str());
		fc->SetNumberOfElements(outputs);
		KelpML::CBlobDesc weightsDesc;
		weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
		weightsDesc.SetDimSize(KelpML::BD_Channels, fcInputs);
		fc->SetWeightsData(CnnTest::FloatBlob(weightsDesc, weights));
		KelpML::CBlobDesc biasDesc;
		biasDesc.SetDimSize(KelpML::BD_Channels, outputs);
		// The first input alone carries the scores; if each input did, the sum over eleven inputs
		// would be eleven times too high.
		fc->SetFreeTermData(CnnTest::FloatBlob(biasDesc, i == 0 ? scores : std::vector<float>(outputs, 0.f)));
		fc->Connect(*fcInput);
		dnn->AddLayer(*fc);
		sum->Connect(static_cast<int>(i), *fc);
	}
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, output);
	// With one input the sum layer stays out of the network, and the sink reads the fully
	// connected layer directly.
	if (inputs.size() == 1) {
		sink->Connect((inputs[0].Name + ".fc").c_str());
	} else {
		dnn->AddLayer(*sum);
		sink->Connect(*sum);
	}
	dnn->AddLayer(*sink);

	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	for (const CImageInput& input : inputs) {
		const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		// One channel gives Width x Height values per image, the number of weights laid out above.
		filler->SetChannelsOrder({0});
		filler->SetScaleValues({1.f / 255, 1.f / 255, 1.f / 255});
		if (input.Probe) {
			// The weights of a probe belong to fixed pixel positions, so its input size is fixed
			// as well.
			filler->SetImageSize({input.Width, input.Height});
		}
		storage->SetBlobFiller(input.Name.c_str(), filler.Ptr());
	}
	return storage;
}

inline void StoreNetwork(const Image::Cnn::CNetworkStorage& storage, const LObj::CUnicodeString& file)
{
	Image::Cnn::WriteCnnModel(storage, file);
}

} // namespace ClassifierTest
