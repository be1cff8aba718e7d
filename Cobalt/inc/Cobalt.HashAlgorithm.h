#pragma once
// An incremental hash: bytes are added in any number of calls, the result covers all of them.

#include <LObj/Array.h>
#include <LObj/File.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Cobalt {

class CHashAlgorithm
{
public:
	CHashAlgorithm() = default;
	CHashAlgorithm(const CHashAlgorithm&) = default;
	CHashAlgorithm& operator=(const CHashAlgorithm&) = default;
	virtual ~CHashAlgorithm() = default;

	// Adds bytes to the hash.
	virtual void ProcessData(const void* data, int size) = 0;
	// The digest of everything added so far; the running state is not changed.
	virtual void GetResult(LObj::CArray<unsigned char>& result) const = 0;
	// Back to the empty state.
	virtual void Reset() = 0;

	// Adds the bytes of the named file.
	void ProcessFile(const LObj::CUnicodeString& fileName);
	// Adds the bytes of the file from its position to its end.
	void ProcessFile(LObj::CBaseFile* file);
	// Adds the object's serialised form: the bytes its Serialize writes to a storing archive.
	void ProcessObject(const LObj::IObject* object);
};

} // namespace Cobalt
