/*
 * Scores candidate base lines, first as two offsets from a reference line, then as two angles. The
 * pair function's constructor reduces the letter profiles to four extremes; each evaluation turns
 * positions into outward distances, so that the upper and the lower pair share the same formulas,
 * and adds groups of penalties until the cutoff is passed. The directions function reads two cost
 * tables by angle and adds a penalty for pairs that are not parallel.
 */
#include "BaseLinesCostFunctions.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

namespace {

// 1 up to 0.3, falling linearly to 0 at 1.3.
double ramp(double t)
{
	if (t < 0.3) {
		return 1;
	}
	return t < 1.3 ? 1.3 - t : 0;
}

// How much the smaller of two bonuses is damped: fully for lines closer than 1.8 pixels, not at
// all from 7.8 pixels on.
double balanceFactor(double distance)
{
	// At 4.8 pixels, for example, ramp(0.8) gives 0.5, so half of the smaller bonus is lost.
	return ramp(distance / 6);
}

} // namespace

CBaseLinesPairCostFunction::CBaseLinesPairCostFunction(
    const LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles, bool upper)
    : profiles(profiles), isUpper(upper)
{
	LOBJ_CHECK(profiles.Size() >= 2);
	lowestMin = profiles[0].Min;
	highestMax = profiles[0].Max;
	double lowestMax = profiles[0].Max;
	double highestMin = profiles[0].Min;
	for (const CLetterProfileRelativToReferenceLine& letter : profiles) {
		lowestMin = std::min(lowestMin, letter.Min);
		highestMax = std::max(highestMax, letter.Max);
		lowestMax = std::min(lowestMax, letter.Max);
		highestMin = std::max(highestMin, letter.Min);
	}
	// Clamped at zero so that the inner limit taken from these values never falls on the wrong
	// side of the reference line.
	lowestMaxOrZero = std::max(0.0, lowestMax);
	highestMinOrZero = std::min(0.0, highestMin);
}

double CBaseLinesPairCostFunction::GetObjectiveFunction(const LObj::CArray<double>& point) const
{
	LOBJ_CHECK(point.Size() == 2);
	// No finite sum exceeds this cutoff, so the minimiser gets complete costs that can be compared
	// with each other.
	return GetCostOfBaseLinesPair(point[0], point[1], std::numeric_limits<double>::max(), isSmooth);
}

double CBaseLinesPairCostFunction::costOfBackgroundField(double x) const
{
	return std::fabs(x - (isUpper ? lowestMin : highestMax));
}

double CBaseLinesPairCostFunction::costOfClosenessToReferenceLine(double v) const
{
	// Moving inward costs twice as much as moving outward: 4 for v = -4, but 2 for v = 4.
	return v >= 0 ? 0.5 * v : -v;
}

double CBaseLinesPairCostFunction::costOfIntersectionOfLineWithLetter(double d) const
{
	return d < 0 ? -d : 0;
}

double CBaseLinesPairCostFunction::costOfAttractionToLettersEndPoints(double d) const
{
	return std::fabs(d);
}

double CBaseLinesPairCostFunction::balanceBonuses(double a, double b, double distance) const
{
	// Bonuses 4 and 2 at a distance of 4.8 give 4 + 0.5·2 = 5. Two lines that nearly coincide thus
	// cannot collect the same bonus twice.
	return std::max(a, b) + (1 - balanceFactor(distance)) * std::min(a, b);
}

double CBaseLinesPairCostFunction::costOfMainLineUnderrun(double a, double height) const
{
	// The line should clear the letter's inner end by 0.3 of its height. For height 20, a = 4
	// costs 2, while a = -1 costs 7 + 10 = 17.
	return std::max(0.0, 0.3 * height - a) + (a < 0 ? 10 * a * a : 0);
}

double CBaseLinesPairCostFunction::bonusForToucnhingLetterEndPoint(double d) const
{
	// Full for d below 0.45, negative values included, and zero from 1.95 on.
	return ramp(d / 1.5);
}

double CBaseLinesPairCostFunction::profileValue(const CSimpleFunctionInterpolation& profile, double s,
                                                bool smooth) const
{
	if (smooth) {
		return profile.GetInterpolatedFunctionValue(s);
	}
	const LObj::CArray<double>& samples = profile.GetValues();
	const double start = profile.GetMinIntervalValue();
	if (s < start) {
		return samples[0];
	}
	// Rounds to the nearest sample: with start -10 and step 1, s = -7.4 gives index 3. The index
	// stays a double until it is known to be in range, so a far position cannot overflow the
	// conversion to int.
	const double index = std::floor((s - start) / profile.GetStep() + 0.5);
	return index >= samples.Size() - 1 ? samples.Last() : samples[static_cast<int>(index)];
}

double CBaseLinesPairCostFunction::GetCostOfBaseLinesPair(double x0, double x1, double cutoff,
                                                          bool smooth) const
{
	// Outward coordinates: positions and letter ends measured away from the text's middle.
	const double y0 = isUpper ? -x0 : x0;
	const double y1 = isUpper ? -x1 : x1;
	// The least outward of the letters' outer ends, but not less than 0.
	const double innerLimit = isUpper ? -highestMinOrZero : lowestMaxOrZero;
	const double distance = std::fabs(x0 - x1);
	const auto outerEnd = [this](const CLetterProfileRelativToReferenceLine& letter) {
		return isUpper ? -letter.Min : letter.Max;
	};
	const auto innerEnd = [this](const CLetterProfileRelativToReferenceLine& letter) {
		return isUpper ? -letter.Max : letter.Min;
	};

	// The groups that do not depend on the letters come first.
	double cost = 0.5 * (costOfBackgroundField(x0) + costOfBackgroundField(x1));
	// Stopping early relies on later groups not being negative. A result above the cutoff only
	// says that the pair is no better; it need not be the full cost.
	if (cost > cutoff) {
		return cost;
	}
	if (std::fabs(x1) < std::fabs(x0)) {
		const double disorder = std::fabs(x1) - std::fabs(x0);
		// The supplementary line must not be nearer to the reference line than the base line:
		// distances 3 and 5 add 10·2² = 40.
		cost += 10 * disorder * disorder;
		if (cost > cutoff) {
			return cost;
		}
	}
	const double wrong0 = std::min(0.0, y0);
	const double wrong1 = std::min(0.0, y1);
	cost += 10 * (wrong0 * wrong0 + wrong1 * wrong1);
	if (cost > cutoff) {
		return cost;
	}
	// Multiplied by the number of letters to keep pace with the sums over letters below.
	cost += profiles.Size() * costOfClosenessToReferenceLine(y0 - innerLimit);
	if (cost > cutoff) {
		return cost;
	}

	const auto addOverLetters = [&](auto&& term) {
		double sum = 0;
		for (const CLetterProfileRelativToReferenceLine& letter : profiles) {
			sum += term(letter);
		}
		cost += sum;
		return cost > cutoff;
	};
	// The || chain runs the groups in order and skips the rest once one of them lifts the cost
	// above the cutoff; the check comes after a whole group, not after each letter.
	const bool stopped =
	    addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
		    return 5 * costOfIntersectionOfLineWithLetter(y1 - outerEnd(letter));
	    }) ||
	    addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
		    return costOfIntersectionOfLineWithLetter(y0 - outerEnd(letter));
	    }) ||
	    addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
		    const double u = outerEnd(letter);
		    // Only the nearer line counts, so a letter may end at either of the two without paying
		    // for the other.
		    return 3 * std::min(costOfAttractionToLettersEndPoints(u - y0),
		                        costOfAttractionToLettersEndPoints(u - y1));
	    }) ||
	    addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
		    const CSimpleFunctionInterpolation& edges =
		        isUpper ? letter.Profile->PositiveDirectionProfile : letter.Profile->NegativeDirectionProfile;
		    // Profiles are measured from the letter's centre, hence the subtraction of its offset.
		    const double p0 = profileValue(edges, x0 - letter.Offset, smooth);
		    const double p1 = profileValue(edges, x1 - letter.Offset, smooth) / 2;
		    // With no reading above BoundaryPointsCount, the bonus is at most 1.5 times that
		    // count, because the supplementary line's share is halved, and the term stays
		    // positive.
		    return 2 * letter.Profile->BoundaryPointsCount - balanceBonuses(p0, p1, distance);
	    }) ||
	    addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
		    return costOfMainLineUnderrun(y0 - innerEnd(letter), letter.Max - letter.Min);
	    });
	if (!stopped) {
		addOverLetters([&](const CLetterProfileRelativToReferenceLine& letter) {
			const double u = outerEnd(letter);
			const double b0 = bonusForToucnhingLetterEndPoint(y0 - u);
			const double b1 = bonusForToucnhingLetterEndPoint(y1 - u) / 2;
			return 2 * (2 - balanceBonuses(b0, b1, distance));
		});
	}
	return cost;
}

double CBaseLinesDirectionsCostFunction::GetObjectiveFunction(const LObj::CArray<double>& point) const
{
	LOBJ_CHECK(point.Size() == 2);
	return GetCostOfBaseLinesDirections(point[0], point[1]);
}

double CBaseLinesDirectionsCostFunction::GetCostOfBaseLinesDirections(double lowerAngle,
                                                                      double upperAngle) const
{
	constexpr double degree = std::numbers::pi / 180;
	const double delta = std::fabs(upperAngle - lowerAngle);
	// Equals half the angle in degrees: for 2° the penalty is 1⁴ + 10 = 11, for 4° it is 2⁴ + 20 =
	// 36.
	const double spread = 5 * delta / (10 * degree);
	return lowerCosts.GetInterpolatedFunctionValue(lowerAngle) +
	       upperCosts.GetInterpolatedFunctionValue(upperAngle) + spread * spread * spread * spread +
	       delta / (0.2 * degree);
}

} // namespace Image
