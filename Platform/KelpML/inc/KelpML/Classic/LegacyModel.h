#pragma once
// The loader of the library's legacy model archives. This library has never written that format and
// no such archive exists here, so loading one is refused with a clear archive error.

#include <LObj/Archive.h>

namespace KelpML {

// Loading: ERR_BAD_ARCHIVE with the archive's name and "legacy model format". Storing in the legacy
// format is the internal error.
LObj::CPtr<LObj::IObject> LoadLegacyModel(LObj::CArchive& archive);

} // namespace KelpML
