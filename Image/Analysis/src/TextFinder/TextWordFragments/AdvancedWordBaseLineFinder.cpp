/*
 * Fits a straight line through the letter centres of a word and then places a pair of parallel
 * lines on each side of it by minimising a cost. The full search first measures both sides at
 * whole-degree tilts, using letter profiles that are cached by direction, and turns the costs into
 * two tables. The tables decide one tilt per side, and only then are the final pairs computed at
 * those tilts. Each step reads the central line, centre point and caches left in the object by the
 * earlier ones, so the central line must be found first.
 */
#include "AdvancedWordBaseLineFinder.h"

#include "DownhillSimplexMinimumFinder.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <OrthogonalRegression.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

using Cobalt::GeometryOld::CTwoDimensionalLine;
using Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation;
using Cobalt::GeometryOld::GetSignedDistanceToLine;

namespace {

constexpr double degree = std::numbers::pi / 180;
// Serves as the starting value of minimum searches, as a cutoff that excludes nothing, and as the
// end mark of the angle scan.
constexpr double largest = std::numeric_limits<double>::max();

// Builds a right-angled start simplex with its corner at (x, y). Both dx and dy must be non-zero,
// or the three points fall on one line and the search cannot leave it.
CAdvancedWordBaseLineFinder::CSimplex triangle(double x, double y, double dx, double dy)
{
	CAdvancedWordBaseLineFinder::CSimplex simplex(2);
	const double corners[3][2] = {{x, y}, {x + dx, y}, {x, y + dy}};
	for (int i = 0; i < 3; i++) {
		LObj::CArray<double> point;
		point.Add({corners[i][0], corners[i][1]});
		simplex.SetVertex(i, point);
	}
	return simplex;
}

// Subtracting from c moves the line towards its normal: points where a*x + b*y + c equals the
// distance become the new zero set. The distance is in pixels only if the line is normalised.
CTwoDimensionalLine shifted(const CTwoDimensionalLine& line, double distance)
{
	return CTwoDimensionalLine(line.a, line.b, line.c - distance);
}

} // namespace

CAdvancedWordBaseLineFinder::CSimplex::CSimplex(int n)
{
	LOBJ_CHECK(n > 0);
	LObj::CArray<double> origin;
	origin.Add(0.0, n);
	Add(origin, n + 1);
}

void CAdvancedWordBaseLineFinder::CSimplex::SetVertex(int i, const LObj::CArray<double>& point)
{
	LOBJ_CHECK(i >= 0 && i < Size());
	(*this)[i] = point;
}

// Both public entry points start here. Two letters are the minimum because a single centre gives
// the regression no direction.
void CAdvancedWordBaseLineFinder::keepFragment(LObj::CPtr<const CTextWordFragment> newFragment)
{
	LOBJ_CHECK(newFragment != nullptr);
	fragment = std::move(newFragment);
	lettersCount = fragment->Letters.Size();
	LOBJ_CHECK(lettersCount >= 2);
}

// The base lines are not touched, so their getters still return what an earlier full search left.
void CAdvancedWordBaseLineFinder::FindCentralLineOnly(LObj::CPtr<const CTextWordFragment> newFragment)
{
	keepFragment(std::move(newFragment));
	findCentralLineAndPoint();
}

void CAdvancedWordBaseLineFinder::FindAllBaseLines(LObj::CPtr<const CTextWordFragment> newFragment,
                                                   CLettersBoundariesCache* boundaries,
                                                   CLettersProfilesCache* profiles)
{
	keepFragment(std::move(newFragment));
	LOBJ_CHECK(boundaries != nullptr);
	boundariesCache = boundaries;
	// The private cache still pays off within one call, because the final searches can reuse
	// directions that the scan has already profiled.
	profilesCache = profiles != nullptr ? profiles : new CLettersProfilesCache;
	findCentralLineAndPoint();

	// The tilt is kept between 3 and 20 degrees, so long flat words still get some freedom and
	// short tall ones do not turn too far. An extent-based limit of 38.7 degrees becomes 20, and
	// one of 1 degree becomes 3.
	const double range = std::max(std::min(getMaximumBaseLineAngle(lettersCount), 20 * degree), 3 * degree);
	// The small addition keeps a range of exactly 3 degrees from being rounded down to 2 steps by
	// floating-point error.
	const int steps = static_cast<int>(std::floor((range + 1e-10) / degree));
	LObj::CArray<double> lowerCosts;
	LObj::CArray<double> upperCosts;
	// Ascending order matters: entry i of the cost arrays must belong to the tilt (i - steps)
	// degrees, which is how the tables below are set up. Only the costs are kept; the lines are
	// computed again at the chosen tilts.
	for (int step = -steps; step <= steps; step++) {
		CBaseLinesAtGivenAngle lower;
		CBaseLinesAtGivenAngle upper;
		findBestBaseLinesCostsAtGivenAngle(step * degree, lower, upper);
		lowerCosts.Add(lower.Cost);
		upperCosts.Add(upper.Cost);
	}
	CSimpleFunctionInterpolation lowerTable;
	lowerTable.Set(-steps * degree, degree, lowerCosts);
	CSimpleFunctionInterpolation upperTable;
	upperTable.Set(-steps * degree, degree, upperCosts);

	double lowerAngle = 0;
	double upperAngle = 0;
	findOptimalBaseLinesAngles(lowerTable, upperTable, lowerAngle, upperAngle);
	const CBaseLinesAtGivenAngle lower = findBestBaseLinesAtGivenAngle(lowerAngle, false);
	const CBaseLinesAtGivenAngle upper = findBestBaseLinesAtGivenAngle(upperAngle, true);
	lowerBaseLine = lower.BaseLine;
	lowerSupplBaseLine = lower.SupplBaseLine;
	upperBaseLine = upper.BaseLine;
	upperSupplBaseLine = upper.SupplBaseLine;
	for (CTwoDimensionalLine* line :
	     {&lowerBaseLine, &lowerSupplBaseLine, &upperBaseLine, &upperSupplBaseLine}) {
		line->Normalize(false);
	}
	// Drops the reference to the caller's cache, or frees the private one. The steps that read
	// profiles cannot run after this until another full search sets a cache.
	profilesCache.Release();
}

void CAdvancedWordBaseLineFinder::findCentralLineAndPoint()
{
	COrthogonalRegression regression;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		LOBJ_CHECK(letter->HasSupplementaryData);
		regression.AddPoint(letter->Center);
	}
	centralLine = regression.CalcLineParametersOld(centerPoint);
	// Negating all three coefficients leaves the line in place but turns its normal. The fixed
	// sign is what makes positive distances mean the lower side in all later steps.
	if (centralLine.b < 0) {
		centralLine = CTwoDimensionalLine(-centralLine.a, -centralLine.b, -centralLine.c);
	}
}

// Measures the boundary points in a frame aligned with the central line and derives the angle from
// height over length. For a length of 100 and heights from -20 to 20, two letters give
// atan(40/50), about 38.7 degrees, three give atan(40/100), about 21.8, and more give
// atan(20/100), about 11.3. Fewer letters thus allow more tilt.
double CAdvancedWordBaseLineFinder::getMaximumBaseLineAngle(int letters) const
{
	LOBJ_CHECK(letters >= 2);
	const CTwoDimensionalRotationAndTranslation frame(-centralLine.a, centralLine.b, centerPoint);
	double alongMin = largest;
	double alongMax = -largest;
	double acrossMin = largest;
	double acrossMax = -largest;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		for (const CBoundaryPoint& point : boundariesCache->GetBoundary(letter.Ptr())) {
			const CFPoint mapped = frame.Transform(CFPoint(point.Point));
			alongMin = std::min(alongMin, mapped.x);
			alongMax = std::max(alongMax, mapped.x);
			acrossMin = std::min(acrossMin, mapped.y);
			acrossMax = std::max(acrossMax, mapped.y);
		}
	}
	const double length = alongMax - alongMin;
	if (letters == 2) {
		return std::atan2(acrossMax - acrossMin, length / 2);
	}
	if (letters == 3) {
		return std::atan2(acrossMax - acrossMin, length);
	}
	return std::atan2(std::max(std::fabs(acrossMin), std::fabs(acrossMax)), length);
}

// Rotating the normal keeps its length, so the result is normalised whenever the central line is.
// The last coefficient is chosen to make the line pass through the centre point.
CTwoDimensionalLine CAdvancedWordBaseLineFinder::getReferenceLine(double angle) const
{
	const double cosine = std::cos(angle);
	const double sine = std::sin(angle);
	const double a = centralLine.a * cosine - centralLine.b * sine;
	const double b = centralLine.a * sine + centralLine.b * cosine;
	return CTwoDimensionalLine(a, b, -(a * centerPoint.x + b * centerPoint.y));
}

void CAdvancedWordBaseLineFinder::buildLettersProfilesAtGivenDirection(
    double angle, const CTwoDimensionalLine& reference,
    LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles) const
{
	profiles.DeleteAll();
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		CLetterProfileRelativToReferenceLine& placed = profiles.Append();
		placed.Profile = getOrBuildLetterProfile(letter.Ptr(), angle);
		// Profiles are measured from the letter's own centre, so they do not depend on where the
		// reference line lies; the offset places them. With the centre at 5 and a profile from -12
		// to 10, the letter spans -7 to 15.
		placed.Offset = GetSignedDistanceToLine(letter->Center, reference);
		placed.Min = placed.Offset + placed.Profile->MinDistance;
		placed.Max = placed.Offset + placed.Profile->MaxDistance;
	}
}

LObj::CPtr<const CLetterProfileAtGivenDirection>
CAdvancedWordBaseLineFinder::getOrBuildLetterProfile(const CTextLetter* letter, double angle) const
{
	LOBJ_CHECK(centralLine.IsNormalized());
	// With b >= 0 the central direction lies within a quarter turn of zero, so for the tilts
	// scanned here one correction by pi is enough to reach 0..pi. Directions that differ by pi
	// describe the same line.
	double direction = std::atan2(-centralLine.a, centralLine.b) + angle;
	if (direction < 0) {
		direction += std::numbers::pi;
	} else if (direction > std::numbers::pi) {
		direction -= std::numbers::pi;
	}
	const int index = GetIndexOfAnAngle(direction);
	if (!profilesCache->HasProfile(letter, index)) {
		// The profile is built from the index, not from the exact angle, so its content does not
		// depend on which of the angles sharing that index came first.
		profilesCache->SetProfile(letter, index, buildLetterProfile(letter, index).Ptr());
	}
	return profilesCache->GetProfile(letter, index);
}

LObj::CPtr<CLetterProfileAtGivenDirection>
CAdvancedWordBaseLineFinder::buildLetterProfile(const CTextLetter* letter, int index) const
{
	LOBJ_CHECK(boundariesCache->HasLetter(letter));
	const LObj::CArray<CBoundaryPoint>& boundary = boundariesCache->GetBoundary(letter);
	LOBJ_CHECK(!boundary.IsEmpty());

	// The line of the index's direction through the letter's centre, its normal on the side of the
	// central line's normal.
	const double theta = GetAngleByIndex(index);
	double na = -std::sin(theta);
	double nb = std::cos(theta);
	// Wrapping the direction by pi also reverses the normal. For a horizontal central line, -5
	// degrees becomes 175, whose normal points to the negative side; flipping it restores the
	// normal of -5 degrees and the meaning of the distance signs.
	if (na * centralLine.a + nb * centralLine.b < 0) {
		na = -na;
		nb = -nb;
	}
	const CTwoDimensionalLine line(na, nb, -(na * letter->Center.x + nb * letter->Center.y));

	const LObj::CRect bounds = letter->Region->GetBoundingRect();
	const double diagonal = std::hypot(bounds.Width(), bounds.Height());
	// Bins of 1.5 cover distances from -diagonal to +diagonal. A 30 by 40 rectangle has diagonal
	// 50, giving 67 steps and 68 entries: distance 0 falls into bin 33 and distance 50 into bin
	// 67, the last one.
	const int bins = std::max(1, static_cast<int>(std::ceil(2 * diagonal / 1.5)));
	LObj::CArray<double> negative;
	negative.Add(0.0, bins + 1);
	LObj::CArray<double> positive = negative;

	LObj::CPtr<CLetterProfileAtGivenDirection> profile(new CLetterProfileAtGivenDirection);
	profile->MinDistance = largest;
	profile->MaxDistance = -largest;
	for (const CBoundaryPoint& point : boundary) {
		const double distance = GetSignedDistanceToLine(point.Point, line);
		profile->MinDistance = std::min(profile->MinDistance, distance);
		profile->MaxDistance = std::max(profile->MaxDistance, distance);
		// The component of the point's direction across the line. Its square is the weight, so
		// points whose direction runs along the line add almost nothing, and its sign selects the
		// histogram.
		const double along = na * point.Direction.x + nb * point.Direction.y;
		const int bin = static_cast<int>(std::round((distance + diagonal) / 1.5));
		// The centre lies in the bounding rect, so no boundary pixel is farther from it than the
		// diagonal.
		LOBJ_CHECK(bin >= 0 && bin <= bins);
		(along > 0 ? positive : negative)[bin] += along * along;
	}
	// The origin and step must match the binning above, or the stored values would be read at the
	// wrong distances.
	profile->NegativeDirectionProfile.Set(-diagonal, 1.5, negative);
	profile->PositiveDirectionProfile.Set(-diagonal, 1.5, positive);
	profile->BoundaryPointsCount = boundary.Size();
	return profile;
}

// Both sides share one set of letter profiles, since only the cost function and the search
// direction differ between them.
void CAdvancedWordBaseLineFinder::findBestBaseLinesCostsAtGivenAngle(double angle,
                                                                     CBaseLinesAtGivenAngle& lower,
                                                                     CBaseLinesAtGivenAngle& upper) const
{
	const CTwoDimensionalLine reference = getReferenceLine(angle);
	LObj::CArray<CLetterProfileRelativToReferenceLine> profiles;
	buildLettersProfilesAtGivenDirection(angle, reference, profiles);
	lower = findBaseLinesPair(profiles, reference, false, false);
	upper = findBaseLinesPair(profiles, reference, true, false);
}

CAdvancedWordBaseLineFinder::CBaseLinesAtGivenAngle
CAdvancedWordBaseLineFinder::findBestBaseLinesAtGivenAngle(double angle, bool upper) const
{
	const CTwoDimensionalLine reference = getReferenceLine(angle);
	LObj::CArray<CLetterProfileRelativToReferenceLine> profiles;
	buildLettersProfilesAtGivenDirection(angle, reference, profiles);
	return findBaseLinesPair(profiles, reference, upper, true);
}

// Finds a rough pair on a grid and refines it with the downhill simplex. Positions are signed
// distances from the reference line, positive for the lower side and negative for the upper.
CAdvancedWordBaseLineFinder::CBaseLinesAtGivenAngle CAdvancedWordBaseLineFinder::findBaseLinesPair(
    const LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles, const CTwoDimensionalLine& reference,
    bool upper, bool smooth) const
{
	double tallest = 0;
	double outerExtent = -largest;
	for (const CLetterProfileRelativToReferenceLine& letter : profiles) {
		LOBJ_CHECK(letter.Max - letter.Min >= 0);
		tallest = std::max(tallest, letter.Max - letter.Min);
		outerExtent = std::max(outerExtent, upper ? -letter.Min : letter.Max);
	}
	// Some letter must reach the side being searched. This also rejects an empty profile list and
	// keeps the range below positive, as the grid search requires.
	LOBJ_CHECK(outerExtent >= 0);

	CBaseLinesPairCostFunction cost(profiles, upper);
	const double step = std::max(1.0, tallest / 30);
	// The grid excludes its upper end, so one extra step lets it reach the outermost letter edge.
	// With an extent of 50 and a step of 2 the range is 52 and the last grid position is 50.
	const double range = outerExtent + step;
	const double sign = upper ? -1 : 1;
	double base = sign * range / 2;
	double suppl = sign * range;
	searchForBestBaseLinesPositions(cost, 0, range, step, upper, base, suppl);

	// Set after the grid search, so it bears on the simplex run alone.
	cost.SetSmoothObjectiveFunction(smooth);
	CDownhillSimplexMinimumFinder<CBaseLinesPairCostFunction> minimumFinder(&cost);
	LObj::CArray<double> minimum;
	minimumFinder.FindMinimum(triangle(base, suppl, 1.5 * step, 1.5 * step), 1000, smooth ? 0.1 : 1.0,
	                          minimum);

	CBaseLinesAtGivenAngle result;
	result.Cost = minimumFinder.GetMinimumValue();
	result.BaseLine = shifted(reference, minimum[0]);
	result.SupplBaseLine = shifted(reference, minimum[1]);
	return result;
}

// Holds one line still, tries every grid position for the other, then swaps their roles. From the
// pair (13, 25) it may hold 25 and find 10, then hold 10 and look for a better partner than 25.
// Each further pass needs a strictly lower cost on a finite grid, so the loop ends.
double CAdvancedWordBaseLineFinder::searchForBestBaseLinesPositions(const CBaseLinesPairCostFunction& cost,
                                                                    double low, double high, double step,
                                                                    bool upper, double& basePosition,
                                                                    double& supplPosition) const
{
	LOBJ_CHECK(std::fabs(supplPosition) >= std::fabs(basePosition));
	LOBJ_CHECK(0 <= low && low < high && step > 0);
	const double sign = upper ? -1 : 1;
	const int last = static_cast<int>(std::ceil(high / step)) - 1;
	const int first = static_cast<int>(std::floor(low / step));
	const auto gridIndex = [&](double position) {
		// The absolute value lets both sides share non-negative indices; the sign is put back when
		// a cost is computed. Clamping brings in a start position on the excluded upper end, such
		// as 52 in a range of 52 with step 2, which becomes index 25.
		return std::clamp(static_cast<int>(std::round(std::fabs(position) / step)), first, last);
	};
	const auto pairCost = [&](int base, int suppl, double cutoff) {
		return cost.GetCostOfBaseLinesPair(sign * base * step, sign * suppl * step, cutoff, false);
	};

	int partner = gridIndex(basePosition);
	int fixed = gridIndex(supplPosition);
	LOBJ_CHECK(partner <= fixed);
	double best = pairCost(partner, fixed, largest);
	for (;;) {
		int found = partner;
		// The fixed line as the supplementary one, then as the base line.
		for (int j = first; j < fixed; j++) {
			// The best cost so far is passed as the cutoff, since a pair matters only if it costs
			// less than that.
			const double value = pairCost(j, fixed, best);
			if (value < best) {
				best = value;
				found = j;
			}
		}
		// Starts at the fixed index itself, so the two lines may coincide.
		for (int j = fixed; j <= last; j++) {
			const double value = pairCost(fixed, j, best);
			if (value < best) {
				best = value;
				found = j;
			}
		}
		// The current best already belongs to the present partner, so an unchanged index means
		// that this pass found nothing better.
		if (found == partner) {
			break;
		}
		partner = fixed;
		fixed = found;
	}
	// After the swaps either variable may hold the inner line, so the smaller index is returned as
	// the base line.
	basePosition = sign * std::min(fixed, partner) * step;
	supplPosition = sign * std::max(fixed, partner) * step;
	return best;
}

// Tries every pair of tabulated tilts and refines the cheapest one with a simplex of one-degree
// sides, so the resulting angles need not be whole degrees. With 20 steps each way that is 41 by
// 41, or 1681 pairs. On equal costs the pair met first wins.
void CAdvancedWordBaseLineFinder::findOptimalBaseLinesAngles(const CSimpleFunctionInterpolation& lowerCosts,
                                                             const CSimpleFunctionInterpolation& upperCosts,
                                                             double& lowerAngle, double& upperAngle) const
{
	const CBaseLinesDirectionsCostFunction cost(lowerCosts, upperCosts);
	// The whole degrees of a table's range, its last abscissa included.
	const auto angleAt = [](const CSimpleFunctionInterpolation& table, int i) {
		const double angle = table.GetMinIntervalValue() + i * degree;
		// The tolerance keeps the last table entry from being lost to rounding in the sum.
		return angle <= table.GetMaxIntervalValue() + 1e-10 ? angle : largest;
	};
	double best = largest;
	double bestLower = 0;
	double bestUpper = 0;
	for (int i = 0; angleAt(lowerCosts, i) != largest; i++) {
		for (int j = 0; angleAt(upperCosts, j) != largest; j++) {
			const double value =
			    cost.GetCostOfBaseLinesDirections(angleAt(lowerCosts, i), angleAt(upperCosts, j));
			if (value < best) {
				best = value;
				bestLower = angleAt(lowerCosts, i);
				bestUpper = angleAt(upperCosts, j);
			}
		}
	}
	CDownhillSimplexMinimumFinder<CBaseLinesDirectionsCostFunction> minimumFinder(&cost);
	LObj::CArray<double> minimum;
	minimumFinder.FindMinimum(triangle(bestLower, bestUpper, degree, degree), 1000, 0.01 * degree, minimum);
	lowerAngle = minimum[0];
	upperAngle = minimum[1];
}

} // namespace Image
