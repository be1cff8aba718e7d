/*
 * Searches for the parameter vector with the greatest result, in the order set by the result
 * traits, by differential evolution. The first BuildNextGeneration call draws and evaluates a
 * random population; later calls breed one trial per member and keep it unless it is worse. After
 * each generation the best vector found so far and the progress counters are updated. Parameters
 * are created, mutated and compared through traits, so integer and real ones can share a vector.
 */
#include <KelpML/Classic/DifferentialEvolution.h>

#include <cmath>

namespace KelpML {

int CIntParam::Get(const CFunctionParam& param)
{
	// The cast yields null for a null parameter as well as for one of another type, so both fail
	// the check and no integer is converted to a double or back.
	const auto* typed = dynamic_cast<const CIntParam*>(param.Ptr());
	LOBJ_CHECK(typed != nullptr);
	return typed->Value();
}

double CDoubleParam::Get(const CFunctionParam& param)
{
	const auto* typed = dynamic_cast<const CDoubleParam*>(param.Ptr());
	LOBJ_CHECK(typed != nullptr);
	return typed->Value();
}

namespace {

// base + F·(left - right), a passed bound replaced by a draw between base and that bound.
double mutate(CRandom& random, double base, double left, double right, double fluctuation, double min,
              double max)
{
	const double value = base + fluctuation * (left - right);
	// The draw stays within the bounds only if base does. With base 8, left 9, right 3,
	// fluctuation 0.5 and max 10, the value 11 is too large; a draw of 0.25 turns it into 8.5.
	if (value < min) {
		return base - random.Uniform(0, 1) * (base - min);
	}
	if (value > max) {
		return base + random.Uniform(0, 1) * (max - base);
	}
	return value;
}

} // namespace

const CIntTraits& CIntTraits::GetInstance()
{
	static const CIntTraits traits;
	return traits;
}

CFunctionParam CIntTraits::GenerateRandom(CRandom& random, const CFunctionParam& min,
                                          const CFunctionParam& max) const
{
	return new CIntParam(random.UniformInt(CIntParam::Get(min), CIntParam::Get(max)));
}

CFunctionParam CIntTraits::Mutate(CRandom& random, const CFunctionParam& base, const CFunctionParam& left,
                                  const CFunctionParam& right, double fluctuation, const CFunctionParam& min,
                                  const CFunctionParam& max) const
{
	const int low = CIntParam::Get(min);
	const int high = CIntParam::Get(max);
	const double value = mutate(random, CIntParam::Get(base), CIntParam::Get(left), CIntParam::Get(right),
	                            fluctuation, low, high);
	// The mutation is computed in doubles and rounded once, halves away from zero: 4 + 0.5 x (7 -
	// 4) = 5.5 becomes 6.
	return new CIntParam(std::clamp(static_cast<int>(std::lround(value)), low, high));
}

bool CIntTraits::Less(const CFunctionParam& first, const CFunctionParam& second) const
{
	return CIntParam::Get(first) < CIntParam::Get(second);
}

const CDoubleTraits& CDoubleTraits::GetInstance()
{
	static const CDoubleTraits traits;
	return traits;
}

CFunctionParam CDoubleTraits::GenerateRandom(CRandom& random, const CFunctionParam& min,
                                             const CFunctionParam& max) const
{
	return new CDoubleParam(random.Uniform(CDoubleParam::Get(min), CDoubleParam::Get(max)));
}

CFunctionParam CDoubleTraits::Mutate(CRandom& random, const CFunctionParam& base, const CFunctionParam& left,
                                     const CFunctionParam& right, double fluctuation,
                                     const CFunctionParam& min, const CFunctionParam& max) const
{
	return new CDoubleParam(mutate(random, CDoubleParam::Get(base), CDoubleParam::Get(left),
	                               CDoubleParam::Get(right), fluctuation, CDoubleParam::Get(min),
	                               CDoubleParam::Get(max)));
}

bool CDoubleTraits::Less(const CFunctionParam& first, const CFunctionParam& second) const
{
	return CDoubleParam::Get(first) < CDoubleParam::Get(second);
}

const CDoubleMinimizeTraits& CDoubleMinimizeTraits::GetInstance()
{
	static const CDoubleMinimizeTraits traits;
	return traits;
}

// The reversed comparison makes the smaller number the better result, so using these traits for
// the result turns the search into a minimisation.
bool CDoubleMinimizeTraits::Less(const CFunctionParam& first, const CFunctionParam& second) const
{
	return CDoubleParam::Get(first) > CDoubleParam::Get(second);
}

CDifferentialEvolution::CDifferentialEvolution(IFunctionEvaluation& function, double fluctuation,
                                               double crossProbability, int populationSize, CRandom* random)
    : function(function), fluctuation(fluctuation), crossProbability(crossProbability),
      populationSize(populationSize), random(random != nullptr ? *random : ownRandom)
{
	// Four members are the minimum because evolve picks three different ones besides the current
	// one; with fewer, its redraw loop would never end.
	LOBJ_CHECK(populationSize >= 4 && fluctuation > 0 && fluctuation <= 2);
	LOBJ_CHECK(crossProbability >= 0 && crossProbability <= 1 && function.NumberOfDimensions() >= 1);
}

void CDifferentialEvolution::SetMaxGenerationCount(int count)
{
	LOBJ_CHECK(count >= 1);
	maxGenerations = count;
}

void CDifferentialEvolution::SetMaxNonGrowingBestValue(int count)
{
	LOBJ_CHECK(count >= 1);
	maxNonGrowing = count;
}

bool CDifferentialEvolution::BuildNextGeneration()
{
	// Once the search is done, further calls change nothing and keep returning true.
	if (isDone()) {
		return true;
	}
	if (generations == 0) {
		initialize();
	} else {
		evolve();
	}
	generations++;
	// Counts the generations in a row without a better result. The first generation always resets
	// it, as there is no best value yet.
	nonGrowing = updateBest() ? 0 : nonGrowing + 1;
	return isDone();
}

void CDifferentialEvolution::RunOptimization()
{
	while (!BuildNextGeneration()) {
	}
}

void CDifferentialEvolution::initialize()
{
	const int dimensions = function.NumberOfDimensions();
	for (int i = 0; i < populationSize; i++) {
		CFunctionParamVector& member = population.Append();
		for (int d = 0; d < dimensions; d++) {
			member.Add(function.GetParamTraits(d).GenerateRandom(random, function.GetMinConstraint(d),
			                                                     function.GetMaxConstraint(d)));
		}
		// values[i] is the result of population[i]; the two arrays must stay in step.
		values.Add(function.Evaluate(member));
	}
}

void CDifferentialEvolution::evolve()
{
	const int dimensions = function.NumberOfDimensions();
	const IParamTraits& resultTraits = function.GetResultTraits();
	// Trials are bred from the unchanged current generation while winners go into these copies, so
	// the outcome for one member doesn't affect the parents of the next.
	LObj::CArray<CFunctionParamVector> next = population;
	LObj::CArray<CFunctionParam> nextValues = values;
	for (int i = 0; i < populationSize; i++) {
		// Three other members, all different.
		int picked[3];
		for (int k = 0; k < 3; k++) {
			bool taken = true;
			// Redraws until the pick differs from member i and from the earlier picks. Were the
			// second and third picks equal, their difference would be zero and the mutation would
			// return the base.
			while (taken) {
				picked[k] = random.UniformInt(0, populationSize - 1);
				taken = picked[k] == i;
				for (int previous = 0; previous < k; previous++) {
					taken |= picked[k] == picked[previous];
				}
			}
		}
		// This dimension is mutated whatever the crossover draws say, so even a cross probability
		// of 0 still changes one parameter instead of repeating the member.
		const int always = random.UniformInt(0, dimensions - 1);
		CFunctionParamVector trial = population[i];
		for (int d = 0; d < dimensions; d++) {
			if (d == always || random.Uniform(0, 1) < crossProbability) {
				trial[d] = function.GetParamTraits(d).Mutate(
				    random, population[picked[0]][d], population[picked[1]][d], population[picked[2]][d],
				    fluctuation, function.GetMinConstraint(d), function.GetMaxConstraint(d));
			}
		}
		const CFunctionParam value = function.Evaluate(trial);
		// A tie goes to the trial, which lets the population move across flat regions. When
		// minimising, a trial of 3 against 5 is not less and replaces it, while 7 against 5 is
		// less and is dropped.
		if (!resultTraits.Less(value, values[i])) {
			next[i] = std::move(trial);
			nextValues[i] = value;
		}
	}
	population = std::move(next);
	values = std::move(nextValues);
}

bool CDifferentialEvolution::updateBest()
{
	const IParamTraits& resultTraits = function.GetResultTraits();
	bool improved = false;
	for (int i = 0; i < values.Size(); i++) {
		// The comparison is strict, so an equal result neither replaces the best vector nor counts
		// as progress. The best is kept apart from the population and carries over between
		// generations.
		if (bestValue == nullptr || resultTraits.Less(bestValue, values[i])) {
			bestValue = values[i];
			bestVector = population[i];
			improved = true;
		}
	}
	return improved;
}

} // namespace KelpML
