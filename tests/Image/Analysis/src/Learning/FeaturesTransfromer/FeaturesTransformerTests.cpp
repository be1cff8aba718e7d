/*
 * Checks what each feature transformer computes and the calling rules they share. Expected values
 * are worked out independently, by hand or from the library's own scores, weights and random
 * draws, and compared after the sparse result is spread into a plain vector. The usual path is to
 * set parameters, call Initialize on a training problem, then transform single vectors or whole
 * problems; Deinitialize opens the parameters again. The last two tests run this order over the
 * transformers as a group, with the identity and the binarisation as partial exceptions.
 */
#include "TransformerTestData.h"

#include <ChiSquareFeaturesTransformer.h>
#include <FeaturesBinarizationTransformer.h>
#include <IdentityFeaturesTransformer.h>
#include <LinearClassifierFeaturesTransformer.h>
#include <MinMaxFeaturesTransformer.h>
#include <PolynomialFeaturesTransformer.h>
#include <RBFSamplerFeaturesTransformer.h>
#include <SequentalFeaturesTransfromer.h>

#include <KelpML/Classic/FeatureStatistics.h>
#include <KelpML/Classic/Random.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

using namespace Image;
using namespace TransformerTestData;
using KelpML::CSparseFloatVector;
using LObj::CPtr;

namespace {

// Feature indices sorted by descending value, ties by index: the reference order of the selections.
std::vector<int> descendingOrder(const std::vector<double>& values)
{
	std::vector<int> order(values.size());
	std::iota(order.begin(), order.end(), 0);
	// Stable over the ascending indices set above, so equal values keep the lower index first. A
	// plain sort could order ties differently from the selection under test.
	std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] > values[b]; });
	return order;
}

} // namespace

TEST(FeaturesTransformerTests, PolynomialExpandsIntoSquaresAndProductsInRowOrder)
{
	// No vector stores feature 1, but it still counts: the size comes from the declared 3
	// features. The outputs are 3 values and 3 x 4 / 2 = 6 products, 9 in all.
	const CPtr<KelpML::CMemoryProblem> problem = ProblemOf(3, 2, {{{{0, 1.f}}, 0}, {{{2, 1.f}}, 1}});
	CPolynomialFeaturesTransformer polynomial;
	polynomial.Initialize(problem.Ptr());
	ASSERT_EQ(polynomial.GetOutputFeaturesCount(problem.Ptr()), 9);

	const float x0 = 2, x1 = -3, x2 = 5;
	EXPECT_EQ(Values(polynomial.Transform(Sparse({{0, x0}, {1, x1}, {2, x2}})), 9),
	          (std::vector<float>{x0, x1, x2, x0 * x0, x0 * x1, x0 * x2, x1 * x1, x1 * x2, x2 * x2}));
	// Absent features are zeros.
	EXPECT_EQ(Values(polynomial.Transform(Sparse({{1, x1}})), 9),
	          (std::vector<float>{0, x1, 0, 0, 0, 0, x1 * x1, 0, 0}));
	EXPECT_EQ(Values(polynomial.Transform(Sparse({{0, x0}, {2, x2}})), 9),
	          (std::vector<float>{x0, 0, x2, x0 * x0, 0, x0 * x2, 0, 0, x2 * x2}));
	EXPECT_EQ(polynomial.Transform(CSparseFloatVector()).NumberOfElements(), 0);
	// Three features were learned, so index 3 is out of range and is refused, not dropped.
	EXPECT_THROW(polynomial.Transform(Sparse({{3, 1.f}})), LObj::CInternalError);
}

TEST(FeaturesTransformerTests, MinMaxScalesByTheTrainingRangeAndNeedsEveryFeature)
{
	// Feature 0 has the range 5 to 5 and feature 1 the range -2 to 8. The first shows what happens
	// when the width is zero.
	const CPtr<KelpML::CMemoryProblem> problem =
	    ProblemOf(2, 2, {{{{0, 5.f}, {1, -2.f}}, 0}, {{{0, 5.f}, {1, 8.f}}, 1}});
	CMinMaxFeaturesTransformer minMax;
	minMax.Initialize(problem.Ptr());
	ASSERT_EQ(minMax.GetOutputFeaturesCount(problem.Ptr()), 2);

	const CSparseFloatVector scaled = minMax.Transform(Sparse({{0, 6.f}}));
	// Every feature is stored, an absent one scaled as 0.
	EXPECT_EQ(Indices(scaled), (std::vector<int>{0, 1}));
	// (6 - 5) / (0 + 0.001) = 1000: the small term added to the width keeps a constant feature
	// from dividing by zero.
	EXPECT_FLOAT_EQ(scaled.GetValue(0), 1.f / 0.001f);
	// The vector lacks feature 1, which counts as 0: (0 - (-2)) / (10 + 0.001). Leaving it out
	// would wrongly read as a scaled value of 0, the training minimum.
	EXPECT_FLOAT_EQ(scaled.GetValue(1), 2.f / (10.f + 0.001f));
	EXPECT_EQ(minMax.Transform(Sparse({{0, 5.f}, {1, 8.f}})).GetValue(0), 0.f);

	CMinMaxFeaturesTransformer unseenFeature;
	// Neither vector stores feature 2, so there is no range to learn for it and Initialize throws.
	EXPECT_THROW(unseenFeature.Initialize(ProblemOf(3, 2, {{{{0, 1.f}}, 0}, {{{1, 1.f}}, 1}}).Ptr()),
	             LObj::CInternalError);
}

TEST(FeaturesTransformerTests, BinarisationThresholdsStoredElementsOnly)
{
	CFeaturesBinarizationTransformer binarisation;
	// No Initialize needed: it learns nothing.
	const CSparseFloatVector binary = binarisation.Transform(Sparse({{0, 0.5f}, {1, -0.5f}, {2, 0.f}}));
	// Elements that fall to 0 stay stored, so the result keeps the index pattern of the input.
	EXPECT_EQ(Indices(binary), (std::vector<int>{0, 1, 2}));
	EXPECT_EQ(Values(binary, 4), (std::vector<float>{1, 0, 0, 0}));

	binarisation.SetThreshold(0.5f);
	// Strictly above.
	EXPECT_EQ(binarisation.Transform(Sparse({{0, 0.5f}, {3, 0.75f}})).GetValue(0), 0.f);
	EXPECT_EQ(binarisation.Transform(Sparse({{0, 0.5f}, {3, 0.75f}})).GetValue(3), 1.f);
}

TEST(FeaturesTransformerTests, ChiSquareKeepsTheBestScoredShare)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(60, 5, 3, 7);
	LObj::CArray<double> scores;
	KelpML::CalcFeaturesChiSquare(*problem, scores);
	// The reference ranking comes from the library's scores on the same problem, so the test does
	// not depend on which features happen to win.
	const std::vector<int> best = descendingOrder(std::vector<double>(scores.begin(), scores.end()));

	CChiSquareFeaturesTransformer chiSquare;
	chiSquare.SetQunatile(0.5f);
	chiSquare.Initialize(problem.Ptr());
	// trunc(5 x 0.5) = 2.
	ASSERT_EQ(chiSquare.GetOutputFeaturesCount(problem.Ptr()), 2);
	// Each value is 10 plus its feature index, so an output shows which feature was placed there.
	const CSparseFloatVector vector = Sparse({{0, 10.f}, {1, 11.f}, {2, 12.f}, {3, 13.f}, {4, 14.f}});
	// Outputs follow the rank of the score, not the feature index. Position 2 lies past the two
	// selected features and reads as 0.
	EXPECT_EQ(Values(chiSquare.Transform(vector), 3),
	          (std::vector<float>{10.f + best[0], 10.f + best[1], 0.f}));
	// A selected feature that the vector does not store is 0.
	EXPECT_EQ(chiSquare.Transform(Sparse({{best[1], 3.f}})).GetValue(0), 0.f);

	CChiSquareFeaturesTransformer tooFew;
	tooFew.SetQunatile(0.1f);
	// trunc(5 x 0.1) = 0, and a selection that keeps nothing is an error here.
	EXPECT_THROW(tooFew.Initialize(problem.Ptr()), LObj::CInternalError);
}

TEST(FeaturesTransformerTests, LinearSelectionKeepsTheLargestWeightsUpToBothLimits)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(80, 5, 2, 3);
	// The reference model and the transformer must be trained with the same parameters, or the
	// weights and their ranking would differ.
	const KelpML::CLinear::CParams params = L2Params();
	const CPtr<KelpML::IModel> model = KelpML::CLinear(params).Train(*problem);
	const KelpML::CFloatVector& weights =
	    dynamic_cast<const KelpML::ILinearBinaryModel&>(*model).GetWeights();
	std::vector<double> absolute;
	for (int f = 0; f < weights.Size(); f++) {
		// Features are ranked by the size of the weight; a strongly negative one matters as much
		// as a positive one.
		absolute.push_back(std::fabs(weights[f]));
	}
	const std::vector<int> best = descendingOrder(absolute);

	CLinearClassifierFeaturesTransformer selection;
	selection.SetClassifierParams(params);
	selection.SetQuantile(0.5f);
	// A zero threshold lets all five weights pass, so that the quantile alone sets the count.
	selection.SetWeightThreshold(0.f);
	selection.Initialize(problem.Ptr());
	// round(2.5) = 3.
	ASSERT_EQ(selection.GetOutputFeaturesCount(problem.Ptr()), 3);
	const CSparseFloatVector vector = Sparse({{0, 10.f}, {1, 11.f}, {2, 12.f}, {3, 13.f}, {4, 14.f}});
	EXPECT_EQ(Values(selection.Transform(vector), 4),
	          (std::vector<float>{10.f + best[0], 10.f + best[1], 10.f + best[2], 0.f}));

	// The weight threshold counts the features whose absolute weight reaches it.
	const float secondWeight = static_cast<float>(absolute[best[1]]);
	CLinearClassifierFeaturesTransformer strongOnly;
	strongOnly.SetClassifierParams(params);
	strongOnly.SetWeightThreshold(secondWeight);
	strongOnly.Initialize(problem.Ptr());
	EXPECT_EQ(strongOnly.GetOutputFeaturesCount(problem.Ptr()), 2);

	CLinearClassifierFeaturesTransformer none;
	none.SetClassifierParams(params);
	none.SetWeightThreshold(1e9f);
	none.Initialize(problem.Ptr());
	// Unlike the chi-square selection, this one may end up empty: it initialises, reports 0
	// outputs and transforms to an empty vector.
	EXPECT_EQ(none.GetOutputFeaturesCount(problem.Ptr()), 0);
	EXPECT_EQ(none.Transform(vector).NumberOfElements(), 0);

	// More than two classes give no single plane.
	CLinearClassifierFeaturesTransformer multiClass;
	EXPECT_THROW(multiClass.Initialize(RandomProblem(30, 5, 3, 3).Ptr()), LObj::CInternalError);
}

TEST(FeaturesTransformerTests, RbfSamplerComputesSeededRandomFourierFeatures)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(10, 3, 2, 1);
	const float gamma = 0.5f;
	// Scale 2 on three features gives 2 x 3 = 6 outputs.
	const CPtr<CRBFSamplerFeaturesTransformer> sampler = RbfSampler(2.f, gamma);
	sampler->Initialize(problem.Ptr());
	const int m = sampler->GetOutputFeaturesCount(problem.Ptr());
	ASSERT_EQ(m, 6);

	// The draws of the fixed seed: every weight first, output by output, then the offsets.
	KelpML::CRandom random(195948557);
	std::vector<std::vector<float>> w(m, std::vector<float>(3));
	for (auto& vector : w) {
		for (float& element : vector) {
			// With gamma 0.5 the factor is sqrt(2 x 0.5) = 1. The narrowing to float is part of
			// the expected value.
			element = static_cast<float>(std::sqrt(2.f * gamma) * random.Normal(0, 1));
		}
	}
	std::vector<float> b(m);
	for (float& offset : b) {
		offset = static_cast<float>(random.Uniform(0, 2 * 3.141592653589793));
	}
	const float x[3] = {0.25f, 0.f, -1.5f};
	// Index 7 lies past the three features learned and is ignored despite its large value. This
	// differs from the polynomial, which throws on such an index.
	const CSparseFloatVector features = sampler->Transform(Sparse({{0, x[0]}, {2, x[2]}, {7, 100.f}}));
	for (int j = 0; j < m; j++) {
		const double product = w[j][0] * static_cast<double>(x[0]) + w[j][2] * static_cast<double>(x[2]);
		// Output j is sqrt(2 / m) cos(w x + b), here with m = 6. Feature 1 is 0 and so is left out
		// of the product.
		const double expected = std::sqrt(2.0 / m) * std::cos(product + b[j]);
		EXPECT_NEAR(features.GetValue(j), expected, 1e-6) << j;
	}

	// A second sampler on a problem of the same feature count draws the same features.
	const CPtr<CRBFSamplerFeaturesTransformer> twin = RbfSampler(2.f, gamma);
	// Four other vectors instead of ten give the same features, as the draws depend on the feature
	// count and not on the data.
	twin->Initialize(RandomProblem(4, 3, 2, 99).Ptr());
	EXPECT_EQ(Values(twin->Transform(Sparse({{0, x[0]}, {2, x[2]}})), m), Values(features, m));

	CRBFSamplerFeaturesTransformer unscaled;
	// A scale has to be set first; the sampler has no usable value of its own.
	EXPECT_THROW(unscaled.Initialize(problem.Ptr()), LObj::CInternalError);
}

TEST(FeaturesTransformerTests, ChainAppliesItsMembersInOrder)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(20, 4, 2, 5);
	const CPtr<CMinMaxFeaturesTransformer> first(new CMinMaxFeaturesTransformer);
	const CPtr<CRBFSamplerFeaturesTransformer> sampler = RbfSampler(1.5f);
	const CPtr<CMinMaxFeaturesTransformer> last(new CMinMaxFeaturesTransformer);
	// The chain gets the same objects the test holds, which lets the test look at each member
	// after the chain has initialised it. Sizes go 4 to 4 in the first, 4 to 4 x 1.5 = 6 in the
	// sampler and 6 to 6 in the last.
	CSequentalFeaturesTransfromer chain({first.Ptr(), sampler.Ptr(), last.Ptr()});
	chain.Initialize(problem.Ptr());
	EXPECT_EQ(chain.GetOutputFeaturesCount(problem.Ptr()), 6);
	// The members are shared: they were initialised on the problems before them.
	const CPtr<const KelpML::IProblem> afterFirst = first->Transform(problem.Ptr());
	ASSERT_EQ(sampler->GetOutputFeaturesCount(afterFirst.Ptr()), 6);

	const CSparseFloatVector vector = Sparse({{0, 0.5f}, {3, 1.f}});
	EXPECT_EQ(Values(chain.Transform(vector), 6),
	          Values(last->Transform(sampler->Transform(first->Transform(vector))), 6));

	chain.Deinitialize();
	// Deinitialising the chain reaches the members too, so they can be initialised again.
	EXPECT_FALSE(first->IsInitialized() || sampler->IsInitialized() || last->IsInitialized());
	// An explicitly empty list is refused at once. A default-constructed chain is allowed, as
	// reading from an archive needs one to fill, but it cannot be initialised while empty.
	EXPECT_THROW(CSequentalFeaturesTransfromer(LObj::CArray<CPtr<IFeaturesTransformer>>()),
	             LObj::CInternalError);
	EXPECT_THROW(CSequentalFeaturesTransfromer().Initialize(problem.Ptr()), LObj::CInternalError);
}

TEST(FeaturesTransformerTests, ProblemTransformKeepsClassesWithUnitWeights)
{
	// Three classes are declared and class 0 has no vectors, so the class count checked below must
	// come from the problem and not from the labels present.
	LObj::CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(2, 3));
	problem->Add(Sparse({{0, 1.f}}), 2.5, 2);
	problem->Add(KelpML::CFloatVector(2, 3.f), 0.5, 1);
	CPolynomialFeaturesTransformer polynomial;
	polynomial.Initialize(problem.Ptr());
	const CPtr<const KelpML::IProblem> transformed = polynomial.Transform(problem.Ptr());
	ASSERT_EQ(transformed->GetVectorCount(), 2);
	EXPECT_EQ(transformed->GetFeatureCount(), 5);
	EXPECT_EQ(transformed->GetClassCount(), 3);
	EXPECT_EQ(transformed->GetClass(0), 2);
	EXPECT_EQ(transformed->GetClass(1), 1);
	// The weights 2.5 and 0.5 are not carried over: both become 1.
	EXPECT_EQ(transformed->GetVectorWeight(0), 1.0);
	EXPECT_EQ(transformed->GetVectorWeight(1), 1.0);
	// Two features give the outputs x0, x1, x0 x0, x0 x1, x1 x1, so output 4 of the second vector
	// is 3 x 3 = 9.
	EXPECT_EQ(transformed->GetMatrix().GetRow(1).GetValue(4), 9.f);

	// The identity hands the problem itself back and reports its feature count.
	CIdentityFeaturesTransformer identity;
	EXPECT_EQ(identity.GetOutputFeaturesCount(problem.Ptr()), -1);
	identity.Initialize(problem.Ptr());
	// The same pointer comes back, so nothing is copied and, unlike above, the original weights
	// stay.
	EXPECT_EQ(identity.Transform(problem.Ptr()).Ptr(), problem.Ptr());
	EXPECT_EQ(identity.GetOutputFeaturesCount(problem.Ptr()), 2);
}

TEST(FeaturesTransformerTests, EveryTransformerFollowsTheCallingOrder)
{
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(30, 4, 2, 11);
	// Differs in the feature count, 5 against 4, which is what the size checks below must notice.
	const CPtr<KelpML::CMemoryProblem> wider = RandomProblem(30, 5, 2, 11);
	for (const CNamedTransformer& named : EveryTransformer()) {
		SCOPED_TRACE(named.Name);
		const CPtr<IFeaturesTransformer> transformer = named.Create();
		ASSERT_NE(transformer, nullptr);
		EXPECT_EQ(transformer->GetOutputFeaturesCount(problem.Ptr()), -1);
		// These two need nothing from training data, so they transform single vectors without
		// Initialize.
		const bool learns = named.Name != "identity" && named.Name != "binarisation";
		if (learns) {
			EXPECT_THROW(transformer->Transform(Sparse({{0, 1.f}})), LObj::CInternalError);
		}
		if (named.Name != "identity") {
			// Whole problems are stricter than single vectors: the binarisation also needs
			// Initialize here, and only the identity is exempt.
			EXPECT_THROW(transformer->Transform(problem.Ptr()), LObj::CInternalError);
			EXPECT_THROW(transformer->Initialize(nullptr), LObj::CInternalError);
		}
		transformer->Initialize(problem.Ptr());
		EXPECT_TRUE(transformer->IsInitialized());
		if (named.Name != "identity") {
			// A second Initialize needs a Deinitialize in between; it does not quietly learn
			// again.
			EXPECT_THROW(transformer->Initialize(problem.Ptr()), LObj::CInternalError);
			EXPECT_THROW(transformer->GetOutputFeaturesCount(wider.Ptr()), LObj::CInternalError);
			EXPECT_THROW(transformer->Transform(wider.Ptr()), LObj::CInternalError);
		}
		const int outputCount = transformer->GetOutputFeaturesCount(problem.Ptr());
		// The count announced must match the width of the problem really produced, as the next
		// member of a chain is sized by it.
		EXPECT_EQ(transformer->Transform(problem.Ptr())->GetFeatureCount(), outputCount);
		transformer->Deinitialize();
		EXPECT_FALSE(transformer->IsInitialized());
		EXPECT_EQ(transformer->GetOutputFeaturesCount(problem.Ptr()), -1);
		// Initialised again after Deinitialize, it learns the same.
		transformer->Initialize(problem.Ptr());
		EXPECT_EQ(transformer->GetOutputFeaturesCount(problem.Ptr()), outputCount);
	}
}

TEST(FeaturesTransformerTests, SettersAreRefusedWhileInitialised)
{
	// Two classes, because the linear selection refuses more.
	const CPtr<KelpML::CMemoryProblem> problem = RandomProblem(30, 4, 2, 13);
	CChiSquareFeaturesTransformer chiSquare;
	CFeaturesBinarizationTransformer binarisation;
	CLinearClassifierFeaturesTransformer linear;
	CRBFSamplerFeaturesTransformer sampler;
	// Without a scale the sampler could not be initialised in the loop below.
	sampler.SetScale(1.f);
	const struct
	{
		const char* Name;
		// A reference to the objects above, which the setters also capture by reference, so
		// several rows can act on one transformer.
		IFeaturesTransformer& Transformer;
		std::function<void()> Set;
	} setters[] = {
	    {"quantile", chiSquare, [&] { chiSquare.SetQunatile(0.5f); }},
	    {"threshold", binarisation, [&] { binarisation.SetThreshold(0.5f); }},
	    {"classifier", linear, [&] { linear.SetClassifierParams(defaultParams); }},
	    {"linear quantile", linear, [&] { linear.SetQuantile(0.5f); }},
	    {"weight threshold", linear, [&] { linear.SetWeightThreshold(0.5f); }},
	    {"gamma", sampler, [&] { sampler.SetGamma(0.5f); }},
	    {"scale", sampler, [&] { sampler.SetScale(0.5f); }},
	};
	for (const auto& setter : setters) {
		SCOPED_TRACE(setter.Name);
		// The linear selection has three rows and the sampler two. Initialising one of them again
		// would throw before its setter is tried.
		if (!setter.Transformer.IsInitialized()) {
			setter.Transformer.Initialize(problem.Ptr());
		}
		EXPECT_THROW(setter.Set(), LObj::CInternalError);
	}
	for (const auto& setter : setters) {
		SCOPED_TRACE(setter.Name);
		// Rows that share a transformer deinitialise it more than once, so Deinitialize has to
		// accept one that is no longer initialised.
		setter.Transformer.Deinitialize();
		EXPECT_NO_THROW(setter.Set());
	}
}
