/*
 * Inflates from, or deflates into, another file through one fixed-size buffer, which holds
 * compressed bytes in both directions. Open fixes the direction and sets up zlib; Read refills the
 * buffer from the file as inflate uses it up, while Write, Flush and Close share one loop that
 * drains deflate into the file. A written stream is complete only after Close, because Abort and
 * the destructor discard what zlib still holds.
 */
#include <Zlib/ZlibFile.h>

#include <zlib.h>

#include <cstring>

namespace Zlib {

// zlib's state keeps a pointer back to the z_stream, so it stays at one heap address while the
// stream is open.
struct CZlibFile::CStream
{
	z_stream Z{};
};

CZlibFile::CZlibFile(int bufferSize) : bufferSize(bufferSize)
{
	LOBJ_CHECK(bufferSize > 0);
}

CZlibFile::~CZlibFile()
{
	Abort();
}

void CZlibFile::Open(LObj::CBaseFile* target, int newDirection, int mode)
{
	LOBJ_CHECK(target != nullptr && !IsOpen());
	LOBJ_CHECK(newDirection == D_Read || newDirection == D_Write);
	LOBJ_CHECK(mode == ZlibFormat);
	stream = std::make_unique<CStream>();
	const int status =
	    newDirection == D_Read ? inflateInit(&stream->Z) : deflateInit(&stream->Z, Z_DEFAULT_COMPRESSION);
	// The stream is dropped before throwing, so the object stays closed and Abort has nothing to
	// end.
	if (status == Z_MEM_ERROR) {
		stream.reset();
		LObj::ThrowMemoryException();
	}
	LOBJ_CHECK(status == Z_OK);
	file = target;
	direction = newDirection;
	position = 0;
	finished = false;
	buffer.assign(bufferSize, 0);
}

LObj::CUnicodeString CZlibFile::GetFileName() const
{
	return file != nullptr ? file->GetFileName() : LObj::CUnicodeString();
}

int CZlibFile::Read(void* data, int count)
{
	LOBJ_CHECK(IsOpen() && direction == D_Read && count >= 0 && (data != nullptr || count == 0));
	z_stream& z = stream->Z;
	z.next_out = static_cast<Bytef*>(data);
	z.avail_out = static_cast<uInt>(count);
	while (z.avail_out > 0 && !finished) {
		// Input left over from the previous call is used up first.
		if (z.avail_in == 0) {
			const int read = file->Read(buffer.data(), bufferSize);
			if (read == 0) {
				raiseBadData(); // the stream ends before its end mark
			}
			z.next_in = buffer.data();
			z.avail_in = static_cast<uInt>(read);
		}
		const int status = inflate(&z, Z_NO_FLUSH);
		if (status == Z_STREAM_END) {
			// Input is read in whole buffers, so the file may by now stand beyond the end of the
			// stream.
			finished = true;
		} else if (status == Z_MEM_ERROR) {
			LObj::ThrowMemoryException();
		} else if (status != Z_OK && status != Z_BUF_ERROR) {
			raiseBadData();
		}
	}
	const int produced = count - static_cast<int>(z.avail_out);
	position += produced;
	return produced;
}

void CZlibFile::Write(const void* data, int count)
{
	LOBJ_CHECK(IsOpen() && direction == D_Write && count >= 0 && (data != nullptr || count == 0));
	// zlib does not write through next_in; the cast only fits its type.
	stream->Z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
	stream->Z.avail_in = static_cast<uInt>(count);
	deflateInto(Z_NO_FLUSH);
	position += count;
}

void CZlibFile::deflateInto(int flush)
{
	z_stream& z = stream->Z;
	int status = Z_OK;
	// A full buffer may mean that more output is pending: 10000 bytes through a 4096-byte buffer
	// go out as 4096, 4096 and 1808. Z_FINISH also repeats until the end mark has been produced.
	do {
		z.next_out = buffer.data();
		z.avail_out = static_cast<uInt>(bufferSize);
		status = deflate(&z, flush);
		LOBJ_CHECK(status != Z_STREAM_ERROR);
		const int produced = bufferSize - static_cast<int>(z.avail_out);
		if (produced > 0) {
			file->Write(buffer.data(), produced);
		}
	} while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

int64_t CZlibFile::Seek(int64_t offset, TSeekPosition from)
{
	LOBJ_CHECK(IsOpen());
	if (SeekTarget(offset, from) != position) {
		LObj::ThrowFileException(LObj::FET_BadSeek, GetFileName());
	}
	return position;
}

void CZlibFile::SetLength(int64_t)
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

int64_t CZlibFile::GetLength() const
{
	return direction == D_Write ? position : -1;
}

void CZlibFile::Flush()
{
	LOBJ_CHECK(IsOpen());
	if (direction == D_Write) {
		stream->Z.avail_in = 0;
		// Z_SYNC_FLUSH pushes pending data out to a byte boundary, so what was written so far can
		// be inflated.
		deflateInto(Z_SYNC_FLUSH);
		file->Flush();
	}
}

void CZlibFile::Close()
{
	if (!IsOpen()) {
		return;
	}
	if (direction == D_Write) {
		stream->Z.avail_in = 0;
		deflateInto(Z_FINISH);
		file->Flush();
	}
	Abort();
}

void CZlibFile::Abort()
{
	if (stream != nullptr) {
		direction == D_Read ? inflateEnd(&stream->Z) : deflateEnd(&stream->Z);
		stream.reset();
	}
	file = nullptr;
}

void CZlibFile::raiseBadData() const
{
	LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, GetFileName());
}

} // namespace Zlib
