#pragma once
// What every SegLinks network file carries about its outputs and its input size
// ("Image.Analysis.FindText.SeglinksMetaparams").

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <cstdint>

namespace Image {

class CSeglinksMetaparams : public LObj::IObject
{
public:
	// Input pixels per cell of each output layer, densest map first; each stride is twice the one
	// before it, and the last is the size multiple of the network input.
	LObj::CFastArray<int, 5> Strides;
	// The output layers, one per stride, in the same order.
	LObj::CArray<LObj::CUnicodeString> OutputNames;
	// The input layers that receive the image; empty for the network's default input.
	LObj::CArray<LObj::CUnicodeString> InputNames;
	// The base length of the input's shorter side, before the search mode scales it.
	int32_t MinDimensionSide = 512;

	// Version 0; a refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
