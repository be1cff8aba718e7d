/*
 * Holds the trained tree ensembles, applies them to vectors and moves them to and from archives. A
 * prediction sums the leaf values that a vector reaches; the classifier then turns one sum per
 * ensemble into probabilities, the regression model adds its base. Loading checks counts and node
 * links before they are used, because the tree walk itself tests no bounds and ends only at a
 * leaf.
 */
#include <KelpML/Classic/GradientBoostModels.h>

#include "ArchiveNumbers.h"
#include <KelpML/Classic/ModelRegistry.h>

#include <cmath>

namespace KelpML {

KELPML_REGISTER_MODEL(CGradientBoostModel, "KelpML.GradientBoostModel");
KELPML_REGISTER_MODEL(CGradientBoostRegressionModel, "KelpML.GradientBoostRegressionModel");

// A feature the vector does not hold reads as 0, so it goes left at a positive threshold and right
// at one of 0 or below.
double CRegressionTree::Predict(const CFloatVectorDesc& data) const
{
	int node = 0;
	while (Nodes[node].Feature >= 0) {
		const CRegressionTreeNode& split = Nodes[node];
		node = data.GetValue(split.Feature) < split.Threshold ? split.Left : split.Right;
	}
	return Nodes[node].Value;
}

void CRegressionTree::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(Nodes.Size());
	} else {
		// Stored bytes per node: four 4-byte fields and an 8-byte value, 24 in all.
		constexpr int nodeSize = 4 + 4 + 4 + 4 + 8;
		const int count = archive.ReadCount(nodeSize);
		if (count < 1) {
			archive.ThrowBadArchive();
		}
		Nodes.DeleteAll();
		Nodes.SetSize(count);
	}
	for (int i = 0; i < Nodes.Size(); i++) {
		CRegressionTreeNode& node = Nodes[i];
		archive.Serialize(node.Feature);
		archive.Serialize(node.Threshold);
		archive.Serialize(node.Left);
		archive.Serialize(node.Right);
		archive.Serialize(node.Value);
		// Children after their parent: every walk ends at a leaf.
		if (archive.IsLoading() && node.Feature >= 0 &&
		    !(node.Left > i && node.Left < Nodes.Size() && node.Right > i && node.Right < Nodes.Size())) {
			archive.ThrowBadArchive();
		}
		// A leaf's value becomes a score and a probability: it must be a number.
		if (archive.IsLoading() &&
		    (node.Feature < -1 || (node.Feature == -1 && !std::isfinite(node.Value)))) {
			archive.ThrowBadArchive();
		}
	}
}

namespace {

// More classes than any stored model may hold.
constexpr int maxClassCount = 1 << 16;

// Exponential loss has its minimum at half the log odds, hence the doubled score: 0.5 gives about
// 0.73 there and about 0.62 under the other losses.
double positiveProbability(CGradientBoost::TLossFunction loss, double score)
{
	return 1 / (1 + std::exp(loss == CGradientBoost::LF_Exponential ? -2 * score : -score));
}

void serializeTrees(LObj::CArchive& archive, LObj::CArray<CRegressionTree>& trees, int count)
{
	trees.SetSize(count);
	for (CRegressionTree& tree : trees) {
		tree.Serialize(archive);
	}
}

} // namespace

CGradientBoostModel::CGradientBoostModel(int classCount, CGradientBoost::TLossFunction loss,
                                         LObj::CArray<LObj::CArray<CRegressionTree>> trees)
    : classCount(classCount), loss(loss), ensembles(std::move(trees))
{
	LOBJ_CHECK(classCount >= 2 && ensembles.Size() == (classCount == 2 ? 1 : classCount));
	for (const LObj::CArray<CRegressionTree>& ensemble : ensembles) {
		// ClassifyEx and Serialize use one tree count for all ensembles.
		LOBJ_CHECK(ensemble.Size() == ensembles[0].Size());
	}
}

// Takes one score per ensemble, so a single one for two classes, where a score of exactly 0
// prefers class 0. With more classes the highest score wins and a tie goes to the lower class
// number.
void CGradientBoostModel::fillResult(const LObj::CArray<double>& scores, CClassificationResult& result) const
{
	result.ExceptionProbability = CClassificationProbability(0);
	result.Probabilities.DeleteAll();
	if (classCount == 2) {
		const double positive = positiveProbability(loss, scores[0]);
		result.PreferredClass = scores[0] > 0 ? 1 : 0;
		result.Probabilities.Add(CClassificationProbability(1 - positive));
		result.Probabilities.Add(CClassificationProbability(positive));
		return;
	}
	LObj::CArray<double> probabilities;
	double total = 0;
	result.PreferredClass = 0;
	for (int c = 0; c < classCount; c++) {
		probabilities.Add(positiveProbability(loss, scores[c]));
		total += probabilities.Last();
		if (scores[c] > scores[result.PreferredClass]) {
			result.PreferredClass = c;
		}
	}
	// One-against-rest probabilities need not sum to 1: 0.6, 0.3 and 0.3 become 0.5, 0.25 and
	// 0.25. If all are 0, each class gets an equal share.
	for (double probability : probabilities) {
		result.Probabilities.Add(
		    CClassificationProbability(total > 0 ? probability / total : 1.0 / classCount));
	}
}

bool CGradientBoostModel::Classify(const CFloatVectorDesc& data, CClassificationResult& result) const
{
	LObj::CArray<double> scores;
	for (const LObj::CArray<CRegressionTree>& ensemble : ensembles) {
		double score = 0;
		for (const CRegressionTree& tree : ensemble) {
			score += tree.Predict(data);
		}
		scores.Add(score);
	}
	fillResult(scores, result);
	return true;
}

// Result t is the classification by the first t + 1 trees of each ensemble. Running scores make
// this cost one walk per tree, and the last result equals that of Classify.
bool CGradientBoostModel::ClassifyEx(const CFloatVectorDesc& data,
                                     LObj::CArray<CClassificationResult>& results) const
{
	results.DeleteAll();
	LObj::CArray<double> scores;
	scores.Add(0.0, ensembles.Size());
	for (int t = 0; t < GetTreeCount(); t++) {
		for (int e = 0; e < ensembles.Size(); e++) {
			scores[e] += ensembles[e][t].Predict(data);
		}
		fillResult(scores, results.Append());
	}
	return true;
}

void CGradientBoostModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(classCount);
	// The loss travels as a 32-bit code and is cast back after the range check below.
	int32_t lossCode = loss;
	archive.Serialize(lossCode);
	int treeCount = GetTreeCount();
	archive.Serialize(treeCount);
	if (archive.IsLoading()) {
		// Every tree of every ensemble takes its version, node count and a node at least.
		constexpr int64_t treeSize = 1 + 4 + 24;
		const int ensembleCount = classCount == 2 ? 1 : classCount;
		if (classCount < 2 || classCount > maxClassCount || lossCode < CGradientBoost::LF_Exponential ||
		    lossCode > CGradientBoost::LF_L2 || treeCount < 0) {
			archive.ThrowBadArchive();
		}
		// The limits above keep this product far inside 64 bits: at most 2^16 ensembles, fewer
		// than 2^31 trees and 29 bytes each stay below 2^52.
		archive.RequireBytes(static_cast<int64_t>(treeCount) * ensembleCount * treeSize);
		loss = static_cast<CGradientBoost::TLossFunction>(lossCode);
		ensembles.DeleteAll();
		ensembles.SetSize(classCount == 2 ? 1 : classCount);
	}
	for (LObj::CArray<CRegressionTree>& ensemble : ensembles) {
		serializeTrees(archive, ensemble, treeCount);
	}
}

CGradientBoostRegressionModel::CGradientBoostRegressionModel(double base, LObj::CArray<CRegressionTree> trees)
    : base(base), trees(std::move(trees))
{
}

double CGradientBoostRegressionModel::Predict(const CFloatVectorDesc& data) const
{
	// The same base the training scores started from; without it the trees' sum is only a
	// deviation.
	double value = base;
	for (const CRegressionTree& tree : trees) {
		value += tree.Predict(data);
	}
	return value;
}

void CGradientBoostRegressionModel::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	SerializeFinite(archive, base);
	int treeCount = trees.Size();
	archive.Serialize(treeCount);
	if (archive.IsLoading()) {
		if (treeCount < 0) {
			archive.ThrowBadArchive();
		}
		// Every tree takes its version, node count and a node at least.
		archive.RequireBytes(static_cast<int64_t>(treeCount) * (1 + 4 + 24));
	}
	serializeTrees(archive, trees, treeCount);
}

} // namespace KelpML
