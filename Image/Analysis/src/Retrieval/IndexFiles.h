#pragma once
// Index files are replaced in one step: written to a temporary file beside the target (the target's
// stem with ".tmp"), closed, then renamed over it, so that a process that dies while writing leaves
// the previous file whole. The temporary file such a process leaves behind is removed when its index
// is next opened or initialised.

#include <LObj/Archive.h>
#include <LObj/Strings.h>

#include <functional>

namespace Image {

// The temporary file that stands in for the index file while it is written.
LObj::CUnicodeString TemporaryIndexFileName(const LObj::CUnicodeString& path);

// Writes the file through `write` on a storing archive; on any failure the target is left as it was
// and the temporary file is removed.
void WriteIndexFile(const LObj::CUnicodeString& path, const std::function<void(LObj::CArchive&)>& write);

// Reads the whole file through `read` on a loading archive; a file that ends early is a bad archive
// (ERR_BAD_ARCHIVE naming the file).
void ReadIndexFile(const LObj::CUnicodeString& path, const std::function<void(LObj::CArchive&)>& read);

// Removes the temporary file of the index file, if a dead writer left one.
void RemoveLeftoverIndexFile(const LObj::CUnicodeString& path);

} // namespace Image
