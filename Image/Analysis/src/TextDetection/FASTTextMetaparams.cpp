/*
 * Stores and loads the four FAST metaparameters in one fixed order, which writing and reading have
 * to share.
 */
#include "FASTTextMetaparams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CFASTTextMataparms, L"Image.Analysis.FASTText.Metaparams");

void CFASTTextMataparms::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << SizeMultiple << MinSide << TargetTextHeight << InflationRatio;
		return;
	}
	// Locals take the values first, so the members change only once the whole read has gone
	// through.
	int32_t sizeMultiple = 0;
	int32_t minSide = 0;
	double targetTextHeight = 0;
	double inflationRatio = 0;
	archive >> sizeMultiple >> minSide >> targetTextHeight >> inflationRatio;
	SizeMultiple = sizeMultiple;
	MinSide = minSide;
	TargetTextHeight = targetTextHeight;
	InflationRatio = inflationRatio;
}

} // namespace Image
