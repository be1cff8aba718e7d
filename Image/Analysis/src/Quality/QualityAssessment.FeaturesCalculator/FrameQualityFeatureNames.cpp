// The names of the frame-quality features and of the document types, as the object library's
// converters of enumerations read and write them.

#include "FrameQualityFeatures.h"

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <initializer_list>
#include <utility>

namespace {

using namespace Image;

// One row for each of the 63 places of the feature vector, used for both writing and reading. Each
// text repeats its enumerator letter for letter, odd spellings included, as in
// FQF_SharpnessKurnosis and FQF_VerBlacStrokesHistKurnosis. The texts are what gets written, so
// altering one means that text written earlier no longer matches its row. The order of the rows
// does not affect nameOf, which compares values and not positions.
const std::initializer_list<std::pair<const wchar_t*, TFrameQualityFeatures>> featureNames = {
    {L"FQF_OrientationRatioHorizontal", FQF_OrientationRatioHorizontal},
    {L"FQF_OrientationRatioVertical", FQF_OrientationRatioVertical},
    {L"FQF_OrientationRatioDiagonal1", FQF_OrientationRatioDiagonal1},
    {L"FQF_OrientationRatioDiagonal2", FQF_OrientationRatioDiagonal2},
    {L"FQF_MeanRatio", FQF_MeanRatio},
    {L"FQF_LowDynamicRangeBlocksRatio", FQF_LowDynamicRangeBlocksRatio},
    {L"FQF_DarkBlocksRatio", FQF_DarkBlocksRatio},
    {L"FQF_TextBlocksRatio", FQF_TextBlocksRatio},
    {L"FQF_Perimeter", FQF_Perimeter},
    {L"FQF_DynamicRange", FQF_DynamicRange},
    {L"FQF_LowDRMeanLuminance", FQF_LowDRMeanLuminance},
    {L"FQF_Impulse", FQF_Impulse},
    {L"FQF_Minimum", FQF_Minimum},
    {L"FQF_Maximum", FQF_Maximum},
    {L"FQF_HorLettersStrokesWidth", FQF_HorLettersStrokesWidth},
    {L"FQF_VertLettersStrokesWidth", FQF_VertLettersStrokesWidth},
    {L"FQF_LettersWidth", FQF_LettersWidth},
    {L"FQF_LettersHeight", FQF_LettersHeight},
    {L"FQF_WhiteStrokes", FQF_WhiteStrokes},
    {L"FQF_WhiteSpace", FQF_WhiteSpace},
    {L"FQF_SuspiciousBlocksRatio", FQF_SuspiciousBlocksRatio},
    {L"FQF_SigmaRatio", FQF_SigmaRatio},
    {L"FQF_SigmaRatioTextToNonText", FQF_SigmaRatioTextToNonText},
    {L"FQF_SigmaRatioGlobalToNonText", FQF_SigmaRatioGlobalToNonText},
    {L"FQF_SigmaRatioGlobalToText", FQF_SigmaRatioGlobalToText},
    {L"FQF_AverageSigmaLuminanceTextBlock", FQF_AverageSigmaLuminanceTextBlock},
    {L"FQF_AverageSigmaLuminanceGlobal", FQF_AverageSigmaLuminanceGlobal},
    {L"FQF_AverageSigmaLuminanceNonTextBlock", FQF_AverageSigmaLuminanceNonTextBlock},
    {L"FQF_Height", FQF_Height},
    {L"FQF_Width", FQF_Width},
    {L"FQF_HorLettersStrokesWidthNormalized", FQF_HorLettersStrokesWidthNormalized},
    {L"FQF_VertLettersStrokesWidthNormalized", FQF_VertLettersStrokesWidthNormalized},
    {L"FQF_LettersWidthNormalized", FQF_LettersWidthNormalized},
    {L"FQF_LettersHeightNormalized", FQF_LettersHeightNormalized},
    {L"FQF_WhiteStrokesNormalized", FQF_WhiteStrokesNormalized},
    {L"FQF_WhiteSpaceNormalized", FQF_WhiteSpaceNormalized},
    {L"FQF_SharpnessVariance", FQF_SharpnessVariance},
    {L"FQF_SharpnessKurnosis", FQF_SharpnessKurnosis},
    {L"FQF_SharpnessSkewness", FQF_SharpnessSkewness},
    {L"FQF_SharpnessVarianceH", FQF_SharpnessVarianceH},
    {L"FQF_SharpnessKurnosisH", FQF_SharpnessKurnosisH},
    {L"FQF_SharpnessSkewnessH", FQF_SharpnessSkewnessH},
    {L"FQF_SharpnessVarianceV", FQF_SharpnessVarianceV},
    {L"FQF_SharpnessKurnosisV", FQF_SharpnessKurnosisV},
    {L"FQF_SharpnessSkewnessV", FQF_SharpnessSkewnessV},
    {L"FQF_SharpnessVarianceD1", FQF_SharpnessVarianceD1},
    {L"FQF_SharpnessKurnosisD1", FQF_SharpnessKurnosisD1},
    {L"FQF_SharpnessSkewnessD1", FQF_SharpnessSkewnessD1},
    {L"FQF_SharpnessVarianceD2", FQF_SharpnessVarianceD2},
    {L"FQF_SharpnessKurnosisD2", FQF_SharpnessKurnosisD2},
    {L"FQF_SharpnessSkewnessD2", FQF_SharpnessSkewnessD2},
    {L"FQF_HorWhiteStrokesHistVariance", FQF_HorWhiteStrokesHistVariance},
    {L"FQF_HorWhiteStrokesHistKurnosis", FQF_HorWhiteStrokesHistKurnosis},
    {L"FQF_HorWhiteStrokesHistSkewness", FQF_HorWhiteStrokesHistSkewness},
    {L"FQF_VerWhiteStrokesHistVariance", FQF_VerWhiteStrokesHistVariance},
    {L"FQF_VerWhiteStrokesHistKurnosis", FQF_VerWhiteStrokesHistKurnosis},
    {L"FQF_VerWhiteStrokesHistSkewness", FQF_VerWhiteStrokesHistSkewness},
    {L"FQF_HorBlackStrokesHistVariance", FQF_HorBlackStrokesHistVariance},
    {L"FQF_HorBlackStrokesHistKurnosis", FQF_HorBlackStrokesHistKurnosis},
    {L"FQF_HorBlackStrokesHistSkewness", FQF_HorBlackStrokesHistSkewness},
    {L"FQF_VerBlackStrokesHistVariance", FQF_VerBlackStrokesHistVariance},
    {L"FQF_VerBlacStrokesHistKurnosis", FQF_VerBlacStrokesHistKurnosis},
    {L"FQF_VerBlacStrokesHistSkewness", FQF_VerBlacStrokesHistSkewness},
};

// These texts are short lower-case words and not the enumerators' own names, so renaming an
// enumerator leaves the written form as it is, while editing a text changes it. DT_All is a row
// like the others and is written as "all".
const std::initializer_list<std::pair<const wchar_t*, TDocumentType>> documentTypeNames = {
    {L"a4", DT_A4}, {L"vox", DT_Vox}, {L"all", DT_All}, {L"id", DT_Id}, {L"receipt", DT_Receipt},
};

// Serves both enumerations: the compiler takes E from the value and from the table, and the two
// must agree, so a feature cannot be looked up among the document types. The table is passed by
// value, which copies only a small handle and not the rows.
template <class E>
LObj::CUnicodeString nameOf(E value, std::initializer_list<std::pair<const wchar_t*, E>> names)
{
	// A linear search from the top. If a value stood in two rows, the first would give the name;
	// the features need at most 63 comparisons.
	for (const auto& [name, item] : names) {
		if (item == value) {
			return name;
		}
	}
	// Reached when the value has no row, for instance a number cast to the enumeration or an
	// enumerator added without its row. There is nothing to return here, so the call must not come
	// back.
	LObj::GenerateInternalError(__FILE__, __LINE__, "a value without a name");
}

} // namespace

namespace LObj {

// Chosen by the argument's type among the overloads of this name. FQF_Height, for example, is
// found by its value and comes out as "FQF_Height".
CUnicodeString UnicodeStr(TFrameQualityFeatures feature)
{
	return nameOf(feature, featureNames);
}

bool Value(std::wstring_view text, TFrameQualityFeatures& feature)
{
	// The third argument selects the library's table lookup and not this two-argument function, so
	// the call does not recurse. Its result is passed on unchanged, and the caller has to test it
	// before using the feature.
	return Value(text, feature, featureNames);
}

CUnicodeString UnicodeStr(TDocumentType type)
{
	// Works as for the features but with the other table: DT_Receipt comes out as "receipt", and a
	// type without a row ends in the internal error.
	return nameOf(type, documentTypeNames);
}

bool Value(std::wstring_view text, TDocumentType& type)
{
	// Searches the same rows that UnicodeStr writes from, so "id" stands for DT_Id in both
	// directions. A new document type needs only its row in the table, with no change here.
	return Value(text, type, documentTypeNames);
}

} // namespace LObj
