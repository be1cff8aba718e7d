/*
 * Keeps training vectors in memory as a sparse matrix stored by rows, with a weight and a class or
 * value beside each. Both problem classes check a vector before AddRow appends it. Matrix
 * descriptions and rows are handed out as pointers into the storage, not as copies.
 */
#include <KelpML/Classic/Problem.h>

namespace KelpML {

namespace {

// The vector's elements lie in [0, featureCount) and a sparse one's indices ascend.
bool fitsFeatures(const CFloatVectorDesc& vector, int featureCount)
{
	if (vector.IsDense()) {
		// A dense vector may be shorter than the feature count; the missing tail counts as zeros.
		return vector.Size <= featureCount;
	}
	for (int i = 0; i < vector.Size; i++) {
		if (vector.Indexes[i] < 0 || vector.Indexes[i] >= featureCount ||
		    (i > 0 && vector.Indexes[i] <= vector.Indexes[i - 1])) {
			return false;
		}
	}
	return true;
}

} // namespace

CFloatVectorDesc CSparseFloatMatrixDesc::GetRow(int index) const
{
	LOBJ_CHECK(index >= 0 && index < Height);
	// Separate begin and end offsets let a view pick or reorder rows without moving elements.
	const int begin = PointerB[index];
	return {PointerE[index] - begin, Columns + begin, Values + begin};
}

CSparseFloatMatrix::CSparseFloatMatrix(int width, int rowsBufferSize, int elementsBufferSize) : width(width)
{
	LOBJ_CHECK(width >= 0 && rowsBufferSize >= 0 && elementsBufferSize >= 0);
	pointerB.SetBufferSize(rowsBufferSize);
	pointerE.SetBufferSize(rowsBufferSize);
	columns.SetBufferSize(elementsBufferSize);
	values.SetBufferSize(elementsBufferSize);
}

void CSparseFloatMatrix::AddRow(const CFloatVectorDesc& row)
{
	pointerB.Add(columns.Size());
	for (int i = 0; i < row.Size; i++) {
		const int column = row.IsDense() ? i : row.Indexes[i];
		// The first element of a row has nothing to be compared with: columns.Last() would belong
		// to an earlier row. After it, columns must strictly ascend, so duplicates such as 3, 3
		// fail.
		LOBJ_CHECK(column >= 0 && (columns.Size() == pointerB.Last() || column > columns.Last()));
		// The dense row 5, 0, 2 is stored as columns 0 and 2. Zeros given explicitly in a sparse
		// row are kept.
		if (row.IsDense() && row.Values[i] == 0.f) {
			continue;
		}
		columns.Add(column);
		values.Add(row.Values[i]);
		width = std::max(width, column + 1);
	}
	// An empty row gets equal begin and end offsets, so it still counts in the height.
	pointerE.Add(columns.Size());
}

CSparseFloatMatrixDesc CSparseFloatMatrix::GetDesc() const
{
	return {GetHeight(), width, columns.GetPtr(), values.GetPtr(), pointerB.GetPtr(), pointerE.GetPtr()};
}

int IProblem::GetDiscretizationValue(int) const
{
	return 100;
}

CMemoryProblem::CMemoryProblem(int featureCount, int classCount, int rowsBufferSize, int elementsBufferSize)
    : featureCount(featureCount), classCount(classCount),
      matrix(featureCount, rowsBufferSize, elementsBufferSize)
{
	LOBJ_CHECK(featureCount >= 1 && classCount >= 1);
	classes.SetBufferSize(rowsBufferSize);
	weights.SetBufferSize(rowsBufferSize);
}

void CMemoryProblem::Add(const CFloatVectorDesc& vector, double weight, int classIndex)
{
	// The checks come before the three additions, which belong together: one index addresses the
	// same vector in the matrix, the classes and the weights.
	LOBJ_CHECK(classIndex >= 0 && classIndex < classCount && weight >= 0 &&
	           fitsFeatures(vector, featureCount));
	matrix.AddRow(vector);
	classes.Add(classIndex);
	weights.Add(weight);
}

CMemoryRegressionProblem::CMemoryRegressionProblem(int featureCount)
    : featureCount(featureCount), matrix(featureCount)
{
	LOBJ_CHECK(featureCount >= 1);
}

void CMemoryRegressionProblem::Add(const CFloatVectorDesc& vector, double weight, double value)
{
	LOBJ_CHECK(weight >= 0 && fitsFeatures(vector, featureCount));
	matrix.AddRow(vector);
	weights.Add(weight);
	values.Add(value);
}

} // namespace KelpML
