/*
 * Saves and restores a field's features with its size, checking the size before accepting either.
 */
#include "FixedFormsFieldFeatures.h"

#include <LObj/Archive.h>

namespace Image {

void CFixedFormsFieldFeatures::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		features.Serialize(archive);
		archive << fieldSize;
		return;
	}
	KelpML::CFloatVector loaded;
	loaded.Serialize(archive);
	LObj::CSize size;
	archive >> size;
	// ExtractFeatures makes no smaller field.
	if (size.cx < 1 || size.cy < 1) {
		archive.ThrowBadArchive();
	}
	// Members change only here, after the reads and the check that can throw.
	features = std::move(loaded);
	fieldSize = size;
}

} // namespace Image
