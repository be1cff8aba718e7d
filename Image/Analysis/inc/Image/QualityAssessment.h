#pragma once
// The quality assessment ("Image.Analysis.QualityAssessment") and what it hands back to the engine,
// as the engine declares it: the verdict on an image area with the results of the blocks it was cut
// into, glare heat maps, and the CNN quality assessor's verdict.

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <string_view>

namespace Image {

class IImage;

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
	// The verdicts' names, by value.
	static constexpr const wchar_t* VerdictNames[] = {L"SCV_Good", L"SCV_GoodWithPossibleErrors",
	                                                  L"SCV_ManyErrors", L"SCV_TotalyBad"};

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

// What to assess of an image.
struct CQualityAssessmentParams
{
	// Corners of the area, in image pixels, in any order: only their bounding rectangle is used.
	LObj::CVector<LObj::CPoint, 4> Area;
	// Marks the blocks where glare is found.
	bool DetectGlare = false;
	// The page quality from the CNN quality assessor instead of the page estimator.
	bool UseCnnQuality = false;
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

// Heat maps are indexed [x][y]: the outer array runs over the map's columns, each inner array over its
// rows. Every operation holds nothing between calls, so threads may share one object.
class IImageQualityAssesment : public virtual LObj::IObject
{
public:
	// Whether the rectangle of the image is fit for recognition: a verdict of SCV_Good or
	// SCV_GoodWithPossibleErrors by the page estimator.
	virtual bool IsSuitableForOcr(const IImage* image, const LObj::CRect& area, bool detectGlare) const = 0;
	// The verdict, page quality and block results of the area (clipped to the image). An area in
	// which not one block fits gets SCV_TotalyBad, quality 0 and no blocks. A failure leaves the
	// result as it was.
	virtual void IsSuitableForOcr(const IImage* image, const CQualityAssessmentParams& params,
	                              CQualityAssessmentResult& result) const = 0;
	// The glare heat map of the CNN detector (useCnn) or of the features detector, one cell per block.
	virtual void CalculateGlareHeatmap(const IImage* image, LObj::CArray<LObj::CArray<float>>& heatMap,
	                                   bool useCnn) const = 0;
	// The CNN quality assessor's score of the image, and its whole result.
	virtual float CalculateImageQuality(const IImage* image) const = 0;
	virtual void CalculateImageQuality(const IImage* image, CQualityAssessmentResultNN& result) const = 0;
};

} // namespace Image

namespace LObj {

// The verdict's name ("SCV_Good", ...); a value without one is the internal error.
CUnicodeString UnicodeStr(Image::CQualityAssessmentResult::TVerdict verdict);
// A verdict by its name in any case; false, the verdict unchanged, for another text.
bool Value(std::wstring_view text, Image::CQualityAssessmentResult::TVerdict& verdict);

} // namespace LObj
