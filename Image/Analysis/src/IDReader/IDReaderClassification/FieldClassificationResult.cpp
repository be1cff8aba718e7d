/*
 * Builds a class distribution and its best class from a single class, a list of classes or ready
 * probabilities. The list constructor counts and then normalises through operator/=, while the
 * other two store their values without scaling.
 */
#include "FieldClassificationResult.h"

#include <LObj/Errors.h>

namespace Image::IDReader {

using CProbabilities = CFieldClassificationResult::CProbabilities;

CProbabilities& CProbabilities::operator+=(const CProbabilities& other)
{
	LOBJ_CHECK(Size() == other.Size());
	for (int i = 0; i < Size(); i++) {
		(*this)[i] += other[i];
	}
	return *this;
}

CProbabilities& CProbabilities::operator/=(double divisor)
{
	LOBJ_CHECK(divisor != 0);
	for (double& value : *this) {
		value /= divisor;
	}
	return *this;
}

CFieldClassificationResult::CFieldClassificationResult(int bestClass, int classCount) : bestClass(bestClass)
{
	LOBJ_CHECK(classCount >= 1 && bestClass >= 0 && bestClass < classCount);
	probabilities.Add(0.0, classCount);
	probabilities[bestClass] = 1.0;
}

CFieldClassificationResult::CFieldClassificationResult(const LObj::CArray<int>& classes, int classCount)
{
	LOBJ_CHECK(classCount >= 1 && !classes.IsEmpty());
	probabilities.Add(0.0, classCount);
	// Counted first, so that a class listed k times gets exactly k / n.
	for (const int listed : classes) {
		LOBJ_CHECK(listed >= 0 && listed < classCount);
		probabilities[listed] += 1;
	}
	probabilities /= classes.Size();
	// Starting from the first listed class and moving only on a strictly larger share settles ties
	// by list order: {4, 2} keeps 4, while {3, 5, 5} has shares 1/3 and 2/3 and moves to 5.
	bestClass = classes[0];
	for (const int listed : classes) {
		if (probabilities[listed] > probabilities[bestClass]) {
			bestClass = listed;
		}
	}
}

CFieldClassificationResult::CFieldClassificationResult(const CProbabilities& probabilities)
    : probabilities(probabilities)
{
	LOBJ_CHECK(!probabilities.IsEmpty());
	bestClass = -1;
	for (int i = 0; i < probabilities.Size(); i++) {
		// Zero and negative values are passed over, so an all-zero input leaves -1 and fails the
		// check below; {0, 0.4, 0.4} gives class 1.
		if (probabilities[i] > 0.0 && (bestClass < 0 || probabilities[i] > probabilities[bestClass])) {
			bestClass = i;
		}
	}
	LOBJ_CHECK(bestClass >= 0);
}

} // namespace Image::IDReader
