#pragma once
// An object's archive form as bytes in memory, and an object read back from such bytes; the name is
// the memory file's, which errors about the archive carry. Also an object's record as a file holds it.

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<unsigned char> StoreToBytes(LObj::IObject& object, const wchar_t* name)
{
	LObj::CMemoryFile file(name);
	LObj::CArchive archive(&file, LObj::CArchive::store);
	object.Serialize(archive);
	archive.Close();
	const LObj::CArray<unsigned char>& bytes = file.GetBuffer();
	return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

inline void LoadFromBytes(LObj::IObject& object, std::vector<unsigned char> bytes, const wchar_t* name)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), name);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	object.Serialize(archive);
}

// The object's record as an archive file holds it (its registered name, then its data), as the
// bytes of a string.
inline std::string WriteObjectToString(const LObj::IObject* object)
{
	LObj::CMemoryFile file(L"stored");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(object);
	archive.Close();
	const LObj::CArray<unsigned char>& bytes = file.GetBuffer();
	return std::string(bytes.begin(), bytes.end());
}

} // namespace TestSupport
