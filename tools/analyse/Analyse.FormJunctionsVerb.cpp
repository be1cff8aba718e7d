// analyse form-junctions IMAGE...: the junctions of each form's ruling lines as JSON, one line per
// image: the separators intersections extractor with its default parameters; no trained data.

#include "Analyse.Verbs.h"

#include <SeparatorsIntersectionsExtractor.h>

#include <Image/ImageFiles.h>

#include <cstdio>

namespace Analyse {

namespace {

int formJunctions(const std::vector<std::string>& arguments)
{
	const std::vector<std::string> images =
	    ImageFiles("form-junctions", arguments, [](size_t&) { return false; });
	for (const std::string& path : images) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		Image::FixedForms::CSeparatorsIntersectionsExtractor extractor;
		LObj::CArray<Image::CFeaturePoint> points;
		extractor.DetectFeaturePoints(image.Ptr(), points);
		std::string list;
		for (int i = 0; i < points.Size(); i++) {
			list += (i == 0 ? "[" : ", [") + JsonNumber(points[i].Point.x) + ", " +
			        JsonNumber(points[i].Point.y) + "]";
		}
		std::printf("{\"image\": %s, \"count\": %d, \"junctions\": [%s]}\n", JsonText(path).c_str(),
		            points.Size(), list.c_str());
	}
	return 0;
}

const CVerbRegistrar registrar({"form-junctions", "IMAGE...",
                                "the junctions of each form's ruling lines (image pixels), as JSON",
                                formJunctions});

} // namespace

} // namespace Analyse
