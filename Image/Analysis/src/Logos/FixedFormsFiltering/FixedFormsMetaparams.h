#pragma once
// What the field filter's network files carry about their input geometry
// ("Image.Analysis.FixedForms.Metaparams"), and the one size rule of the fixed-form networks: the
// size an image is stretched to before a network sees it.

#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

namespace FixedForms {

// The input geometry of a fixed-form network.
struct CNetworkGeometry
{
	// The network width, and after a reduction both sides, are multiples of this.
	int Alignment = 0;
	// Their product is the area budget; a reduced image keeps within both.
	int LargerSideLimit = 0;
	int SmallerSideLimit = 0;
	// The network height is at least this (0: no minimum).
	int MinimalHeight = 0;
};

// value / divisor rounded to the nearest integer, halves away from zero; the divisor is positive.
int RoundedQuotient(int value, int divisor);
// The nearest multiple of the alignment, halves away from zero.
inline int RoundToMultiple(int value, int alignment)
{
	return RoundedQuotient(value, alignment) * alignment;
}

// The size handed to a network for an image of `source`: the height is the larger of the requested
// and the minimal height, the width keeps the aspect ratio rounded to a multiple of the alignment
// (at least one). An area above the budget scales both sides down until the larger fits the larger
// limit and the smaller the smaller, each then rounded to a multiple of the alignment (at least one).
// Exact rational arithmetic. A zero source height raises ERR_DIVIDE_ZERO; an alignment or a limit
// below 1 is the internal error.
LObj::CSize NetworkInputSize(const LObj::CSize& source, int requestedHeight,
                             const CNetworkGeometry& geometry);

} // namespace FixedForms

class CFixedFormsMetaparams : public virtual LObj::IObject
{
public:
	static constexpr int32_t DefaultMinimalHeight = 64;

	int32_t SizeAlignment = 16;
	int32_t LargerSideLimit = 2496;
	int32_t SmallerSideLimit = 128;
	// Not archived: a loaded object always has the default.
	int32_t MinimalHeight = DefaultMinimalHeight;

	FixedForms::CNetworkGeometry Geometry() const
	{
		return {SizeAlignment, LargerSideLimit, SmallerSideLimit, MinimalHeight};
	}

	// Version 0, then the alignment and the two limits as int32; nothing is range-checked, and a
	// refused archive changes nothing.
	void Serialize(LObj::CArchive& archive) override;
};

} // namespace Image
