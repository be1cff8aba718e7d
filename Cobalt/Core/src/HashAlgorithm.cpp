#include <Cobalt.HashAlgorithm.h>
#include <Cobalt.HashingStreams.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>

#include <memory>

namespace Cobalt {

namespace {
constexpr int FileBlockSize = 65536;
constexpr int ArchiveBufferSize = 4096;
} // namespace

void CHashAlgorithm::ProcessFile(const LObj::CUnicodeString& fileName)
{
	LObj::CFile file(fileName, LObj::OF_ReadExisting);
	ProcessFile(&file);
}

void CHashAlgorithm::ProcessFile(LObj::CBaseFile* file)
{
	LOBJ_CHECK(file != nullptr);
	const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(FileBlockSize);
	CHashingFile hashing(this, file);
	while (hashing.Read(buffer.get(), FileBlockSize) > 0) {
	}
}

void CHashAlgorithm::ProcessObject(const LObj::IObject* object)
{
	LOBJ_CHECK(object != nullptr);
	CHashingFile hashing(this, nullptr);
	LObj::CArchive archive(&hashing, LObj::CArchive::store, ArchiveBufferSize);
	// Storing reads the object only; Serialize is the one slot for both directions.
	const_cast<LObj::IObject*>(object)->Serialize(archive);
	// The archive's buffered tail must reach the hash before the result is taken.
	archive.Close();
}

} // namespace Cobalt
