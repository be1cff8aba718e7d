#pragma once
// What the trainers on liblinear and libsvm share: the dispatch between two classes and
// one-versus-all, the ±1 targets of one class against the rest, and the problem's rows in the
// libraries' node form.

#include <KelpML/Classic/OneVersusAll.h>
#include <KelpML/Classic/TrainingModel.h>

#include <optional>
#include <vector>

namespace KelpML {

// Two classes: the model of class 1 against class 0 that trainClass1 gives; more: the one-versus-all
// model of the trainer (logging to log), which mode must allow. Fewer than two classes is the
// internal error.
template <class TrainClass1>
LObj::CPtr<IModel> TrainTwoOrOneVersusAll(ITrainingModel& trainer, const IProblem& problem,
                                          TMulticlassMode mode, LObj::CTextStream* log,
                                          const TrainClass1& trainClass1)
{
	const int classCount = problem.GetClassCount();
	LOBJ_CHECK(classCount >= 2);
	if (classCount > 2) {
		LOBJ_CHECK(mode == MM_OneVsAll);
		COneVersusAll oneVersusAll(trainer);
		oneVersusAll.SetLog(log);
		return oneVersusAll.Train(problem);
	}
	return trainClass1();
}

// Fills the targets (one per vector) with 1 for the vectors of the class and -1 for the rest;
// returns the count of the class's vectors.
inline int SetOneVersusRestTargets(const IProblem& problem, int classIndex, std::vector<double>& targets)
{
	int positives = 0;
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		targets[i] = problem.GetClass(i) == classIndex ? 1 : -1;
		positives += targets[i] > 0 ? 1 : 0;
	}
	return positives;
}

// A sparse matrix's rows as a library's node lists ({index, value} nodes), converted once: each
// row's stored elements with their indexes moved by indexShift, the extra node if any, and the
// terminator (index -1).
template <class Node> class CNodeRows
{
public:
	CNodeRows(const CSparseFloatMatrixDesc& matrix, int indexShift, const std::optional<Node>& extra)
	{
		const size_t added = extra.has_value() ? 2 : 1;
		size_t total = 0;
		for (int i = 0; i < matrix.Height; i++) {
			total += matrix.PointerE[i] - matrix.PointerB[i] + added;
		}
		nodes.resize(total);
		rows.resize(matrix.Height);
		Node* node = nodes.data();
		for (int i = 0; i < matrix.Height; i++) {
			rows[i] = node;
			const CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				*node++ = {row.Indexes[k] + indexShift, row.Values[k]};
			}
			if (extra.has_value()) {
				*node++ = *extra;
			}
			*node++ = {-1, 0.0};
		}
	}

	// One pointer per row, for the library's problem.
	Node** Rows() { return rows.data(); }

private:
	std::vector<Node> nodes;
	std::vector<Node*> rows;
};

} // namespace KelpML
