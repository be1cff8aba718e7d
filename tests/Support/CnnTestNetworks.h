#pragma once
// Tiny networks built in code for the tests of network storages, runners and the analysers that
// load networks.

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <utility>
#include <vector>

namespace CnnTest {

inline LObj::CPtr<KelpML::CDnnBlob> FloatBlob(const KelpML::CBlobDesc& desc, const std::vector<float>& values)
{
	LObj::CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateBlob(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, desc);
	LOBJ_CHECK(blob->GetDataSize() == static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

// input -> fully connected (weights: outputs x inputs, row by row; bias: one per output) -> output.
inline LObj::CPtr<KelpML::CDnn> LinearNetwork(const char* input, const char* output, int inputs,
                                              const std::vector<float>& weights,
                                              const std::vector<float>& bias)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, input);
	LObj::CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, "fc");
	const int outputs = static_cast<int>(bias.size());
	fc->SetNumberOfElements(outputs);
	KelpML::CBlobDesc weightsDesc;
	weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
	weightsDesc.SetDimSize(KelpML::BD_Channels, inputs);
	fc->SetWeightsData(FloatBlob(weightsDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, outputs);
	fc->SetFreeTermData(FloatBlob(biasDesc, bias));
	fc->Connect(*source);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, output);
	sink->Connect(*fc);
	dnn->AddLayer(*source);
	dnn->AddLayer(*fc);
	dnn->AddLayer(*sink);
	return dnn;
}

// Two inputs and two outputs: "image" (2 values) -> fc -> "scores" and "extra" (1 value) -> fc2 ->
// "features", with scores = (x0 + 2 x1 + 0.5, 3 x0 + 4 x1 - 0.5) and features = 2 e + 1.
inline LObj::CPtr<KelpML::CDnn> TwoInputNetwork()
{
	LObj::CPtr<KelpML::CDnn> dnn = LinearNetwork("image", "scores", 2, {1, 2, 3, 4}, {0.5f, -0.5f});
	const LObj::CPtr<KelpML::CDnn> second = LinearNetwork("extra", "features", 1, {2}, {1});
	LObj::CArray<LObj::CString> names;
	second->GetLayerList(names);
	for (const LObj::CString& name : names) {
		LObj::CPtr<KelpML::CBaseLayer> layer = second->GetLayer(name.Ptr());
		second->DeleteLayer(name.Ptr());
		if (name == "fc") {
			layer->SetName("fc2");
		}
		dnn->AddLayer(*layer);
	}
	dnn->GetLayer("features")->Connect("fc2");
	return dnn;
}

// Runs the storage's network on one object per named input (its values as channels); the values of
// the default output.
inline std::vector<float> RunOnce(Image::Cnn::IStorage& storage,
                                  const std::vector<std::pair<const char*, std::vector<float>>>& inputs)
{
	for (const auto& [name, values] : inputs) {
		KelpML::CBlobDesc desc;
		desc.SetDimSize(KelpML::BD_Channels, static_cast<int>(values.size()));
		storage.GetSourceLayer(name)->SetBlob(FloatBlob(desc, values));
	}
	storage.GetDnn()->RunOnce();
	const LObj::CPtr<KelpML::CDnnBlob> output = storage.GetDefaultSinkLayer()->GetBlob();
	std::vector<float> values(output->GetDataSize());
	output->CopyTo(values.data());
	return values;
}

// The storage as a ".cnnmodel" file would hold it.
inline LObj::CArray<unsigned char> StoredModel(const Image::Cnn::CNetworkStorage& storage)
{
	LObj::CMemoryFile file;
	Image::Cnn::WriteCnnModel(storage, file);
	return file.GetBuffer();
}

// The storage read back from such bytes, as the model-data cache reads it.
inline LObj::CPtr<Image::Cnn::IStorage> LoadedModel(const LObj::CArray<unsigned char>& bytes,
                                                    const wchar_t* name = L"test.cnnmodel")
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), name);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	return archive.ReadObjectOf<Image::Cnn::IStorage>();
}

// The image filler of networks whose callers size the image themselves: red, green and blue / 255.
inline LObj::CPtr<KelpML::IDnnSourceBlobFiller> ColourImageFiller()
{
	LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	LOBJ_CHECK(filler != nullptr);
	filler->SetChannelsOrder({0, 1, 2});
	filler->SetScaleValues({1 / 255.f, 1 / 255.f, 1 / 255.f});
	return LObj::CPtr<KelpML::IDnnSourceBlobFiller>(filler.Ptr());
}

// A network of colour images: "image" (red, green, blue in [0, 1]) -> mean of each scale x scale
// cell -> a 1 x 1 convolution named convolution with the weights (three per output, one output after
// another) and one free term per output -> the sink named output; the image filler is
// ColourImageFiller, no metaparameters are set.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> CellMeansNetwork(int scale, const std::vector<float>& weights,
                                                                const std::vector<float>& freeTerms,
                                                                const char* convolution, const char* output)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CMeanPoolingLayer> mean = new KelpML::CMeanPoolingLayer(engine, "cells");
	mean->SetFilterHeight(scale);
	mean->SetFilterWidth(scale);
	mean->SetStrideHeight(scale);
	mean->SetStrideWidth(scale);
	mean->Connect(*source);
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, convolution);
	const int outputs = static_cast<int>(freeTerms.size());
	conv->SetFilterCount(outputs);
	conv->SetFilterHeight(1);
	conv->SetFilterWidth(1);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
	filterDesc.SetDimSize(KelpML::BD_Channels, 3);
	conv->SetFilterData(FloatBlob(filterDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, outputs);
	conv->SetFreeTermData(FloatBlob(biasDesc, freeTerms));
	conv->Connect(*mean);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, output);
	sink->Connect(*conv);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetBlobFiller("image", ColourImageFiller());
	return storage;
}

// A network of a text detector with scripted score maps: "image" (red, green, blue in [0, 1]) ->
// mean of each mapScale x mapScale cell -> "maps", whose channel c is 1 - the input's colour
// channel sources[c]. So a test paints the maps into the image: with sources {0, 1} (CRAFT) a pixel
// without red is a character pixel and one without green a link pixel. The metaparameters go into
// the file as given (null for none).
inline LObj::CPtr<Image::Cnn::CNetworkStorage>
ScriptedMapsNetwork(int mapScale, const std::vector<int>& sources, const LObj::IObject* metaparams)
{
	const size_t outputs = sources.size();
	std::vector<float> weights(outputs * 3, 0.f);
	for (size_t c = 0; c < outputs; c++) {
		weights[c * 3 + static_cast<size_t>(sources[c])] = -1.f;
	}
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
	    CellMeansNetwork(mapScale, weights, std::vector<float>(outputs, 1.f), "scores", "maps");
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// A network that takes images like ScriptedMapsNetwork but whose run fails on any image larger than
// one pixel (its fully connected layer takes three values): it proves that a caller runs no network.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> FailingImageNetwork(const LObj::IObject* metaparams)
{
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
	    new Image::Cnn::CNetworkStorage(LinearNetwork("image", "maps", 3, {1, 1, 1, 1, 1, 1}, {0, 0}));
	storage->SetBlobFiller("image", ColourImageFiller());
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// A network of one colour image whose output is the given scores, whatever the image: "image" ->
// global mean -> fully connected with zero weights and the scores as free terms -> "scores".
inline LObj::CPtr<Image::Cnn::CNetworkStorage> ConstantScoresNetwork(const std::vector<float>& scores,
                                                                     const LObj::IObject* metaparams)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean = new KelpML::CGlobalMeanPoolingLayer(engine, "mean");
	mean->Connect(*source);
	LObj::CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, "fc");
	const int outputs = static_cast<int>(scores.size());
	fc->SetNumberOfElements(outputs);
	KelpML::CBlobDesc weightsDesc;
	weightsDesc.SetDimSize(KelpML::BD_BatchWidth, outputs);
	weightsDesc.SetDimSize(KelpML::BD_Channels, 3);
	fc->SetWeightsData(FloatBlob(weightsDesc, std::vector<float>(static_cast<size_t>(outputs) * 3, 0.f)));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, outputs);
	fc->SetFreeTermData(FloatBlob(biasDesc, scores));
	fc->Connect(*mean);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "scores");
	sink->Connect(*fc);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	dnn->AddLayer(*fc);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetBlobFiller("image", ColourImageFiller());
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// Writes the storage into the folder as a ".cnnmodel" file of that name.
inline void WriteModelFile(const Image::Cnn::CNetworkStorage& storage, const std::wstring& path)
{
	Image::Cnn::WriteCnnModel(storage, LObj::CUnicodeString(path.c_str()));
}

} // namespace CnnTest
