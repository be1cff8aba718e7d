/*
 * Scores predictions by counting hits and misses for each class, then adding up the F1 values
 * weighted by class size.
 */
#include "MultiClassWeightedF1Score.h"

#include <vector>

namespace Image {

namespace {

struct CClassCounts
{
	int TruePositives = 0;
	int FalsePositives = 0;
	int FalseNegatives = 0;
};

// TP / (TP + other), 1 when nothing was counted.
double ratio(int truePositives, int other)
{
	return truePositives + other == 0 ? 1.0 : static_cast<double>(truePositives) / (truePositives + other);
}

} // namespace

double MultiClassWeightedF1Score(const LObj::CArray<KelpML::CClassificationResult>& results,
                                 const KelpML::IProblem* problem)
{
	LOBJ_CHECK(problem != nullptr && results.Size() == problem->GetVectorCount());
	std::vector<CClassCounts> counts(problem->GetClassCount());
	for (int i = 0; i < results.Size(); i++) {
		const int actual = problem->GetClass(i);
		const int predicted = results[i].PreferredClass;
		if (predicted == actual) {
			counts[actual].TruePositives++;
		} else {
			LOBJ_CHECK(predicted >= 0 && predicted < static_cast<int>(counts.size()));
			counts[predicted].FalsePositives++;
			// One miss counts twice: against the precision of the predicted class and against the
			// recall of the actual one.
			counts[actual].FalseNegatives++;
		}
	}
	double score = 0;
	if (results.IsEmpty()) {
		return score;
	}
	for (const CClassCounts& count : counts) {
		const double precision = ratio(count.TruePositives, count.FalsePositives);
		const double recall = ratio(count.TruePositives, count.FalseNegatives);
		const double f1 = precision + recall == 0 ? 0.0 : 2 * precision * recall / (precision + recall);
		// Hits plus false negatives are the class's own vectors, so the weights add up to 1. With
		// classes of 3 and 1 vectors and one of the 3 taken for the other class, the F1 values are
		// 0.8 and 2/3, and the score is 0.75 * 0.8 + 0.25 * 2/3, about 0.767.
		const double weight =
		    static_cast<double>(count.TruePositives + count.FalseNegatives) / results.Size();
		score += weight * f1;
	}
	return score;
}

} // namespace Image
