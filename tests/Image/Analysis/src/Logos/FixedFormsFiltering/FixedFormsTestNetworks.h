#pragma once
// Tiny networks of the fixed-form filters built in code, for their tests, their benchmark and the
// host tool's checks: colour image inputs joined by channels and convolutions over them, the
// template-features extractor and the network that filters against template features.

#include <CnnTestNetworks.h>

#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include <LObj/Object.h>

#include <string>
#include <vector>

namespace FixedFormsTest {

// A convolution of Side x Side filters keeping the size (zero padding): Weights holds each filter's
// rows, columns and input channels, filter after filter; one free term per filter.
struct CConvolution
{
	int Side = 1;
	std::vector<float> Weights;
	std::vector<float> FreeTerms;
};

// A 1 x 1 convolution with `filters` outputs over `inputs` channels, all weights 0: Weight(f, c)
// sets one.
struct CLinearMap : CConvolution
{
	int Inputs;

	CLinearMap(int inputs, std::vector<float> freeTerms) : Inputs(inputs)
	{
		Weights.assign(freeTerms.size() * static_cast<size_t>(inputs), 0.f);
		FreeTerms = std::move(freeTerms);
	}
	CLinearMap& Weight(int filter, int channel, float value)
	{
		Weights[static_cast<size_t>(filter * Inputs + channel)] = value;
		return *this;
	}
};

inline LObj::CPtr<KelpML::CConvLayer> Convolution(const std::string& name, const CConvolution& layer,
                                                  int inputChannels)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, name.c_str());
	const int filters = static_cast<int>(layer.FreeTerms.size());
	conv->SetFilterCount(filters);
	conv->SetFilterHeight(layer.Side);
	conv->SetFilterWidth(layer.Side);
	conv->SetPaddingHeight(layer.Side / 2);
	conv->SetPaddingWidth(layer.Side / 2);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, filters);
	filterDesc.SetDimSize(KelpML::BD_Height, layer.Side);
	filterDesc.SetDimSize(KelpML::BD_Width, layer.Side);
	filterDesc.SetDimSize(KelpML::BD_Channels, inputChannels);
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, layer.Weights));
	KelpML::CBlobDesc freeTermsDesc;
	freeTermsDesc.SetDimSize(KelpML::BD_Channels, filters);
	conv->SetFreeTermData(CnnTest::FloatBlob(freeTermsDesc, layer.FreeTerms));
	return conv;
}

// A 2 x 2 mean pooling over `last`, added to the network: an output of half the size.
inline LObj::CPtr<KelpML::CBaseLayer> Halved(KelpML::CDnn& dnn, KelpML::CBaseLayer& last)
{
	LObj::CPtr<KelpML::CMeanPoolingLayer> halve =
	    new KelpML::CMeanPoolingLayer(KelpML::GetDefaultCpuMathEngine(), "halve");
	halve->SetFilterHeight(2);
	halve->SetFilterWidth(2);
	halve->SetStrideHeight(2);
	halve->SetStrideWidth(2);
	halve->Connect(last);
	dnn.AddLayer(*halve);
	return LObj::CPtr<KelpML::CBaseLayer>(halve.Ptr());
}

// Colour image inputs of one size (red, green, blue in [0, 1] each, ColourImageFiller), joined by
// channels in the order given, then the convolutions in order, then the sink "scores"; with
// `halveOutput` a 2 x 2 mean pooling before the sink. The metaparameters go into the file as given.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> ImagesNetwork(const std::vector<std::string>& inputs,
                                                             const std::vector<CConvolution>& layers,
                                                             const LObj::IObject* metaparams,
                                                             bool halveOutput = false)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CConcatChannelsLayer> joined = new KelpML::CConcatChannelsLayer(engine, "joined");
	for (size_t i = 0; i < inputs.size(); i++) {
		LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, inputs[i].c_str());
		dnn->AddLayer(*source);
		joined->Connect(static_cast<int>(i), *source);
	}
	dnn->AddLayer(*joined);
	LObj::CPtr<KelpML::CBaseLayer> last(joined.Ptr());
	int channels = 3 * static_cast<int>(inputs.size());
	for (size_t i = 0; i < layers.size(); i++) {
		LObj::CPtr<KelpML::CConvLayer> conv = Convolution("conv" + std::to_string(i), layers[i], channels);
		conv->Connect(*last);
		dnn->AddLayer(*conv);
		last = LObj::CPtr<KelpML::CBaseLayer>(conv.Ptr());
		channels = static_cast<int>(layers[i].FreeTerms.size());
	}
	if (halveOutput) {
		last = Halved(*dnn, *last);
	}
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "scores");
	sink->Connect(*last);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	for (const std::string& input : inputs) {
		storage->SetBlobFiller(input.c_str(), CnnTest::ColourImageFiller());
	}
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

// The template-features extractor: the means of the cell x cell cells of the template's red, green
// and blue; feature channel c of a cell is (c + 1) / 256 times its colour c mod 3.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> FeatureExtractorNetwork(int cell = 16)
{
	constexpr int channels = 256;
	std::vector<float> weights(channels * 3, 0.f);
	for (int c = 0; c < channels; c++) {
		weights[static_cast<size_t>(c * 3 + c % 3)] = static_cast<float>(c + 1) / channels;
	}
	return CnnTest::CellMeansNetwork(cell, weights, std::vector<float>(channels, 0.f), "extract", "features");
}

// The network that filters against template features: "image" (the field, red, green, blue in
// [0, 1]) and "features" (a grid of cells of 256 channels) -> for each pixel, v = imageRed x red of
// the pixel + cellFeature x feature channel 0 of its cell (cells of cell x cell pixels) + freeTerm,
// the sink "gray"; with `halveOutput` a 2 x 2 mean pooling before the sink.
inline LObj::CPtr<Image::Cnn::CNetworkStorage>
FeaturesFilteringNetwork(float imageRed, float cellFeature, float freeTerm, const LObj::IObject* metaparams,
                         int cell = 16, bool halveOutput = false)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> image = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CSourceLayer> features = new KelpML::CSourceLayer(engine, "features");
	CLinearMap first(256, {0.f});
	first.Weight(0, 0, 1.f);
	LObj::CPtr<KelpML::CConvLayer> channel0 = Convolution("channel0", first, 256);
	channel0->Connect(*features);
	LObj::CPtr<KelpML::CUpsampling2DLayer> cells = new KelpML::CUpsampling2DLayer(engine, "cells");
	cells->SetHeightCopyCount(cell);
	cells->SetWidthCopyCount(cell);
	cells->Connect(*channel0);
	LObj::CPtr<KelpML::CConcatChannelsLayer> joined = new KelpML::CConcatChannelsLayer(engine, "joined");
	joined->Connect(0, *image);
	joined->Connect(1, *cells);
	CLinearMap value(4, {freeTerm});
	value.Weight(0, 0, imageRed).Weight(0, 3, cellFeature);
	LObj::CPtr<KelpML::CConvLayer> mix = Convolution("mix", value, 4);
	mix->Connect(*joined);
	dnn->AddLayer(*image);
	dnn->AddLayer(*features);
	dnn->AddLayer(*channel0);
	dnn->AddLayer(*cells);
	dnn->AddLayer(*joined);
	dnn->AddLayer(*mix);
	LObj::CPtr<KelpML::CBaseLayer> last(mix.Ptr());
	if (halveOutput) {
		last = Halved(*dnn, *last);
	}
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "gray");
	sink->Connect(*last);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetDefaultInput("image");
	storage->SetBlobFiller("image", CnnTest::ColourImageFiller());
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams));
	return storage;
}

} // namespace FixedFormsTest
