/*
 * Puts the trainers of an inner candidate set behind feature pipes. A grid request picks the pipe
 * grids by the strategy; for every pipe setting it asks the inner set for its whole grid again and
 * wraps each trainer it gets. The result is therefore the number of pipe settings times the size
 * of the inner grid. One running number is passed by reference through both generators, so their
 * trace lines count on without a break.
 */
#include "FeaturesSelectionCVModels.h"

#include <ChiSquareFeaturesTransformer.h>
#include <FeaturesTransformingModel.h>
#include <MinMaxFeaturesTransformer.h>
#include <PolynomialFeaturesTransformer.h>
#include <RBFSamplerFeaturesTransformer.h>
#include <SequentalFeaturesTransfromer.h>

#include <LObj/Trace.h>

#include <functional>

namespace Image {

namespace {

LObj::CPtr<IFeaturesTransformer> chiSquare(float quantile)
{
	const LObj::CPtr<CChiSquareFeaturesTransformer> transformer(new CChiSquareFeaturesTransformer);
	transformer->SetQunatile(quantile);
	return transformer;
}

// A fresh grid of the inner set, each trainer behind a pipe of its own; traced trainer by trainer.
void appendBehindPipes(const ICrossValidationModels& inner,
                       LObj::CPointerArray<KelpML::ITrainingModel>& models,
                       const std::function<LObj::CPtr<IFeaturesTransformer>()>& makePipe,
                       const std::function<void()>& trace)
{
	// The inner grid is generated anew on each call because every wrapper takes a trainer of its
	// own; one inner trainer cannot serve two pipe settings.
	LObj::CPointerArray<KelpML::ITrainingModel> innerModels;
	inner.GetGridSearchModels(innerModels);
	for (int i = 0; i < innerModels.Size(); i++) {
		// DetachAt takes the trainer out of the local array, which would otherwise still own it.
		// The temporary pointer returned by makePipe lives until the end of this statement, so the
		// raw pointer stays valid while the constructor runs.
		models.Add(new CFeaturesTransformingTraniningModel(makePipe().Ptr(), innerModels.DetachAt(i)));
		trace();
	}
}

} // namespace

CFeaturesSelectionCVModels::CFeaturesSelectionCVModels(const ICrossValidationModels* inner,
                                                       TFeaturesSelectionStrategy strategy, float gamma,
                                                       const CLinearSpaceIterator<float>& firstQuantiles,
                                                       const CLinearSpaceIterator<float>& secondQuantiles)
    : strategy(strategy), inner(inner), gamma(gamma), firstQuantiles(firstQuantiles),
      secondQuantiles(secondQuantiles)
{
	// Both public requests use the inner set without testing it again.
	LOBJ_CHECK(inner != nullptr);
}

KelpML::ITrainingModel* CFeaturesSelectionCVModels::GetDefaultModel() const
{
	// Only the sampler's scale is fixed here; its gamma is the one that the grid uses too.
	return new CFeaturesTransformingTraniningModel(getRbfSamplerPipe(1.5f, gamma).Ptr(),
	                                               inner->GetDefaultModel());
}

void CFeaturesSelectionCVModels::GetGridSearchModels(
    LObj::CPointerArray<KelpML::ITrainingModel>& models) const
{
	// Checked before anything is appended, so a wrong strategy leaves the caller's array
	// unchanged.
	LOBJ_CHECK(strategy >= 0 && strategy <= 2);
	int number = 1;
	// Strategies 0 and 2 pass this test, 1 and 2 the next one; strategy 2 thus runs both, and the
	// sampler's numbers follow the chi-square ones.
	if (strategy != 1) {
		generateWithChi2Poly(models, number);
	}
	if (strategy != 0) {
		generateWithRbfSamplerScaled(models, number);
	}
}

LObj::CPtr<IFeaturesTransformer> CFeaturesSelectionCVModels::getRbfSamplerPipe(float scale, float gamma)
{
	// The sampler gets its scale and gamma before it joins the pipe, where it is one stage among
	// others.
	const LObj::CPtr<CRBFSamplerFeaturesTransformer> sampler(new CRBFSamplerFeaturesTransformer);
	sampler->SetScale(scale);
	sampler->SetGamma(gamma);
	return new CSequentalFeaturesTransfromer(
	    {new CMinMaxFeaturesTransformer, sampler.Ptr(), new CMinMaxFeaturesTransformer});
}

LObj::CPtr<IFeaturesTransformer> CFeaturesSelectionCVModels::getChi2PolyPipe(float firstQuantile,
                                                                             float secondQuantile)
{
	return new CSequentalFeaturesTransfromer(
	    {new CMinMaxFeaturesTransformer, chiSquare(firstQuantile).Ptr(), new CPolynomialFeaturesTransformer,
	     new CMinMaxFeaturesTransformer, chiSquare(secondQuantile).Ptr()});
}

void CFeaturesSelectionCVModels::generateWithChi2Poly(LObj::CPointerArray<KelpML::ITrainingModel>& models,
                                                      int& number) const
{
	// All pairs are tried: 2 first quantiles, 3 second ones and an inner grid of 6 give 36
	// trainers.
	for (firstQuantiles.Restart(); firstQuantiles.HasNext();) {
		const float first = firstQuantiles.Next();
		for (secondQuantiles.Restart(); secondQuantiles.HasNext();) {
			const float second = secondQuantiles.Next();
			// The lambdas capture by reference, which holds because they are called only during
			// this call, while both quantiles are still in scope. Each quantile pair covers as
			// many consecutive trace numbers as the inner grid has trainers.
			appendBehindPipes(
			    *inner, models, [&] { return getChi2PolyPipe(first, second); },
			    [&] {
				    LObj::Trace(L"%d : th1=%f th2=%f\n", number++, static_cast<double>(first),
				                static_cast<double>(second));
			    });
		}
	}
}

void CFeaturesSelectionCVModels::generateWithRbfSamplerScaled(
    LObj::CPointerArray<KelpML::ITrainingModel>& models, int& number) const
{
	// The scales are fixed here and walked by a local iterator, unlike the quantiles, which come
	// from the constructor.
	CLinearSpaceIterator<float> scales(0.5f, 0.5f, 5);
	for (scales.Restart(); scales.HasNext();) {
		const float scale = scales.Next();
		appendBehindPipes(
		    *inner, models, [&] { return getRbfSamplerPipe(scale, gamma); },
		    [&] { LObj::Trace(L"%d : scale=%f\n", number++, static_cast<double>(scale)); });
	}
}

} // namespace Image
