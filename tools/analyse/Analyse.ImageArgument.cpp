/*
 * Reads an image so that a reader's failure becomes a usage error naming the file, while existing
 * usage errors pass unchanged.
 */
#include "Analyse.ImageArgument.h"

#include "Analyse.Verbs.h"

#include <exception>

namespace Analyse {

LObj::CPtr<Image::IImage> ReadImageArgument(const std::string& file)
{
	try {
		return ReadImage(RequireFile(file));
	} catch (const CUsageError&) {
		throw;
	} catch (const std::exception& error) {
		throw CUsageError("cannot read the image " + file + ": " + error.what());
	}
}

} // namespace Analyse
