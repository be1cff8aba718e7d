/*
 * Trains the page and block quality estimators and returns them as bytes. TrainEstimators computes
 * the features of all pages once for each grid, then makes its choices in a fixed order, each
 * resting on earlier ones: the grid, the page feature groups, the thresholds, the block feature
 * groups, the weight of the unreadable blocks. Models are fitted to the training pages and the
 * choices scored on the validation pages. Features and pages are parallel lists, and the feature
 * ids a model was trained with must go in the same order into the estimator that wraps it.
 */
#include "EstimatorsTrainer.h"

#include "ParallelFor.h"

#include <QualityFeaturesEstimator.h>

#include <KelpML/Classic/GradientBoost.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace QualityTraining {

namespace {

using Image::CQualityFeaturesEstimator;
using LObj::CPtr;

// The unit of selection: features join or stay out as a whole group, which keeps the number of
// models to train small. Ids are indices into CFrameQualityFeatures; no id stands in two groups of
// one list, so idsOf needs no check for duplicates.
struct CGroup
{
	const char* Name;
	std::vector<int> Ids;
};

// The global vector's features in groups of one kind; features 51 ... 62 are 0 for a page.
const std::vector<CGroup> PageGroups = {
    {"edges", {0, 1, 2, 3, 4, 11, 12, 13, 21}},
    {"strokes", {14, 15, 16, 17, 18, 19, 20, 30, 31, 32, 33, 34, 35}},
    {"sharpness", {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50}},
    {"blocks", {5, 6, 7, 8, 9, 10}},
    {"sigmas", {22, 23, 24, 25, 26, 27}},
    {"size", {28, 29}}};

// A block vector's features in groups; the page-only ones are 0 for a block.
const std::vector<CGroup> BlockGroups = {{"edges", {0, 1, 2, 3, 4, 11, 12, 13, 21}},
                                         {"strokes", {14, 15, 16, 17, 18, 19, 30, 31, 32, 33, 34, 35}},
                                         {"runs", {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62}},
                                         {"luminance", {8, 9, 25}},
                                         {"size", {28, 29}}};

// The weights of the unreadable blocks tried: the low-quality mark (quality 9 or less) needs a
// confident model.
constexpr double IllegibleWeights[] = {1, 2, 4};

// Pages of one grid, in the order of their list.
using CGridFeatures = std::vector<CPageFeatures>;

KelpML::CGradientBoost::CParams pageBoosting()
{
	KelpML::CGradientBoost::CParams params;
	params.LossFunction = KelpML::CGradientBoost::LF_L2;
	params.IterationsCount = 200;
	params.LearningRate = 0.08f;
	params.MaxTreeDepth = 4;
	params.MinSubsetWeight = 4;
	return params;
}

KelpML::CGradientBoost::CParams blockBoosting()
{
	KelpML::CGradientBoost::CParams params;
	params.IterationsCount = 120;
	params.LearningRate = 0.15f;
	params.MaxTreeDepth = 5;
	params.MinSubsetWeight = 2;
	params.TreeBuilder = KelpML::CGradientBoost::GBTB_FastHist;
	return params;
}

// Packs the chosen features densely: with ids {28, 29} the row has two columns, column 0 holding
// feature 28. The model is trained on columns only, so its estimator needs the same ids in the
// same order.
KelpML::CFloatVector selected(const Image::CFrameQualityFeatures& features, const std::vector<int>& ids)
{
	KelpML::CFloatVector row(static_cast<int>(ids.size()));
	for (size_t k = 0; k < ids.size(); k++) {
		row[static_cast<int>(k)] = features[ids[k]];
	}
	return row;
}

std::vector<int> idsOf(const std::vector<CGroup>& groups, const std::vector<size_t>& chosen)
{
	std::vector<int> ids;
	for (const size_t group : chosen) {
		ids.insert(ids.end(), groups[group].Ids.begin(), groups[group].Ids.end());
	}
	// Sorting makes the result depend on which groups are chosen and not on the order they joined:
	// groups 3 and 0 of PageGroups give 0 ... 13 and 21 either way.
	std::sort(ids.begin(), ids.end());
	return ids;
}

std::string namesOf(const std::vector<CGroup>& groups, const std::vector<size_t>& chosen)
{
	std::string names;
	for (const size_t group : chosen) {
		names += (names.empty() ? "" : ", ") + std::string(groups[group].Name);
	}
	return names;
}

// Joins a model with what has to go with it: the feature ids of its columns, the collector's grid
// and the thresholds. Callers that dereference the result at once rely on the temporary pointer
// living to the end of the full expression.
CPtr<CQualityFeaturesEstimator> estimatorOf(LObj::IObject* model, const std::vector<int>& ids,
                                            const CCollectorParams& grid,
                                            const LObj::CArray<float>& thresholds)
{
	LObj::CArray<int> featureIds;
	for (const int id : ids) {
		featureIds.Add(id);
	}
	return new CQualityFeaturesEstimator(model, thresholds, featureIds, grid.BlockSize, grid.UnsharpCoeff,
	                                     grid.BlackThreshold);
}

// Used until ChooseThresholds has run; the page scores made meanwhile come from PredictRaw and not
// from a verdict.
const LObj::CArray<float> ProvisionalThresholds = {0.8f, 0.5f, 0.2f};

// Fits 1 - quality, so a page of quality 0.9 has the target 0.1. Pages without blocks are left
// out, as pageQuality gives them 0 without asking the model.
CPtr<KelpML::IRegressionModel> trainPageModel(const CGridFeatures& features,
                                              const std::vector<CDegradedPage>& pages,
                                              const std::vector<int>& ids)
{
	const CPtr<KelpML::CMemoryRegressionProblem> problem(
	    new KelpML::CMemoryRegressionProblem(static_cast<int>(ids.size())));
	for (size_t p = 0; p < pages.size(); p++) {
		if (features[p].HasBlocks) {
			problem->Add(selected(features[p].Global, ids), 1, 1. - pages[p].Level.Quality);
		}
	}
	return KelpML::CGradientBoost(pageBoosting()).TrainRegression(*problem);
}

// The page quality as the block analyser makes it of the raw prediction.
float pageQuality(const CQualityFeaturesEstimator& estimator, const CPageFeatures& features)
{
	if (!features.HasBlocks) {
		return 0.f;
	}
	const float quality = 1.f - estimator.PredictRaw(features.Global);
	// A regression is not bounded: a raw 1.2 would give -0.2 and becomes 0.
	return std::clamp(quality, 0.f, 1.f);
}

// The mean squared error over all pages, those without blocks included, which add their whole
// target squared. A prediction of 0.7 for a target of 0.9 adds 0.04.
double pageError(const CQualityFeaturesEstimator& estimator, const CGridFeatures& features,
                 const std::vector<CDegradedPage>& pages)
{
	double sum = 0;
	for (size_t p = 0; p < pages.size(); p++) {
		const double error = pageQuality(estimator, features[p]) - pages[p].Level.Quality;
		sum += error * error;
	}
	return sum / static_cast<double>(std::max<size_t>(1, pages.size()));
}

// Each block takes the label of its page, since severity is known only for whole pages. The weight
// applies to class 1: at 4, one unreadable block counts in training as much as four readable ones.
CPtr<KelpML::IModel> trainBlockModel(const CGridFeatures& features, const std::vector<CDegradedPage>& pages,
                                     const std::vector<int>& ids, double illegibleWeight)
{
	const CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(static_cast<int>(ids.size()), 2));
	for (size_t p = 0; p < pages.size(); p++) {
		const bool readable = IsReadableSeverity(pages[p].Level.Severity);
		for (const Image::CFrameQualityFeatures& block : features[p].Blocks) {
			problem->Add(selected(block, ids), readable ? 1. : illegibleWeight, readable ? 0 : 1);
		}
	}
	return KelpML::CGradientBoost(blockBoosting()).Train(*problem);
}

// The share of the text blocks whose low-quality mark (quality 9 or less, as the block analyser
// marks) tells their page's readability.
double blockAccuracy(const CQualityFeaturesEstimator& estimator, const CGridFeatures& features,
                     const std::vector<CDegradedPage>& pages)
{
	long long right = 0;
	long long all = 0;
	for (size_t p = 0; p < pages.size(); p++) {
		const bool readable = IsReadableSeverity(pages[p].Level.Severity);
		for (const Image::CFrameQualityFeatures& block : features[p].Blocks) {
			// The cast truncates, so the mark means a value below 0.10 and not up to 0.09: 0.095
			// gives 9 and is low, 0.105 gives 10 and is not.
			const bool low = static_cast<int>(100 * estimator.Classify(block)) <= 9;
			right += low != readable ? 1 : 0;
			all++;
		}
	}
	return all == 0 ? 0 : static_cast<double>(right) / static_cast<double>(all);
}

// Forward selection of groups: the group whose addition scores best joins while it raises the score.
std::vector<size_t> selectGroups(const std::vector<CGroup>& groups,
                                 const std::function<double(const std::vector<int>&)>& score,
                                 const std::function<void(const std::string&)>& report, const char* what)
{
	// The search is greedy: a chosen group is never dropped, and every call of score trains a
	// model. The six page groups need at most 6 + 5 + ... + 1 = 21 trainings, the five block
	// groups 15.
	std::vector<size_t> chosen;
	// Far below the scores in use, negated errors included, so the first round picks a group.
	double best = -1e300;
	for (;;) {
		size_t bestGroup = groups.size();
		double bestScore = best;
		for (size_t g = 0; g < groups.size(); g++) {
			if (std::find(chosen.begin(), chosen.end(), g) != chosen.end()) {
				continue;
			}
			std::vector<size_t> trial = chosen;
			trial.push_back(g);
			const double value = score(idsOf(groups, trial));
			// The margin keeps rounding noise from counting as progress; on a tie the earlier
			// group stays.
			if (value > bestScore + 1e-9) {
				bestScore = value;
				bestGroup = g;
			}
		}
		// Still the count of groups when no group raised the score or none was left to try.
		if (bestGroup == groups.size()) {
			return chosen;
		}
		chosen.push_back(bestGroup);
		best = bestScore;
		char line[256];
		std::snprintf(line, sizeof(line), "%s features: %s (validation score %.4f)", what,
		              namesOf(groups, chosen).c_str(), best);
		report(line);
	}
}

// The number of pages that the threshold puts on the wrong side of the severity split: a quality
// above the threshold must be of a severity below `split`.
int splitErrors(const std::vector<float>& qualities, const std::vector<int>& severities, float threshold,
                int split)
{
	int errors = 0;
	for (size_t i = 0; i < qualities.size(); i++) {
		// A quality equal to the threshold counts as below it: with threshold 0.5 and split 2,
		// quality 0.6 of severity 1 is right and quality 0.5 of severity 1 is an error.
		errors += (qualities[i] > threshold) != (severities[i] < split) ? 1 : 0;
	}
	return errors;
}

// The threshold of the least errors in [low, high] on a grid of 0.005, the middle of the best run.
float bestThreshold(const std::vector<float>& qualities, const std::vector<int>& severities, int split,
                    float low, float high)
{
	int least = -1;
	float first = low;
	float last = low;
	for (int step = 0;; step++) {
		// Computed from the step number, since repeated addition would pile up rounding errors;
		// the slack in the test below keeps high itself on the grid.
		const float t = low + 0.005f * static_cast<float>(step);
		if (t > high + 1e-6f) {
			break;
		}
		const int errors = splitErrors(qualities, severities, t, split);
		if (least < 0 || errors < least) {
			least = errors;
			first = last = t;
		} else if (errors == least && last + 0.0051f >= t) {
			// Only a direct neighbour extends the run; the slack over 0.005 absorbs float
			// rounding. Errors 3, 1, 1, 2, 1 at 0.05 ... 0.07 keep the run 0.055 ... 0.06 and give
			// 0.0575, as the last 1 stands apart.
			last = t;
		}
	}
	return (first + last) / 2;
}

std::string recordOf(const LObj::IObject& object)
{
	LObj::CMemoryFile file(L"estimator.imodel");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&object);
	// Closed before the buffer is copied, so that the copy holds the finished record.
	archive.Close();
	return std::string(file.GetBuffer().begin(), file.GetBuffer().end());
}

std::vector<CGridFeatures> featuresOf(const std::vector<CDegradedPage>& pages,
                                      const CTrainingOptions& options, uint64_t salt)
{
	// Indexed by grid, then by page, and sized before the tasks start, so that each writes only
	// its own cells.
	std::vector<CGridFeatures> features(options.Grids.size(), CGridFeatures(pages.size()));
	ParallelFor(static_cast<int>(pages.size()), options.Threads, [&](int p) {
		const cv::Mat gray = cv::imread(pages[static_cast<size_t>(p)].Image, cv::IMREAD_GRAYSCALE);
		if (gray.empty()) {
			throw std::runtime_error("cannot read the image " + pages[static_cast<size_t>(p)].Image);
		}
		for (size_t g = 0; g < options.Grids.size(); g++) {
			// Made anew for every grid, so that all grids start from the same random state and are
			// compared on equal terms. The salt, 1 for training and 2 for validation, gives page p
			// of the two lists different states.
			cv::RNG random(options.Seed * 7919 + salt * 104729 + static_cast<uint64_t>(p));
			features[g][static_cast<size_t>(p)] =
			    ComputePageFeatures(gray, options.Grids[g], options.BlocksPerPage, random);
		}
	});
	return features;
}

std::vector<size_t> allGroups(const std::vector<CGroup>& groups)
{
	std::vector<size_t> all(groups.size());
	for (size_t g = 0; g < groups.size(); g++) {
		all[g] = g;
	}
	return all;
}

} // namespace

LObj::CArray<float> ChooseThresholds(const std::vector<float>& qualities, const std::vector<int>& severities)
{
	// The suitable split first (severity 0 or 1 against the rest), then the two beside it.
	const float t1 = bestThreshold(qualities, severities, 2, 0.05f, 0.95f);
	// This range starts at t1 and that of t2 ends there, which keeps the thresholds in descending
	// order whatever the data. Qualities 0.95, 0.7, 0.4 and 0.1 of severities 0 ... 3 give about
	// 0.82, 0.55 and 0.25.
	const float t0 = bestThreshold(qualities, severities, 1, t1, 0.995f);
	const float t2 = bestThreshold(qualities, severities, 3, 0.f, t1);
	return {t0, t1, t2};
}

std::vector<CCollectorParams> DefaultGrids()
{
	std::vector<CCollectorParams> grids;
	for (const int blockSize : {32, 48, 64}) {
		for (const int unsharp : {30, 60}) {
			grids.push_back({blockSize, unsharp, 97});
		}
	}
	grids.push_back({48, 30, 90});
	return grids;
}

CTrainedEstimators TrainEstimators(const std::vector<CDegradedPage>& training,
                                   const std::vector<CDegradedPage>& validation,
                                   const CTrainingOptions& options,
                                   const std::function<void(const std::string&)>& report)
{
	if (training.empty() || validation.empty() || options.Grids.empty()) {
		throw std::runtime_error("training needs training and validation pages");
	}
	const std::vector<CGridFeatures> trainFeatures = featuresOf(training, options, 1);
	const std::vector<CGridFeatures> validationFeatures = featuresOf(validation, options, 2);
	char line[256];

	// The grid of the least validation error with every page feature.
	const std::vector<int> everyPageFeature = idsOf(PageGroups, allGroups(PageGroups));
	size_t grid = 0;
	double leastError = 1e300;
	for (size_t g = 0; g < options.Grids.size(); g++) {
		const CPtr<KelpML::IRegressionModel> model =
		    trainPageModel(trainFeatures[g], training, everyPageFeature);
		const double error =
		    pageError(*estimatorOf(model.Ptr(), everyPageFeature, options.Grids[g], ProvisionalThresholds),
		              validationFeatures[g], validation);
		std::snprintf(line, sizeof(line),
		              "grid: block size %d, unsharp coefficient %d, black threshold %d: "
		              "validation mean squared error %.5f",
		              options.Grids[g].BlockSize, options.Grids[g].UnsharpCoeff,
		              options.Grids[g].BlackThreshold, error);
		report(line);
		if (error < leastError) {
			leastError = error;
			grid = g;
		}
	}
	// Fixed from here on: the groups, the thresholds and the block model are all found for this
	// grid, and the other grids are not tried again with the chosen groups.
	const CCollectorParams& params = options.Grids[grid];

	const std::vector<size_t> pageChosen = selectGroups(
	    PageGroups,
	    [&](const std::vector<int>& ids) {
		    const CPtr<KelpML::IRegressionModel> model = trainPageModel(trainFeatures[grid], training, ids);
		    // Negated because selectGroups looks for the highest score: an error of 0.02 becomes
		    // -0.02 and beats -0.03.
		    return -pageError(*estimatorOf(model.Ptr(), ids, params, ProvisionalThresholds),
		                      validationFeatures[grid], validation);
	    },
	    report, "page");
	const std::vector<int> pageIds = idsOf(PageGroups, pageChosen);
	const CPtr<KelpML::IRegressionModel> pageModel = trainPageModel(trainFeatures[grid], training, pageIds);

	std::vector<float> qualities;
	std::vector<int> severities;
	const CPtr<CQualityFeaturesEstimator> provisional =
	    estimatorOf(pageModel.Ptr(), pageIds, params, ProvisionalThresholds);
	for (size_t p = 0; p < validation.size(); p++) {
		qualities.push_back(pageQuality(*provisional, validationFeatures[grid][p]));
		severities.push_back(validation[p].Level.Severity);
	}
	const LObj::CArray<float> thresholds = ChooseThresholds(qualities, severities);
	std::snprintf(line, sizeof(line), "thresholds: %.4f, %.4f, %.4f", thresholds[0], thresholds[1],
	              thresholds[2]);
	report(line);

	// The block features with even weights, then the weight of the unreadable blocks.
	const std::vector<size_t> blockChosen = selectGroups(
	    BlockGroups,
	    [&](const std::vector<int>& ids) {
		    const CPtr<KelpML::IModel> model = trainBlockModel(trainFeatures[grid], training, ids, 1);
		    return blockAccuracy(*estimatorOf(model.Ptr(), ids, params, thresholds), validationFeatures[grid],
		                         validation);
	    },
	    report, "block");
	const std::vector<int> chosenBlockIds = idsOf(BlockGroups, blockChosen);
	double weight = IllegibleWeights[0];
	double bestAccuracy = -1;
	for (const double trial : IllegibleWeights) {
		const CPtr<KelpML::IModel> model =
		    trainBlockModel(trainFeatures[grid], training, chosenBlockIds, trial);
		const double accuracy = blockAccuracy(*estimatorOf(model.Ptr(), chosenBlockIds, params, thresholds),
		                                      validationFeatures[grid], validation);
		std::snprintf(line, sizeof(line), "unreadable blocks weighing %g: validation block accuracy %.4f",
		              trial, accuracy);
		report(line);
		// Strictly better, so on a tie the smaller weight stays, as IllegibleWeights ascends.
		if (accuracy > bestAccuracy) {
			bestAccuracy = accuracy;
			weight = trial;
		}
	}
	const std::vector<int>& blockIds = chosenBlockIds;
	const CPtr<KelpML::IModel> blockModel = trainBlockModel(trainFeatures[grid], training, blockIds, weight);
	// With all groups chosen and two-digit grid numbers this text takes nearly 250 of the 256
	// bytes; snprintf cuts what goes beyond, so longer group names need a larger buffer.
	std::snprintf(
	    line, sizeof(line),
	    "chosen: block size %d, unsharp coefficient %d, black threshold %d; page features %s; block "
	    "features %s, unreadable blocks weighing %g (validation block accuracy %.4f)",
	    params.BlockSize, params.UnsharpCoeff, params.BlackThreshold, namesOf(PageGroups, pageChosen).c_str(),
	    namesOf(BlockGroups, blockChosen).c_str(), weight, bestAccuracy);
	report(line);

	CTrainedEstimators trained;
	// Both models are wrapped anew here, so that the stored estimators carry the chosen thresholds
	// and not the provisional ones.
	trained.PageEstimator = recordOf(*estimatorOf(pageModel.Ptr(), pageIds, params, thresholds));
	trained.BlockEstimator = recordOf(*estimatorOf(blockModel.Ptr(), blockIds, params, thresholds));
	return trained;
}

} // namespace QualityTraining
