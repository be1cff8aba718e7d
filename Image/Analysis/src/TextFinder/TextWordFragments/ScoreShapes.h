#pragma once
// The curves that the text finder's merge weights and scores are made of.

#include <cmath>

namespace Image::ScoreShapes {

// 1 below m, then a half bell of width s.
inline double Falloff(double x, double m, double s)
{
	if (x < m) {
		return 1;
	}
	const double t = (x - m) / s;
	return std::exp(-0.5 * t * t);
}

// A bell of width s around m.
inline double Bell(double x, double m, double s)
{
	const double t = (x - m) / s;
	return std::exp(-0.5 * t * t);
}

// A score q in [0, 1] raised to the floor f: f + (1 - f)·q.
inline double Lift(double q, double f)
{
	return f + (1 - f) * q;
}

} // namespace Image::ScoreShapes
