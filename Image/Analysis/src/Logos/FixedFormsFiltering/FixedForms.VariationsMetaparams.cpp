/*
 * Stores and loads the input geometry and image count, with the same field order in both
 * directions.
 */
#include "FixedForms.VariationsMetaparams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CFixedFormsVariationsMetaparams, L"Image.Analysis.FixedForms.VariationsMetaparams");

void CFixedFormsVariationsMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << SizeAlignment << LargerSideLimit << SmallerSideLimit << ImageCount;
		return;
	}
	// Read into locals first, so that a read failing midway leaves the members as they were.
	int32_t alignment = 0;
	int32_t larger = 0;
	int32_t smaller = 0;
	int32_t count = 0;
	archive >> alignment >> larger >> smaller >> count;
	SizeAlignment = alignment;
	LargerSideLimit = larger;
	SmallerSideLimit = smaller;
	ImageCount = count;
}

} // namespace Image
