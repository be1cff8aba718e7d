#pragma once
// An image named on the command line, read for a verb that takes a file it cannot read as a mistake
// of the command line (exit status 2) rather than a failure of the analysis.

#include <Image/Image.h>

#include <string>

namespace Analyse {

// The image of the file (ReadImage), or the usage error naming the file with the reader's reason.
LObj::CPtr<Image::IImage> ReadImageArgument(const std::string& file);

} // namespace Analyse
