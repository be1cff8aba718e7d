/*
 * Turns the bytes of a TIFF structure into a CTiffFacts: typed fields for the size, resolution and
 * data layout, and a metadata map holding each readable entry as text and raw bytes. ParseTiff
 * checks the header, fixes the byte order in a CTiffReader and has readDirectory walk the main
 * directory, then the EXIF directory it points to. Offsets count from the start of the data and
 * are checked with Has before bytes are read. HasAllImageData works on the facts afterwards, so it
 * needs a ParseTiff call first.
 */
#include "Metadata.h"

#include <LObj/Format.h>

#include <limits>

namespace Image::EngineServices {

LObj::CPtr<const IMetadataEntry> CMetadata::GetEntry(const LObj::CUnicodeString& path) const
{
	const auto found = entries.find(path);
	// The path must match the stored key exactly; an unknown one gives a null pointer.
	return found == entries.end() ? nullptr : found->second;
}

void CMetadata::Add(const LObj::CUnicodeString& path, LObj::CPtr<const IMetadataEntry> entry)
{
	// A second entry under the same path replaces the first.
	entries[path] = std::move(entry);
}

namespace {

enum TTiffTag
{
	TT_ImageWidth = 256,
	TT_ImageLength = 257,
	TT_BitsPerSample = 258,
	TT_SamplesPerPixel = 277,
	TT_XResolution = 282,
	TT_YResolution = 283,
	TT_ResolutionUnit = 296,
	TT_StripOffsets = 273,
	TT_StripByteCounts = 279,
	TT_TileOffsets = 324,
	TT_TileByteCounts = 325,
	TT_ExifDirectory = 34665,
};

// Byte sizes of the TIFF field types 1 - 12.
constexpr int typeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Holds a plain pointer to the caller's bytes, which must outlive the reader. Read and At check
// nothing: callers ask Has first.
class CTiffReader
{
public:
	CTiffReader(const uint8_t* data, size_t size, bool bigEndian)
	    : data(data), size(size), bigEndian(bigEndian)
	{
	}

	// Written as a subtraction because offset + count could wrap round and pass; the first test
	// keeps size - offset from going below zero.
	bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
	uint32_t Read(size_t offset, int bytes) const
	{
		// Takes 1 to 4 bytes. The bytes 01 02 read as 0x0102 when bigEndian is set, else as
		// 0x0201.
		uint32_t value = 0;
		for (int i = 0; i < bytes; i++) {
			const uint32_t byte = data[offset + i];
			value |= bigEndian ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
		}
		return value;
	}
	const uint8_t* At(size_t offset) const { return data + offset; }

private:
	const uint8_t* data;
	size_t size;
	bool bigEndian;
};

// A field's value as an integer of type T (the fraction cut off), or 0 where it is none: out of
// range or not a number.
template <class T> T integerValue(double value)
{
	// NaN fails both comparisons and so gives 0. The range test comes before the cast, as casting
	// an out-of-range double is undefined.
	return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max()
	           ? static_cast<T>(value)
	           : T{0};
}

// The value of item i of an entry as a number (rationals as their quotient).
double numericValue(const CTiffReader& reader, size_t offset, int type, int i)
{
	// The type must be 1 - 12 and the item inside the checked range.
	const size_t at = offset + static_cast<size_t>(i) * typeSizes[type];
	switch (type) {
	case 1:
	case 7:
		return reader.Read(at, 1);
	case 6:
		return static_cast<int8_t>(reader.Read(at, 1));
	case 3:
		return reader.Read(at, 2);
	case 8:
		return static_cast<int16_t>(reader.Read(at, 2));
	case 4:
		return reader.Read(at, 4);
	case 9:
		return static_cast<int32_t>(reader.Read(at, 4));
	case 5: {
		const uint32_t denominator = reader.Read(at + 4, 4);
		return denominator == 0 ? 0 : static_cast<double>(reader.Read(at, 4)) / denominator;
	}
	case 10: {
		const int32_t denominator = static_cast<int32_t>(reader.Read(at + 4, 4));
		return denominator == 0 ? 0
		                        : static_cast<double>(static_cast<int32_t>(reader.Read(at, 4))) / denominator;
	}
	default:
		return 0;
	}
}

// Reads one directory into the metadata under the prefix; returns the EXIF directory's offset or 0.
uint32_t readDirectory(const CTiffReader& reader, uint32_t directory, const wchar_t* prefix, bool isMain,
                       CTiffFacts& facts)
{
	if (!reader.Has(directory, 2)) {
		return 0;
	}
	const int count = static_cast<int>(reader.Read(directory, 2));
	uint32_t exifDirectory = 0;
	for (int index = 0; index < count; index++) {
		const size_t entry = directory + 2 + static_cast<size_t>(index) * 12;
		if (!reader.Has(entry, 12)) {
			// Later entries lie further on still, so none of them can fit either.
			break;
		}
		const int tag = static_cast<int>(reader.Read(entry, 2));
		const int type = static_cast<int>(reader.Read(entry + 2, 2));
		const uint32_t itemCount = reader.Read(entry + 4, 4);
		// The type test guards the index into typeSizes. The cap on the count holds the product
		// below to 2^24 * 8 = 2^27 bytes.
		if (type < 1 || type > 12 || itemCount > (1u << 24)) {
			continue;
		}
		const size_t bytes = static_cast<size_t>(itemCount) * typeSizes[type];
		// Values of up to four bytes sit in the entry itself: two 2-byte items do, three (6 bytes)
		// are found through an offset.
		const size_t valueOffset = bytes <= 4 ? entry + 8 : reader.Read(entry + 8, 4);
		if (!reader.Has(valueOffset, bytes)) {
			continue;
		}
		LObj::CArray<uint8_t> raw;
		raw.Vector().assign(reader.At(valueOffset), reader.At(valueOffset) + bytes);
		LObj::CUnicodeString text;
		if (type == 2) {
			for (size_t i = 0; i < bytes && *reader.At(valueOffset + i) != 0; i++) {
				text += static_cast<wchar_t>(*reader.At(valueOffset + i));
			}
		} else if (type != 7) {
			// The text stops after 64 items; the raw bytes keep them all.
			for (uint32_t i = 0; i < itemCount && i < 64; i++) {
				if (i > 0) {
					text += L' ';
				}
				text += LObj::UnicodeStr(numericValue(reader, valueOffset, type, static_cast<int>(i)));
			}
		}
		// An entry of no items passes the range check with 0 bytes, so item 0 may not be read
		// then.
		const double first =
		    itemCount > 0 && type != 2 && type != 7 ? numericValue(reader, valueOffset, type, 0) : 0;
		if (isMain) {
			switch (tag) {
			case TT_ImageWidth:
				facts.Width = integerValue<uint32_t>(first);
				break;
			case TT_ImageLength:
				facts.Height = integerValue<uint32_t>(first);
				break;
			case TT_BitsPerSample:
				facts.BitsPerSample = integerValue<int>(first);
				break;
			case TT_SamplesPerPixel:
				facts.SamplesPerPixel = integerValue<int>(first);
				break;
			case TT_XResolution:
				facts.XResolution = first;
				break;
			case TT_YResolution:
				facts.YResolution = first;
				break;
			case TT_ResolutionUnit:
				facts.ResolutionUnit = integerValue<int>(first);
				break;
			case TT_StripOffsets:
			case TT_TileOffsets:
			case TT_StripByteCounts:
			case TT_TileByteCounts: {
				// Strips and tiles share the two lists, in file order, so that offset i belongs to
				// byte count i.
				std::vector<uint32_t>& values = tag == TT_StripOffsets || tag == TT_TileOffsets
				                                    ? facts.DataOffsets
				                                    : facts.DataByteCounts;
				for (uint32_t i = 0; i < itemCount; i++) {
					values.push_back(
					    integerValue<uint32_t>(numericValue(reader, valueOffset, type, static_cast<int>(i))));
				}
				break;
			}
			case TT_ExifDirectory:
				exifDirectory = integerValue<uint32_t>(first);
				break;
			default:
				break;
			}
		}
		// Tag 256 of the main directory is stored as "/ifd/{id=256}". Text and raw bytes are moved
		// away here, so this comes last.
		facts.Metadata->Add(
		    LObj::Sprintf(L"%ls/{id=%d}", prefix, tag),
		    LObj::CPtr<const IMetadataEntry>(new CMetadataEntry(std::move(text), std::move(raw))));
	}
	return exifDirectory;
}

} // namespace

bool ParseTiff(const uint8_t* data, size_t size, CTiffFacts& facts)
{
	// The size test comes first: it covers the four header bytes and the directory offset at bytes
	// 4 - 7.
	if (size < 8 || !((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
	                  (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42))) {
		return false;
	}
	const CTiffReader reader(data, size, data[0] == 'M');
	facts.Metadata = LObj::CPtr<CMetadata>(new CMetadata);
	const uint32_t exifDirectory = readDirectory(reader, reader.Read(4, 4), L"/ifd", true, facts);
	if (exifDirectory != 0) {
		// With isMain false this pass adds metadata only: the image's facts stay as they are, and
		// no further directory is followed.
		readDirectory(reader, exifDirectory, L"/ifd/exif", false, facts);
	}
	return true;
}

bool HasAllImageData(const CTiffFacts& facts, size_t size)
{
	if (facts.DataOffsets.empty() || facts.DataOffsets.size() != facts.DataByteCounts.size()) {
		return false;
	}
	for (size_t i = 0; i < facts.DataOffsets.size(); i++) {
		// Summed in 64 bits, since two 32-bit values could wrap round to a small number and pass.
		if (uint64_t{facts.DataOffsets[i]} + facts.DataByteCounts[i] > size) {
			return false;
		}
	}
	return true;
}

} // namespace Image::EngineServices
