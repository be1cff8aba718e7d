#pragma once
// Training of the two quality estimators on degraded pages: the frame-quality features of every page
// (and of some of its text blocks) for each candidate grid of the context collector; the page
// estimator a regression of 1 - the target quality, the block estimator a two-class model (class 0 a
// block of a page that stays readable, severity 0 or 1); the grid, the feature groups, the block
// classes' weights and the three verdict thresholds chosen on the validation pages. Every choice is
// reported, one line each.

#include "DegradedPages.h"
#include "PageFeatures.h"

#include <LObj/Array.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QualityTraining {

constexpr const wchar_t* PageEstimatorName = L"DIQClassifier.imodel";
constexpr const wchar_t* BlockEstimatorName = L"DIQBlockClassifier.imodel";

// Class 0 of the block estimator, a readable block: a page of severity 0 or 1.
inline bool IsReadableSeverity(int severity)
{
	return severity <= 1;
}

struct CTrainingOptions
{
	uint64_t Seed = 1;
	int Threads = 4;
	// Text blocks taken of a page.
	int BlocksPerPage = 24;
	std::vector<CCollectorParams> Grids;
};

// The grids tried by default: block sizes 32, 48 and 64 with unsharp coefficients 30 and 60 at the
// black threshold 97 (the paper of a text block counts as black, so most of a text block is), and
// block size 48, coefficient 30 at the black threshold 90.
std::vector<CCollectorParams> DefaultGrids();

// The verdict thresholds of page qualities of known severities, descending: the middle one splits the
// suitable severities (0, 1) from the rest with the fewest pages on the wrong side, the first splits
// severity 0 from 1 above it, the last severity 3 from 2 below it; of equally good thresholds on a grid
// of 0.005, the middle of the first run.
LObj::CArray<float> ChooseThresholds(const std::vector<float>& qualities, const std::vector<int>& severities);

struct CTrainedEstimators
{
	// The bytes of the two files (object records of the estimators).
	std::string PageEstimator;
	std::string BlockEstimator;
};

CTrainedEstimators TrainEstimators(const std::vector<CDegradedPage>& training,
                                   const std::vector<CDegradedPage>& validation,
                                   const CTrainingOptions& options,
                                   const std::function<void(const std::string&)>& report);

} // namespace QualityTraining
