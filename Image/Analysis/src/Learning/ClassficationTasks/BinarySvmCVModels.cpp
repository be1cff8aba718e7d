/*
 * Builds support-vector trainers from one base parameter set, as it stands for the default and
 * with error weight and gamma replaced for the grid.
 */
#include "BinarySvmCVModels.h"

#include <LObj/Trace.h>

namespace Image {

CBinarySvmCVModels::CBinarySvmCVModels(const KelpML::CSvm::CParams& params,
                                       const CLogSpaceIterator<double>& gammas,
                                       const CLogSpaceIterator<double>& errorWeights)
    : params(params), gammas(gammas), errorWeights(errorWeights)
{
}

KelpML::ITrainingModel* CBinarySvmCVModels::GetDefaultModel() const
{
	return new KelpML::CSvm(params);
}

void CBinarySvmCVModels::GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const
{
	int number = 0;
	for (errorWeights.Restart(); errorWeights.HasNext();) {
		const double errorWeight = errorWeights.Next();
		// Gammas restart for each error weight and so vary fastest: with 3 error weights and 2
		// gammas, trainer 2 has the second error weight and the first gamma.
		for (gammas.Restart(); gammas.HasNext();) {
			KelpML::CSvm::CParams candidate = params;
			candidate.ErrorWeight = errorWeight;
			candidate.Gamma = gammas.Next();
			models.Add(new KelpML::CSvm(candidate));
			LObj::Trace(L"%d, err=%f gamma=%f\n", number++, candidate.ErrorWeight, candidate.Gamma);
		}
	}
}

} // namespace Image
