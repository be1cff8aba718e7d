#pragma once
// What the FAST network file carries about its input and its words
// ("Image.Analysis.FASTText.Metaparams").

#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class CFASTTextMataparms : public virtual LObj::IObject
{
public:
	// Both input sides are multiples of this.
	int32_t SizeMultiple = 32;
	// A word or kernel quadrangle whose smaller side, in source pixels, is below this is dropped.
	int32_t MinSide = 4;
	// The input text height that the source scale aims at.
	double TargetTextHeight = 11.0;
	// How much the kernels are shrunk across their line; words are grown back by it.
	double InflationRatio = 0.3;

	// Version 0, the two int32 values, the two doubles; a refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
