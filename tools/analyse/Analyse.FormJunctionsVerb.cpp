// analyse form-junctions IMAGE...: the junctions of each form's ruling lines as JSON, one line per
// image: the separators intersections extractor with its default parameters; no trained data.

#include "Analyse.Drawing.h"
#include "Analyse.Verbs.h"

#include <SeparatorsIntersectionsExtractor.h>

#include <Image/ImageFiles.h>

#include <cstdio>

namespace Analyse {

namespace {

// Collects the image paths and the optional --draw file first, then runs a junction detection for
// each image and prints its points as one JSON object on a line. The points gathered for the JSON
// are reused for the picture, so both show the same junctions. The registrar at the end makes the
// function available as a verb.
int formJunctions(const std::vector<std::string>& arguments)
{
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("form-junctions", arguments, [&](size_t& i) {
		if (arguments[i] != "--draw") {
			return false;
		}
		drawing = OptionValue(arguments, i);
		return true;
	});
	// Checked before the loop because each image would write its picture to the same file.
	RequireOneImageToDraw(drawing, images.size());
	return ForEachImage(images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		// A new extractor for each image, so nothing carries over from the previous one.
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
		// An empty name means --draw was not given.
		if (!drawing.empty()) {
			CDrawing picture(path);
			for (const Image::CFeaturePoint& point : points) {
				picture.Dot(cv::Point2d(point.Point.x, point.Point.y), 4, CDrawing::Red);
			}
			picture.Write(drawing);
		}
	});
}

const CVerbRegistrar registrar({"form-junctions", "[--draw OUT.png] IMAGE...",
                                "the junctions of each form's ruling lines (image pixels), as JSON; --draw "
                                "marks them on the image",
                                formJunctions});

} // namespace

} // namespace Analyse
