/*
 * Turns command-line options into a text detector, runs it on an image and renders what it finds
 * as JSON. Parse fills the option fields one argument at a time; afterwards SourceOf settles the
 * image's source, Build hands it to a new builder with the content, text size and image size, and
 * DetectText joins the two steps. The other methods are const, so one parsed set of options can
 * serve many images. A caller that also reports the source can call SourceOf itself and pass the
 * answer to the second DetectText, so that the image is classified once.
 */
#include "Analyse.TextDetectors.h"

#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageSourceClassifier.h>
#include <Image/TextDetectorBuilder.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Analyse {

namespace {

// The whole text must be the number: "12px" stops std::stoi after 2 of 4 characters and is
// refused. Text without a number or beyond int makes it throw, which sets used to 0; the separate
// test for 0 matters for an empty text, whose size is 0 too.
int integerValue(const std::string& option, const std::string& text, int low, int high)
{
	size_t used = 0;
	int value = 0;
	try {
		value = std::stoi(text, &used);
	} catch (const std::exception&) {
		used = 0;
	}
	if (used == 0 || used != text.size() || value < low || value > high) {
		throw CUsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
		                  std::to_string(high) + ", not " + text);
	}
	return value;
}

std::string pointJson(const LObj::CPoint& point)
{
	return "[" + std::to_string(point.x) + ", " + std::to_string(point.y) + "]";
}

template <class TPoints> std::string pointsJson(const TPoints& points)
{
	std::string result = "[";
	for (int i = 0; i < points.Size(); i++) {
		result += (i == 0 ? "" : ", ") + pointJson(points[i]);
	}
	return result + "]";
}

std::string segmentJson(const Cobalt::Geometry::CSegment& segment)
{
	return "[" + pointJson(segment.start) + ", " + pointJson(segment.end) + "]";
}

} // namespace

// On false i has not moved, so the caller can try the argument as something else. On true i stands
// on the value, and the caller's own loop step goes on to the next argument.
bool CTextDetectorOptions::Parse(const std::vector<std::string>& arguments, size_t& i)
{
	const std::string& option = arguments[i];
	if (option != "--source" && option != "--content" && option != "--text-size" && option != "--detector") {
		return false;
	}
	if (i + 1 >= arguments.size()) {
		throw CUsageError(option + " needs a value");
	}
	const std::string& value = arguments[++i];
	if (option == "--source") {
		Source = integerValue(option, value, 0, 3);
	} else if (option == "--content") {
		Content = integerValue(option, value, 0, 11);
	} else if (option == "--text-size") {
		TextSize = integerValue(option, value, -1, 32766);
		// The range from -1 to 32766 lets 0 through, so it is refused separately.
		if (TextSize == 0) {
			throw CUsageError("--text-size needs -1 (unknown) or a text height of 1 to 32766 pixels, not 0");
		}
	} else if (value == "craft" || value == "fast") {
		// Writes the same field as --source, so the later of the two wins: "--source 2 --detector
		// fast" leaves 3.
		Source = value == "craft" ? 0 : 3;
	} else {
		throw CUsageError("--detector needs craft or fast, not " + value);
	}
	return true;
}

// Takes the source as an argument because the Source field may still be SourceOfTheImage, which is
// a marker and not a source for the builder.
LObj::CPtr<Image::ITextDetector> CTextDetectorOptions::Build(const LObj::CSize& imageSize, int source) const
{
	const auto builder = LObj::CastOrFail<Image::ITextDetectorBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
	builder->SetImageSource(static_cast<Image::TImageSource>(source));
	builder->SetImageContent(static_cast<Image::TImageContent>(Content));
	builder->SetTextSize(TextSize);
	builder->SetSourceImageSize(imageSize);
	return builder->Build();
}

const char* CTextDetectorOptions::CSource::DetectorName() const
{
	return Source == Image::IS_CameraPhoto ? "craft" : "fast";
}

// A source given on the command line is returned at once, and no classifier is created.
CTextDetectorOptions::CSource CTextDetectorOptions::SourceOf(const Image::IImage* image) const
{
	if (Source != SourceOfTheImage) {
		return {Source, "the command line"};
	}
	const auto classifier = LObj::CastOrFail<Image::IImageSourceClassifier>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageSourceClassifier"));
	try {
		return {classifier->Classify(image, false).Source, "the image source classifier"};
	} catch (const LObj::CFileException& error) {
		// Only a file that is not found becomes an undecided source; other file errors go on to
		// the caller unchanged.
		if (error.Type() != LObj::FET_FileNotFound) {
			throw;
		}
		return {Image::IS_Undecided,
		        "undecided: the image source classifier lacks " + LObj::Utf8FromUnicode(error.FileName())};
	}
}

// Classifies the image on each call unless the source was given.
LObj::CPtr<Image::IDetectedObjects> CTextDetectorOptions::DetectText(const Image::IImage* image) const
{
	return DetectText(image, SourceOf(image));
}

LObj::CPtr<Image::IDetectedObjects> CTextDetectorOptions::DetectText(const Image::IImage* image,
                                                                     const CSource& source) const
{
	const Image::IImageInfo* info = image->GetImageInfo();
	return Build({info->GetWidth(), info->GetHeight()}, source.Source)->DetectText(image);
}

// An object that is not text gets only its quadrangle and quality; the cast yields null and the
// text fields are left out.
std::string TextObjectJson(const Image::IDetectedObject& object)
{
	std::string result = "{\"quadrangle\": " + JsonQuadrangle(object.Quadrangle());
	if (const auto* text = dynamic_cast<const Image::IDetectedTextObject*>(&object)) {
		const LObj::COptional<Cobalt::Geometry::CPolyline> central = text->CentralPolyline();
		result += ", \"central\": " + (central.IsValid() ? pointsJson(central.Value()) : std::string("null"));
		result += ", \"upper\": " + segmentJson(text->UpperBaseSegment());
		result += ", \"lower\": " + segmentJson(text->LowerBaseSegment());
		const LObj::COptional<bool> vertical = text->IsVerticalFragment();
		// An unknown direction is written as null, which keeps it apart from a known false.
		result += ", \"vertical\": " +
		          std::string(vertical.IsValid() ? (vertical.Value() ? "true" : "false") : "null");
	}
	return result + ", \"quality\": " + JsonNumber(object.Quality()) + "}";
}

} // namespace Analyse
