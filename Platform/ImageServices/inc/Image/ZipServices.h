#pragma once
// The zip codec of the image services ("Image.ZipServices"): zlib streams (RFC 1950) at the
// default level, over byte buffers that the caller implements.

#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// A byte buffer of fixed capacity with a current size.
class ICodecBuffer : public virtual LObj::IObject
{
public:
	virtual int MaxSize() const = 0;
	virtual int GetSize() const = 0;
	// 0 <= size <= MaxSize(); the bytes are not touched.
	virtual void SetSize(int size) = 0;
	// The first byte; the same pointer for the buffer's whole life.
	virtual void* Data() const = 0;
};

// Where a decoder reports damaged input.
class IProcessingCallback : public virtual LObj::IObject
{
public:
	virtual void OnError(const LObj::CUnicodeString& message) = 0;
	virtual void OnWarning(const LObj::CUnicodeString& message) = 0;
};

// One coding run: all input, the end of input, then the output in buffer-sized parts.
class ISimpleCodec : public virtual LObj::IObject
{
public:
	// The buffer's GetSize() bytes are taken (copied) at once; a second input before the end of
	// input is appended.
	virtual void Input(const ICodecBuffer* input) = 0;
	virtual void EndOfInput() = 0;
	// Fills the buffer from its start (its size set to the bytes written); returns 0 when more
	// output follows, non-zero when this part was the last (possibly empty). Output before the end
	// of input is the internal error.
	virtual int Output(ICodecBuffer* output) = 0;
};

class IZipServices : public virtual LObj::IObject
{
public:
	// Compression; the argument is reserved (0).
	virtual LObj::CPtr<ISimpleCodec> CreateEncoder(int reserved) const = 0;
	// Decompression; a damaged or truncated stream is reported as an error through the callback
	// (then no output follows), bytes after the stream's end as a warning. Null callback: the
	// internal error instead.
	virtual LObj::CPtr<ISimpleCodec> CreateDecoder(IProcessingCallback* callback) const = 0;
};

} // namespace Image
