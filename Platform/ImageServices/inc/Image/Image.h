#pragma once
// The engine's images: an image has a description (IImageInfo), a pixel format, a row reader of
// that format and, when writable, a row writer. Rows handed out by a reader stay valid until they
// are released; several rows may be held at once.

#include <Image/ImageTypes.h>
#include <Image/RleStroke.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <cstdint>

namespace Image {

// One metadata entry (an EXIF tag and the like).
class IMetadataEntry : public virtual LObj::IObject
{
public:
	// The value as text (numbers in decimal, several values separated by spaces).
	virtual LObj::CUnicodeString GetData() const = 0;
	// The raw bytes of the value as stored in the file.
	virtual const LObj::CArray<uint8_t>& GetUndefinedData() const = 0;
};

// The metadata of an image file: entries by path, "/ifd/{id=N}" for the main directory and
// "/ifd/exif/{id=N}" for the EXIF directory (N the decimal tag number).
class IMetadata : public virtual LObj::IObject
{
public:
	// The entry at the path, or null.
	virtual LObj::CPtr<const IMetadataEntry> GetEntry(const LObj::CUnicodeString& path) const = 0;
};

// The description of an image: size, resolutions (dots per inch), format and metadata.
class IImageInfo : public virtual LObj::IObject
{
public:
	virtual int GetWidth() const = 0;
	virtual int GetHeight() const = 0;
	virtual int GetHorizontalResolution() const = 0;
	virtual int GetVerticalResolution() const = 0;
	virtual TImageFormat GetFormat() const = 0;
	// Null when the image has none.
	virtual const IMetadata* GetMetadata() const = 0;
};

// Base of the three readers; cast to the reader of the image's format.
class IImageReader : public virtual LObj::IObject
{
public:
	// Lets row y go (a row fetched on demand may be dropped).
	virtual void ReleaseLine(int y) const = 0;
};

class IRLEImageReader : public IImageReader
{
public:
	// The black runs of row y, closed by the terminator.
	virtual const CRleStroke* GetLine(int y) const = 0;
};

class IGrayImageReader : public IImageReader
{
public:
	// Width bytes of row y.
	virtual const uint8_t* GetLine(int y) const = 0;
};

class IRGBImageReader : public IImageReader
{
public:
	// Width pixels of row y.
	virtual const CRGBColor* GetLine(int y) const = 0;
};

// Base of the three writers; cast to the writer of the image's format.
class IImageWriter : public virtual LObj::IObject
{
public:
	// Makes the row written into the buffer of row y part of the image (checks a run-length row).
	virtual void CommitLine(int y) = 0;
};

class IRLEImageWriter : public IImageWriter
{
public:
	// A buffer for row y with room for any row of the image's width (width / 2 + 2 records).
	virtual CRleStroke* GetLineBuffer(int y) = 0;
	// A buffer for row y with room for the given number of records (the terminator included).
	virtual CRleStroke* GetLineBuffer(int y, int strokeCount) = 0;
	// Declares where row y ends: the pointer past its terminator.
	virtual void SetLineEnd(int y, const CRleStroke* end) = 0;
};

class IGrayImageWriter : public IImageWriter
{
public:
	// Width writable bytes of row y, holding the row's current content.
	virtual uint8_t* GetLineBuffer(int y) = 0;
};

class IRGBImageWriter : public IImageWriter
{
public:
	virtual CRGBColor* GetLineBuffer(int y) = 0;
};

class IImage : public virtual LObj::IObject
{
public:
	virtual const IImageInfo* GetImageInfo() const = 0;
	virtual TImageFormat GetFormat() const = 0;
	// The reader of the image's format; owned by the image.
	virtual const IImageReader* GetReader() const = 0;
	// The writer of the image's format, or null for an image that cannot be written.
	virtual IImageWriter* GetWriter() = 0;
};

// Source of a lazily read gray image, implemented by its user: writes row y through the writer
// (the row's buffer, then its commit).
class IGrayImageFetcher : public virtual LObj::IObject
{
public:
	virtual void FetchLine(int y, IGrayImageWriter* writer) const = 0;
};

} // namespace Image
