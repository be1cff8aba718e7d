#pragma once
// The points accepted so far in one image, filed in square cells at least twice as wide as the
// distance searched for, so that the points nearer than that distance lie in at most four cells.
// Emptying takes constant time.

#include <LObj/Values.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Image {

// The Euclidean distance of two points.
inline double calculateNorm(const CFPoint& a, const CFPoint& b)
{
	const double dx = a.x - b.x;
	const double dy = a.y - b.y;
	return std::sqrt(dx * dx + dy * dy);
}

// Whether two points lie strictly closer than a distance: calculateNorm's answer, with the square
// root taken only near the distance.
inline bool isCloserThan(const CFPoint& a, const CFPoint& b, double distance)
{
	if (!(distance > 0)) {
		return false;
	}
	const double dx = a.x - b.x;
	const double dy = a.y - b.y;
	const double squared = dx * dx + dy * dy;
	const double squaredDistance = distance * distance;
	if (squared > squaredDistance * (1 + 1e-9)) {
		return false;
	}
	if (squared < squaredDistance * (1 - 1e-9)) {
		return true;
	}
	return std::sqrt(squared) < distance;
}

class CUniquenessGrid
{
public:
	// Cells over [0, width) × [0, height); points outside fall into the border cells.
	void Initialize(const LObj::CSize& size, double distance);
	void Clear();
	void Add(const CFPoint& point);
	// Whether an added point lies strictly closer than the distance.
	bool HasPointCloserThan(const CFPoint& point) const;

private:
	double distance = 0;
	double cellSize = 1;
	int columns = 1;
	int rows = 1;
	// Per cell the last added point, valid when the cell's stamp is the current one.
	std::vector<int> heads;
	std::vector<uint32_t> stamps;
	uint32_t stamp = 0;
	std::vector<CFPoint> points;
	// Per point the one added before it to the same cell, or -1.
	std::vector<int> next;

	int cellOf(double coordinate, int count) const;
};

} // namespace Image
