#pragma once
// Layers and stored networks for the segmentator tests: every network reads the image input
// "input" through the general image filler and is run from its network file.

#include <CnnTestNetworks.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>

#include <KelpML/Dnn/Layers/ConvLayer.h>

#include <LObj/Registry.h>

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

} // namespace InferenceTest
