#include <RobustTransformationEstimation.PlanarModel.h>

#include <InternalErrors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using Image::CIndexPair;
using Image::CPlanarTransformationCoordinatesConverter;
using Image::CPlanarTransformationParams;
using Image::EstimatePlanarTransformationParameters;
using LObj::CArray;

namespace {

const CPlanarTransformationParams Untouched{-1, -1, -1, -1};

// Scale 2, a quarter turn, shift (10, 10): (x, y) -> (10 − 2y, 10 + 2x).
CFPoint quarterTurn(const CFPoint& p)
{
	return CFPoint(10 - 2 * p.y, 10 + 2 * p.x);
}

void expectUntouched(const CPlanarTransformationParams& params)
{
	EXPECT_EQ(params.Scale, -1);
	EXPECT_EQ(params.Angle, -1);
	EXPECT_EQ(params.ShiftX, -1);
	EXPECT_EQ(params.ShiftY, -1);
}

struct CScene
{
	CArray<CFPoint> Points1;
	CArray<CFPoint> Points2;
	CArray<CIndexPair> Matches;
	CArray<CIndexPair> Inliers;
};

// count matches, three in every ten of them (when asked) moved far from where the transformation
// puts them. The second set is stored in reverse order, so that the two indices of a match differ.
CScene makeScene(int count, bool withOutliers)
{
	std::mt19937 random(5);
	std::uniform_real_distribution<double> coordinate(0, 100);
	std::uniform_real_distribution<double> offset(30, 60);
	CScene scene;
	scene.Points2.SetSize(count);
	for (int i = 0; i < count; i++) {
		const CFPoint p(coordinate(random), coordinate(random));
		CFPoint image = quarterTurn(p);
		const bool outlier = withOutliers && i % 10 < 3;
		if (outlier) {
			image.x += offset(random) * (i % 2 == 0 ? 1 : -1);
			image.y += offset(random);
		}
		scene.Points1.Add(p);
		scene.Points2[count - 1 - i] = image;
		scene.Matches.Add({i, count - 1 - i});
		if (!outlier) {
			scene.Inliers.Add({i, count - 1 - i});
		}
	}
	return scene;
}

} // namespace

TEST(PlanarModelTests, TwoMatchesGiveTheirSimilarity)
{
	const CArray<CFPoint> points1{{0, 0}, {1, 0}};
	const CArray<CFPoint> points2{{10, 10}, {10, 12}};
	CArray<CIndexPair> matches{{0, 0}, {1, 1}};
	CPlanarTransformationParams params = Untouched;
	ASSERT_TRUE(EstimatePlanarTransformationParameters(points1, points2, 1, 15, matches, params));
	EXPECT_DOUBLE_EQ(params.Scale, 2);
	EXPECT_DOUBLE_EQ(params.Angle, std::numbers::pi / 2);
	EXPECT_DOUBLE_EQ(params.ShiftX, 10);
	EXPECT_DOUBLE_EQ(params.ShiftY, 10);
	EXPECT_EQ(matches, (CArray<CIndexPair>{{0, 0}, {1, 1}}));
}

TEST(PlanarModelTests, FailuresChangeNothing)
{
	const CArray<CFPoint> points1{{0, 0}, {1, 0}, {5, 5}};
	const CArray<CFPoint> points2{{10, 10}, {10, 12}, {0, 0}};
	struct CCase
	{
		const char* What;
		CArray<CIndexPair> Matches;
		int MaxError;
		int Hypotheses;
	};
	const CCase cases[] = {
	    {"no matches", {}, 3, 15},
	    {"one match", {{0, 0}}, 3, 15},
	    {"shared first index", {{0, 0}, {0, 1}}, 3, 15},
	    {"shared second index", {{0, 1}, {1, 1}}, 3, 15},
	    {"coinciding points", {{0, 0}, {0, 0}}, 3, 15},
	    {"no hypotheses", {{0, 0}, {1, 1}}, 3, 0},
	    {"negative hypotheses", {{0, 0}, {1, 1}}, 3, -4},
	    // A bound of 0 keeps no match: the fit explains nothing.
	    {"no inliers", {{0, 0}, {1, 1}}, 0, 15},
	};
	for (const CCase& c : cases) {
		CArray<CIndexPair> matches = c.Matches;
		CPlanarTransformationParams params = Untouched;
		EXPECT_FALSE(EstimatePlanarTransformationParameters(points1, points2, c.MaxError, c.Hypotheses,
		                                                    matches, params))
		    << c.What;
		EXPECT_EQ(matches, c.Matches) << c.What;
		expectUntouched(params);
	}
}

TEST(PlanarModelTests, ErrorBoundIsStrict)
{
	// Four exact matches at the corners and one in the middle whose image is 2 away from where the
	// transformation puts it. The backward error is half the forward one at scale 2, so the larger
	// squared error is exactly 4: with the bound 2 it is no inlier, with 3 it is.
	CArray<CFPoint> points1{{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}};
	CArray<CFPoint> points2;
	for (const CFPoint& p : points1) {
		points2.Add(quarterTurn(p));
	}
	points2.Last().y += 2;
	const CArray<CIndexPair> all{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
	const CArray<CIndexPair> corners{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
	for (const auto& [maxError, inliers] : {std::pair{2, corners}, std::pair{3, all}}) {
		CArray<CIndexPair> matches = all;
		CPlanarTransformationParams params;
		ASSERT_TRUE(EstimatePlanarTransformationParameters(points1, points2, maxError, 15, matches, params));
		EXPECT_EQ(matches, inliers) << maxError;
		EXPECT_DOUBLE_EQ(params.Scale, 2);
	}
}

TEST(PlanarModelTests, HypothesesAreScoredByTheRootOfTheirErrors)
{
	// Four noisy copies of a shift; every pair of matches is a hypothesis. The pair with the least sum
	// of distances is not the one with the least sum of squared distances, so the two scores choose
	// different similarities. All four matches lie within the bound of the chosen one.
	const CArray<CFPoint> points1{{22, 19}, {15, 33}, {0, 0}, {8, 40}};
	const CArray<CFPoint> points2{{124, 65}, {117, 77}, {96, 44}, {102, 87}};
	const CArray<CIndexPair> all{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
	constexpr int maxError = 10;
	using Complex = std::complex<double>;
	const auto at = [](const CFPoint& p) { return Complex(p.x, p.y); };
	// The similarity z -> a z + t through two matches, and its score under a per-match measure of the
	// larger squared error of both directions.
	struct CHypothesis
	{
		Complex A, T;
		double RootScore = 0, SquareScore = 0;
	};
	std::vector<CHypothesis> hypotheses;
	for (int i = 0; i < 4; i++) {
		for (int j = i + 1; j < 4; j++) {
			CHypothesis h;
			h.A = (at(points2[i]) - at(points2[j])) / (at(points1[i]) - at(points1[j]));
			h.T = at(points2[i]) - h.A * at(points1[i]);
			for (int k = 0; k < 4; k++) {
				const Complex u = at(points1[k]);
				const Complex v = at(points2[k]);
				const double error = std::max(std::norm(v - (h.A * u + h.T)), std::norm(u - (v - h.T) / h.A));
				const bool within = error < maxError * maxError;
				h.RootScore += within ? std::sqrt(error) : maxError;
				h.SquareScore += within ? error : maxError * maxError;
			}
			hypotheses.push_back(h);
		}
	}
	const auto best = [&](double CHypothesis::*score) {
		return *std::min_element(
		    hypotheses.begin(), hypotheses.end(),
		    [&](const CHypothesis& a, const CHypothesis& b) { return a.*score < b.*score; });
	};
	const CHypothesis byRoot = best(&CHypothesis::RootScore);
	ASSERT_NE(byRoot.A, best(&CHypothesis::SquareScore).A);

	CArray<CIndexPair> matches = all;
	CPlanarTransformationParams params = Untouched;
	ASSERT_TRUE(EstimatePlanarTransformationParameters(points1, points2, maxError, 6, matches, params));
	EXPECT_EQ(matches, all);
	EXPECT_NEAR(params.Scale, std::abs(byRoot.A), 1e-12);
	EXPECT_NEAR(params.Angle, std::arg(byRoot.A), 1e-12);
	EXPECT_NEAR(params.ShiftX, byRoot.T.real(), 1e-9);
	EXPECT_NEAR(params.ShiftY, byRoot.T.imag(), 1e-9);
}

TEST(PlanarModelTests, OutliersAreRejectedReproducibly)
{
	const CScene scene = makeScene(100, true);
	ASSERT_EQ(scene.Inliers.Size(), 70);
	CPlanarTransformationParams first;
	CArray<CIndexPair> firstMatches;
	for (int run = 0; run < 2; run++) {
		CArray<CIndexPair> matches = scene.Matches;
		CPlanarTransformationParams params;
		ASSERT_TRUE(
		    EstimatePlanarTransformationParameters(scene.Points1, scene.Points2, 3, 200, matches, params));
		EXPECT_NEAR(params.Scale, 2, 1e-9);
		EXPECT_NEAR(params.Angle, std::numbers::pi / 2, 1e-9);
		EXPECT_NEAR(params.ShiftX, 10, 1e-9);
		EXPECT_NEAR(params.ShiftY, 10, 1e-9);
		EXPECT_EQ(matches, scene.Inliers);
		if (run == 0) {
			first = params;
			firstMatches = matches;
		} else {
			EXPECT_EQ(params.Scale, first.Scale);
			EXPECT_EQ(params.Angle, first.Angle);
			EXPECT_EQ(params.ShiftX, first.ShiftX);
			EXPECT_EQ(params.ShiftY, first.ShiftY);
			EXPECT_EQ(matches, firstMatches);
		}
	}
}

TEST(PlanarModelTests, HypothesisCountsFromFewToAll)
{
	// From one pair to every pair of ten matches (both ways of choosing): the clean scene is always
	// found exactly once a single pair of distinct points is scored.
	const CScene scene = makeScene(10, false);
	for (int hypotheses : {1, 11, 22, 23, 44, 45, 1000}) {
		CArray<CIndexPair> matches = scene.Matches;
		CPlanarTransformationParams params;
		ASSERT_TRUE(EstimatePlanarTransformationParameters(scene.Points1, scene.Points2, 1, hypotheses,
		                                                   matches, params))
		    << hypotheses;
		EXPECT_NEAR(params.Scale, 2, 1e-9) << hypotheses;
		EXPECT_EQ(matches.Size(), 10) << hypotheses;
	}
}

TEST(PlanarModelTests, ConverterMapsBothWays)
{
	const CPlanarTransformationCoordinatesConverter identity;
	EXPECT_EQ(identity.ConvertCoordinatesForward({3, 4}), CFPoint(3, 4));
	EXPECT_EQ(identity.ConvertCoordinatesBackward({3, 4}), CFPoint(3, 4));

	CPlanarTransformationCoordinatesConverter converter({2, std::numbers::pi / 2, 10, 10});
	const CFPoint forward = converter.ConvertCoordinatesForward({3, 4});
	EXPECT_NEAR(forward.x, 2, 1e-12);
	EXPECT_NEAR(forward.y, 16, 1e-12);
	const CFPoint back = converter.ConvertCoordinatesBackward(forward);
	EXPECT_NEAR(back.x, 3, 1e-12);
	EXPECT_NEAR(back.y, 4, 1e-12);

	converter.Initialize({1, 0, -5, 0});
	EXPECT_EQ(converter.ConvertCoordinatesForward({3, 4}), CFPoint(-2, 4));
	// Scale 0, or one whose square is below DBL_EPSILON: the backward matrix cannot be computed.
	TestSupport::ExpectInternalError([&] { converter.Initialize({0, 1, 2, 3}); }, "determinant");
	TestSupport::ExpectInternalError(
	    [] {
		    CPlanarTransformationCoordinatesConverter({1e-9, 0, 0, 0});
	    },
	    "determinant");
}
