#pragma once
// The 63 frame-quality features that the quality estimators were trained on, by their index in the
// feature vector, and the document types of the quality models, with the names of both. The names
// are those the trained models' descriptions use, misspellings included.

#include <LObj/Matrix.h>
#include <LObj/Strings.h>

#include <string_view>

namespace Image {

enum TFrameQualityFeatures
{
	FQF_OrientationRatioHorizontal = 0,
	FQF_OrientationRatioVertical = 1,
	FQF_OrientationRatioDiagonal1 = 2,
	FQF_OrientationRatioDiagonal2 = 3,
	FQF_MeanRatio = 4,
	FQF_LowDynamicRangeBlocksRatio = 5,
	FQF_DarkBlocksRatio = 6,
	FQF_TextBlocksRatio = 7,
	FQF_Perimeter = 8,
	FQF_DynamicRange = 9,
	FQF_LowDRMeanLuminance = 10,
	FQF_Impulse = 11,
	FQF_Minimum = 12,
	FQF_Maximum = 13,
	FQF_HorLettersStrokesWidth = 14,
	FQF_VertLettersStrokesWidth = 15,
	FQF_LettersWidth = 16,
	FQF_LettersHeight = 17,
	FQF_WhiteStrokes = 18,
	FQF_WhiteSpace = 19,
	FQF_SuspiciousBlocksRatio = 20,
	FQF_SigmaRatio = 21,
	FQF_SigmaRatioTextToNonText = 22,
	FQF_SigmaRatioGlobalToNonText = 23,
	FQF_SigmaRatioGlobalToText = 24,
	FQF_AverageSigmaLuminanceTextBlock = 25,
	FQF_AverageSigmaLuminanceGlobal = 26,
	FQF_AverageSigmaLuminanceNonTextBlock = 27,
	FQF_Height = 28,
	FQF_Width = 29,
	FQF_HorLettersStrokesWidthNormalized = 30,
	FQF_VertLettersStrokesWidthNormalized = 31,
	FQF_LettersWidthNormalized = 32,
	FQF_LettersHeightNormalized = 33,
	FQF_WhiteStrokesNormalized = 34,
	FQF_WhiteSpaceNormalized = 35,
	FQF_SharpnessVariance = 36,
	FQF_SharpnessKurnosis = 37,
	FQF_SharpnessSkewness = 38,
	FQF_SharpnessVarianceH = 39,
	FQF_SharpnessKurnosisH = 40,
	FQF_SharpnessSkewnessH = 41,
	FQF_SharpnessVarianceV = 42,
	FQF_SharpnessKurnosisV = 43,
	FQF_SharpnessSkewnessV = 44,
	FQF_SharpnessVarianceD1 = 45,
	FQF_SharpnessKurnosisD1 = 46,
	FQF_SharpnessSkewnessD1 = 47,
	FQF_SharpnessVarianceD2 = 48,
	FQF_SharpnessKurnosisD2 = 49,
	FQF_SharpnessSkewnessD2 = 50,
	FQF_HorWhiteStrokesHistVariance = 51,
	FQF_HorWhiteStrokesHistKurnosis = 52,
	FQF_HorWhiteStrokesHistSkewness = 53,
	FQF_VerWhiteStrokesHistVariance = 54,
	FQF_VerWhiteStrokesHistKurnosis = 55,
	FQF_VerWhiteStrokesHistSkewness = 56,
	FQF_HorBlackStrokesHistVariance = 57,
	FQF_HorBlackStrokesHistKurnosis = 58,
	FQF_HorBlackStrokesHistSkewness = 59,
	FQF_VerBlackStrokesHistVariance = 60,
	FQF_VerBlacStrokesHistKurnosis = 61,
	FQF_VerBlacStrokesHistSkewness = 62,
	FQF_Count = 63,
};

using CFrameQualityFeatures = LObj::CVector<float, FQF_Count>;

// The kind of document a quality model was made for.
enum TDocumentType
{
	DT_Vox = 0,
	DT_A4 = 1,
	DT_Id = 2,
	DT_Receipt = 3,
	DT_All = 4,
};

} // namespace Image

namespace LObj {

// The feature's name; a value outside 0 ... 62 is the internal error.
CUnicodeString UnicodeStr(Image::TFrameQualityFeatures feature);
// A feature by its name in any case; false, the value unchanged, for another text.
bool Value(std::wstring_view text, Image::TFrameQualityFeatures& feature);
// "a4", "vox", "all", "id", "receipt"; another value is the internal error.
CUnicodeString UnicodeStr(Image::TDocumentType type);
bool Value(std::wstring_view text, Image::TDocumentType& type);

} // namespace LObj
