#pragma once
// Plain arrays of numbers as compressed archive records: one byte array (int32 byte count, then the
// zip service's coding of the elements' in-memory bytes). The record carries no element type or
// count, so a reader always reads with the type the writer used.

#include <LObj/Array.h>

namespace LObj {
class CArchive;
class CMemoryFile;
} // namespace LObj

namespace Image {

class ISimpleCodec;
class ICodecBuffer;

class CArrayZipCodingTool
{
public:
	// T is unsigned char, unsigned short or float. Storing an empty array is the internal error.
	template <class T> static void StoreData(const LObj::CArray<T>& data, LObj::CArchive& archive);
	// Replaces the array's content. A record that does not decode (reported by the decoder) is the
	// internal error, a decoded length that is no whole number of elements ERR_BAD_ARCHIVE; the array
	// is left empty on any failure.
	template <class T> static void LoadData(LObj::CArchive& archive, LObj::CArray<T>& data);

private:
	// Runs the codec over the whole input and collects its output, buffer by buffer, in the file.
	static void applyCodec(ISimpleCodec* codec, const ICodecBuffer* input, ICodecBuffer* output,
	                       LObj::CMemoryFile& file);
	static void storeBytes(const void* data, int size, LObj::CArchive& archive);
	// The decoded bytes of one record.
	static void loadBytes(LObj::CArchive& archive, LObj::CMemoryFile& decoded);
};

} // namespace Image
