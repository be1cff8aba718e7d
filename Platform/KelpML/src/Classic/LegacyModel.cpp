/*
 * Answers any loading archive with a bad-archive error that names the file.
 */
#include <KelpML/Classic/LegacyModel.h>

namespace KelpML {

LObj::CPtr<LObj::IObject> LoadLegacyModel(LObj::CArchive& archive)
{
	LOBJ_CHECK(archive.IsLoading());
	LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, archive.GetFileName(), L"legacy model format");
}

} // namespace KelpML
