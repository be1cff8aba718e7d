/*
 * Rates each feature by the chi-square statistic of its dependence on the class. One pass over the
 * vectors gathers weighted feature sums per class, then each sum is compared with the one the
 * class weights alone would give.
 */
#include <KelpML/Classic/FeatureStatistics.h>
#include <KelpML/Classic/VariableMatrix.h>

namespace KelpML {

void CalcFeaturesChiSquare(const IProblem& problem, LObj::CArray<double>& chi2)
{
	const int classCount = problem.GetClassCount();
	const int featureCount = problem.GetFeatureCount();
	CVariableMatrix<double> observed(classCount, featureCount);
	LObj::CArray<double> classWeights;
	classWeights.Add(0.0, classCount);
	double totalWeight = 0;
	const CSparseFloatMatrixDesc matrix = problem.GetMatrix();
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		const int classIndex = problem.GetClass(i);
		const double weight = problem.GetVectorWeight(i);
		classWeights[classIndex] += weight;
		totalWeight += weight;
		const CFloatVectorDesc row = matrix.GetRow(i);
		for (int k = 0; k < row.Size; k++) {
			observed(classIndex, row.Indexes[k]) += weight * row.Values[k];
		}
	}
	chi2.DeleteAll();
	chi2.Add(0.0, featureCount);
	for (int f = 0; f < featureCount; f++) {
		double featureTotal = 0;
		for (int c = 0; c < classCount; c++) {
			featureTotal += observed(c, f);
		}
		for (int c = 0; c < classCount && totalWeight > 0; c++) {
			// With a feature total of 10 and class weights 3 and 1, 7.5 and 2.5 are expected;
			// observed sums of 10 and 0 then add 6.25 / 7.5 + 6.25 / 2.5, about 3.33.
			const double expected = featureTotal * classWeights[c] / totalWeight;
			if (expected > 0) {
				chi2[f] += (observed(c, f) - expected) * (observed(c, f) - expected) / expected;
			}
		}
	}
}

} // namespace KelpML
