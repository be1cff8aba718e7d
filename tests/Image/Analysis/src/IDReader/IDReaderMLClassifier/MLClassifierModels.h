#pragma once
// Models of the learning library made in code for the machine-learned classifier's tests: a
// one-versus-all combination of linear planes whose weights follow from a seed.

#include <KelpML/Classic/LinearModels.h>

#include <LObj/Array.h>

#include <random>

namespace MLClassifierTests {

inline LObj::CPtr<KelpML::IModel> LinearModel(int classCount, int featureCount, unsigned seed)
{
	std::mt19937 random(seed);
	std::uniform_real_distribution<float> weight(-1.0f, 1.0f);
	LObj::CArray<LObj::CPtr<KelpML::IModel>> planes;
	for (int c = 0; c < classCount; c++) {
		KelpML::CFloatVector weights(featureCount);
		for (int f = 0; f < featureCount; f++) {
			weights[f] = weight(random);
		}
		planes.Add(LObj::CPtr<KelpML::IModel>(new KelpML::CLinearBinaryModel(weights, weight(random))));
	}
	return LObj::CPtr<KelpML::IModel>(new KelpML::COneVersusAllModel(planes));
}

} // namespace MLClassifierTests
