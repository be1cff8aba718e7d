#pragma once
// A classification problem's rows in the node form of liblinear and libsvm, for comparing the
// trainers with those libraries called directly: each row's stored elements with indices from
// `base`, the bias node (index feature count + 1, value 1) when asked, and the terminator.

#include <KelpML/Classic/Problem.h>

#include <vector>

namespace IDReaderTests {

template <class TNode> struct CLibraryRows
{
	std::vector<TNode> Nodes;
	std::vector<TNode*> Rows;
	// The vectors' classes, in row order.
	std::vector<double> Classes;

	// The given vectors, in their order.
	CLibraryRows(const KelpML::IProblem& problem, const std::vector<int>& vectors, int base, bool bias)
	{
		const KelpML::CSparseFloatMatrixDesc matrix = problem.GetMatrix();
		std::vector<size_t> starts;
		for (const int i : vectors) {
			starts.push_back(Nodes.size());
			const KelpML::CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				Nodes.push_back({row.Indexes[k] + base, row.Values[k]});
			}
			if (bias) {
				Nodes.push_back({problem.GetFeatureCount() + 1, 1.0});
			}
			Nodes.push_back({-1, 0.0});
			Classes.push_back(problem.GetClass(i));
		}
		for (const size_t start : starts) {
			Rows.push_back(Nodes.data() + start);
		}
	}
	// Every vector.
	CLibraryRows(const KelpML::IProblem& problem, int base, bool bias)
	    : CLibraryRows(problem, allVectors(problem), base, bias)
	{
	}

private:
	static std::vector<int> allVectors(const KelpML::IProblem& problem)
	{
		std::vector<int> vectors(problem.GetVectorCount());
		for (int i = 0; i < problem.GetVectorCount(); i++) {
			vectors[i] = i;
		}
		return vectors;
	}
};

} // namespace IDReaderTests
