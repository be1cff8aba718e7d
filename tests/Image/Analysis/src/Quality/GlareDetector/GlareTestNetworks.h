#pragma once
// Tiny glare networks built in code, for the tests of the glare detectors, of the quality assessment
// and of the host tool: the features network reads one channel of its five block inputs, the CNN
// network paints its heat map from the image's red.

#include <GlareDetectorMetaparameters.h>

#include <CnnTestNetworks.h>

#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>

#include <string>
#include <vector>

namespace GlareTest {

constexpr wchar_t FeaturesNetworkFile[] = L"glareDetector.cnnmodel";
constexpr wchar_t CanNetworkFile[] = L"CANGlareDetector.cnnmodel";
// The channel of the block's mean among the concatenated inputs (input_1: first bin, last bin,
// mean, sigma, range).
constexpr int MeanChannel = 2;

// Metaparameters of an exported features network: unsharp coefficient 50, black threshold 90, no
// border, the run-histogram group.
inline LObj::CPtr<Image::CGlareDetectorMetaparams> Metaparams(int blockSize, float threshold)
{
	return new Image::CGlareDetectorMetaparams(blockSize, 50, 90, 0, false, false, false, true, threshold);
}

// "input_1" ... "input_5" (one object of rows x columns; 5, then block size + 1 channels each) ->
// the channels concatenated -> heat = scale x channel `channel` + freeTerm, by a 1 x 1 convolution
// -> "heat". The metaparameters go in as given (null for none).
inline LObj::CPtr<Image::Cnn::CNetworkStorage> FeaturesNetwork(int blockSize, float scale, float freeTerm,
                                                               const LObj::IObject* metaparams,
                                                               int channel = MeanChannel)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CConcatChannelsLayer> concat =
	    new KelpML::CConcatChannelsLayer(engine, "concat");
	for (int input = 0; input < 5; input++) {
		const std::string name = "input_" + std::to_string(input + 1);
		const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, name.c_str());
		concat->Connect(input, *source);
		dnn->AddLayer(*source);
	}
	const int channels = 5 + 4 * (blockSize + 1);
	std::vector<float> weights(static_cast<size_t>(channels), 0.f);
	weights[static_cast<size_t>(channel)] = scale;
	const LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, "weigh");
	conv->SetFilterCount(1);
	conv->SetFilterHeight(1);
	conv->SetFilterWidth(1);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, 1);
	filterDesc.SetDimSize(KelpML::BD_Channels, channels);
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, weights));
	KelpML::CBlobDesc freeTermDesc;
	freeTermDesc.SetDimSize(KelpML::BD_Channels, 1);
	conv->SetFreeTermData(CnnTest::FloatBlob(freeTermDesc, {freeTerm}));
	conv->Connect(*concat);
	const LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "heat");
	sink->Connect(*conv);
	dnn->AddLayer(*concat);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// The image through the colour filler -> heat = 1 - the mean red of each cell x cell square -> "heat".
inline LObj::CPtr<Image::Cnn::CNetworkStorage> CanNetwork(int cell, float threshold)
{
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
	    CnnTest::CellMeansNetwork(cell, {-1.f, 0.f, 0.f}, {1.f}, "unred", "heat");
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(
	    new Image::CGlareDetectorMetaparams(-1, -1, -1, -1, false, false, false, false, threshold)));
	return storage;
}

} // namespace GlareTest
