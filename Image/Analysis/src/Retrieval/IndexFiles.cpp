/*
 * Wraps a caller's archive callback in the file handling of an index: writing goes to a temporary
 * neighbour that is renamed over the target, and reading turns an early end of file into a bad
 * archive. Both the writer and the clean-up take the temporary name from one function, so they
 * agree on it.
 */
#include "IndexFiles.h"

#include <LObj/File.h>
#include <LObj/FileSystem.h>

namespace Image {

LObj::CUnicodeString TemporaryIndexFileName(const LObj::CUnicodeString& path)
{
	const size_t folderEnd = path.find_last_of(L"/\\");
	const size_t nameStart = folderEnd == LObj::CUnicodeString::npos ? 0 : folderEnd + 1;
	const size_t dot = path.rfind(L'.');
	// A dot in a folder name does not count: "a.b/index" gives "a.b/index.tmp", while
	// "a.b/index.dat" gives the same name without ".dat".
	const size_t stemEnd = dot == LObj::CUnicodeString::npos || dot < nameStart ? path.size() : dot;
	return LObj::CUnicodeString(path.substr(0, stemEnd)) + L".tmp";
}

void WriteIndexFile(const LObj::CUnicodeString& path, const std::function<void(LObj::CArchive&)>& write)
{
	const LObj::CUnicodeString temporary = TemporaryIndexFileName(path);
	try {
		LObj::CFile file(temporary, LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store);
		write(archive);
		archive.Close();
		file.Close();
		LObj::FileSystem::Rename(temporary, path);
	} catch (...) {
		try {
			RemoveLeftoverIndexFile(path);
		} catch (const LObj::CException&) {
			// The failure that brought us here is the one to report.
		}
		throw;
	}
}

void ReadIndexFile(const LObj::CUnicodeString& path, const std::function<void(LObj::CArchive&)>& read)
{
	LObj::CFile file(path, LObj::OF_ReadExisting);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	try {
		read(archive);
	} catch (const LObj::CFileException& error) {
		if (error.Type() == LObj::FET_EndOfFile) {
			archive.ThrowBadArchive();
		}
		throw;
	}
}

void RemoveLeftoverIndexFile(const LObj::CUnicodeString& path)
{
	const LObj::CUnicodeString temporary = TemporaryIndexFileName(path);
	if (LObj::FileSystem::AccessFile(temporary)) {
		LObj::FileSystem::Remove(temporary);
	}
}

} // namespace Image
