#pragma once
// The classification of one field hypothesis: a probability per class of the document model (class 0
// no field, class 1 several fields at once, classes 2 and up the fields in page order) and the class
// the model matcher starts from.

#include <LObj/Array.h>

namespace Image::IDReader {

class CFieldClassificationResult
{
public:
	// Per-class probabilities; room for twenty classes inline.
	class CProbabilities : public LObj::CFastArray<double, 20>
	{
	public:
		using LObj::CFastArray<double, 20>::CFastArray;

		// Element-wise; the sizes must agree.
		CProbabilities& operator+=(const CProbabilities& other);
		// The divisor must not be 0.
		CProbabilities& operator/=(double divisor);
	};

	// One-hot: 1.0 at the class, which is inside [0, classCount).
	CFieldClassificationResult(int bestClass, int classCount);
	// An even split over the listed classes (a class listed twice gets twice the share); the best
	// class is the listed one of the highest probability, the first listed among equals.
	CFieldClassificationResult(const LObj::CArray<int>& classes, int classCount);
	// The probabilities as given; the best class is the first of the largest value, which must be
	// above 0.
	explicit CFieldClassificationResult(const CProbabilities& probabilities);

	int GetBestClass() const { return bestClass; }
	const CProbabilities& GetProbabilities() const { return probabilities; }
	int GetClassesCount() const { return probabilities.Size(); }

private:
	int bestClass = 0;
	CProbabilities probabilities;
};

} // namespace Image::IDReader
