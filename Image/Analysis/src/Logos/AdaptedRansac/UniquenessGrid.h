#pragma once
// The points accepted so far in one image, filed in square cells at least as wide as the distance
// searched for, so that any point nearer than that distance lies in the query's cell or in one of
// the eight around it. Emptying takes constant time.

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
