/*
 * Selects rows of a problem by copying just their begin and end offsets; columns and values stay
 * those of the source. An index given twice yields the row twice, and the order of the indices
 * becomes the row order.
 */
#include "ProblemViews.h"

namespace KelpML {

CSubProblem::CSubProblem(const IProblem& source, LObj::CArray<int> vectorIndices)
    : source(source), indices(std::move(vectorIndices))
{
	const CSparseFloatMatrixDesc matrix = source.GetMatrix();
	pointerB.SetBufferSize(indices.Size());
	pointerE.SetBufferSize(indices.Size());
	for (int index : indices) {
		LOBJ_CHECK(index >= 0 && index < matrix.Height);
		pointerB.Add(matrix.PointerB[index]);
		pointerE.Add(matrix.PointerE[index]);
	}
}

CSparseFloatMatrixDesc CSubProblem::GetMatrix() const
{
	CSparseFloatMatrixDesc matrix = source.GetMatrix();
	matrix.Height = indices.Size();
	matrix.PointerB = pointerB.GetPtr();
	matrix.PointerE = pointerE.GetPtr();
	return matrix;
}

} // namespace KelpML
