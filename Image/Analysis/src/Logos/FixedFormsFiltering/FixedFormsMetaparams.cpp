/*
 * Computes the size at which an image enters a fixed-form network, and archives the limits this
 * depends on. NetworkInputSize first fits the width to the wanted height, then shrinks both sides
 * if the area exceeds the budget; its intermediate values stay rational, so rounding happens only
 * where a side becomes an integer. The metaparameters supply that geometry through Geometry(), and
 * they are archived without the minimal height.
 */
#include "FixedFormsMetaparams.h"

#include <LObj/Archive.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdint>

namespace Image {

namespace FixedForms {

namespace {

// n / d rounded with halves up: floor((n + d div 2) / d) for d > 0.
int roundHalfUp(const LObj::rational& value)
{
	const int64_t n = value.numerator();
	const int64_t d = value.denominator();
	const int64_t shifted = n + d / 2;
	const int64_t quotient = shifted / d;
	// Integer division truncates towards zero, which is one too high for a negative value with a
	// remainder. For -8 / 3, shifted is -7, the quotient -2 and the remainder -1, so the result is
	// -3.
	return static_cast<int>(shifted % d < 0 ? quotient - 1 : quotient);
}

// A side as the network takes it: a multiple of the alignment, at least one.
int alignedSide(int value, int alignment)
{
	// A small side would round to nothing: 5 with an alignment of 16 gives 0 and is raised to 16.
	return std::max(RoundToMultiple(value, alignment), alignment);
}

} // namespace

int RoundedQuotient(int value, int divisor)
{
	LOBJ_CHECK(divisor >= 1);
	const int half = divisor / 2;
	// Half the divisor is added away from zero and the division truncates back, so with a divisor
	// of 16 the value 24 gives 2 and -24 gives -2.
	return (value > 0 ? value + half : value - half) / divisor;
}

LObj::CSize NetworkInputSize(const LObj::CSize& source, int requestedHeight, const CNetworkGeometry& geometry)
{
	const int alignment = geometry.Alignment;
	LOBJ_CHECK(alignment >= 1 && geometry.LargerSideLimit >= 1 && geometry.SmallerSideLimit >= 1);
	const LObj::rational aspect(int64_t{source.cx}, int64_t{source.cy});
	const int height = std::max(requestedHeight, geometry.MinimalHeight);
	const int width = alignedSide(roundHalfUp(aspect * LObj::rational(height)), alignment);
	// Only the area counts here. With limits of 2496 and 128 a size of 3200 x 64 passes, although
	// its width is above the larger limit, and its height stays as requested, without alignment.
	if (int64_t{width} * height <= int64_t{geometry.LargerSideLimit} * geometry.SmallerSideLimit) {
		return LObj::CSize(width, height);
	}
	const int larger = std::max(geometry.LargerSideLimit, geometry.SmallerSideLimit);
	const int smaller = std::min(geometry.LargerSideLimit, geometry.SmallerSideLimit);
	// The smaller of the two possible scales is chosen. For 6400 x 64 against 2496 and 128 that is
	// 2496 / 6400 = 0.39, which gives a width of 2496 and a height of 24.96, rounded to 25 and
	// then aligned to 32 for an alignment of 16.
	const int longSide = std::max(width, height);
	const int shortSide = std::min(width, height);
	// larger / longSide against smaller / shortSide, cross-multiplied.
	const LObj::rational scale = int64_t{larger} * shortSide <= int64_t{smaller} * longSide
	                                 ? LObj::rational(int64_t{larger}, int64_t{longSide})
	                                 : LObj::rational(int64_t{smaller}, int64_t{shortSide});
	return LObj::CSize(alignedSide(roundHalfUp(LObj::rational(width) * scale), alignment),
	                   alignedSide(roundHalfUp(LObj::rational(height) * scale), alignment));
}

} // namespace FixedForms

LOBJ_REGISTER_CLASS(CFixedFormsMetaparams, L"Image.Analysis.FixedForms.Metaparams");

void CFixedFormsMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << SizeAlignment << LargerSideLimit << SmallerSideLimit;
		return;
	}
	// The values are read into locals first, so an exception in the middle of reading leaves the
	// members as they were. The order must match the storing branch.
	int32_t alignment = 0;
	int32_t larger = 0;
	int32_t smaller = 0;
	archive >> alignment >> larger >> smaller;
	SizeAlignment = alignment;
	LargerSideLimit = larger;
	SmallerSideLimit = smaller;
	MinimalHeight = DefaultMinimalHeight;
}

} // namespace Image
