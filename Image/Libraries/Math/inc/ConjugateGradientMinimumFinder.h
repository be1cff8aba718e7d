/*
 * Minimises a function step by step: searchForMinimum takes the gradient at x, picks a direction
 * and has find1DMinimum move x along it. The direction builds on the previous one when
 * makeConjugateStep succeeds, and is the plain downhill gradient otherwise. Each line search first
 * brackets a minimum in locate1DMinimum and then narrows the bracket. Within a search x moves only
 * after a line search succeeds, so a failed step can be retried from the same point. The members
 * hold the working vectors, so one object serves one search at a time.
 */
#pragma once
// The minimum of a smooth function by the nonlinear conjugate-gradient method (Polak–Ribière, a
// steepest-descent restart after at most `dimension` conjugate steps or when a conjugate step fails)
// with a doubling bracket and a golden-section line search.
//
// The model gives int GetDimension() const, double GetObjectiveFunction(const LObj::CArray<double>&)
// const and void GetObjectiveFunctionGradient(const LObj::CArray<double>&, LObj::CArray<double>&)
// const; it must outlive the finder.

#include <LObj/Array.h>
#include <LObj/Errors.h>

#include <cmath>
#include <utility>

namespace Image {

template <class TModel> class CConjugateGradientMinimumFinder
{
public:
	// The line search stops when its bracket is narrower than 5 × tolerance.
	CConjugateGradientMinimumFinder(const TModel& model, int dimension, int iterationLimit, double tolerance,
	                                int lineSearchStepLimit);

	// From `start` until the squared gradient norm falls below the threshold (true), or the
	// iteration limit is reached or a line search fails (false); GetPoint is the result either way.
	bool FindMinimum(const LObj::CArray<double>& start, double gradientThreshold);

	const LObj::CArray<double>& GetPoint() const { return x; }
	// Of the last search: the iterations it began.
	int GetIterationCount() const { return iterationsDone; }
	// The step length that the last successful line search took (−1 before any).
	double GetLastStepLength() const { return lastStepLength; }

private:
	const TModel& model;
	const int dimension;
	const int iterationLimit;
	const int lineSearchStepLimit;
	const double lineSearchTolerance;
	int conjugateSteps = 0;
	LObj::CArray<double> x;
	LObj::CArray<double> gradient;
	double gradientNorm = 0;
	LObj::CArray<double> direction;
	LObj::CArray<double> unitDirection;
	LObj::CArray<double> previousGradient;
	double previousGradientNorm = 0;
	LObj::CArray<double> previousDirection;
	LObj::CArray<double> trial;
	// Also the first trial length of the next line search when long enough, and kept from one
	// FindMinimum to the next.
	double lastStepLength = -1.0;
	int iterationsDone = 0;

	bool searchForMinimum(double gradientThreshold);
	bool makeConjugateStep();
	bool find1DMinimum(bool allowTinyStep);
	bool locate1DMinimum(double& a, double& fa, double& c, double& fc, bool allowTinyStep);
	// The objective at x + t · u.
	double valueAlong(double t);
};

template <class TModel>
CConjugateGradientMinimumFinder<TModel>::CConjugateGradientMinimumFinder(const TModel& model, int dimension,
                                                                         int iterationLimit, double tolerance,
                                                                         int lineSearchStepLimit)
    : model(model), dimension(dimension), iterationLimit(iterationLimit),
      lineSearchStepLimit(lineSearchStepLimit), lineSearchTolerance(5 * tolerance)
{
	LOBJ_CHECK(dimension > 0 && dimension == model.GetDimension());
	LOBJ_CHECK(iterationLimit > 0 && lineSearchStepLimit > 0 && tolerance > 0);
	for (LObj::CArray<double>* vector :
	     {&x, &gradient, &direction, &unitDirection, &previousGradient, &previousDirection, &trial}) {
		vector->Add(0.0, dimension);
	}
}

template <class TModel>
bool CConjugateGradientMinimumFinder<TModel>::FindMinimum(const LObj::CArray<double>& start,
                                                          double gradientThreshold)
{
	LOBJ_CHECK(start.Size() == dimension && gradientThreshold > 0);
	start.CopyTo(x);
	return searchForMinimum(gradientThreshold);
}

template <class TModel>
bool CConjugateGradientMinimumFinder<TModel>::searchForMinimum(double gradientThreshold)
{
	LOBJ_CHECK(x.Size() == dimension);
	conjugateSteps = 0;
	previousGradientNorm = 0;
	for (int iteration = 0; iteration < iterationLimit; iteration++) {
		model.GetObjectiveFunctionGradient(x, gradient);
		LOBJ_CHECK(gradient.Size() == dimension);
		gradientNorm = 0;
		for (const double g : gradient) {
			gradientNorm += g * g;
		}
		if (gradientNorm < gradientThreshold) {
			iterationsDone = iteration + 1;
			return true;
		}
		// The first iteration has no previous direction. A failed conjugate step leaves x and
		// gradient as they were, so steepest descent starts from the same point.
		if (iteration == 0 || !makeConjugateStep()) {
			conjugateSteps = 0;
			for (int k = 0; k < dimension; k++) {
				direction[k] = -gradient[k];
			}
			if (!find1DMinimum(true)) {
				iterationsDone = iteration + 1;
				return false;
			}
		}
		// Swapping saves a copy; the old contents left in gradient and direction are overwritten
		// before they are read again.
		std::swap(gradient, previousGradient);
		previousGradientNorm = gradientNorm;
		std::swap(direction, previousDirection);
	}
	iterationsDone = iterationLimit;
	return false;
}

template <class TModel> bool CConjugateGradientMinimumFinder<TModel>::makeConjugateStep()
{
	// With dimension 2, two conjugate steps may follow a steepest-descent step; the third call
	// returns false and the caller resets the counter.
	if (conjugateSteps++ >= dimension) {
		return false;
	}
	LOBJ_CHECK(previousGradientNorm > 0);
	double product = 0;
	for (int k = 0; k < dimension; k++) {
		product += gradient[k] * previousGradient[k];
	}
	// Gradient (0, 2) after (4, 0) has product 0, so beta = 4 / 16 = 0.25.
	const double beta = (gradientNorm - product) / previousGradientNorm;
	// Written as a negation so that a NaN beta also leads to a restart.
	if (!(beta > 0)) {
		return false;
	}
	for (int k = 0; k < dimension; k++) {
		direction[k] = beta * previousDirection[k] - gradient[k];
	}
	return find1DMinimum(false);
}

template <class TModel> bool CConjugateGradientMinimumFinder<TModel>::find1DMinimum(bool allowTinyStep)
{
	double norm = 0;
	for (const double d : direction) {
		norm += d * d;
	}
	norm = std::sqrt(norm);
	if (norm == 0) {
		return false;
	}
	for (int k = 0; k < dimension; k++) {
		// With a unit direction t is a distance, so the tolerance and the remembered step length
		// mean the same in every iteration.
		unitDirection[k] = direction[k] / norm;
	}
	double a = 0;
	double fa = 0;
	double c = 0;
	double fc = 0;
	if (!locate1DMinimum(a, fa, c, fc, allowTinyStep)) {
		return false;
	}
	// r equals (1 - r) squared, so one inner point of the old bracket serves in the new one and
	// each step costs one evaluation. On 0 to 1 the points are 0.382 and 0.618; if a moves to
	// 0.382, then 0.618 is the new x1.
	const double r = 0.381966011250105;
	double x1 = a + r * (c - a);
	double x2 = c - (x1 - a);
	double f1 = valueAlong(x1);
	double f2 = valueAlong(x2);
	for (int step = 0; step < lineSearchStepLimit && std::abs(c - a) > lineSearchTolerance; step++) {
		if (f2 <= f1) {
			a = x1;
			x1 = x2;
			f1 = f2;
			x2 = c - r * (c - a);
			f2 = valueAlong(x2);
		} else {
			c = x2;
			x2 = x1;
			f2 = f1;
			x1 = a + r * (c - a);
			f1 = valueAlong(x1);
		}
	}
	if (std::abs(c - a) > lineSearchTolerance) {
		return false;
	}
	const double t = f2 <= f1 ? x2 : x1;
	lastStepLength = t;
	for (int k = 0; k < dimension; k++) {
		x[k] += t * unitDirection[k];
	}
	return true;
}

template <class TModel>
bool CConjugateGradientMinimumFinder<TModel>::locate1DMinimum(double& a, double& fa, double& c, double& fc,
                                                              bool allowTinyStep)
{
	const double firstStep = 0.05;
	// Starts from the last step when it is longer than 0.05, and halves until the value drops
	// below the one at x.
	double t = lastStepLength > firstStep ? lastStepLength : firstStep;
	a = 0;
	fa = valueAlong(0);
	double ft = 0;
	bool descends = false;
	for (int step = 0; step < lineSearchStepLimit; step++) {
		ft = valueAlong(t);
		if (ft < fa) {
			descends = true;
			break;
		}
		// No descent even this close to x. A conjugate step gives up, so that the caller restarts;
		// steepest descent accepts the bracket from 0 to t, which is already narrow enough to need
		// no golden-section steps.
		if (t < lineSearchTolerance) {
			if (!allowTinyStep) {
				return false;
			}
			c = t;
			fc = ft;
			return true;
		}
		t /= 2;
	}
	if (!descends) {
		return false;
	}
	double b = t;
	double fb = ft;
	double t2 = 2 * b;
	for (int step = 0; step < lineSearchStepLimit; step++) {
		const double f2 = valueAlong(t2);
		// Doubles until the value rises: 0.05, then 0.1 lower, then 0.2 higher gives the bracket
		// 0.05 to 0.2.
		if (f2 > fb) {
			c = t2;
			fc = f2;
			return true;
		}
		// On equal values a stays, so the flat stretch remains inside the bracket.
		if (f2 < fb) {
			a = b;
			fa = fb;
		}
		b = t2;
		fb = f2;
		t2 *= 2;
	}
	// Still not rising at the step limit: no minimum is bracketed.
	return false;
}

template <class TModel> double CConjugateGradientMinimumFinder<TModel>::valueAlong(double t)
{
	for (int k = 0; k < dimension; k++) {
		trial[k] = x[k] + t * unitDirection[k];
	}
	return model.GetObjectiveFunction(trial);
}

} // namespace Image
