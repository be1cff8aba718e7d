#pragma once
// Layers and stored networks for the segmentator tests: every network reads the image input
// "input" through the general image filler and is run from its network file.

#include <CnnTestNetworks.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <LObj/Registry.h>

#include <string>
#include <utility>
#include <vector>

namespace InferenceTest {

// A 1 x 1 convolution: output channel f = sum over c of weights[f·inputs + c] x input c + bias[f].
inline LObj::CPtr<KelpML::CConvLayer>
Pointwise(const char* name, int inputs, const std::vector<float>& weights, const std::vector<float>& bias)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, name);
	const int filters = static_cast<int>(bias.size());
	conv->SetFilterCount(filters);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchLength, filters);
	filterDesc.SetDimSize(KelpML::BD_Channels, inputs);
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, filters);
	conv->SetFreeTermData(CnnTest::FloatBlob(biasDesc, bias));
	return conv;
}

// "input" -> that 1 x 1 convolution -> "output".
inline LObj::CPtr<KelpML::CDnn> PointwiseNetwork(int inputs, const std::vector<float>& weights,
                                                 const std::vector<float>& bias)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "input");
	const LObj::CPtr<KelpML::CConvLayer> conv = Pointwise("conv", inputs, weights, bias);
	conv->Connect(*source);
	const LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "output");
	sink->Connect(*conv);
	dnn->AddLayer(*source);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	return dnn;
}

// The general image filler: the given channel order, values scaled by 1/255, made `size` unless {0, 0}.
inline LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>
ImageFiller(const LObj::CArray<int>& order, const LObj::CSize& size)
{
	const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	filler->SetChannelsOrder(order);
	const float scale = 1.f / 255;
	filler->SetScaleValues({scale, scale, scale});
	if (size.cx != 0) {
		filler->SetImageSize(size);
	}
	return filler;
}

// The network with that filler on "input", written to its file and read back.
inline LObj::CPtr<Image::Cnn::IStorage> Stored(const LObj::CPtr<KelpML::CDnn>& dnn,
                                               KelpML::IDnnSourceBlobFiller* filler)
{
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetBlobFiller("input", filler);
	return CnnTest::LoadedModel(CnnTest::StoredModel(*storage));
}

// A SOLO network on 16 x 16 gray inputs, S = 4, K = 2, 8 x 8 mask maps. Classes: the 4 x 4 maxima
// of the input times (0.9, 0). Mask maps: constants, x map i = xBias[i], y map i = yBias[i].
inline LObj::CPtr<KelpML::CDnn> SoloNetwork()
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "input");
	dnn->AddLayer(*source);
	const auto add = [&](const LObj::CPtr<KelpML::CBaseLayer>& layer, const KelpML::CBaseLayer& input) {
		layer->Connect(input);
		dnn->AddLayer(*layer);
		return layer;
	};
	const auto pool = [&](const char* name, int side, const KelpML::CBaseLayer& input) {
		const LObj::CPtr<KelpML::CMaxPoolingLayer> layer = new KelpML::CMaxPoolingLayer(engine, name);
		layer->SetFilterHeight(side);
		layer->SetFilterWidth(side);
		layer->SetStrideHeight(side);
		layer->SetStrideWidth(side);
		return add(layer.Ptr(), input);
	};
	const auto reshape = [&](const char* name, int batchLength, int batchWidth, int listSize,
	                         const KelpML::CBaseLayer& input) {
		const LObj::CPtr<KelpML::CReshapeLayer> layer = new KelpML::CReshapeLayer(engine, name);
		const int dims[KelpML::BD_Count] = {batchLength, batchWidth, listSize, 1, 1, 1, 1};
		for (int dim = 0; dim < KelpML::BD_Count; dim++) {
			layer->SetTargetDimension(static_cast<KelpML::TBlobDim>(dim), dims[dim]);
		}
		return add(layer.Ptr(), input);
	};
	const auto sink = [&](const char* name, const KelpML::CBaseLayer& input) {
		add(new KelpML::CSinkLayer(engine, name), input);
	};

	const LObj::CPtr<KelpML::CBaseLayer> cells = pool("cells", 4, *source);
	const LObj::CPtr<KelpML::CBaseLayer> scores =
	    add(Pointwise("scores", 1, {0.9f, 0}, {0, 0}).Ptr(), *cells);
	sink("pred_classes", *reshape("classesShape", 16, 2, 1, *scores));

	const LObj::CPtr<KelpML::CBaseLayer> pixels = pool("pixels", 2, *source);
	const std::pair<const char*, std::vector<float>> branches[] = {{"pred_mask_x", {0.2f, 0.4f, 0.9f, 0.3f}},
	                                                               {"pred_mask_y", {0.1f, 0.8f, 0.6f, 0.7f}}};
	for (const auto& [name, bias] : branches) {
		const std::string prefix(name);
		const LObj::CPtr<KelpML::CBaseLayer> maps =
		    add(Pointwise((prefix + "Maps").c_str(), 1, {0, 0, 0, 0}, bias).Ptr(), *pixels);
		const LObj::CPtr<KelpML::CTransposeLayer> transpose =
		    new KelpML::CTransposeLayer(engine, (prefix + "Transpose").c_str());
		transpose->SetTransposedDimensions(KelpML::BD_BatchLength, KelpML::BD_Channels);
		add(transpose.Ptr(), *maps);
		sink(name, *reshape((prefix + "Shape").c_str(), 4, 8, 8, *transpose));
	}
	return dnn;
}

} // namespace InferenceTest
