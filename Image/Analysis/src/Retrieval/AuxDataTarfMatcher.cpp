/*
 * Packs six geometric properties into one integer and compares two such integers with a tolerance.
 * GetAuxData encodes each property as a 10-bit code at its own bit position, IsMatched compares
 * the codes directly without decoding them, and GetTARFGeometricProperties turns them back into
 * approximate values. Angles and ratios have separate ranges and tolerances, so each property must
 * be treated as the same kind in all three.
 */
#include "AuxDataTarfMatcher.h"

#include <cstdlib>
#include <numbers>

namespace Image {

namespace {

constexpr int codeBits = 10;
constexpr int maxCode = (1 << codeBits) - 1;
constexpr double maxAngle = 2 * std::numbers::pi;
constexpr double maxLengthRatio = 10;

// The truncated value, plus one when the exact value is larger.
constexpr int roundedUp(double value)
{
	const int truncated = static_cast<int>(value);
	return value > truncated ? truncated + 1 : truncated;
}

// The mask removes the codes above the wanted one, and any sign bits the shift brings in.
int codeAt(long long auxData, int shift)
{
	return static_cast<int>((auxData >> shift) & maxCode);
}

// The bit position of each property's code, in the order of CTARFGeometricProperties.
enum TCodeShift
{
	// The positions lie 10 bits apart, the width of a code, so codes never overlap; the highest
	// ends at bit 59 and leaves the sign bit clear.
	CS_CornersAngle = 50,
	CS_LengthsRatio = 40,
	CS_CornersDistance = 30,
	CS_BlobToCornersMidpoint = 20,
	CS_Corner1Orientation = 10,
	CS_Corner2Orientation = 0,
};

} // namespace

// 20 degrees are 56.83 codes, rounded up to 57. As the comparison is strict, codes up to 56 apart
// match.
const int discretizedAngleDelta = roundedUp(maxCode * 20.0 / 360.0);
// A difference of 0.1 is 10.23 codes, rounded up to 11, so codes up to 10 apart match.
const int discretizedSizesRatioDelta = roundedUp(maxCode * 0.1 / maxLengthRatio);

int CAuxDataTarfMatcher::encodeDoubleValue(double value, double min, double max)
{
	const double position = (value - min) * maxCode / (max - min);
	// Also a position that is not a number.
	if (!(position > 0)) {
		return 0;
	}
	if (position >= maxCode) {
		return maxCode;
	}
	return static_cast<int>(position + 0.5);
}

double CAuxDataTarfMatcher::decodeDoubleValue(long long code, double min, double max)
{
	return min + static_cast<double>(code) * (max - min) / maxCode;
}

bool CAuxDataTarfMatcher::checkDiscretizedAngle(int first, int second)
{
	const int difference = std::abs(first - second);
	// Codes 0 and maxCode stand for the same direction, so the distance is taken the shorter way
	// round: 5 and 1020 differ by 1015, but only by 8 across the wrap.
	return std::min(difference, maxCode - difference) < discretizedAngleDelta;
}

bool CAuxDataTarfMatcher::checkDiscretizedDistanceRatio(int first, int second)
{
	return std::abs(first - second) < discretizedSizesRatioDelta;
}

// All six properties must agree; the first one out of tolerance ends the comparison.
bool CAuxDataTarfMatcher::IsMatched(const CInvertedIndexAuxData& first,
                                    const CInvertedIndexAuxData& second) const
{
	for (const int shift : {CS_CornersAngle, CS_Corner1Orientation, CS_Corner2Orientation}) {
		if (!checkDiscretizedAngle(codeAt(first, shift), codeAt(second, shift))) {
			return false;
		}
	}
	for (const int shift : {CS_LengthsRatio, CS_CornersDistance, CS_BlobToCornersMidpoint}) {
		if (!checkDiscretizedDistanceRatio(codeAt(first, shift), codeAt(second, shift))) {
			return false;
		}
	}
	return true;
}

long long CAuxDataTarfMatcher::GetAuxData(const CTARFGeometricProperties& properties)
{
	const auto angle = [](double value, int shift) {
		// Widened before the shift, because an int cannot hold a code moved up by 30 bits or more.
		return static_cast<long long>(encodeDoubleValue(value, 0, maxAngle)) << shift;
	};
	const auto ratio = [](double value, int shift) {
		return static_cast<long long>(encodeDoubleValue(value, 0, maxLengthRatio)) << shift;
	};
	return angle(properties.CornersAngle, CS_CornersAngle) | ratio(properties.LengthsRatio, CS_LengthsRatio) |
	       ratio(properties.CornersDistance, CS_CornersDistance) |
	       ratio(properties.BlobToCornersMidpoint, CS_BlobToCornersMidpoint) |
	       angle(properties.Corner1Orientation, CS_Corner1Orientation) |
	       angle(properties.Corner2Orientation, CS_Corner2Orientation);
}

void CAuxDataTarfMatcher::GetTARFGeometricProperties(const CInvertedIndexAuxData& auxData,
                                                     CTARFGeometricProperties& properties)
{
	const auto angle = [&](int shift) { return decodeDoubleValue(codeAt(auxData, shift), 0, maxAngle); };
	const auto ratio = [&](int shift) {
		return decodeDoubleValue(codeAt(auxData, shift), 0, maxLengthRatio);
	};
	properties.CornersAngle = angle(CS_CornersAngle);
	properties.LengthsRatio = ratio(CS_LengthsRatio);
	properties.CornersDistance = ratio(CS_CornersDistance);
	properties.BlobToCornersMidpoint = ratio(CS_BlobToCornersMidpoint);
	properties.Corner1Orientation = angle(CS_Corner1Orientation);
	properties.Corner2Orientation = angle(CS_Corner2Orientation);
}

} // namespace Image
