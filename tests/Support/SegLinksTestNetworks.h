#pragma once
// Tiny SegLinks networks whose output maps a test paints into the image, with their metaparameters,
// written under any of the eleven network file names.
//
// The image ("image", red, green and blue in [0, 1]) is averaged over the cells of each layer's
// stride; a 1 x 1 convolution per layer gives its channels. On the first layer a cell without red
// holds a segment with every link (logits -8 / 8, so scores near 1), on the other layers a cell
// without green holds one with every link and cross link; elsewhere the logits are reversed. Every
// segment is one stride wide and high, centred on its cell, at angle 0. With classes, class 0 takes
// 4 - 8 blue and every other class 8 blue - 4.
//
// A trained network gets class channels with SegLinksNetworkWithClasses: every area it finds then
// carries the softmax of the given class logits.

#include <CnnTestNetworks.h>
#include <SeglinksMetaparams.h>

#include <Image/SegLinks.h>

#include <KelpML/Dnn/Layers/EltwiseLayers.h>

#include <LObj/File.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace CnnTest {

struct CSegLinksTestNetwork
{
	// Densest first, each twice the one before.
	std::vector<int> Strides{8};
	int Classes = 0;
	// Named inputs, each fed with the image and summed: empty for the single default input "image".
	std::vector<const char*> InputNames;
	int MinDimensionSide = 512;

	explicit CSegLinksTestNetwork(std::vector<int> strides, int classes = 0)
	    : Strides(std::move(strides)), Classes(classes)
	{
	}
};

inline LObj::CPtr<Image::CSeglinksMetaparams> SegLinksMetaparams(const CSegLinksTestNetwork& shape)
{
	LObj::CPtr<Image::CSeglinksMetaparams> metaparams = new Image::CSeglinksMetaparams;
	for (size_t i = 0; i < shape.Strides.size(); i++) {
		metaparams->Strides.Add(shape.Strides[i]);
		metaparams->OutputNames.Add(LObj::UnicodeFromUtf8("layer" + std::to_string(i)));
	}
	for (const char* name : shape.InputNames) {
		metaparams->InputNames.Add(LObj::UnicodeFromUtf8(name));
	}
	metaparams->MinDimensionSide = shape.MinDimensionSide;
	return metaparams;
}

// The 1 x 1 convolution of one layer: filters over red, green and blue with their free terms.
inline LObj::CPtr<KelpML::CConvLayer> SegLinksTestHead(const std::string& name, int layer, int classes,
                                                       float inputScale)
{
	const int geometry = layer == 0 ? 23 : 31;
	const int channels = geometry + classes;
	const int colour = layer == 0 ? 0 : 1;
	std::vector<float> weights(static_cast<size_t>(channels) * 3, 0.f);
	std::vector<float> bias(static_cast<size_t>(channels), 0.f);
	const auto set = [&](int channel, int source, float weight, float freeTerm) {
		weights[static_cast<size_t>(channel) * 3 + static_cast<size_t>(source)] = weight * inputScale;
		bias[static_cast<size_t>(channel)] = freeTerm;
	};
	// Segment and link pairs: (negative, positive) = (16 c - 8, 8 - 16 c) of the layer's colour c.
	for (int pair = 0; pair < (geometry - 7) / 2 + 1; pair++) {
		const int first = pair == 0 ? 0 : 7 + 2 * (pair - 1);
		set(first, colour, 16, -8);
		set(first + 1, colour, -16, 8);
	}
	const float unitSize = static_cast<float>(std::log(1 / 1.5));
	set(4, colour, 0, unitSize);
	set(5, colour, 0, unitSize);
	for (int c = 0; c < classes; c++) {
		set(geometry + c, 2, c == 0 ? -8.f : 8.f, c == 0 ? 4.f : -4.f);
	}
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, name.c_str());
	conv->SetFilterCount(channels);
	conv->SetFilterHeight(1);
	conv->SetFilterWidth(1);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, channels);
	filterDesc.SetDimSize(KelpML::BD_Channels, 3);
	conv->SetFilterData(FloatBlob(filterDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, channels);
	conv->SetFreeTermData(FloatBlob(biasDesc, bias));
	return conv;
}

inline LObj::CPtr<Image::Cnn::CNetworkStorage> SegLinksScriptedNetwork(const CSegLinksTestNetwork& shape)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	std::vector<const char*> inputs = shape.InputNames;
	if (inputs.empty()) {
		inputs.push_back("image");
	}
	LObj::CPtr<KelpML::CBaseLayer> image;
	for (const char* name : inputs) {
		LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, name);
		dnn->AddLayer(*source);
		image = source;
	}
	if (inputs.size() > 1) {
		LObj::CPtr<KelpML::CEltwiseSumLayer> sum = new KelpML::CEltwiseSumLayer(engine, "inputs");
		for (size_t i = 0; i < inputs.size(); i++) {
			sum->Connect(static_cast<int>(i), inputs[i]);
		}
		dnn->AddLayer(*sum);
		image = sum;
	}
	for (size_t i = 0; i < shape.Strides.size(); i++) {
		const std::string index = std::to_string(i);
		LObj::CPtr<KelpML::CMeanPoolingLayer> mean =
		    new KelpML::CMeanPoolingLayer(engine, ("cells" + index).c_str());
		mean->SetFilterHeight(shape.Strides[i]);
		mean->SetFilterWidth(shape.Strides[i]);
		mean->SetStrideHeight(shape.Strides[i]);
		mean->SetStrideWidth(shape.Strides[i]);
		mean->Connect(*image);
		const LObj::CPtr<KelpML::CConvLayer> head = SegLinksTestHead(
		    "head" + index, static_cast<int>(i), shape.Classes, 1.f / static_cast<float>(inputs.size()));
		head->Connect(*mean);
		LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, ("layer" + index).c_str());
		sink->Connect(*head);
		dnn->AddLayer(*mean);
		dnn->AddLayer(*head);
		dnn->AddLayer(*sink);
	}
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	for (const char* name : inputs) {
		storage->SetBlobFiller(name, ColourImageFiller());
	}
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(SegLinksMetaparams(shape).Ptr()));
	return storage;
}

// The stored network of the file (a trained SegLinks network) with class channels appended to the
// convolution that feeds each output: zero filters whose free terms are the class logits.
inline LObj::CPtr<Image::Cnn::CNetworkStorage>
SegLinksNetworkWithClasses(const std::filesystem::path& modelFile, const std::vector<float>& classLogits)
{
	LObj::CFile file(modelFile.wstring().c_str(), LObj::OF_ReadExisting);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
	    LObj::CastOrFail<Image::Cnn::CNetworkStorage>(archive.ReadObjectOf<Image::Cnn::IStorage>());
	LOBJ_CHECK(storage != nullptr);
	const auto* metaparams = dynamic_cast<const Image::CSeglinksMetaparams*>(storage->GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	const int classes = static_cast<int>(classLogits.size());
	for (const LObj::CUnicodeString& output : metaparams->OutputNames) {
		KelpML::CSinkLayer* sink = storage->GetSinkLayer(LObj::Utf8FromUnicode(output));
		LOBJ_CHECK(sink != nullptr && sink->GetInputCount() == 1);
		const auto conv =
		    LObj::CheckedCast<KelpML::CConvLayer>(storage->GetDnn()->GetLayer(sink->GetInputName(0).Ptr()));
		LOBJ_CHECK(conv != nullptr);
		const LObj::CPtr<const KelpML::CDnnBlob> filter = conv->GetFilterData();
		const int filters = conv->GetFilterCount();
		std::vector<float> weights(static_cast<size_t>(filter->GetObjectSize()) * (filters + classes), 0.f);
		filter->CopyTo(weights.data());
		KelpML::CBlobDesc filterDesc = filter->GetDesc();
		filterDesc.SetDimSize(KelpML::BD_BatchWidth, filters + classes);
		std::vector<float> bias(static_cast<size_t>(filters), 0.f);
		if (const LObj::CPtr<const KelpML::CDnnBlob> freeTerms = conv->GetFreeTermData();
		    freeTerms != nullptr) {
			freeTerms->CopyTo(bias.data());
		}
		bias.insert(bias.end(), classLogits.begin(), classLogits.end());
		KelpML::CBlobDesc biasDesc;
		biasDesc.SetDimSize(KelpML::BD_Channels, filters + classes);
		conv->SetFilterCount(filters + classes);
		conv->SetFilterData(FloatBlob(filterDesc, weights));
		conv->SetFreeTermData(FloatBlob(biasDesc, bias));
	}
	return storage;
}

// The network stored in the folder as the file of the net type (0..10).
inline void WriteSegLinksNetwork(const Image::Cnn::CNetworkStorage& storage,
                                 const std::filesystem::path& folder, int netType)
{
	const LObj::CUnicodeString name = Image::NetNameEnum::GetFileName(netType);
	WriteModelFile(storage, (folder / std::string(LObj::Utf8FromUnicode(name))).wstring());
}

} // namespace CnnTest
