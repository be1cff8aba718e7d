#pragma once
// The size of the text on a page, as the engine describes it to the analysers.

namespace Image {

struct CTextSizeDescription
{
	// The text height in pixels of the source image; negative when it is not known.
	int TextHeight = -1;
};

} // namespace Image
