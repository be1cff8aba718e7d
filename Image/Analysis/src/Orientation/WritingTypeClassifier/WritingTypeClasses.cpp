/*
 * Translates between the class numbers of the writing-type network, the public writing types and
 * printable names, and turns a score vector into a decision. DecideNetworkClass yields a class
 * number or UndecidedClass, which ToWritingType and WritingTypeTrainName both accept. The
 * conversions share one table, while the threshold is a process-wide value fetched on first use.
 */
#include "WritingTypeClasses.h"

#include <Dt/TaskOptions.h>

#include <LObj/Errors.h>

#include <utility>

namespace Image {

namespace {

// Network class to writing type, searched in order both ways.
constexpr std::pair<int, TWritingType> trainToInferenceClassesTable[] = {
    {0, WT_Arabic},
    {1, WT_Armenian},
    {2, WT_Bangla},
    {3, WT_Burmese},
    {4, WT_CyrillicGreekLatin},
    {5, WT_ChinaJapanese},
    {6, WT_Georgian},
    {7, WT_Hebrew},
    {8, WT_Korean},
    {9, WT_Thai},
    {NumericClass, WT_Unknown},
    {UndecidedClass, WT_Unknown},
};

} // namespace

CTrainClassName WritingTypeTrainName(int networkClass)
{
	constexpr CTrainClassName names[] = {
	    {L"Unknown", nullptr},     {L"Arabic", L"arabic"},     {L"Armenian", L"armenian"},
	    {L"Bangla", L"bangla"},    {L"Burmese", L"burmese"},   {L"CyrillicGreekLatin", L"cgl"},
	    {L"ChinaJapanese", L"cj"}, {L"Georgian", L"georgian"}, {L"Hebrew", L"hebrew"},
	    {L"Korean", L"korean"},    {L"Thai", L"thai"},         {L"Numeric", L"numeric"},
	};
	if (networkClass < UndecidedClass || networkClass >= NetworkClassCount) {
		return {nullptr, nullptr};
	}
	// The names start with the entry for -1, hence the shift by one: class -1 reads element 0 and
	// class 10 reads element 11.
	return names[networkClass + 1];
}

TWritingType ToWritingType(int networkClass)
{
	for (const auto& [trainClass, type] : trainToInferenceClassesTable) {
		if (trainClass == networkClass) {
			return type;
		}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "the network class is not in the conversion table");
}

int ToNetworkClass(TWritingType type)
{
	// Two rows carry WT_Unknown, so the order of the table matters: moving the undecided row above
	// the digits would make this return -1, which createAllowedMask would use as an index.
	for (const auto& [trainClass, inferenceType] : trainToInferenceClassesTable) {
		if (inferenceType == type) {
			return trainClass;
		}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "the writing type is not in the conversion table");
}

float UnknownThresholdProbability()
{
	static const float threshold = Dt::GetOption("WritingType.UnknownThreshold", 0.5f);
	return threshold;
}

int DecideNetworkClass(const CNetworkScores& scores)
{
	int best = 0;
	for (int i = 1; i < NetworkClassCount; i++) {
		if (scores[i] > scores[best]) {
			best = i;
		}
	}
	// The comparison is strict: with a threshold of 0.5, a best score of exactly 0.5 is undecided.
	return scores[best] > UnknownThresholdProbability() ? best : UndecidedClass;
}

} // namespace Image
