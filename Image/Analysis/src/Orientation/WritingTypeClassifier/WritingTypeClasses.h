#pragma once
// The writing-type network's classes: the ten writing types 0 to 9, then 10 for digits ("Numeric");
// a decision is one of them or -1 when no class is sure enough. Their names, their conversion to
// writing types and the decision on a network's scores.

#include <Image/WritingTypeClassifier.h>

#include <LObj/Matrix.h>

namespace Image {

constexpr int NetworkClassCount = 11;
constexpr int NumericClass = 10;
constexpr int UndecidedClass = -1;

using CNetworkScores = LObj::CVector<float, NetworkClassCount>;

// The class's name and lower-case name (-1 "Unknown"; 10 "Numeric", "numeric"); null for a value
// that is no class.
struct CTrainClassName
{
	const wchar_t* Name;
	const wchar_t* LowerCaseName;
};
CTrainClassName WritingTypeTrainName(int networkClass);

// Class n is the writing type n for n = 0..9; digits and -1 are "Unknown". Another value is an
// internal error.
TWritingType ToWritingType(int networkClass);
// The first class of the conversion table with that writing type: "Unknown" gives digits, 10.
int ToNetworkClass(TWritingType type);

// "WritingType.UnknownThreshold" of the task options (0.5 when not set), read on the first call and
// kept for the rest of the process.
float UnknownThresholdProbability();

// The index of the largest score (the first on ties) when that score is above the unknown
// threshold, otherwise -1.
int DecideNetworkClass(const CNetworkScores& scores);

} // namespace Image
