// analyse segment-documents [--draw OUT.png] IMAGE...: the documents on each image as separate
// instances, found by the Lantern document instance segmentator, as JSON, one line per image: each
// instance its mask's outline as a polygon (the outer boundary's corner pixels, simplified to within two
// pixels), its box (left, top, right, bottom; right and bottom exclusive) and its rotated rectangle
// (centre, size, angle in degrees). The segmentator's instances carry no score: they are the ones
// scored 0.34 or more, best first. --draw (one image) writes the image with the masks tinted and
// outlined. Needs "LanternDocumentSegmentation.cnnmodel" in the patterns folders.

#include "Analyse.Drawing.h"
#include "Analyse.Verbs.h"

#include <Image/LanternDocumentInstanceSegmentator.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace Analyse {

namespace {

using CInstances = LObj::CArray<LObj::CPtr<Image::ILanternDocumentInstance>>;

std::vector<cv::Point> outline(const Image::ILanternDocumentInstance& instance)
{
	LObj::CArray<LObj::CPoint> vertices;
	instance.GetInstanceMask()->GetPolygon(vertices);
	std::vector<cv::Point> polygon;
	for (const LObj::CPoint& vertex : vertices) {
		polygon.emplace_back(vertex.x, vertex.y);
	}
	std::vector<cv::Point> simplified;
	if (!polygon.empty()) {
		cv::approxPolyDP(polygon, simplified, 2.0, true);
	}
	return simplified;
}

std::string number(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.2f", value);
	return text;
}

std::string instancesJson(const CInstances& instances)
{
	std::string json = "[";
	for (int i = 0; i < instances.Size(); i++) {
		const Image::ILanternDocumentInstance& instance = *instances[i];
		json += i > 0 ? ", {\"polygon\": [" : "{\"polygon\": [";
		const std::vector<cv::Point> polygon = outline(instance);
		for (size_t p = 0; p < polygon.size(); p++) {
			json += (p > 0 ? ", [" : "[") + std::to_string(polygon[p].x) + ", " +
			        std::to_string(polygon[p].y) + "]";
		}
		const LObj::CRect box = instance.GetInstanceBoundingBox();
		const Image::CRotatedRect rect = instance.GetInstanceRotatedRect();
		json += "], \"box\": [" + std::to_string(box.left) + ", " + std::to_string(box.top) + ", " +
		        std::to_string(box.right) + ", " + std::to_string(box.bottom) +
		        "], \"rotated_rect\": {\"center\": [" + number(rect.Center.x) + ", " + number(rect.Center.y) +
		        "], \"size\": [" + number(rect.Size.cx) + ", " + number(rect.Size.cy) +
		        "], \"angle\": " + number(rect.Angle) + "}}";
	}
	return json + "]";
}

void draw(const std::string& image, const std::string& output, const CInstances& instances)
{
	CDrawing drawing(image);
	const cv::Scalar colours[] = {{0, 0, 255}, {0, 200, 0}, {255, 0, 0}, {0, 200, 255}, {255, 0, 255}};
	for (int i = 0; i < instances.Size(); i++) {
		const std::vector<cv::Point> polygon = outline(*instances[i]);
		drawing.Tint(std::vector<cv::Point2d>(polygon.begin(), polygon.end()),
		             colours[i % std::size(colours)]);
	}
	drawing.Write(output);
}

int segmentDocuments(const std::vector<std::string>& arguments)
{
	std::string out;
	const std::vector<std::string> inputs = ImageFiles("segment-documents", arguments, [&](size_t& i) {
		if (arguments[i] != "--draw") {
			return false;
		}
		out = OptionValue(arguments, i);
		return true;
	});
	if (!out.empty() && inputs.size() != 1) {
		throw CUsageError("segment-documents --draw takes one image file");
	}
	const LObj::CPtr<Image::ILanternDocumentInstanceSegmentator> segmentator =
	    LObj::CastOrFail<Image::ILanternDocumentInstanceSegmentator>(
	        LObj::DoCreateObject(L"Image.Analysis.LanternDocumentInstanceSegmentator"));
	return ForEachImage(inputs, [&](const std::string& input) {
		const CInstances instances = segmentator->FindDocumentInstances(ReadImage(input).Ptr());
		std::printf("{\"image\": %s, \"instances\": %s}\n", JsonText(input).c_str(),
		            instancesJson(instances).c_str());
		if (!out.empty()) {
			draw(input, out, instances);
		}
	});
}

const CVerbRegistrar registrar({"segment-documents", "[--draw OUT.png] IMAGE...",
                                "the documents on each image as separate instances (mask outline, box, "
                                "rotated rectangle) as JSON; --draw tints and outlines them on the image",
                                segmentDocuments});

} // namespace

} // namespace Analyse
