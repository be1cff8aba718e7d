/*
 * Registers the network's metaparameters and stores or loads their four numbers, which must keep
 * the same order in both directions.
 */
#include "QualityAssessorMetaparameters.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image::DefectDetector {

LOBJ_REGISTER_CLASS(CQualityAssessorMetaparameters, L"Image.Analysis.QualityAssessor.Metaparams");

void CQualityAssessorMetaparameters::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive << SizeMultiple << PatchSize << ThirdValue << FourthValue;
		return;
	}
	// A temporary takes the values, so a failure midway cannot leave a mixture.
	CQualityAssessorMetaparameters read;
	archive >> read.SizeMultiple >> read.PatchSize >> read.ThirdValue >> read.FourthValue;
	*this = read;
}

} // namespace Image::DefectDetector
