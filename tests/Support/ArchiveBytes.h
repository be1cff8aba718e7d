#pragma once
// An object's archive form as bytes in memory, and an object read back from such bytes; the name is
// the memory file's, which errors about the archive carry.

#include <LObj/Archive.h>
#include <LObj/File.h>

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

} // namespace TestSupport
