// analyse remove-perspective --out OUT IMAGE: straightens a photographed page whose text lines
// converge, writes the corrected image to OUT and prints the vanishing point's kind with the point
// (kind 0) or the common direction of parallel lines (kind 1, degrees) as JSON.

#include "Analyse.Verbs.h"

#include <ImagePerspectiveRemover.h>

#include <Image/ImageFiles.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace Analyse {

namespace {

const char* kindName(Image::TVanishPointType kind)
{
	switch (kind) {
	case Image::VPT_Point:
		return "point";
	case Image::VPT_Direction:
		return "direction";
	default:
		return "none";
	}
}

int removePerspective(const std::vector<std::string>& arguments)
{
	std::string out;
	std::string input;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--out") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError("--out needs a file name");
			}
			out = arguments[++i];
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of remove-perspective: " + arguments[i]);
		} else if (!input.empty()) {
			throw CUsageError("remove-perspective takes one image file");
		} else {
			input = RequireFile(arguments[i]);
		}
	}
	if (out.empty()) {
		throw CUsageError("remove-perspective needs --out OUT");
	}
	if (input.empty()) {
		throw CUsageError("remove-perspective needs an image file");
	}
	const LObj::CPtr<Image::IImage> image = Image::ReadImageFile(LObj::UnicodeFromUtf8(input));
	Image::CImagePerspectiveRemover remover;
	LObj::CPtr<Image::IImage> result;
	LObj::CPoint point;
	double angle = 0;
	const Image::TVanishPointType kind = remover.RemovePerspectiveFromImage(
	    image.Ptr(), Image::CImagePerspectiveRemoverParams(), result, point, nullptr, &angle);
	Image::WriteImageFile(LObj::UnicodeFromUtf8(out), result.Ptr());
	const Image::IImageInfo* info = result->GetImageInfo();
	std::printf("{\"image\": %s, \"out\": %s, \"kind\": %d, \"meaning\": \"%s\"",
	            JsonString(LObj::UnicodeFromUtf8(input)).c_str(),
	            JsonString(LObj::UnicodeFromUtf8(out)).c_str(), static_cast<int>(kind), kindName(kind));
	if (kind == Image::VPT_Point) {
		std::printf(", \"point\": [%d, %d]", point.x, point.y);
	} else if (kind == Image::VPT_Direction) {
		std::printf(", \"angle\": %.4f", angle * 180 / std::numbers::pi);
	}
	std::printf(", \"width\": %d, \"height\": %d}\n", info->GetWidth(), info->GetHeight());
	return 0;
}

const CVerbRegistrar registrar({"remove-perspective", "--out OUT IMAGE",
                                "straightens a page whose text lines converge; writes OUT and prints the "
                                "vanishing point or the lines' angle as JSON",
                                removePerspective});

} // namespace

} // namespace Analyse
