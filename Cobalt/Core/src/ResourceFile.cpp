/*
 * Presents a module resource as a read-only file. Open finds, loads and locks the resource, and
 * Read and Seek then work on its bytes in memory through a 64-bit position. Close frees the loaded
 * resource and returns the object to the closed state, after which it can be opened again.
 */
#include <Cobalt.ResourceFile.h>

#include "LastErrors.h"

#include <LObj/Errors.h>
#include <LObj/FileSystem.h>
#include <Portability/LastError.h>
#include <Portability/Resources.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Cobalt {

namespace {

template <class T> T* checked(T* result)
{
	if (result == nullptr) {
		ThrowLastError();
	}
	return result;
}

} // namespace

CResourceFile::CResourceFile(const wchar_t* name, const wchar_t* type, void* module)
{
	Open(name, type, module);
}

CResourceFile::~CResourceFile()
{
	Close();
}

bool CResourceFile::isOpen() const
{
	// One field set is enough to count as open, so after an Open that failed halfway Close must
	// come before the next Open.
	return module != nullptr || resource != nullptr || loaded != nullptr || data != nullptr;
}

void CResourceFile::reset()
{
	module = nullptr;
	resource = nullptr;
	loaded = nullptr;
	data = nullptr;
	// With both values at -1, a Read of a closed file finds position >= length and ends in the
	// end-of-file error.
	length = -1;
	position = -1;
}

void CResourceFile::Open(const wchar_t* name, const wchar_t* type, void* holder)
{
	LOBJ_CHECK(name != nullptr && type != nullptr);
	LOBJ_CHECK(!isOpen());
	if (holder == nullptr) {
		// Without a module from the caller, one that holds the resource is searched for.
		holder = FindResourceModuleW(name, type);
		if (holder == nullptr) {
			LObj::ThrowLastError(static_cast<int>(ERROR_RESOURCE_NAME_NOT_FOUND));
		}
	}
	module = holder;
	resource = checked(FindResourceW(module, name, type));
	loaded = checked(LoadResourceW(module, static_cast<HRSRC>(resource)));
	data = static_cast<const unsigned char*>(checked(LockResource(loaded)));
	const DWORD size = SizeofResource(module, static_cast<HRSRC>(resource));
	LOBJ_CHECK(size <= INT32_MAX);
	length = static_cast<int32_t>(size);
	position = 0;
}

LObj::CUnicodeString CResourceFile::GetFileName() const
{
	return LObj::FileSystem::GetModuleFileNameW(module);
}

int CResourceFile::Read(void* buffer, int count)
{
	LOBJ_CHECK(count >= 0 && (buffer != nullptr || count == 0));
	// Returning before the end check lets an empty resource be read whole with a count of 0.
	if (count == 0) {
		return 0;
	}
	if (position >= length) {
		LObj::ThrowFileException(LObj::FET_EndOfFile, GetFileName());
	}
	// Gives what is left when less than count remains: with length 10 and position 8, a count of 5
	// copies 2 bytes. The end-of-file error comes with the next Read.
	const int copied = static_cast<int>(std::min<int64_t>(count, length - position));
	std::memcpy(buffer, data + position, static_cast<size_t>(copied));
	position += copied;
	return copied;
}

void CResourceFile::Write(const void*, int)
{
	LOBJ_CHECK(false);
}

int64_t CResourceFile::Seek(int64_t offset, TSeekPosition from)
{
	int64_t origin = 0;
	switch (from) {
	case SP_Begin:
		break;
	case SP_Current:
		origin = position;
		break;
	case SP_End:
		origin = length;
		break;
	default:
		LOBJ_CHECK(false);
	}
	const int64_t target = origin + offset;
	if (target < 0) {
		LObj::ThrowFileException(LObj::FET_BadSeek, GetFileName());
	}
	// A target beyond the end is accepted; a later non-empty Read there raises the end-of-file
	// error.
	position = target;
	return position;
}

void CResourceFile::SetLength(int64_t newLength)
{
	// The length is fixed by the resource, so just the current one is accepted.
	LOBJ_CHECK(newLength == length);
}

void CResourceFile::Abort()
{
	reset();
}

void CResourceFile::Close()
{
	if (loaded != nullptr) {
		FreeResource(loaded);
	}
	reset();
}

} // namespace Cobalt
