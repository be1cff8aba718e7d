// analyse lines [--detector craft|fast] [--one-pass] [--links] IMAGE...: the text lines of each
// image as JSON, one line per image: the text-detector builder's detector finds the words, the lines
// tracker groups them. Each line lists its object indexes and their quadrangles. The tracker runs
// with both angle maps at weight 1, a histogram distance of 0.3 in the columns and the same over
// the page, cluster geometry on, both contexts unless --one-pass, and link segments with a second
// clustering only with --links: the settings of the best balance of line purity and completeness on
// the corpus's validation pages (models/README.md).

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/LineTracker.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

int lines(const std::vector<std::string>& arguments)
{
	CTextDetectorOptions detectorOptions;
	Image::CLineTrackerParams params;
	params.CentralLinesMapWeight = 1;
	params.BordersMapWeight = 1;
	params.MaxHistogramDistance = 0.3;
	params.FinalDistanceFactor = 1;
	params.UseClusterGeometry = true;
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("lines", arguments, [&](size_t& i) {
		if (arguments[i] == "--detector") {
			return detectorOptions.Parse(arguments, i);
		}
		if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
		} else if (arguments[i] == "--one-pass") {
			params.OnePass = true;
		} else if (arguments[i] == "--links") {
			params.UseLinkSegments = true;
		} else {
			return false;
		}
		return true;
	});
	RequireOneImageToDraw(drawing, images.size());
	const auto tracker =
	    LObj::CastOrFail<Image::ILineTracker>(LObj::DoCreateObject(L"Image.Analysis.LineTracker"));
	return ForEachImage(images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const LObj::CPtr<Image::IDetectedObjects> objects = detectorOptions.DetectText(image.Ptr());
		LObj::CArray<LObj::CArray<int>> found;
		if (objects->Count() > 0) {
			tracker->ClusterizeTextAreas(params, objects.Ptr(), found, {});
		}
		std::string list;
		for (int l = 0; l < found.Size(); l++) {
			std::string indexes;
			std::string quadrangles;
			for (int k = 0; k < found[l].Size(); k++) {
				indexes += (k == 0 ? "" : ", ") + std::to_string(found[l][k]);
				quadrangles +=
				    (k == 0 ? "" : ", ") + JsonQuadrangle(objects->Item(found[l][k])->Quadrangle());
			}
			list += (l == 0 ? "" : ", ") + std::string("{\"objects\": [") + indexes +
			        "], \"quadrangles\": [" + quadrangles + "]}";
		}
		std::printf("{\"image\": %s, \"lines\": [%s]}\n", JsonText(path).c_str(), list.c_str());
		if (!drawing.empty()) {
			// Each line's objects outlined and joined, centre to centre, in reading order.
			CDrawing picture(path);
			for (const LObj::CArray<int>& line : found) {
				std::vector<cv::Point2d> centres;
				for (const int object : line) {
					const std::vector<cv::Point2d> corners = DrawnPoints(objects->Item(object)->Quadrangle());
					picture.Outline(corners);
					centres.push_back((corners[0] + corners[1] + corners[2] + corners[3]) / 4);
				}
				for (size_t k = 1; k < centres.size(); k++) {
					picture.Line(centres[k - 1], centres[k], CDrawing::Green, 2);
				}
			}
			picture.Write(drawing);
		}
	});
}

const CVerbRegistrar
    registrar({"lines", "[--detector craft|fast] [--one-pass] [--links] [--draw OUT.png] IMAGE...",
               "the text lines of each image (object indexes and quadrangles), as JSON", lines});

} // namespace

} // namespace Analyse
