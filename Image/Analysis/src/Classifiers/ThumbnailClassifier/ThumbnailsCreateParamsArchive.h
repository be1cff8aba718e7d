#pragma once
// The archive form of the thumbnail parameters that patterns and training parameters share: mode as a
// small value, thumbnail size, resolution.

#include <Image/ThumbnailsCreateParams.h>

#include <LObj/Archive.h>

#include <cstdint>

namespace Image {

inline void WriteThumbnailsCreateParams(LObj::CArchive& archive, const CThumbnailsCreateParams& params)
{
	archive.WriteSmallValue(params.Mode);
	archive << params.ThumbnailSize << int32_t{params.Resolution};
}

// Reads the parameters; a mode other than 0 or 1 is a bad archive. The caller checks the sizes.
inline CThumbnailsCreateParams ReadThumbnailsCreateParams(LObj::CArchive& archive)
{
	CThumbnailsCreateParams read;
	read.Mode = archive.ReadSmallValue();
	if (read.Mode < 0 || read.Mode > 1) {
		archive.ThrowBadArchive();
	}
	int32_t resolution = 0;
	archive >> read.ThumbnailSize >> resolution;
	read.Resolution = resolution;
	return read;
}

} // namespace Image
