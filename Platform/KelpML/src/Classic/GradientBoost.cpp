/*
 * Trains gradient boosted regression trees for classification and regression. Feature values are
 * first replaced by small bin numbers, so a split search needs just one histogram pass over a
 * node's vectors. Each iteration turns the current scores into loss derivatives, grows a tree per
 * target list on a random sample of vectors and features, and adds its leaf values to the scores
 * the next iteration starts from. Bins and raw thresholds must give the same decision, since
 * training walks trees by bin and the finished models compare raw values.
 */
#include <KelpML/Classic/GradientBoostModels.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

namespace KelpML {

namespace {

// Every vector's bin of every feature. A feature's bins are split by thresholds between its
// distinct values (at quantiles when there are more values than bins); a value v lies in bin
// "number of thresholds ≤ v", so that a split before bin b is the test v < threshold b - 1, which
// the trained model repeats on raw values.
class CBinnedFeatures
{
public:
	CBinnedFeatures(const CSparseFloatMatrixDesc& matrix, int featureCount, int maxBins)
	    : featureCount(featureCount), thresholds(featureCount)
	{
		const int count = matrix.Height;
		std::vector<std::vector<float>> values(featureCount);
		for (int i = 0; i < count; i++) {
			const CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				// Only nonzero values are gathered, so that stored and omitted zeros are alike
				// when resize pads the list to one value per vector.
				if (row.Values[k] != 0.f) {
					values[row.Indexes[k]].push_back(row.Values[k]);
				}
			}
		}
		std::vector<uint16_t> zeroBins(featureCount);
		for (int f = 0; f < featureCount; f++) {
			std::vector<float>& featureValues = values[f];
			featureValues.resize(count, 0.f); // the zeros the sparse rows leave out
			std::sort(featureValues.begin(), featureValues.end());
			setThresholds(featureValues, maxBins, thresholds[f]);
			// Omitted features are zeros, and zero need not fall in bin 0: with values -2, 0 and 3
			// the borders are -1 and 1.5, and zero gets bin 1.
			zeroBins[f] = binOf(f, 0.f);
		}
		bins.resize(static_cast<size_t>(count) * featureCount);
		for (int i = 0; i < count; i++) {
			uint16_t* rowBins = bins.data() + static_cast<size_t>(i) * featureCount;
			std::copy(zeroBins.begin(), zeroBins.end(), rowBins);
			const CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				rowBins[row.Indexes[k]] = binOf(row.Indexes[k], row.Values[k]);
			}
		}
	}

	int BinCount(int feature) const { return static_cast<int>(thresholds[feature].size()) + 1; }
	const uint16_t* Row(int vector) const { return bins.data() + static_cast<size_t>(vector) * featureCount; }
	// The threshold between bins b - 1 and b.
	float Threshold(int feature, int bin) const { return thresholds[feature][bin - 1]; }

private:
	int featureCount;
	std::vector<std::vector<float>> thresholds;
	std::vector<uint16_t> bins;

	uint16_t binOf(int feature, float value) const
	{
		const std::vector<float>& borders = thresholds[feature];
		// upper_bound counts the borders not above the value, so a value equal to a border belongs
		// to the bin on its right, just as v < threshold sends it right.
		return static_cast<uint16_t>(std::upper_bound(borders.begin(), borders.end(), value) -
		                             borders.begin());
	}

	// Fills borders in ascending order, at most maxBins - 1 of them. For the values 1 to 8 and
	// four bins, i * maxBins / count rises at i = 2, 4 and 6, which puts borders at 2.5, 4.5 and
	// 6.5. A run of equal values is not divided: the quantile it covers waits for the next new
	// value.
	static void setThresholds(const std::vector<float>& sorted, int maxBins, std::vector<float>& borders)
	{
		const size_t count = sorted.size();
		const bool fewValues = distinctAtMost(sorted, maxBins);
		size_t lastBin = 0;
		for (size_t i = 1; i < count && static_cast<int>(borders.size()) + 1 < maxBins; i++) {
			if (sorted[i] == sorted[i - 1]) {
				continue;
			}
			// A border before every new value, or with many values before the next quantile's.
			const size_t bin = i * maxBins / count;
			if (fewValues || bin > lastBin) {
				borders.push_back(static_cast<float>((static_cast<double>(sorted[i - 1]) + sorted[i]) / 2));
				if (borders.back() <= sorted[i - 1]) {
					borders.back() = sorted[i]; // neighbouring floats: the upper one starts the bin
				}
				lastBin = bin;
			}
		}
	}

	static bool distinctAtMost(const std::vector<float>& sorted, int limit)
	{
		int distinct = sorted.empty() ? 0 : 1;
		for (size_t i = 1; i < sorted.size() && distinct <= limit; i++) {
			distinct += sorted[i] != sorted[i - 1] ? 1 : 0;
		}
		return distinct <= limit;
	}
};

// Weighted derivatives of the loss, indexed by vector number and refilled before each tree.
struct CGradients
{
	std::vector<double> G;
	std::vector<double> H;
};

// Grows one tree breadth-first on the sampled vectors and features.
class CTreeBuilder
{
public:
	CTreeBuilder(const CGradientBoost::CParams& params, const CBinnedFeatures& binned)
	    : params(params), binned(binned)
	{
	}

	// The tree, and for every split node the bin that starts its right side.
	CRegressionTree Build(const CGradients& gradients, std::vector<int> vectors,
	                      const std::vector<int>& features, std::vector<int>& splitBins) const
	{
		CRegressionTree tree;
		splitBins.clear();
		struct CPending
		{
			int Node;
			int Depth;
			std::vector<int> Vectors;
		};
		std::deque<CPending> pending;
		// splitBins grows in step with tree.Nodes, one entry per node; a leaf keeps an unused 0.
		tree.Nodes.Append();
		splitBins.push_back(0);
		pending.push_back({0, 0, std::move(vectors)});
		while (!pending.empty()) {
			CPending current = std::move(pending.front());
			pending.pop_front();
			double g = 0;
			double h = 0;
			for (int v : current.Vectors) {
				g += gradients.G[v];
				h += gradients.H[v];
			}
			// A split adds two nodes, so the limit is tested before the search: with MaxNodesCount
			// 4 the tree stops at 3 nodes. The queue handles shallower nodes first, so they get
			// the budget first.
			const bool mayGrow = current.Depth < params.MaxTreeDepth &&
			                     (params.MaxNodesCount < 0 || tree.Nodes.Size() + 2 <= params.MaxNodesCount);
			CSplit split;
			if (mayGrow && current.Vectors.size() >= 2) {
				split = bestSplit(gradients, current.Vectors, features, g, h);
			}
			// Feature is still -1 when growth is barred or no split beat the required gain; the
			// node then becomes a leaf.
			if (split.Feature < 0) {
				tree.Nodes[current.Node].Value = leafValue(g, h);
				continue;
			}
			std::vector<int> left;
			std::vector<int> right;
			for (int v : current.Vectors) {
				(binned.Row(v)[split.Feature] < split.Bin ? left : right).push_back(v);
			}
			const int leftIndex = tree.Nodes.Size();
			tree.Nodes.Append();
			tree.Nodes.Append();
			splitBins.push_back(0);
			splitBins.push_back(0);
			// Taken after both appends, since growing the array may move its nodes. Children get
			// higher indexes than their parent, which CRegressionTree::Serialize demands on
			// loading.
			CRegressionTreeNode& node = tree.Nodes[current.Node];
			node.Feature = split.Feature;
			node.Threshold = binned.Threshold(split.Feature, split.Bin);
			node.Left = leftIndex;
			node.Right = leftIndex + 1;
			splitBins[current.Node] = split.Bin;
			pending.push_back({leftIndex, current.Depth + 1, std::move(left)});
			pending.push_back({leftIndex + 1, current.Depth + 1, std::move(right)});
		}
		return tree;
	}

private:
	struct CSplit
	{
		int Feature = -1;
		int Bin = 0;
		double Gain = 0;
	};

	const CGradientBoost::CParams& params;
	const CBinnedFeatures& binned;

	// Soft threshold: L1RegFactor pulls the gradient sum towards zero and stops there, so with a
	// factor of 1, -7 becomes -6 and 0.5 becomes 0.
	double shrunk(double g) const
	{
		const double l1 = params.L1RegFactor;
		return g > l1 ? g - l1 : (g < -l1 ? g + l1 : 0);
	}
	double score(double g, double h) const
	{
		const double denominator = h + params.L2RegFactor;
		return denominator > 0 ? shrunk(g) * shrunk(g) / denominator : 0;
	}
	// A Newton step scaled by the learning rate: g = -7, h = 2, both regularisation factors 1 and
	// rate 0.1 give 6 / 3 * 0.1 = 0.2. A zero denominator gives a leaf of 0 instead of a division.
	double leafValue(double g, double h) const
	{
		const double denominator = h + params.L2RegFactor;
		return denominator > 0 ? -shrunk(g) / denominator * params.LearningRate : 0;
	}

	CSplit bestSplit(const CGradients& gradients, const std::vector<int>& vectors,
	                 const std::vector<int>& features, double g, double h) const
	{
		// One flat histogram serves all features: bin counts 3, 2 and 4 give offsets 0, 3 and 5
		// and a total of 9 cells.
		std::vector<int> offsets;
		int total = 0;
		for (int f : features) {
			offsets.push_back(total);
			total += binned.BinCount(f);
		}
		std::vector<double> histG(total, 0.0);
		std::vector<double> histH(total, 0.0);
		std::vector<int> histCount(total, 0);
		for (int v : vectors) {
			const uint16_t* row = binned.Row(v);
			for (size_t k = 0; k < features.size(); k++) {
				const int cell = offsets[k] + row[features[k]];
				histG[cell] += gradients.G[v];
				histH[cell] += gradients.H[v];
				histCount[cell]++;
			}
		}
		const double parent = score(g, h);
		CSplit best;
		// A split must beat this strictly, so a negative PruneCriterionValue acts like 0 and equal
		// gains keep the one found first.
		best.Gain = std::max(0.0, static_cast<double>(params.PruneCriterionValue));
		for (size_t k = 0; k < features.size(); k++) {
			double leftG = 0;
			double leftH = 0;
			int leftCount = 0;
			for (int b = 1; b < binned.BinCount(features[k]); b++) {
				// Moving the split from b - 1 to b hands bin b - 1 to the left side; the right
				// side is the node's total minus the left.
				const int cell = offsets[k] + b - 1;
				leftG += histG[cell];
				leftH += histH[cell];
				leftCount += histCount[cell];
				const int rightCount = static_cast<int>(vectors.size()) - leftCount;
				if (leftCount == 0) {
					continue;
				}
				if (rightCount == 0) {
					break;
				}
				// MinSubsetWeight bounds the sum of second derivatives on each side, not the
				// number of vectors.
				if (leftH < params.MinSubsetWeight || h - leftH < params.MinSubsetWeight) {
					continue;
				}
				const double gain = 0.5 * (score(leftG, leftH) + score(g - leftG, h - leftH) - parent);
				if (gain > best.Gain) {
					best = {features[k], b, gain};
				}
			}
		}
		return best;
	}
};

double predictBinned(const CRegressionTree& tree, const std::vector<int>& splitBins, const uint16_t* row)
{
	int node = 0;
	while (tree.Nodes[node].Feature >= 0) {
		const CRegressionTreeNode& split = tree.Nodes[node];
		node = row[split.Feature] < splitBins[node] ? split.Left : split.Right;
	}
	return tree.Nodes[node].Value;
}

// The first `share` of a fresh random order of 0 … count - 1 (at least one), ascending.
std::vector<int> sample(CRandom& random, int count, float share)
{
	std::vector<int> order(count);
	for (int i = 0; i < count; i++) {
		order[i] = i;
	}
	const int taken = std::clamp(static_cast<int>(std::lround(share * count)), 1, count);
	if (taken < count) {
		// A partial shuffle: each step fixes one position with a draw from those left, so the
		// first `taken` entries are a sample without repeats.
		for (int i = 0; i < taken; i++) {
			std::swap(order[i], order[random.UniformInt(i, count - 1)]);
		}
		order.resize(taken);
		std::sort(order.begin(), order.end());
	}
	return order;
}

// The first and second derivatives of the loss by the score.
void lossDerivatives(CGradientBoost::TLossFunction loss, double target, double score, double& g, double& h)
{
	switch (loss) {
	case CGradientBoost::LF_Exponential: {
		const double e = std::exp(-target * score);
		g = -target * e;
		h = e;
		return;
	}
	case CGradientBoost::LF_Binomial: {
		// The probability given to the vector's own class: target 1 at score 0 yields p = 0.5, g =
		// -0.5 and h = 0.25.
		const double p = 1 / (1 + std::exp(-target * score));
		g = -target * (1 - p);
		h = p * (1 - p);
		return;
	}
	case CGradientBoost::LF_SquaredHinge: {
		const double margin = 1 - target * score;
		g = margin > 0 ? -2 * target * margin : 0;
		h = margin > 0 ? 2 : 0;
		return;
	}
	case CGradientBoost::LF_L2:
		g = score - target;
		h = 1;
		return;
	}
}

// One ensemble per target list, every score starting at `base`.
LObj::CArray<LObj::CArray<CRegressionTree>> boost(const CGradientBoost::CParams& params,
                                                  LObj::CTextStream* log,
                                                  const CSparseFloatMatrixDesc& matrix, int featureCount,
                                                  const std::vector<std::vector<double>>& targets,
                                                  const std::vector<double>& weights, double base)
{
	const int count = matrix.Height;
	const CBinnedFeatures binned(matrix, featureCount, params.MaxBins);
	const CTreeBuilder builder(params, binned);
	CRandom ownRandom(0);
	// The built-in generator starts from a fixed seed, so training without params.Random draws the
	// same samples each time.
	CRandom& random = params.Random != nullptr ? *params.Random : ownRandom;
	LObj::CArray<LObj::CArray<CRegressionTree>> ensembles;
	ensembles.SetSize(static_cast<int>(targets.size()));
	std::vector<std::vector<double>> scores(targets.size(), std::vector<double>(count, base));
	CGradients gradients{std::vector<double>(count), std::vector<double>(count)};
	std::vector<int> splitBins;
	for (int iteration = 0; iteration < params.IterationsCount; iteration++) {
		for (size_t e = 0; e < targets.size(); e++) {
			for (int i = 0; i < count; i++) {
				lossDerivatives(params.LossFunction, targets[e][i], scores[e][i], gradients.G[i],
				                gradients.H[i]);
				// Scaling both derivatives makes a vector of weight 2 add as much to the sums as
				// two vectors of weight 1.
				gradients.G[i] *= weights[i];
				gradients.H[i] *= weights[i];
			}
			std::vector<int> vectors = sample(random, count, params.Subsample);
			const std::vector<int> features = sample(random, featureCount, params.Subfeature);
			CRegressionTree tree = builder.Build(gradients, std::move(vectors), features, splitBins);
			// Vectors outside the sample are updated too, as the next iteration may draw them.
			for (int i = 0; i < count; i++) {
				scores[e][i] += predictBinned(tree, splitBins, binned.Row(i));
			}
			ensembles[static_cast<int>(e)].Add(std::move(tree));
		}
		if (log != nullptr) {
			*log << "Gradient boosting: iteration " << int32_t{iteration + 1} << "\r\n";
		}
	}
	return ensembles;
}

} // namespace

void CGradientBoost::checkParams() const
{
	LOBJ_CHECK(params.LossFunction >= LF_Exponential && params.LossFunction <= LF_L2);
	LOBJ_CHECK(params.IterationsCount >= 0 && params.LearningRate > 0);
	LOBJ_CHECK(params.Subsample > 0 && params.Subsample <= 1 && params.Subfeature > 0 &&
	           params.Subfeature <= 1);
	LOBJ_CHECK(params.MaxTreeDepth >= 0 && (params.MaxNodesCount == -1 || params.MaxNodesCount >= 1));
	LOBJ_CHECK(params.L1RegFactor >= 0 && params.L2RegFactor >= 0 && params.MinSubsetWeight >= 0);
	// Bin numbers run to MaxBins - 1 at most, so this limit keeps them within uint16_t.
	LOBJ_CHECK(params.MaxBins >= 2 && params.MaxBins <= 65535);
}

LObj::CPtr<IModel> CGradientBoost::Train(const IProblem& problem)
{
	checkParams();
	const int classCount = problem.GetClassCount();
	const int count = problem.GetVectorCount();
	LOBJ_CHECK(classCount >= 2 && count >= 1);
	// Two classes need one ensemble, with class 1 as the positive side; more classes get one
	// ensemble each, that class against the rest.
	const int ensembleCount = classCount == 2 ? 1 : classCount;
	std::vector<std::vector<double>> targets(ensembleCount, std::vector<double>(count));
	std::vector<double> weights(count);
	for (int i = 0; i < count; i++) {
		weights[i] = problem.GetVectorWeight(i);
		for (int e = 0; e < ensembleCount; e++) {
			const int positive = classCount == 2 ? 1 : e;
			targets[e][i] = problem.GetClass(i) == positive ? 1 : -1;
		}
	}
	// Scores start at 0 here because CGradientBoostModel sums its trees without a base.
	return new CGradientBoostModel(
	    classCount, params.LossFunction,
	    boost(params, log, problem.GetMatrix(), problem.GetFeatureCount(), targets, weights, 0));
}

LObj::CPtr<IRegressionModel> CGradientBoost::TrainRegression(const IRegressionProblem& problem)
{
	checkParams();
	LOBJ_CHECK(params.LossFunction == LF_L2);
	const int count = problem.GetVectorCount();
	LOBJ_CHECK(count >= 1);
	std::vector<std::vector<double>> targets(1, std::vector<double>(count));
	std::vector<double> weights(count);
	double weighted = 0;
	double total = 0;
	for (int i = 0; i < count; i++) {
		targets[0][i] = problem.GetValue(i);
		weights[i] = problem.GetVectorWeight(i);
		weighted += weights[i] * targets[0][i];
		total += weights[i];
	}
	// The weighted mean is the best constant under squared error, so the trees learn just the
	// deviations: values 2 and 6 with weights 3 and 1 start at 12 / 4 = 3. The model stores it to
	// start from the same point.
	const double base = total > 0 ? weighted / total : 0;
	LObj::CArray<LObj::CArray<CRegressionTree>> ensembles =
	    boost(params, log, problem.GetMatrix(), problem.GetFeatureCount(), targets, weights, base);
	return new CGradientBoostRegressionModel(base, std::move(ensembles[0]));
}

} // namespace KelpML
