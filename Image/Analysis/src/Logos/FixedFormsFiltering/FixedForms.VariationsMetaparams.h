#pragma once
// What the variations filter's network file carries about its input
// ("Image.Analysis.FixedForms.VariationsMetaparams"): the geometry of the size rule and the number
// of images one call takes.

#include "FixedFormsMetaparams.h"

#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class CFixedFormsVariationsMetaparams : public virtual LObj::IObject
{
public:
	int32_t SizeAlignment = 32;
	int32_t LargerSideLimit = 2048;
	int32_t SmallerSideLimit = 256;
	// The target field and its variations.
	int32_t ImageCount = 4;

	// No minimal height: the filter asks for its own height.
	FixedForms::CNetworkGeometry Geometry() const
	{
		return {SizeAlignment, LargerSideLimit, SmallerSideLimit, 0};
	}

	// Version 0, then the four values as int32; nothing is range-checked, and a refused archive
	// changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
