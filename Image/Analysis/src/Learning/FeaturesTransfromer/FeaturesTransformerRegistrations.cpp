// The transformers' registered names, the default linear parameters and the model name, in the
// module's load order.

#include "ChiSquareFeaturesTransformer.h"
#include "FeaturesBinarizationTransformer.h"
#include "FeaturesTransformingModel.h"
#include "LinearClassifierFeaturesTransformer.h"
#include "MinMaxFeaturesTransformer.h"
#include "PolynomialFeaturesTransformer.h"
#include "RBFSamplerFeaturesTransformer.h"
#include "SequentalFeaturesTransfromer.h"

#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CMinMaxFeaturesTransformer, L"Image.FT.MinMaxFeaturesTransformerClassName");
LOBJ_REGISTER_CLASS(CFeaturesBinarizationTransformer, L"Image.FT.FeaturesBinarizationTransformerClassName");
LOBJ_REGISTER_CLASS(CChiSquareFeaturesTransformer, L"Image.FT.ChiSquareFeaturesTransformerClassName");
LOBJ_REGISTER_CLASS(CPolynomialFeaturesTransformer, L"Image.FT.PolynomialFeaturesTransformerClassName");
LOBJ_REGISTER_CLASS(CRBFSamplerFeaturesTransformer, L"Image.FT.RBFSamplerFeaturesTransformerClass");
LOBJ_REGISTER_CLASS(CLinearClassifierFeaturesTransformer,
                    L"Image.FT.LinearClassifierFeaturesTransformerClassName");
LOBJ_REGISTER_CLASS(CSequentalFeaturesTransfromer, L"Image.FT.SequentalFeaturesTransfromerClassName");

// Constant-initialised, so that it holds its values before any static initialiser runs: logistic
// regression, 1000 iterations, error weight 1, no sigmoid, the solver's tolerance, no error
// normalisation, L1 coefficient 1000, one thread, one versus all.
KelpML::CLinear::CParams defaultParams = {KelpML::EF_LogReg,  1000, 1.0, {0.0, 0.0}, -1.0, false, 1000.f, 1,
                                          KelpML::MM_OneVsAll};

KELPML_REGISTER_MODEL(CFeaturesTransformingModel, "Image.FT.FeaturesTransformingModelClassName");

} // namespace Image
