/*
 * Stores and reads the parameters of the defect network as one flat record, in the same field
 * order both ways. Two local stream operators handle a range as its low bound, then its high one.
 */
#include "DefectDetectorMetaparameters.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <utility>

namespace Image::DefectDetector {

LOBJ_REGISTER_CLASS(CDefectDetectorMetaparams, L"Image.Analysis.DefectDetector.Metaparams");

namespace {

LObj::CArchive& operator<<(LObj::CArchive& archive, const CDefectDetectorMetaparams::CRange& range)
{
	return archive << range.Low << range.High;
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CDefectDetectorMetaparams::CRange& range)
{
	return archive >> range.Low >> range.High;
}

} // namespace

void CDefectDetectorMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive << PatchSize << Range1 << Range2 << Range3 << Range4 << FirstOutputName << SecondOutputName
		        << ThirdOutputName;
		return;
	}
	// Reading fills a temporary, so an exception midway leaves this object unchanged; the move
	// comes after the last field.
	CDefectDetectorMetaparams read;
	archive >> read.PatchSize >> read.Range1 >> read.Range2 >> read.Range3 >> read.Range4 >>
	    read.FirstOutputName >> read.SecondOutputName >> read.ThirdOutputName;
	*this = std::move(read);
}

} // namespace Image::DefectDetector
