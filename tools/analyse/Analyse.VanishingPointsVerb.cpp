// analyse vanishing-points [--no-text] IMAGE...: the vanishing points of each image's horizontal and
// vertical lines as the identity-document vanishing-point finder ("Image.Analysis.VanishPointFinder")
// gives them, as JSON, one line per image: each point with its kind and the estimator's value, and
// the horizontal angle. By default the finder looks for text with the SegLinks identity-document
// network; --no-text hands it no text areas, so that no network is needed.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/VanishPointFinder.h>

#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

std::string pointJson(Image::TVanishPointType kind, const CFPoint& point, double value)
{
	return "{\"kind\": " + std::to_string(static_cast<int>(kind)) + ", \"point\": [" + JsonNumber(point.x) +
	       ", " + JsonNumber(point.y) + "], \"value\": " + JsonNumber(value) + "}";
}

int vanishingPoints(const std::vector<std::string>& arguments)
{
	bool noText = false;
	const std::vector<std::string> images = ImageFiles("vanishing-points", arguments, [&](size_t& i) {
		if (arguments[i] != "--no-text") {
			return false;
		}
		noText = true;
		return true;
	});
	const auto finder = LObj::CastOrFail<Image::IVanishPointFinder>(
	    LObj::DoCreateObject(L"Image.Analysis.VanishPointFinder"));
	if (finder == nullptr) {
		throw CUsageError("the module registers no vanishing-point finder");
	}
	for (const std::string& path : images) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const Image::CVanishPoints points =
		    noText ? finder->FindVanishPoints(image.Ptr(), {}, Image::VPFDT_IDDocument)
		           : finder->FindVanishPoints(image.Ptr(), Image::VPFDT_IDDocument);
		std::printf("{\"image\": %s, \"horizontal\": %s, \"vertical\": %s, \"horizontal_angle\": %s}\n",
		            JsonText(path).c_str(),
		            pointJson(points.HorizontalType, points.HorizontalPoint, points.HorizontalValue).c_str(),
		            pointJson(points.VerticalType, points.VerticalPoint, points.VerticalValue).c_str(),
		            JsonNumber(points.HorizontalAngle).c_str());
	}
	return 0;
}

const CVerbRegistrar registrar({"vanishing-points", "[--no-text] IMAGE...",
                                "the vanishing points of a photographed document's horizontal and vertical "
                                "lines, as JSON (--no-text: from its line segments alone, no network)",
                                vanishingPoints});

} // namespace

} // namespace Analyse
