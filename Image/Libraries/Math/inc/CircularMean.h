#pragma once
// The mean direction of angles (radians) from the sums of their sines and cosines, in [0, 2π): a
// mean a rounding error below 0 is 0, not the 2π that adding a full turn would round it to.

#include <cmath>
#include <numbers>

namespace Image {

inline double CircularMeanAngle(double sines, double cosines)
{
	constexpr double FullTurn = 2 * std::numbers::pi;
	double angle = std::atan2(sines, cosines);
	if (angle < 0) {
		angle += FullTurn;
	}
	return angle < FullTurn ? angle : 0;
}

} // namespace Image
