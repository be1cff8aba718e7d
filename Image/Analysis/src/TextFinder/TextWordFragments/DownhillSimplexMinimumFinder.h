/*
 * Moves a simplex downhill using function values alone, without derivatives. FindMinimum evaluates
 * the start vertices, then repeats findNewVertices and the spread test, and finally picks the best
 * vertex. The steps share the vertices array, in which each Value must belong to the Point beside
 * it, so new points are made through evaluate or extrapolate. A step replaces a vertex other than
 * the best, so the lowest value found is never lost.
 */
#pragma once
// Nelder-Mead minimisation of a cost function of n variables from a start simplex of n + 1
// vertices. The cost type gives GetNumberOfDimensions() and GetObjectiveFunction(point).
//
// The shrink step moves every vertex v but the best b to b + 0.5·(b - v): to half its distance
// from b, on the other side of b.

#include <LObj/Array.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

template <class TCostFunction> class CDownhillSimplexMinimumFinder
{
public:
	// The function is not owned and must outlive the finder.
	explicit CDownhillSimplexMinimumFinder(const TCostFunction* function)
	    : function(function), dimension(function->GetNumberOfDimensions()), verticesCount(dimension + 1)
	{
	}

	// Searches from the start vertices (n + 1 points of n coordinates) until every vertex lies
	// closer than the tolerance to the vertices' mean (true) or maxIterations steps are made
	// (false); result gets the best vertex, the first of equal ones.
	bool FindMinimum(const LObj::CArray<LObj::CArray<double>>& start, int maxIterations, double tolerance,
	                 LObj::CArray<double>& result);

	// Both getters describe the latest FindMinimum call and return 0 before the first one.
	double GetMinimumValue() const { return minimumValue; }
	int GetIterationsCount() const { return iterationsCount; }

private:
	struct CVertex
	{
		LObj::CArray<double> Point;
		double Value = 0;
	};

	const TCostFunction* function;
	int dimension;
	int verticesCount;
	int iterationsCount = 0;
	double minimumValue = 0;
	LObj::CArray<CVertex> vertices;

	void evaluate(CVertex& vertex) const { vertex.Value = function->GetObjectiveFunction(vertex.Point); }
	// from + factor·(from - to), evaluated.
	CVertex extrapolate(const LObj::CArray<double>& from, const LObj::CArray<double>& to,
	                    double factor) const;
	void sortVertices(int& best, int& secondWorst, int& worst) const;
	void findNewVertices();
	double largestDistanceFromMean() const;
};

template <class TCostFunction>
bool CDownhillSimplexMinimumFinder<TCostFunction>::FindMinimum(
    const LObj::CArray<LObj::CArray<double>>& start, int maxIterations, double tolerance,
    LObj::CArray<double>& result)
{
	LOBJ_CHECK(start.Size() == verticesCount);
	// Drops the simplex of an earlier search, so one finder can be used repeatedly.
	vertices.DeleteAll();
	for (const LObj::CArray<double>& point : start) {
		LOBJ_CHECK(point.Size() == dimension);
		CVertex& vertex = vertices.Append();
		vertex.Point = point;
		evaluate(vertex);
	}

	bool isConverged = false;
	iterationsCount = 0;
	// Convergence is tested only after a step. With maxIterations of 0 the result is the best
	// start vertex and the return value is false.
	while (iterationsCount < maxIterations && !isConverged) {
		findNewVertices();
		iterationsCount++;
		isConverged = largestDistanceFromMean() < tolerance;
	}

	int best = -1;
	double bestValue = std::numeric_limits<double>::max();
	for (int i = 0; i < verticesCount; i++) {
		// The strict comparison keeps the first of equal vertices. NaN, infinity and the largest
		// double never pass it, so a simplex holding only such values fails the check below.
		if (vertices[i].Value < bestValue) {
			best = i;
			bestValue = vertices[i].Value;
		}
	}
	LOBJ_CHECK(best >= 0);
	minimumValue = bestValue;
	result = vertices[best].Point;
	return isConverged;
}

template <class TCostFunction>
typename CDownhillSimplexMinimumFinder<TCostFunction>::CVertex
CDownhillSimplexMinimumFinder<TCostFunction>::extrapolate(const LObj::CArray<double>& from,
                                                          const LObj::CArray<double>& to, double factor) const
{
	CVertex vertex;
	vertex.Point.SetSize(dimension);
	for (int k = 0; k < dimension; k++) {
		// With from = 10 and to = 6, factor 1 gives the mirror point 14, factor 2 gives 18, and
		// factor -0.5 gives 8, halfway back towards to.
		vertex.Point[k] = from[k] + factor * (from[k] - to[k]);
	}
	evaluate(vertex);
	return vertex;
}

template <class TCostFunction>
void CDownhillSimplexMinimumFinder<TCostFunction>::sortVertices(int& best, int& secondWorst, int& worst) const
{
	// Best, second worst and worst must be three different vertices, so functions of one variable
	// are not accepted.
	LOBJ_CHECK(verticesCount >= 3);
	best = secondWorst = worst = -1;
	double lowest = std::numeric_limits<double>::infinity();
	double highest = -std::numeric_limits<double>::infinity();
	double secondHighest = -std::numeric_limits<double>::infinity();
	for (int i = 0; i < verticesCount; i++) {
		const double value = vertices[i].Value;
		if (value < lowest) {
			best = i;
			lowest = value;
		}
		// Ties go to the later vertex here but to the earlier one for best, which keeps the
		// indices distinct: three equal values give best 0, second worst 1 and worst 2.
		if (value >= highest) {
			secondWorst = worst;
			secondHighest = highest;
			worst = i;
			highest = value;
		} else if (value >= secondHighest) {
			secondWorst = i;
			secondHighest = value;
		}
	}
	LOBJ_CHECK(best >= 0 && secondWorst >= 0 && worst >= 0);
	LOBJ_CHECK(worst != secondWorst && secondWorst != best);
}

template <class TCostFunction> void CDownhillSimplexMinimumFinder<TCostFunction>::findNewVertices()
{
	int best = 0;
	int secondWorst = 0;
	int worst = 0;
	sortVertices(best, secondWorst, worst);

	// The mean of all vertices except the worst, the point through which the worst one is
	// reflected.
	LObj::CArray<double> centre;
	centre.Add(0.0, dimension);
	for (int i = 0; i < verticesCount; i++) {
		if (i != worst) {
			for (int k = 0; k < dimension; k++) {
				centre[k] += vertices[i].Point[k];
			}
		}
	}
	for (int k = 0; k < dimension; k++) {
		centre[k] /= verticesCount - 1;
	}

	const CVertex reflected = extrapolate(centre, vertices[worst].Point, 1);
	// A new lowest value suggests going further the same way; the expanded point is kept only if
	// it is better still.
	if (reflected.Value < vertices[best].Value) {
		CVertex expanded = extrapolate(centre, vertices[worst].Point, 2);
		vertices[worst] = expanded.Value < reflected.Value ? expanded : reflected;
		return;
	}
	// Better than the second worst means the new vertex will not be the worst in the next step. A
	// value equal to the best does not return here and goes on to the contraction.
	if (vertices[best].Value < reflected.Value && reflected.Value < vertices[secondWorst].Value) {
		vertices[worst] = reflected;
		return;
	}
	// This decides the side of the contraction. With the centre at 10 and the worst at 6, an
	// accepted reflection at 14 leads to a trial at 12, otherwise the trial is at 8.
	if (reflected.Value < vertices[worst].Value) {
		vertices[worst] = reflected;
	}
	const CVertex contracted = extrapolate(centre, vertices[worst].Point, -0.5);
	if (contracted.Value < vertices[worst].Value) {
		vertices[worst] = contracted;
		return;
	}
	// No trial point improved enough, so all vertices but the best are recomputed, at one function
	// call each.
	const LObj::CArray<double> bestPoint = vertices[best].Point;
	for (int i = 0; i < verticesCount; i++) {
		if (i != best) {
			vertices[i] = extrapolate(bestPoint, vertices[i].Point, 0.5);
		}
	}
}

template <class TCostFunction>
double CDownhillSimplexMinimumFinder<TCostFunction>::largestDistanceFromMean() const
{
	// Unlike the centre of a step, this mean includes the worst vertex. For (0, 0), (3, 0) and (0,
	// 3) it is (1, 1), and the largest distance is √5.
	LObj::CArray<double> mean;
	mean.Add(0.0, dimension);
	for (const CVertex& vertex : vertices) {
		for (int k = 0; k < dimension; k++) {
			mean[k] += vertex.Point[k];
		}
	}
	for (int k = 0; k < dimension; k++) {
		mean[k] /= verticesCount;
	}
	double largest = 0;
	for (const CVertex& vertex : vertices) {
		double squared = 0;
		for (int k = 0; k < dimension; k++) {
			const double d = vertex.Point[k] - mean[k];
			squared += d * d;
		}
		largest = std::max(largest, std::sqrt(squared));
	}
	return largest;
}

} // namespace Image
