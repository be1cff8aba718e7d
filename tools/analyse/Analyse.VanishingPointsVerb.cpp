// analyse vanishing-points [--no-text] [--draw OUT.png] IMAGE...: the vanishing points of each
// image's horizontal and vertical lines as the identity-document vanishing-point finder
// ("Image.Analysis.VanishPointFinder") gives them, as JSON, one line per image: each point with its
// kind and the estimator's value, and the horizontal angle in degrees. By default the finder looks for text
// with the SegLinks identity-document network; --no-text hands it no text areas, so that no network is
// needed. --draw (one image) draws lines toward each point: red toward the horizontal one, blue toward the
// vertical one.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/VanishPointFinder.h>

#include <LObj/Registry.h>

#include <cmath>
#include <cstdio>

namespace Analyse {

namespace {

std::string pointJson(Image::TVanishPointType kind, const CFPoint& point, double value)
{
	return "{" + JsonCode("kind", kind, VanishPointKindNames()) +
	       ", \"point\": " + JsonPoint({point.x, point.y}) + ", \"value\": " + JsonNumber(value) + "}";
}

// Seven lines across the picture that run toward the vanishing point (or along the common direction),
// through points spread over the picture's middle column (horizontal lines) or row (vertical ones).
void drawLines(CDrawing& picture, Image::TVanishPointType kind, const CFPoint& point, bool horizontal,
               const cv::Scalar& colour)
{
	if (kind != Image::VPT_Point && kind != Image::VPT_PointWithAngle && kind != Image::VPT_Direction) {
		return;
	}
	const cv::Size size = picture.Size();
	const double reach = size.width + size.height;
	for (int i = 1; i <= 7; i++) {
		const cv::Point2d through = horizontal ? cv::Point2d(size.width / 2.0, size.height * i / 8.0)
		                                       : cv::Point2d(size.width * i / 8.0, size.height / 2.0);
		cv::Point2d direction(point.x, point.y);
		if (kind != Image::VPT_Direction) {
			direction = through - direction;
		}
		const double length = std::hypot(direction.x, direction.y);
		if (length == 0) {
			continue;
		}
		direction *= reach / length;
		picture.Line(through - direction, through + direction, colour, 2);
	}
}

int vanishingPoints(const std::vector<std::string>& arguments)
{
	bool noText = false;
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("vanishing-points", arguments, [&](size_t& i) {
		if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
			return true;
		}
		if (arguments[i] != "--no-text") {
			return false;
		}
		noText = true;
		return true;
	});
	RequireOneImageToDraw(drawing, images.size());
	const auto finder = LObj::CastOrFail<Image::IVanishPointFinder>(
	    LObj::DoCreateObject(L"Image.Analysis.VanishPointFinder"));
	if (finder == nullptr) {
		throw CUsageError("the module registers no vanishing-point finder");
	}
	return ForEachImage(images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const Image::CVanishPoints points =
		    noText ? finder->FindVanishPoints(image.Ptr(), {}, Image::VPFDT_IDDocument)
		           : finder->FindVanishPoints(image.Ptr(), Image::VPFDT_IDDocument);
		std::printf("{\"image\": %s, \"horizontal\": %s, \"vertical\": %s, \"horizontal_angle\": %s}\n",
		            JsonText(path).c_str(),
		            pointJson(points.HorizontalType, points.HorizontalPoint, points.HorizontalValue).c_str(),
		            pointJson(points.VerticalType, points.VerticalPoint, points.VerticalValue).c_str(),
		            JsonNumber(Degrees(points.HorizontalAngle)).c_str());
		if (!drawing.empty()) {
			CDrawing picture(path);
			drawLines(picture, points.HorizontalType, points.HorizontalPoint, true, CDrawing::Red);
			drawLines(picture, points.VerticalType, points.VerticalPoint, false, CDrawing::Blue);
			picture.Write(drawing);
		}
	});
}

const CVerbRegistrar registrar({"vanishing-points", "[--no-text] [--draw OUT.png] IMAGE...",
                                "the vanishing points of a photographed document's horizontal and vertical "
                                "lines, as JSON (--no-text: from its line segments alone, no network)",
                                vanishingPoints});

} // namespace

} // namespace Analyse
