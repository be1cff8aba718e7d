#pragma once
// Image metadata read from TIFF image file directories (TIFF files and the EXIF block of JPEG files).

#include <Image/Image.h>

#include <cstddef>
#include <map>
#include <vector>

namespace Image::EngineServices {

class CMetadataEntry : public IMetadataEntry
{
public:
	CMetadataEntry(LObj::CUnicodeString text, LObj::CArray<uint8_t> bytes)
	    : text(std::move(text)), bytes(std::move(bytes))
	{
	}

	LObj::CUnicodeString GetData() const override { return text; }
	const LObj::CArray<uint8_t>& GetUndefinedData() const override { return bytes; }

private:
	LObj::CUnicodeString text;
	LObj::CArray<uint8_t> bytes;
};

class CMetadata : public IMetadata
{
public:
	LObj::CPtr<const IMetadataEntry> GetEntry(const LObj::CUnicodeString& path) const override;

	void Add(const LObj::CUnicodeString& path, LObj::CPtr<const IMetadataEntry> entry);
	bool IsEmpty() const { return entries.empty(); }

private:
	std::map<std::wstring, LObj::CPtr<const IMetadataEntry>> entries;
};

// What a TIFF structure says of the image.
struct CTiffFacts
{
	uint32_t Width = 0; // 0 when not recorded
	uint32_t Height = 0;
	double XResolution = 0; // per unit
	double YResolution = 0;
	int ResolutionUnit = 2; // 1 none, 2 inch, 3 centimetre
	int BitsPerSample = 0;
	int SamplesPerPixel = 0;
	// Offsets and byte counts of the strips (or tiles) of the image data.
	std::vector<uint32_t> DataOffsets;
	std::vector<uint32_t> DataByteCounts;
	LObj::CPtr<CMetadata> Metadata;
};

// Parses a TIFF structure ("II*\0" or "MM\0*" header) of `size` bytes: the first directory and
// its EXIF directory. False when the header is no TIFF header; entries pointing outside are skipped.
bool ParseTiff(const uint8_t* data, size_t size, CTiffFacts& facts);
// True when every strip (tile) of the parsed directory lies within the `size` bytes.
bool HasAllImageData(const CTiffFacts& facts, size_t size);

} // namespace Image::EngineServices
