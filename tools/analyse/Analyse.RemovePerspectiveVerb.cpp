// analyse remove-perspective --out OUT IMAGE: straightens a photographed page whose text lines
// converge, writes the corrected image to OUT and prints the vanishing point's kind with the point
// (kind 0) or the common direction of parallel lines (kind 1, degrees) as JSON. The remover reads
// only the strongest straight lines of the image; the page's words, found by the text detector,
// tell whether its correction is wanted: a page whose words are level, or whose words do not run
// the way the correction says, is written unchanged, and "unchanged" gives the reason.

#include "Analyse.OutputForms.h"
#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <ImagePerspectiveRemover.h>

#include <Image/ImageFiles.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

namespace Analyse {

namespace {

// Words at least this much longer than high show their line's direction.
constexpr double minWordAspect = 3;
// Too few such words tell nothing.
constexpr size_t minWords = 5;
// A correction that turns no line of the page by more than this leaves it as it is (degrees).
constexpr double levelAngle = 0.5;
// A correction whose lines run further than this from the words' own (the median of the words) is
// not the page's (degrees).
constexpr double reliableAngle = 3;

struct CWordLine
{
	double X, Y;
	// Degrees, y downward.
	double Angle;
};

double degrees(double radians)
{
	return radians * 180 / std::numbers::pi;
}

// The direction of the line through (x, y) toward the vanishing point, folded to (-90, 90].
double angleToward(double x, double y, const LObj::CPoint& point)
{
	const double angle = degrees(std::atan2(point.y - y, point.x - x));
	return angle > 90 ? angle - 180 : (angle <= -90 ? angle + 180 : angle);
}

// The direction the correction gives the page's line through (x, y).
double correctedAngle(Image::TVanishPointType kind, const LObj::CPoint& point, double angle, double x,
                      double y)
{
	return kind == Image::VPT_Direction ? degrees(angle) : angleToward(x, y, point);
}

double median(std::vector<double> values)
{
	std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
	return values[values.size() / 2];
}

// The long horizontal words of the page, each with the direction of its central line.
std::vector<CWordLine> wordLines(const Image::IImage* image)
{
	const LObj::CPtr<Image::IDetectedObjects> objects = CTextDetectorOptions().DetectText(image);
	std::vector<CWordLine> lines;
	for (int i = 0; i < objects->Count(); i++) {
		const auto* text = dynamic_cast<const Image::IDetectedTextObject*>(objects->Item(i));
		if (text == nullptr || text->IsVerticalFragment().value_or(true)) {
			continue;
		}
		const Cobalt::Geometry::CFSegment central = text->CentralBaseFSegment();
		const Cobalt::Geometry::CFSegment upper = text->UpperBaseFSegment();
		const Cobalt::Geometry::CFSegment lower = text->LowerBaseFSegment();
		const double dx = central.end.x - central.start.x;
		const double dy = central.end.y - central.start.y;
		const double height = std::hypot((upper.start.x + upper.end.x - lower.start.x - lower.end.x) / 2,
		                                 (upper.start.y + upper.end.y - lower.start.y - lower.end.y) / 2);
		if (std::hypot(dx, dy) >= minWordAspect * height) {
			lines.push_back({(central.start.x + central.end.x) / 2, (central.start.y + central.end.y) / 2,
			                 degrees(std::atan2(dy, dx))});
		}
	}
	return lines;
}

// Why the remover's correction is not wanted, or nothing when it is: it turns no line of the page
// noticeably, or the page's words run otherwise.
std::optional<std::string> unwantedCorrection(const Image::IImage* image, Image::TVanishPointType kind,
                                              const LObj::CPoint& point, double angle)
{
	if (kind != Image::VPT_Point && kind != Image::VPT_Direction) {
		return std::nullopt;
	}
	const double width = image->GetImageInfo()->GetWidth();
	const double height = image->GetImageInfo()->GetHeight();
	double steepest = 0;
	for (const double x : {0.0, width}) {
		for (const double y : {0.0, height}) {
			steepest = std::max(steepest, std::abs(correctedAngle(kind, point, angle, x, y)));
		}
	}
	if (steepest <= levelAngle) {
		return "level lines";
	}
	const std::vector<CWordLine> words = wordLines(image);
	if (words.size() < minWords) {
		return std::nullopt;
	}
	std::vector<double> misses;
	for (const CWordLine& word : words) {
		misses.push_back(std::abs(correctedAngle(kind, point, angle, word.X, word.Y) - word.Angle));
	}
	if (median(misses) > reliableAngle) {
		return "vanishing point unreliable";
	}
	return std::nullopt;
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
	const LObj::CPtr<Image::IImage> image = ReadImage(input);
	LObj::CPtr<Image::IImage> result;
	LObj::CPoint point;
	double angle = 0;
	Image::TVanishPointType kind = Image::VPT_None;
	std::optional<std::string> unchanged;
	// The remover's line spaces need two pixels each way; an image one pixel across holds no line.
	if (std::min(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()) < 2) {
		unchanged = "one pixel across: no line to correct";
	} else {
		Image::CImagePerspectiveRemover remover;
		kind = remover.RemovePerspectiveFromImage(image.Ptr(), Image::CImagePerspectiveRemoverParams(),
		                                          result, point, nullptr, &angle);
		unchanged = unwantedCorrection(image.Ptr(), kind, point, angle);
	}
	if (unchanged.has_value()) {
		result = image;
	}
	Image::WriteImageFile(LObj::UnicodeFromUtf8(out), result.Ptr());
	const Image::IImageInfo* info = result->GetImageInfo();
	std::printf("{\"image\": %s, \"out\": %s, %s", JsonText(input).c_str(), JsonText(out).c_str(),
	            JsonCode("kind", kind, VanishPointKindNames()).c_str());
	if (kind == Image::VPT_Point) {
		std::printf(", \"point\": [%d, %d]", point.x, point.y);
	} else if (kind == Image::VPT_Direction) {
		std::printf(", \"angle\": %.4f", degrees(angle));
	}
	if (unchanged.has_value()) {
		std::printf(", \"unchanged\": \"%s\"", unchanged->c_str());
	}
	std::printf(", \"width\": %d, \"height\": %d}\n", info->GetWidth(), info->GetHeight());
	return 0;
}

const CVerbRegistrar registrar({"remove-perspective", "--out OUT IMAGE",
                                "straightens a page whose text lines converge; writes OUT and prints the "
                                "vanishing point or the lines' angle as JSON (a page that is level, or "
                                "whose words run otherwise, is written unchanged)",
                                removePerspective});

} // namespace

} // namespace Analyse
