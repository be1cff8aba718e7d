/*
 * Checks an estimator that finds a projective mapping between two point sets by drawing samples of
 * four index pairs and keeping the mapping with the most inliers. Results are compared with a
 * known mapping, with a slow estimation written out step by step, and with answers worked out by
 * hand. DrawnSamples supplies the sequence of samples the estimator is expected to draw, so a test
 * can predict which sample wins. The inlier test and the rounded mapping beneath it are also
 * checked on their own.
 */
#include "RansacScenes.h"

#include <AdaptedRansac.h>

#include <ImageServicesFacades.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Image;
using namespace RansacScenes;
using TestSupport::ExpectInternalError;

namespace {

// The inliers are index pairs into the scene's two point arrays, in the order in which they were
// accepted. The list stays empty when no sample gains an inlier.
struct CEstimate
{
	CProjectiveMatrix Matrix;
	std::vector<std::pair<int, int>> Inliers;
};

// Keeps the order, so comparing two results with == also compares the order of acceptance.
std::vector<std::pair<int, int>> asPairs(const LObj::CArray<CIndexPair>& pairs)
{
	std::vector<std::pair<int, int>> result;
	for (const CIndexPair& pair : pairs) {
		result.emplace_back(pair.first, pair.second);
	}
	return result;
}

// Builds a new estimator for each call, so nothing carries over between runs, and calls Apply
// before GetResult. The image sizes must be the ones straightforwardEstimate gives its converter,
// or the two would not be comparable.
CEstimate estimate(const CScene& scene, const CAdaptedRansacParams& params)
{
	CAdaptedRansac ransac(params);
	ransac.Apply(scene.First, scene.Second, scene.Pairs, LObj::CSize(1000, 700), LObj::CSize(1100, 800));
	CEstimate result;
	LObj::CArray<CIndexPair> inliers;
	ransac.GetResult(result.Matrix, inliers);
	result.Inliers = asPairs(inliers);
	return result;
}

// Works on its own copy, so the caller's parameter set keeps its iteration count.
CAdaptedRansacParams withIterations(CAdaptedRansacParams params, int iterations)
{
	params.IterationCount = iterations;
	return params;
}

double distance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

// Moves half a unit away from zero and then cuts off the fraction: 2.5 gives 3 and -0.5 gives -1.
double roundHalfAway(double v)
{
	return std::trunc(v > 0 ? v + 0.5 : v - 0.5);
}

// The estimation as the steps read, through the engine's projective converter created for every
// sample, with every candidate compared to every accepted pair.
CEstimate straightforwardEstimate(const CScene& scene, const CAdaptedRansacParams& params)
{
	const LObj::CPtr<ICoordinatesConvertersCreator> creator = CreateConvertersCreator();
	const int n = scene.Pairs.Size();
	CEstimate best;
	for (const auto& sample : DrawnSamples(n, params.IterationCount)) {
		LObj::CArray<CFeaturePoint> from;
		LObj::CArray<CFeaturePoint> to;
		for (const int index : sample) {
			// A sample holds indices into the list of pairs; the points themselves are reached
			// through the pair.
			from.Add(scene.First[scene.Pairs[index].first]);
			to.Add(scene.Second[scene.Pairs[index].second]);
		}
		bool close = false;
		for (const auto* points : {&from, &to}) {
			for (int i = 0; i < 4; i++) {
				for (int j = i + 1; j < 4; j++) {
					// One pair of sample points nearer than the minimum, in either image, spoils
					// the whole sample. The test is strict, so points exactly at the minimum
					// distance are still usable.
					close =
					    close || distance((*points)[i].Point, (*points)[j].Point) < params.MinPointsDistance;
				}
			}
		}
		CEquationsSystem system;
		COfficialDocumentTools::BuildEquationsSystem(from, to, system);
		LObj::CArray<double> solution;
		CProjectiveMatrix matrix;
		// A close sample is skipped before its system is solved, and a system without a solution
		// ends the sample in the same way.
		if (close || !CAdaptedRansac::SolveEquationsSystem(system, solution)) {
			continue;
		}
		COfficialDocumentTools::BuildProjectiveTransformationMatrix(solution, matrix);
		// The backward mapping needs the inverse matrix, so a matrix that fails the determinant
		// check must be dropped before a converter is made from it.
		if (!COfficialDocumentTools::CheckDeterminant(matrix)) {
			continue;
		}
		const LObj::CPtr<ICoordinatesConverter> converter = creator->CreateProjectiveConverter(
		    matrix.GetPtr(), LObj::CSize(1000, 700), LObj::CSize(1100, 800));
		std::vector<std::pair<int, int>> inliers;
		std::vector<int> accepted;
		for (int k = 0; k < n; k++) {
			// The four sample pairs define the mapping and so do not count as support for it; n
			// pairs give at most n - 4 inliers.
			if (std::find(sample.begin(), sample.end(), k) != sample.end()) {
				continue;
			}
			const CFPoint p = scene.First[scene.Pairs[k].first].Point;
			const CFPoint q = scene.Second[scene.Pairs[k].second].Point;
			bool unique = true;
			for (const int a : accepted) {
				// A candidate is refused if it is too near an accepted pair in either image. Only
				// accepted pairs are compared, so of several close candidates the first in list
				// order that passes is kept.
				unique =
				    unique &&
				    !(distance(q, scene.Second[scene.Pairs[a].second].Point) < params.UniquenessDistance ||
				      distance(p, scene.First[scene.Pairs[a].first].Point) < params.UniquenessDistance);
			}
			// Points are rounded before and after mapping, but the mapped result is compared with
			// the unrounded partner. Leaving out either rounding would change which borderline
			// pairs pass.
			CFPoint forward(roundHalfAway(p.x), roundHalfAway(p.y));
			converter->ConvertForward(forward);
			CFPoint backward(roundHalfAway(q.x), roundHalfAway(q.y));
			converter->ConvertBackward(backward);
			forward = CFPoint(roundHalfAway(forward.x), roundHalfAway(forward.y));
			backward = CFPoint(roundHalfAway(backward.x), roundHalfAway(backward.y));
			if (unique && distance(q, forward) < params.InlierDistance &&
			    distance(p, backward) < params.InlierDistance) {
				accepted.push_back(k);
				inliers.emplace_back(scene.Pairs[k].first, scene.Pairs[k].second);
			}
		}
		// Strictly more inliers are needed to replace the best, so the earlier sample wins a tie
		// and a sample without inliers leaves the result untouched.
		if (inliers.size() > best.Inliers.size()) {
			best.Inliers = inliers;
			best.Matrix = matrix;
		}
	}
	return best;
}

// Pairs of the identity on integer points 50 px apart.
CScene identityGrid(int columns, int rows)
{
	CScene scene;
	for (int r = 0; r < rows; r++) {
		for (int c = 0; c < columns; c++) {
			const CFPoint p(100 + 50 * c + 7 * r, 100 + 50 * r + 3 * c);
			AddPair(scene, p, p, true);
		}
	}
	return scene;
}

} // namespace

TEST(AdaptedRansacTests, AKnownHomographyIsFoundAmongOutliersTheSameWayEveryTime)
{
	const CScene scene = HomographyScene(300, 0.4, 0, 7);
	const CEstimate found = estimate(scene, CAdaptedRansacParams::FinderSet());
	const CProjectiveMatrix truth = PageHomography();
	// The mappings are compared by where they send the page corners, which gives an error in
	// pixels; the matrix entries have very different scales.
	for (const CFPoint corner : {CFPoint(0, 0), CFPoint(1000, 0), CFPoint(1000, 700), CFPoint(0, 700)}) {
		EXPECT_LT(distance(Project(found.Matrix, corner), Project(truth, corner)), 1.0)
		    << corner.x << ", " << corner.y;
	}
	int trueInliers = 0;
	for (const auto& [first, second] : found.Inliers) {
		EXPECT_TRUE(scene.IsInlier[first]) << first;
		trueInliers++;
	}
	EXPECT_GT(trueInliers, 150);

	// A new estimator must repeat the result bit for bit, so the samples may not depend on time or
	// on an earlier run.
	const CEstimate again = estimate(scene, CAdaptedRansacParams::FinderSet());
	EXPECT_EQ(again.Inliers, found.Inliers);
	EXPECT_EQ(again.Matrix, found.Matrix);
}

TEST(AdaptedRansacTests, AgreesWithTheStepsTakenOneByOne)
{
	// Points close enough for the uniqueness test to refuse some, and outliers.
	CScene scene = HomographyScene(160, 0.4, 1.5, 9);
	for (int i = 0; i < 30; i++) {
		const CFPoint p = scene.First[i].Point;
		// The added first point lies about 1.80 px from the original, the length of (1.5, -1), and
		// its partner is the projection of the original point, so the pair competes with the
		// original one in both images.
		AddPair(scene, CFPoint(p.x + 1.5, p.y - 1), Project(PageHomography(), p), true);
	}
	for (const CAdaptedRansacParams& params :
	     {CAdaptedRansacParams::FinderSet(), CAdaptedRansacParams::LightSet()}) {
		const CAdaptedRansacParams few = withIterations(params, 1500);
		const CEstimate ours = estimate(scene, few);
		const CEstimate reference = straightforwardEstimate(scene, few);
		EXPECT_EQ(ours.Inliers, reference.Inliers) << params.InlierDistance;
		// Exact equality of the matrices requires the same winning sample and the same arithmetic,
		// not just an equally good mapping.
		EXPECT_EQ(ours.Matrix, reference.Matrix) << params.InlierDistance;
		// Keeps two nearly empty results from passing as agreement.
		EXPECT_GT(ours.Inliers.size(), 60u);
	}
}

TEST(AdaptedRansacTests, FivePairsLeaveAtMostOneInlier)
{
	for (const unsigned seed : {1u, 2u, 3u}) {
		const CScene scene = HomographyScene(5, 0, 0, seed);
		// Four of the five pairs form the sample, which leaves one to be judged. Exact pairs make
		// it an inlier; in the noisy scene below it may fail.
		EXPECT_EQ(estimate(scene, CAdaptedRansacParams::FinderSet()).Inliers.size(), 1u) << seed;
	}
	const CScene noisy = HomographyScene(5, 0.4, 0, 4);
	EXPECT_LE(estimate(noisy, CAdaptedRansacParams::LightSet()).Inliers.size(), 1u);
}

TEST(AdaptedRansacTests, OneFirstPointMatchedSeveralTimesCountsOnceUnderTheUniquenessTest)
{
	CScene scene = identityGrid(8, 5);
	// The point at (600, 600) matched eight times: first 30 px off (no inlier), then on the spot or a
	// pixel beside it. A sample holds at most four of them.
	const CFPoint shared(600, 600);
	// The last grid point is (478, 321), so the shared point stands well apart from the grid. The
	// grid has 40 pairs, which gives the eight duplicates the pair indices 40 to 47.
	const int sharedIndex = scene.First.Size();
	scene.First.Append().Point = shared;
	const int firstDuplicate = scene.Pairs.Size();
	for (const CFPoint second :
	     {CFPoint(630, 600), CFPoint(600, 600), CFPoint(601, 600), CFPoint(600, 601), CFPoint(599, 600),
	      CFPoint(600, 599), CFPoint(601, 601), CFPoint(599, 599)}) {
		scene.Second.Append().Point = second;
		scene.Pairs.Add({sharedIndex, scene.Second.Size() - 1});
	}
	const auto duplicatesIn = [&](const CEstimate& estimate) {
		std::vector<int> pairIndices;
		for (const auto& [first, second] : estimate.Inliers) {
			if (first == sharedIndex) {
				pairIndices.push_back(second); // the pair index: both arrays hold the grid first
			}
		}
		return pairIndices;
	};

	// Only the first that passes, in list order, of those outside the sample.
	const std::vector<int> once = duplicatesIn(estimate(scene, CAdaptedRansacParams::FinderSet()));
	ASSERT_EQ(once.size(), 1u);
	// The first duplicate is 30 px off and cannot pass, hence the lower bound. If the sample holds
	// the next four, the first one left to judge is number 5, hence the upper bound.
	EXPECT_GE(once[0], firstDuplicate + 1);
	EXPECT_LE(once[0], firstDuplicate + 5);

	CAdaptedRansacParams everyOne = CAdaptedRansacParams::FinderSet();
	// No distance is below -1, so this switches the uniqueness test off.
	everyOne.UniquenessDistance = -1.0;
	const std::vector<int> all = duplicatesIn(estimate(scene, everyOne));
	// Seven duplicates lie close enough to pass, and the sample can take up to four of them out of
	// the count.
	EXPECT_GE(all.size(), 7u - 4);
	EXPECT_EQ(std::count(all.begin(), all.end(), firstDuplicate), 0);
}

TEST(AdaptedRansacTests, EqualInlierCountsKeepTheEarlierSample)
{
	// Two groups of ten pairs, each of its own homography: a sample of four of one group has six
	// inliers, and the first such sample drawn wins.
	CScene scene;
	std::mt19937 random(5);
	std::uniform_real_distribution<double> coordinate(50, 650);
	CProjectiveMatrix shifted = PageHomography();
	// Moves the mapped points sideways, far enough that a pair of one group does not fit the
	// mapping of the other.
	shifted(0, 2) += 200;
	for (int i = 0; i < 20; i++) {
		const CFPoint p(coordinate(random), coordinate(random));
		AddPair(scene, p, Project(i % 2 == 0 ? PageHomography() : shifted, p), true);
	}
	const int iterations = 3000;
	std::vector<std::pair<int, int>> expected;
	// Predicts the winner without estimating anything: the first sample drawn entirely from one
	// group, whose inliers are the six other members in list order.
	for (const auto& sample : DrawnSamples(20, iterations)) {
		const bool even = std::all_of(sample.begin(), sample.end(), [](int i) { return i % 2 == 0; });
		const bool odd = std::all_of(sample.begin(), sample.end(), [](int i) { return i % 2 == 1; });
		if (even || odd) {
			for (int i = even ? 0 : 1; i < 20; i += 2) {
				if (std::find(sample.begin(), sample.end(), i) == sample.end()) {
					expected.emplace_back(i, i);
				}
			}
			break;
		}
	}
	// Fails if no sample of a single group was drawn. Of the 4845 ways to choose four pairs from
	// twenty, 420 stay within one group, so 3000 draws leave ample room.
	ASSERT_EQ(expected.size(), 6u);
	EXPECT_EQ(estimate(scene, withIterations(CAdaptedRansacParams::LightSet(), iterations)).Inliers,
	          expected);
}

TEST(AdaptedRansacTests, SamplePointsTwoPixelsApartAreTooCloseOnlyForTheFinder)
{
	// Five pairs of the homography, the first two first points 2 px apart (2.1 px in the second image).
	CScene scene;
	for (const CFPoint p :
	     {CFPoint(300, 300), CFPoint(302, 300), CFPoint(700, 150), CFPoint(850, 600), CFPoint(150, 550)}) {
		AddPair(scene, p, Project(PageHomography(), p), true);
	}
	ASSERT_LT(distance(scene.Second[0].Point, scene.Second[1].Point), 2.3);
	// The pair that the first sample accepted leaves out is the only inlier.
	const auto leftOutOfFirstAccepted = [&](bool refuseClose) {
		// The count is only an upper limit, since the first usable sample ends the search. Each
		// usable sample has exactly one inlier here, and a tie keeps the earliest.
		for (const auto& sample : DrawnSamples(5, 20000)) {
			const bool close = std::find(sample.begin(), sample.end(), 0) != sample.end() &&
			                   std::find(sample.begin(), sample.end(), 1) != sample.end();
			if (refuseClose && close) {
				continue;
			}
			for (int i = 0; i < 5; i++) {
				if (std::find(sample.begin(), sample.end(), i) == sample.end()) {
					return std::vector<std::pair<int, int>>{{i, i}};
				}
			}
		}
		return std::vector<std::pair<int, int>>{};
	};
	const auto finder = leftOutOfFirstAccepted(true);
	const auto light = leftOutOfFirstAccepted(false);
	// The predictions differ only if the very first sample holds both close points. Otherwise both
	// parameter sets would accept that sample and the comparison below would show nothing.
	ASSERT_NE(finder, light) << "the scene does not tell the sets apart";
	EXPECT_EQ(estimate(scene, CAdaptedRansacParams::FinderSet()).Inliers, finder);
	EXPECT_EQ(estimate(scene, CAdaptedRansacParams::LightSet()).Inliers, light);
}

TEST(AdaptedRansacTests, TheInlierTestIsStrictAndRoundsThePointsItMaps)
{
	CProjectiveMatrix doubling = CProjectiveMatrix::Identity();
	doubling(0, 0) = 2;
	doubling(1, 1) = 2;
	// The table below holds references to the mappings, so they are named objects that outlive it.
	const CRoundedProjectiveMapping identity(CProjectiveMatrix::Identity());
	const CRoundedProjectiveMapping twice(doubling);
	const struct
	{
		const CRoundedProjectiveMapping& Mapping;
		CFPoint First;
		CFPoint Second;
		bool Inlier;
	} cases[] = {
	    {identity, {500.4, 500}, {506, 508}, false}, // forward exactly 10 px, back 9.77 px
	    {identity, {500, 500}, {505.6, 508}, false}, // forward 9.77 px, back from (506, 508) exactly 10 px
	    {identity, {600.4, 500.4}, {606, 507.99}, true}, // 9.99 px forward, 9.44 px back from (606, 508)
	    {identity, {0.5, 0}, {10.6, 0}, false},  // forward 9.6 px from (1, 0); back from (11, 0): 10.5
	    {identity, {-0.5, 0}, {-10.4, 0}, true}, // (-1, 0) forward: 9.4 px; (-10, 0) back: 9.5 px
	    {identity, {0.4, 0}, {10.3, 0}, false},  // (0, 0) forward: 10.3 px
	    {twice, {100, 40}, {200, 80}, true},     // each way through its own matrix
	    {twice, {200, 80}, {100, 40}, false},
	};
	for (const auto& c : cases) {
		// The limit of 10 is exclusive and applies in both directions, so a pair fails as soon as
		// one of them reaches it.
		EXPECT_EQ(CAdaptedRansac::CheckPointAsInlier(c.Mapping, c.First, c.Second, 10.0), c.Inlier)
		    << c.First.x << ", " << c.First.y << " -> " << c.Second.x << ", " << c.Second.y;
	}
}

TEST(AdaptedRansacTests, ContractViolations)
{
	CAdaptedRansacParams params = CAdaptedRansacParams::FinderSet();
	// The constructor itself refuses a minimum distance of 0, before any points are given.
	params.MinPointsDistance = 0;
	ExpectInternalError([&] { CAdaptedRansac ransac(params); }, "MinPointsDistance > 0");
	// Four pairs would all go into the sample and leave none to count, so at least five are
	// required.
	const CScene four = HomographyScene(4, 0, 0, 1);
	CAdaptedRansac ransac(CAdaptedRansacParams::FinderSet());
	ExpectInternalError(
	    [&] {
		    ransac.Apply(four.First, four.Second, four.Pairs, LObj::CSize(1000, 700), LObj::CSize(1100, 800));
	    },
	    "pairs.Size() > SampleSize");
}

TEST(AdaptedRansacTests, TheDirectMappingGivesTheConvertersIntegerPoints)
{
	const LObj::CPtr<ICoordinatesConvertersCreator> creator = CreateConvertersCreator();
	std::mt19937 random(17);
	std::uniform_real_distribution<double> entry(-0.3, 0.3);
	std::uniform_real_distribution<double> coordinate(-50, 1200);
	// Compares 200 matrices at 20 points in both directions, 8000 results that must match exactly.
	for (int sample = 0; sample < 200; sample++) {
		CProjectiveMatrix matrix = PageHomography();
		for (int i = 0; i < 6; i++) {
			// Entries 2 and 5, the shifts, vary by up to 30 and the other four by up to 0.3.
			matrix.GetPtr()[i] += entry(random) * (i % 3 == 2 ? 100 : 1);
		}
		// The perspective entries stay within 0.0003: at a coordinate of 1200 each changes the
		// divisor of the forward mapping by at most 0.36.
		matrix(2, 0) = entry(random) * 1e-3;
		matrix(2, 1) = entry(random) * 1e-3;
		const CRoundedProjectiveMapping mapping(matrix);
		const LObj::CPtr<ICoordinatesConverter> converter = creator->CreateProjectiveConverter(
		    matrix.GetPtr(), LObj::CSize(1000, 700), LObj::CSize(1100, 800));
		for (int point = 0; point < 20; point++) {
			const double x = coordinate(random);
			const double y = coordinate(random);
			for (const bool forward : {true, false}) {
				// The converter changes the point in place, so each direction starts from a new
				// one. Coordinates run from -50 to 1200, so points outside the images must agree
				// as well.
				CFPoint expected(roundHalfAway(x), roundHalfAway(y));
				forward ? converter->ConvertForward(expected) : converter->ConvertBackward(expected);
				expected = CFPoint(roundHalfAway(expected.x), roundHalfAway(expected.y));
				// The mapping takes the raw coordinates and does both roundings itself, whereas
				// the converter needs them done around its call.
				EXPECT_EQ(forward ? mapping.Forward(x, y) : mapping.Backward(x, y), expected)
				    << sample << ", " << x << ", " << y;
			}
		}
	}
}
