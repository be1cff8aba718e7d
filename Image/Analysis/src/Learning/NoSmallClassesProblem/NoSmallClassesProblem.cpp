/*
 * Drops small classes by counting the vectors of each class, renumbering the classes that stay and
 * copying their rows, so that row i of the copy belongs to source vector vectors[i].
 */
#include "NoSmallClassesProblem.h"

namespace Image {

CNoSmallClassesProblem::CNoSmallClassesProblem(const KelpML::IProblem* problem) : problem(problem)
{
	LOBJ_CHECK(problem != nullptr);
}

bool CNoSmallClassesProblem::Initialize(int minClassSize)
{
	classCount = 0;
	vectors.DeleteAll();
	matrix = KelpML::CSparseFloatMatrix();

	LObj::CArray<int> classSizes;
	classSizes.Add(0, problem->GetClassCount());
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		classSizes[problem->GetClass(i)]++;
	}
	newClasses.DeleteAll();
	for (int size : classSizes) {
		// Sizes 5, 1, 7 with a minimum of 3 become 0, -1, 1.
		newClasses.Add(size >= minClassSize ? classCount++ : -1);
	}
	if (classCount < 2) {
		classCount = 0;
		return false;
	}
	matrix = KelpML::CSparseFloatMatrix(problem->GetFeatureCount());
	const KelpML::CSparseFloatMatrixDesc rows = problem->GetMatrix();
	for (int i = 0; i < problem->GetVectorCount(); i++) {
		if (newClasses[problem->GetClass(i)] != -1) {
			vectors.Add(i);
			matrix.AddRow(rows.GetRow(i));
		}
	}
	return true;
}

} // namespace Image
