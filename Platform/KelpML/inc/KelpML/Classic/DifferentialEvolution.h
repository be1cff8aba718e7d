#pragma once
// Differential evolution (DE/rand/1/bin) over a function of integer and real parameters: a
// population of parameter vectors; every generation each member meets a trial vector made of three
// other members, a + F·(b - c), crossed with the member at probability CR (one dimension always
// from the trial), and the trial takes the member's place unless it is worse. The engine looks for
// the greatest result in the order of the result traits: with CDoubleTraits the highest value (a
// score), with CDoubleMinimizeTraits the lowest (a cost).

#include <KelpML/Classic/Random.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace KelpML {

class IFunctionParam : public virtual LObj::IObject
{
};

using CFunctionParam = LObj::CPtr<const IFunctionParam>;
using CFunctionParamVector = LObj::CArray<CFunctionParam>;

class CIntParam : public IFunctionParam
{
public:
	explicit CIntParam(int value) : value(value) {}
	int Value() const { return value; }
	// The value of a parameter that must be a CIntParam (internal error otherwise).
	static int Get(const CFunctionParam& param);

private:
	int value;
};

class CDoubleParam : public IFunctionParam
{
public:
	explicit CDoubleParam(double value) : value(value) {}
	double Value() const { return value; }
	// The value of a parameter that must be a CDoubleParam (internal error otherwise).
	static double Get(const CFunctionParam& param);

private:
	double value;
};

// The kind of one parameter or of the result.
class IParamTraits
{
public:
	virtual ~IParamTraits() = default;
	// Uniform in [min, max].
	virtual CFunctionParam GenerateRandom(CRandom& random, const CFunctionParam& min,
	                                      const CFunctionParam& max) const = 0;
	// base + fluctuation · (left - right); a value outside [min, max] is drawn between base and the
	// bound it passed.
	virtual CFunctionParam Mutate(CRandom& random, const CFunctionParam& base, const CFunctionParam& left,
	                              const CFunctionParam& right, double fluctuation, const CFunctionParam& min,
	                              const CFunctionParam& max) const = 0;
	// The engine's order: `first` is worse than `second`.
	virtual bool Less(const CFunctionParam& first, const CFunctionParam& second) const = 0;
};

// Integers in their order; mutations rounded to the nearest integer.
class CIntTraits : public IParamTraits
{
public:
	static const CIntTraits& GetInstance();

	CFunctionParam GenerateRandom(CRandom& random, const CFunctionParam& min,
	                              const CFunctionParam& max) const override;
	CFunctionParam Mutate(CRandom& random, const CFunctionParam& base, const CFunctionParam& left,
	                      const CFunctionParam& right, double fluctuation, const CFunctionParam& min,
	                      const CFunctionParam& max) const override;
	bool Less(const CFunctionParam& first, const CFunctionParam& second) const override;
};

// Reals in their order: larger is better.
class CDoubleTraits : public IParamTraits
{
public:
	static const CDoubleTraits& GetInstance();

	CFunctionParam GenerateRandom(CRandom& random, const CFunctionParam& min,
	                              const CFunctionParam& max) const override;
	CFunctionParam Mutate(CRandom& random, const CFunctionParam& base, const CFunctionParam& left,
	                      const CFunctionParam& right, double fluctuation, const CFunctionParam& min,
	                      const CFunctionParam& max) const override;
	bool Less(const CFunctionParam& first, const CFunctionParam& second) const override;
};

// Reals in reverse order: smaller is better, so that the engine finds the lowest value.
class CDoubleMinimizeTraits : public CDoubleTraits
{
public:
	static const CDoubleMinimizeTraits& GetInstance();

	bool Less(const CFunctionParam& first, const CFunctionParam& second) const override;
};

// The function to optimise.
class IFunctionEvaluation
{
public:
	virtual ~IFunctionEvaluation() = default;
	virtual int NumberOfDimensions() const = 0;
	virtual const IParamTraits& GetParamTraits(int dimension) const = 0;
	virtual const IParamTraits& GetResultTraits() const = 0;
	virtual CFunctionParam GetMinConstraint(int dimension) const = 0;
	virtual CFunctionParam GetMaxConstraint(int dimension) const = 0;
	virtual CFunctionParam Evaluate(const CFunctionParamVector& param) = 0;
};

class CDifferentialEvolution
{
public:
	// The function is not owned; nor is the generator (null: one of our own, seeded with 0). The
	// population takes at least 4 members; F in (0, 2], CR in [0, 1].
	CDifferentialEvolution(IFunctionEvaluation& function, double fluctuation = 0.5,
	                       double crossProbability = 0.5, int populationSize = 100,
	                       CRandom* random = nullptr);

	// Generations, the first (random) one included; 100 unless set.
	void SetMaxGenerationCount(int count);
	// Successive generations whose best value is no better than before; 10 unless set.
	void SetMaxNonGrowingBestValue(int count);

	// Builds the next generation (the first call the random one); true when the engine is done.
	bool BuildNextGeneration();
	// Builds generations until done.
	void RunOptimization();

	// The best vector met and its value (empty and null before the first generation).
	const CFunctionParamVector& GetOptimalVector() const { return bestVector; }
	const CFunctionParam& GetOptimalValue() const { return bestValue; }
	const LObj::CArray<CFunctionParamVector>& GetPopulation() const { return population; }
	const LObj::CArray<CFunctionParam>& GetPopulationValues() const { return values; }
	int GetGenerationCount() const { return generations; }

private:
	IFunctionEvaluation& function;
	double fluctuation;
	double crossProbability;
	int populationSize;
	CRandom ownRandom{0};
	CRandom& random;
	int maxGenerations = 100;
	int maxNonGrowing = 10;
	int generations = 0;
	int nonGrowing = 0;
	LObj::CArray<CFunctionParamVector> population;
	LObj::CArray<CFunctionParam> values;
	CFunctionParamVector bestVector;
	CFunctionParam bestValue;

	bool isDone() const { return generations >= maxGenerations || nonGrowing >= maxNonGrowing; }
	void initialize();
	void evolve();
	// True when the best value improved.
	bool updateBest();
};

} // namespace KelpML
