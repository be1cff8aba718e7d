#include <LObj/Object.h>

namespace LObj {

void IObject::Serialize(CArchive& /*archive*/)
{
	GenerateInternalError(__FILE__, __LINE__);
}

} // namespace LObj
