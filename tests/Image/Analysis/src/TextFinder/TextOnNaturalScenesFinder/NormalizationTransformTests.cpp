/*
 * Checks the projective transform that straightens a word box: it should carry the quadrangle onto
 * an upright rectangle with a corner at the origin, and report whether the word is vertical. boxOf
 * builds a box with base lines turned the way the finder expects, and mapped applies the resulting
 * matrix to a corner. Each case then compares the flag, the output size and the four mapped
 * corners with values worked out by hand.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <Image/TransformerParams.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CTwoDimensionalLine;

// The box of the corners with its base lines through the midpoints of its long sides' ends: the
// upper one through the first two given, the lower one through the last two.
CTextWordBoundingBox boxOf(const std::vector<CFPoint>& corners, CFPoint upperFrom, CFPoint upperTo,
                           CFPoint lowerFrom, CFPoint lowerTo)
{
	CTextWordBoundingBox box;
	box.Quadrangle = Cobalt::GeometryOld::CQuadrangle(corners[0], corners[1], corners[2], corners[3]);
	box.UpperBaseLine = Cobalt::GeometryOld::GetLineThroughTwoPoints(upperFrom, upperTo);
	box.LowerBaseLine = Cobalt::GeometryOld::GetLineThroughTwoPoints(lowerFrom, lowerTo);
	// Inside the word: the positive side of the upper line, the negative side of the lower one.
	const CFPoint middle((upperFrom.x + lowerFrom.x) / 2, (upperFrom.y + lowerFrom.y) / 2);
	// A line through two points may face either way, depending on their order. Negating all three
	// coefficients keeps the line and swaps its sides.
	if (Cobalt::GeometryOld::GetSignedDistanceToLine(middle, box.UpperBaseLine) < 0) {
		box.UpperBaseLine =
		    CTwoDimensionalLine(-box.UpperBaseLine.a, -box.UpperBaseLine.b, -box.UpperBaseLine.c);
	}
	if (Cobalt::GeometryOld::GetSignedDistanceToLine(middle, box.LowerBaseLine) > 0) {
		box.LowerBaseLine =
		    CTwoDimensionalLine(-box.LowerBaseLine.a, -box.LowerBaseLine.b, -box.LowerBaseLine.c);
	}
	return box;
}

CFPoint mapped(const double matrix[9], const CFPoint& point)
{
	// The homogeneous divisor. It is constant for a translation but varies over the trapezoid,
	// whose ends differ in length.
	const double w = matrix[6] * point.x + matrix[7] * point.y + matrix[8];
	return CFPoint((matrix[0] * point.x + matrix[1] * point.y + matrix[2]) / w,
	               (matrix[3] * point.x + matrix[4] * point.y + matrix[5]) / w);
}

TEST(NormalizationTransformTests, WordBoxesBecomeUprightRectangles)
{
	// Makes the slanted sides of the trapezoid exactly 100 long: they drop or rise by 5, and side
	// * side + 25 = 10000, so side is about 99.87.
	const double side = std::sqrt(100.0 * 100.0 - 25.0);
	struct CCase
	{
		const char* Name;
		CTextWordBoundingBox Box;
		bool Vertical;
		double Width;
		double Height;
		// Where each corner of the box goes.
		std::vector<CFPoint> Targets;
	};
	// The first two cases are one rectangle listed from different corners, so their targets differ
	// in order but not in place. The last has base lines at x = 20 and x = 10; it is flagged
	// vertical and keeps its 10 by 50 layout instead of being laid on its side.
	const CCase cases[] = {
	    {"axis-aligned, from the lower left",
	     boxOf({{10, 20}, {10, 10}, {60, 10}, {60, 20}}, {10, 10}, {60, 10}, {10, 20}, {60, 20}),
	     false,
	     50,
	     10,
	     {{0, 10}, {0, 0}, {50, 0}, {50, 10}}},
	    {"axis-aligned, from the upper left",
	     boxOf({{10, 10}, {60, 10}, {60, 20}, {10, 20}}, {10, 10}, {60, 10}, {10, 20}, {60, 20}),
	     false,
	     50,
	     10,
	     {{0, 0}, {50, 0}, {50, 10}, {0, 10}}},
	    {"a trapezoid with ends 10 and 20",
	     boxOf({{0, 5}, {0, -5}, {side, -10}, {side, 10}}, {0, -5}, {side, -10}, {0, 5}, {side, 10}),
	     false,
	     100 * std::sqrt(1.25),
	     20,
	     {{0, 20}, {0, 0}, {100 * std::sqrt(1.25), 0}, {100 * std::sqrt(1.25), 20}}},
	    {"turned to the vertical",
	     boxOf({{10, 10}, {20, 10}, {20, 60}, {10, 60}}, {20, 10}, {20, 60}, {10, 10}, {10, 60}),
	     true,
	     10,
	     50,
	     {{0, 0}, {10, 0}, {10, 50}, {0, 50}}},
	};
	for (const CCase& testCase : cases) {
		// Starts with the wrong answer, so the check fails unless the call writes the flag.
		bool vertical = !testCase.Vertical;
		const LObj::CPtr<IProjectiveTransformationParams> params =
		    CTextOnNaturalScenesFinder::GetNormalizationProjectiveTransform(&testCase.Box, vertical);
		EXPECT_EQ(vertical, testCase.Vertical) << testCase.Name;
		// Sizes are rounded up so that no part of the rectangle is cut off: 111.80 gives 112.
		EXPECT_EQ(params->GetOutputSize(), LObj::CSize(static_cast<int>(std::ceil(testCase.Width)),
		                                               static_cast<int>(std::ceil(testCase.Height))))
		    << testCase.Name;
		double matrix[9];
		params->GetMatrix(matrix);
		// Targets are listed in the quadrangle's own corner order, so a transform that swaps or
		// mirrors corners fails.
		for (int i = 0; i < 4; i++) {
			const CFPoint target = mapped(matrix, testCase.Box.Quadrangle[i]);
			EXPECT_NEAR(target.x, testCase.Targets[i].x, 1e-6) << testCase.Name << " corner " << i;
			EXPECT_NEAR(target.y, testCase.Targets[i].y, 1e-6) << testCase.Name << " corner " << i;
		}
		EXPECT_EQ(params->GetFillColor(), CRGBColor(255, 255, 255));
		if (std::string(testCase.Name).starts_with("axis-aligned")) {
			// A translation by (-10, -10).
			const double expected[9] = {1, 0, -10, 0, 1, -10, 0, 0, 1};
			for (int k = 0; k < 9; k++) {
				// A projective matrix is defined up to a factor; dividing by the last element
				// makes it comparable.
				EXPECT_NEAR(matrix[k] / matrix[8], expected[k], 1e-9) << testCase.Name << " element " << k;
			}
		}
	}
	// Confirms the figure behind the trapezoid's expected width, without calling the finder.
	EXPECT_NEAR(100 * std::sqrt(1.25), 111.80, 0.01);
}

TEST(NormalizationTransformTests, QuadranglesThatDoNotStraddleTheMiddleLine)
{
	// A box lying wholly below its own base lines.
	CTextWordBoundingBox box =
	    boxOf({{10, 40}, {10, 30}, {60, 30}, {60, 40}}, {10, 10}, {60, 10}, {10, 20}, {60, 20});
	// The middle between the base lines is y = 15, while the corners are at 30 and 40, all on one
	// side of it. No pair is left for the other side, and an internal error is expected.
	bool vertical = false;
	TestSupport::ExpectInternalError(
	    [&] { CTextOnNaturalScenesFinder::GetNormalizationProjectiveTransform(&box, vertical); },
	    "Size() == 2");
}

} // namespace
} // namespace Image
