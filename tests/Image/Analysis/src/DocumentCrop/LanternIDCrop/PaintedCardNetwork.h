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
	LObj::CPtr<Image::Cnn::CNetworkStorage> storage =
	    CnnTest::CellMeansNetwork(factor, {0, -400, 400}, {0}, "detection", "map");
	LObj::CPtr<Image::Cnn::CKeyValueMetaparams> metaparams(new Image::Cnn::CKeyValueMetaparams);
	metaparams->SetValue(L"MaxImageSide", L"256");
	metaparams->SetValue(L"ImageSideStep", L"8");
	metaparams->SetValue(L"OutputToInputFactor", LObj::CUnicodeString(std::to_wstring(factor)));
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
	return storage;
}

} // namespace LanternTest
