#include <LObj/Object.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace LObj {

void IObject::Serialize(CArchive& archive)
{
	// Bytes may name any registered class; writing one without an archive form is our own fault.
	if (archive.IsLoading()) {
		GenerateCheck(ERR_BAD_ARCHIVE, archive.GetFileName(), GetRegisteredObjectName(typeid(*this)));
	}
	GenerateInternalError(__FILE__, __LINE__);
}

} // namespace LObj
