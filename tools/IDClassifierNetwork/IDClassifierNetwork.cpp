/*
 * Builds a network of fixed layers that turns a small gray image into a grid of features, and
 * packs it with what is needed to run it. The image goes through hand-made gradient filters and a
 * rectifier, is averaged over square cells, and is joined with the cell averages of the gray input
 * itself. The returned storage also carries the filler that prepares the input and the feature
 * count as text. The filter list, the channel count and the feature count in the header depend on
 * each other and must change together.
 */
#include "IDClassifierNetwork.h"

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <Image/Cnn/Metaparams.h>

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <LObj/Format.h>
#include <LObj/Registry.h>

#include <array>
#include <vector>

namespace IDClassifierNetwork {

namespace {

constexpr int Kernel = 5;
// Two scales, two directions and two signs: 2 * 2 * 2 = 8. The 9 in FeaturesSize() is this count
// plus the gray channel.
constexpr int GradientChannels = 8;
// Brings the rectified gradients near the range of the centred gray levels, so that neither part
// of the embedding dominates its cosine distances.
constexpr float GradientGain = 4;

using CKernel = std::array<std::array<float, Kernel>, Kernel>;

// Horizontal derivatives: Sobel's 3 x 3 inside the 5 x 5 window, and the binomial 5 x 5 one.
CKernel fineGradient()
{
	CKernel k{};
	const float smooth[3] = {1, 2, 1};
	const float derivative[3] = {-1, 0, 1};
	for (int y = 0; y < 3; y++) {
		for (int x = 0; x < 3; x++) {
			// The offset of one centres the 3 x 3 weights and leaves a border of zeros. With the
			// division by 8 the positive weights add up to (1 + 2 + 1) / 8 = 0.5.
			k[y + 1][x + 1] = smooth[y] * derivative[x] / 8;
		}
	}
	return k;
}

CKernel coarseGradient()
{
	CKernel k{};
	const float smooth[Kernel] = {1, 4, 6, 4, 1};
	const float derivative[Kernel] = {-1, -2, 0, 2, 1};
	for (int y = 0; y < Kernel; y++) {
		for (int x = 0; x < Kernel; x++) {
			// Here the positive weights add up to 16 * (2 + 1) / 96 = 0.5, as in the fine kernel,
			// so a sharp step from 0 to 1 gives 0.5 at both scales before the gain.
			k[y][x] = smooth[y] * derivative[x] / 96;
		}
	}
	return k;
}

// Filters in the engine's layout: filter, row, column (one input channel). For each scale, x and y
// derivatives, each with both signs.
std::vector<float> gradientFilters()
{
	std::vector<float> filters;
	for (const CKernel& kernel : {fineGradient(), coarseGradient()}) {
		for (const bool transposed : {false, true}) {
			// The rectifier drops negative responses, so an edge from light to dark survives only
			// in the channel of the opposite sign.
			for (const float sign : {1.f, -1.f}) {
				for (int y = 0; y < Kernel; y++) {
					for (int x = 0; x < Kernel; x++) {
						filters.push_back(GradientGain * sign * (transposed ? kernel[x][y] : kernel[y][x]));
					}
				}
			}
		}
	}
	return filters;
}

LObj::CPtr<KelpML::CDnnBlob> floatBlob(const KelpML::CBlobDesc& desc, const std::vector<float>& values)
{
	LObj::CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::CreateBlob(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, desc);
	// CopyFrom gets a bare pointer without a length, so the sizes must agree before it reads. For
	// the filters both are 8 * 5 * 5 = 200.
	LOBJ_CHECK(blob->GetDataSize() == static_cast<int>(values.size()));
	blob->CopyFrom(values.data());
	return blob;
}

// The stride equals the window, so the cells neither overlap nor leave gaps: 96 x 64 with cells of
// 8 gives 12 x 8 means.
LObj::CPtr<KelpML::CMeanPoolingLayer> cellMeans(KelpML::IMathEngine& engine, const char* name, int cell)
{
	LObj::CPtr<KelpML::CMeanPoolingLayer> pool = new KelpML::CMeanPoolingLayer(engine, name);
	pool->SetFilterHeight(cell);
	pool->SetFilterWidth(cell);
	pool->SetStrideHeight(cell);
	pool->SetStrideWidth(cell);
	return pool;
}

} // namespace

LObj::CPtr<Image::Cnn::CNetworkStorage> EmbeddingNetwork(const CGeometry& geometry)
{
	// The test for a positive cell comes first because the remainders would otherwise divide by
	// zero.
	LOBJ_CHECK(geometry.Cell > 0 && geometry.Width % geometry.Cell == 0 &&
	           geometry.Height % geometry.Cell == 0);
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");

	LObj::CPtr<KelpML::CConvLayer> gradients = new KelpML::CConvLayer(engine, "gradients");
	gradients->SetFilterCount(GradientChannels);
	gradients->SetFilterHeight(Kernel);
	gradients->SetFilterWidth(Kernel);
	// Two pixels on each side keep the size at a stride of one: 96 + 2 * 2 - 5 + 1 = 96. Both
	// pooling branches then yield the same grid, which joining their channels requires.
	gradients->SetPaddingHeight(Kernel / 2);
	gradients->SetPaddingWidth(Kernel / 2);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, GradientChannels);
	filterDesc.SetDimSize(KelpML::BD_Height, Kernel);
	filterDesc.SetDimSize(KelpML::BD_Width, Kernel);
	filterDesc.SetDimSize(KelpML::BD_Channels, 1);
	gradients->SetFilterData(floatBlob(filterDesc, gradientFilters()));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, GradientChannels);
	gradients->SetFreeTermData(floatBlob(biasDesc, std::vector<float>(GradientChannels, 0.f)));
	gradients->Connect(*source);

	LObj::CPtr<KelpML::CReLULayer> rectified = new KelpML::CReLULayer(engine, "rectified");
	rectified->Connect(*gradients);
	LObj::CPtr<KelpML::CMeanPoolingLayer> gradientCells = cellMeans(engine, "gradientCells", geometry.Cell);
	gradientCells->Connect(*rectified);
	LObj::CPtr<KelpML::CMeanPoolingLayer> grayCells = cellMeans(engine, "grayCells", geometry.Cell);
	// Taken from the source and not from the rectifier, which would cut off the gray levels below
	// zero.
	grayCells->Connect(*source);
	LObj::CPtr<KelpML::CConcatChannelsLayer> cells = new KelpML::CConcatChannelsLayer(engine, "cells");
	// The input numbers fix the order within a cell: gradients in channels 0 to 7, gray in channel
	// 8.
	cells->Connect(0, *gradientCells);
	cells->Connect(1, *grayCells);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "embedding");
	sink->Connect(*cells);
	for (KelpML::CBaseLayer* layer : std::initializer_list<KelpML::CBaseLayer*>{
	         source.Ptr(), gradients.Ptr(), rectified.Ptr(), gradientCells.Ptr(), grayCells.Ptr(),
	         cells.Ptr(), sink.Ptr()}) {
		dnn->AddLayer(*layer);
	}

	const LObj::CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
	    LObj::CheckedCast<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
	        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	LOBJ_CHECK(filler != nullptr);
	filler->SetImageSize(LObj::CSize(geometry.Width, geometry.Height));
	filler->SetChannelsOrder({0});
	filler->SetScaleValues({1 / 255.f, 1 / 255.f, 1 / 255.f});
	// Gray levels centred on mid-gray, so that their cells count in cosine distances by contrast.
	filler->SetDeltaValues({-0.5f, -0.5f, -0.5f});

	const LObj::CPtr<Image::Cnn::CKeyValueMetaparams> metaparams = new Image::Cnn::CKeyValueMetaparams();
	// Stored as text; the default geometry gives 12 * 8 * 9 = 864.
	metaparams->SetValue(L"IDCardsClassifierFeaturesSize", LObj::UnicodeStr(geometry.FeaturesSize()));

	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	// The name must be that of the source layer above.
	storage->SetBlobFiller("image", LObj::CPtr<KelpML::IDnnSourceBlobFiller>(filler.Ptr()));
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
	return storage;
}

} // namespace IDClassifierNetwork
