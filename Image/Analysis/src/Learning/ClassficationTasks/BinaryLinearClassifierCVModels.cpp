/*
 * Builds linear trainers from one base parameter set, either unchanged as the default or varied
 * over a grid. The grid request nests losses, error weights and L1 coefficients, and appends a
 * trainer at each step. The iterators are members that a const request moves, so two requests must
 * not walk the same object at once.
 */
#include "BinaryLinearClassifierCVModels.h"

#include <LObj/Trace.h>

namespace Image {

const char* const imageClassifierEnumTable[4] = {"SquaredHinge", "LogisticRegression", "SmoothedHinge",
                                                 "L2LossForRegression"};

namespace {

const char* lossName(KelpML::TErrorFunction loss)
{
	// Keeps the index inside the four-entry name table.
	LOBJ_CHECK(loss >= 0 && loss < 4);
	return imageClassifierEnumTable[loss];
}

} // namespace

CBinaryLinearClassifierCVModels::CBinaryLinearClassifierCVModels(
    const KelpML::CLinear::CParams& params, const CLogSpaceIterator<double>& errorWeights,
    const CLogSpaceIterator<float>& l1Coefficients, const LObj::CArray<KelpML::TErrorFunction>& losses)
    : params(params), errorWeights(errorWeights), l1Coefficients(l1Coefficients)
{
	losses.CopyTo(this->losses);
}

KelpML::ITrainingModel* CBinaryLinearClassifierCVModels::GetDefaultModel() const
{
	return new KelpML::CLinear(params);
}

void CBinaryLinearClassifierCVModels::GetGridSearchModels(
    LObj::CPointerArray<KelpML::ITrainingModel>& models) const
{
	int number = 0;
	const auto add = [&](KelpML::TErrorFunction loss, double errorWeight, float l1Coefficient) {
		// Each candidate starts from a copy of the base, so only the three fields set below differ
		// between trainers.
		KelpML::CLinear::CParams candidate = params;
		candidate.Function = loss;
		candidate.ErrorWeight = errorWeight;
		candidate.L1Coeff = l1Coefficient;
		models.Add(new KelpML::CLinear(candidate));
		LObj::Trace(L"%d, loss=%s, err=%f l1=%f (if zero then l2)\n", number++, lossName(loss), errorWeight,
		            static_cast<double>(l1Coefficient));
	};
	for (KelpML::TErrorFunction loss : losses) {
		for (errorWeights.Restart(); errorWeights.HasNext();) {
			const double errorWeight = errorWeights.Next();
			// The restart is needed because the previous error weight left this iterator at its
			// end.
			for (l1Coefficients.Restart(); l1Coefficients.HasNext();) {
				add(loss, errorWeight, l1Coefficients.Next());
			}
			// One more trainer per error weight: one loss with 4 error weights and 4 L1
			// coefficients gives 4 * (4 + 1) = 20.
			add(loss, errorWeight, 0.f);
		}
	}
}

} // namespace Image
