#pragma once
// What the quality analysers hand back to the engine, as the engine declares it.

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image {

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
