/*
 * Registers the metaparameters' class and stores or loads its four fields, in one order for both
 * directions.
 */
#include "SeglinksMetaparams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CSeglinksMetaparams, L"Image.Analysis.FindText.SeglinksMetaparams");

void CSeglinksMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << Strides << OutputNames << InputNames << MinDimensionSide;
		return;
	}
	// Loading fills these locals first; the members are assigned only after the last read, so an
	// exception midway leaves them untouched.
	LObj::CFastArray<int, 5> strides;
	LObj::CArray<LObj::CUnicodeString> outputNames;
	LObj::CArray<LObj::CUnicodeString> inputNames;
	int32_t minDimensionSide = 0;
	archive >> strides >> outputNames >> inputNames >> minDimensionSide;
	Strides = std::move(strides);
	OutputNames = std::move(outputNames);
	InputNames = std::move(inputNames);
	MinDimensionSide = minDimensionSide;
}

} // namespace Image
