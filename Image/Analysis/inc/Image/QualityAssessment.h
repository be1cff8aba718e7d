#pragma once
// What the quality analysers hand back to the engine, as the engine declares it: the verdict on an
// image area with the results of the blocks it was cut into, and the CNN quality assessor's verdict.

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <string_view>

namespace Image {

// Whether an image area is fit for recognition.
class CQualityAssessmentResult
{
public:
	// How fit the area is for recognition, best first.
	enum TVerdict
	{
		SCV_Good = 0,
		SCV_GoodWithPossibleErrors = 1,
		SCV_ManyErrors = 2,
		SCV_TotalyBad = 3,
	};

	struct CBlock
	{
		// The block's kind (4, 16, 32 or 65), plus 8 where glare was found, plus 2 for a text block
		// of low quality.
		int Flags = 0;
		// Top-left pixel of the block in the caller's image.
		LObj::CPoint Position;
		// 0..100 for text blocks, 0 for the others.
		int Quality = 0;
	};

	TVerdict Verdict = SCV_TotalyBad;
	// In [0, 1].
	float Quality = 0;
	// One per block of the grid, row by row.
	LObj::CArray<CBlock> Blocks;
	// The side of the blocks in pixels; 0 when no block was found.
	int BlockSize = 0;
};

// The CNN quality assessor's verdict on a whole image, with the defect descriptions of the 8 x 8
// patches of its middle scale.
struct CQualityAssessmentResultNN
{
	// One patch as the defect network describes it.
	struct CPatchInfo
	{
		// Values 0, 1 and 3 are lengths in pixels (of the patch, or of the analysed image once the
		// assessor has rescaled them); value 2 is not a length and is never rescaled.
		LObj::CVector<float, 4> Values;
		bool IsDefective = false;
	};

	struct CBlock
	{
		// The patch rectangle in the square image the assessor analyses.
		LObj::CRect Rect;
		CPatchInfo Info;
	};

	// 1 when the quality is at most 0.71 or not a number, else 0.
	int LowQuality = 1;
	float Quality = 0;
	LObj::CArray<CBlock> Blocks;
};

} // namespace Image

namespace LObj {

// The verdict's name ("SCV_Good", ...); a value without one is the internal error.
CUnicodeString UnicodeStr(Image::CQualityAssessmentResult::TVerdict verdict);
// A verdict by its name in any case; false, the verdict unchanged, for another text.
bool Value(std::wstring_view text, Image::CQualityAssessmentResult::TVerdict& verdict);

} // namespace LObj
