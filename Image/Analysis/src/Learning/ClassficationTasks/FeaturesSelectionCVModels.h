#pragma once
// Trainers of an inner candidate set behind feature-transforming pipes: chi-square selection with
// quadratic expansion over a grid of two quantiles, and the RBF sampler over a grid of scales.

#include "CrossValidationModels.h"

#include <SpaceIterators.h>

namespace Image {

class IFeaturesTransformer;

// 0: the chi-square grid; 1: the RBF sampler grid; 2: both, chi-square first.
using TFeaturesSelectionStrategy = int;

class CFeaturesSelectionCVModels : public ICrossValidationModels
{
public:
	// The inner set is required.
	CFeaturesSelectionCVModels(const ICrossValidationModels* inner, TFeaturesSelectionStrategy strategy,
	                           float gamma, const CLinearSpaceIterator<float>& firstQuantiles,
	                           const CLinearSpaceIterator<float>& secondQuantiles);

	// The inner default behind the RBF sampler pipe of scale 1.5.
	KelpML::ITrainingModel* GetDefaultModel() const override;
	// The grids of the strategy (another strategy is the internal error); a trace line per trainer,
	// numbered from 1 over the whole call.
	void GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const override;
	// The pipes' trainers wrap their inner trainers one versus all themselves.
	bool IsTraningModelBinary() const override { return false; }

private:
	TFeaturesSelectionStrategy strategy;
	LObj::CPtr<const ICrossValidationModels> inner;
	float gamma;
	mutable CLinearSpaceIterator<float> firstQuantiles;
	mutable CLinearSpaceIterator<float> secondQuantiles;

	// Min-max, the RBF sampler, min-max.
	static LObj::CPtr<IFeaturesTransformer> getRbfSamplerPipe(float scale, float gamma);
	// Min-max, chi-square of the first quantile, quadratic expansion, min-max, chi-square of the
	// second quantile.
	static LObj::CPtr<IFeaturesTransformer> getChi2PolyPipe(float firstQuantile, float secondQuantile);
	void generateWithChi2Poly(LObj::CPointerArray<KelpML::ITrainingModel>& models, int& number) const;
	void generateWithRbfSamplerScaled(LObj::CPointerArray<KelpML::ITrainingModel>& models, int& number) const;
};

} // namespace Image
