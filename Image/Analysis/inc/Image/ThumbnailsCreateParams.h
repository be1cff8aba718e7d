#pragma once
// How page thumbnails are made: the thumbnail processor, the patterns made with it and the training
// parameters all carry this record.

#include <LObj/Values.h>

namespace Image {

struct CThumbnailsCreateParams
{
	// 0: the page fitted into ThumbnailSize keeping its aspect ratio; 1: the page scaled to Resolution.
	int Mode = 0;
	LObj::CSize ThumbnailSize{90, 90};
	// Dots per inch of a thumbnail in mode 1.
	int Resolution = 8;

	bool operator==(const CThumbnailsCreateParams&) const = default;
};

} // namespace Image
