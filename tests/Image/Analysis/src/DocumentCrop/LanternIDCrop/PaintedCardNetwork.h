#pragma once
// The card network of the Lantern ID crop's tests, painted into the image.

#include <CnnTestNetworks.h>

#include <Image/Cnn/Metaparams.h>

#include <string>

namespace LanternTest {

// A card network painted into the image: the detection logit is 400 (blue - green) (colours in
// 0 … 1) on the mean of each factor x factor cell, so a card is bluer than it is green. Input sides:
// at most 256, multiples of 8.
inline LObj::CPtr<Image::Cnn::CNetworkStorage> PaintedCardNetwork(int factor)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CMeanPoolingLayer> mean = new KelpML::CMeanPoolingLayer(engine, "cells");
	mean->SetFilterHeight(factor);
	mean->SetFilterWidth(factor);
	mean->SetStrideHeight(factor);
	mean->SetStrideWidth(factor);
	mean->Connect(*source);
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, "detection");
	conv->SetFilterCount(1);
	conv->SetFilterHeight(1);
	conv->SetFilterWidth(1);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_Channels, 3);
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, {0, -400, 400}));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, 1);
	conv->SetFreeTermData(CnnTest::FloatBlob(biasDesc, {0}));
	conv->Connect(*mean);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "map");
	sink->Connect(*conv);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage = new Image::Cnn::CNetworkStorage(dnn);
	storage->SetBlobFiller("image", CnnTest::ColourImageFiller());
	LObj::CPtr<Image::Cnn::CKeyValueMetaparams> metaparams(new Image::Cnn::CKeyValueMetaparams);
	metaparams->SetValue(L"MaxImageSide", L"256");
	metaparams->SetValue(L"ImageSideStep", L"8");
	metaparams->SetValue(L"OutputToInputFactor", LObj::CUnicodeString(std::to_wstring(factor)));
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
	return storage;
}

} // namespace LanternTest
