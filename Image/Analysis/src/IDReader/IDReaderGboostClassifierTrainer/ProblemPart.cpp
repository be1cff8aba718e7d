/*
 * Builds a view of one side of a split that copies only vector indices and row bounds, leaving the
 * feature values in the source.
 */
#include "ProblemPart.h"

#include <LObj/Errors.h>

namespace Image::IDReader {

CProblemPart::CProblemPart(const KelpML::IProblem& source, int partsCount, int part, bool isTestPart)
    : source(source)
{
	LOBJ_CHECK(partsCount >= 1 && part >= 0 && part < partsCount);
	const KelpML::CSparseFloatMatrixDesc matrix = source.GetMatrix();
	for (int i = 0; i < source.GetVectorCount(); i++) {
		// With five parts, vector 7 is in test part 2 and in the other four training parts.
		if ((i % partsCount == part) == isTestPart) {
			indices.Add(i);
			pointerB.Add(matrix.PointerB[i]);
			pointerE.Add(matrix.PointerE[i]);
		}
	}
}

KelpML::CSparseFloatMatrixDesc CProblemPart::GetMatrix() const
{
	KelpML::CSparseFloatMatrixDesc matrix = source.GetMatrix();
	// The bounds point into this object's arrays, so the description must not outlive the part.
	matrix.Height = indices.Size();
	matrix.PointerB = pointerB.GetPtr();
	matrix.PointerE = pointerE.GetPtr();
	return matrix;
}

} // namespace Image::IDReader
