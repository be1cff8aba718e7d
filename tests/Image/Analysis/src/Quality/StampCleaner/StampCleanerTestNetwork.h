#pragma once
// Stamp-cleaner networks built in code. The tiny network has shrink 2 and nine channels, one per
// pixel of the 3 x 3 neighbourhood: a 3 x 3 convolution whose filter k copies the L plane at the
// pixel that channel k speaks for. So every prediction of a pixel is its own L / 255, and the cleaned
// gray value is 255 - L.

#include <StampCleanerBlobFiller.h>
#include <StampCleanerCnnParams.h>

#include <CnnTestNetworks.h>

#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Layers/ConvLayer.h>

#include <string>
#include <utility>
#include <vector>

namespace StampCleanerTest {

struct CNetworkShape
{
	int Shrink = 2;
	std::vector<int> XOffsets = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
	std::vector<int> YOffsets = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
	// Top, bottom, left and right padding of the filler.
	std::vector<int> Deltas = {1, 1, 1, 1};
	// How many filters the network has, and the parameters' channel count; the offsets' count by
	// default.
	int Filters = 0;
	int Channels = 0;
	bool Metaparams = true;
	bool OwnFiller = true;
};

inline LObj::CArray<int> arrayOf(const std::vector<int>& values)
{
	LObj::CArray<int> array;
	for (const int value : values) {
		array.Add(value);
	}
	return array;
}

// Filter k is one at row 1 + y offset, column 1 + x offset of the L plane (filters past the offsets
// copy the centre).
inline LObj::CPtr<Image::Cnn::CNetworkStorage> TinyNetwork(const CNetworkShape& shape = {})
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const int offsets = static_cast<int>(shape.XOffsets.size());
	const int channels = shape.Channels > 0 ? shape.Channels : offsets;
	const int filters = shape.Filters > 0 ? shape.Filters : offsets;
	const int side = shape.Shrink + 1;
	const int planes = Image::CStampCleanerBlobFiller::ChannelCount;
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, "predictions");
	conv->SetFilterCount(filters);
	conv->SetFilterHeight(side);
	conv->SetFilterWidth(side);
	std::vector<float> weights(static_cast<size_t>(filters) * side * side * planes, 0.f);
	for (int k = 0; k < filters; k++) {
		const int half = shape.Shrink / 2;
		const int row = k < offsets ? half + shape.YOffsets[k] : half;
		const int column = k < offsets ? half + shape.XOffsets[k] : half;
		if (row >= 0 && row < side && column >= 0 && column < side) {
			weights[((static_cast<size_t>(k) * side + row) * side + column) * planes] = 1.f;
		}
	}
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, filters);
	filterDesc.SetDimSize(KelpML::BD_Height, side);
	filterDesc.SetDimSize(KelpML::BD_Width, side);
	filterDesc.SetDimSize(KelpML::BD_Channels, planes);
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, weights));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, filters);
	conv->SetFreeTermData(
	    CnnTest::FloatBlob(biasDesc, std::vector<float>(static_cast<size_t>(filters), 0.f)));
	conv->Connect(*source);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "cleaned");
	sink->Connect(*conv);
	dnn->AddLayer(*source);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	if (shape.OwnFiller) {
		storage->SetBlobFiller("image", new Image::CStampCleanerBlobFiller);
		const wchar_t* keys[] = {L"TopDelta", L"BottomDelta", L"LeftDelta", L"RightDelta"};
		for (int i = 0; i < 4; i++) {
			storage->Settings().SetNetworkLayerParam(L"image", L"SourceBlobFillerParams", keys[i],
			                                         std::to_wstring(shape.Deltas[i]).c_str());
		}
		storage->Settings().SetNetworkLayerParam(L"image", L"SourceBlobFillerParams", L"PaddingRed", L"255");
		storage->Settings().SetNetworkLayerParam(L"image", L"SourceBlobFillerParams", L"PaddingGreen",
		                                         L"255");
		storage->Settings().SetNetworkLayerParam(L"image", L"SourceBlobFillerParams", L"PaddingBlue", L"255");
	} else {
		storage->SetBlobFiller("image", CnnTest::ColourImageFiller());
	}
	if (shape.Metaparams) {
		storage->SetMetaparams(new Image::CStampCleanerCnnParams(
		    shape.Shrink, 1, channels, arrayOf(shape.XOffsets), arrayOf(shape.YOffsets)));
	}
	return storage;
}

} // namespace StampCleanerTest
