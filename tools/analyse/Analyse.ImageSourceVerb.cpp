// analyse image-source [--exif-only] IMAGE…: how each image came into being, as JSON: whether its
// EXIF names a digital still camera, the flagged tags and the categorical values as the EXIF
// features see them, the EXIF feature vector, the digital-born run features and largest profile
// differences with the digital-born probability, and the image source classifier's answer. A step
// whose model is missing shows the missing model's name instead.

#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ExifTags.h>
#include <Image/ImageFiles.h>
#include <Image/ImageSourceClassifier.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <functional>
#include <string>

namespace Analyse {

namespace {

// The largest differences shown of each profile.
constexpr int shownDifferences = 8;
constexpr int profileDifferences = 511;

std::string vectorJson(const KelpML::CFloatVector& vector, int first, int count)
{
	std::string json = "[";
	for (int i = first; i < first + count; i++) {
		json += (i > first ? ", " : "") + JsonNumber(vector[i]);
	}
	return json + "]";
}

// The step's JSON, or {"missing": name} when a model it needs cannot be found.
std::string unlessMissing(const std::function<std::string()>& step)
{
	try {
		return step();
	} catch (const LObj::CFileException& error) {
		if (error.Type() != LObj::FET_FileNotFound) {
			throw;
		}
		return "{\"missing\": " + JsonString(error.FileName()) + "}";
	}
}

std::string exifJson(const Image::IImage* image, const Image::IDebugSourceClassifier& debug)
{
	const Image::IMetadata* metadata = image->GetImageInfo()->GetMetadata();
	std::string json = "\"camera\": ";
	json += Image::ExifTags::NamesDigitalStillCamera(metadata) ? "true" : "false";
	json += ", \"categorical\": {";
	for (const Image::ExifTags::CTag& tag : Image::ExifTags::CategoricalTags) {
		json += (tag.Tag == Image::ExifTags::CategoricalTags[0].Tag ? "" : ", ") + JsonString(tag.Name) +
		        ": " + JsonString(Image::ExifTags::CategoricalValue(metadata, tag.Tag));
	}
	json += "}, \"exif\": " + unlessMissing([&] {
		        const KelpML::CFloatVector features = debug.ExtractExifFeatures(image);
		        std::string flags = "{";
		        int index = 0;
		        for (const Image::ExifTags::CTag& tag : Image::ExifTags::FlaggedTags) {
			        flags +=
			            (index > 0 ? ", " : "") + JsonString(tag.Name) + ": " + JsonNumber(features[index]);
			        index++;
		        }
		        return "{\"flags\": " + flags + "}, \"vector\": " + vectorJson(features, 0, features.Size()) +
		               "}";
	        });
	return json;
}

std::string digitalJson(const Image::IImage* image, const Image::IDebugSourceClassifier& debug)
{
	const KelpML::CFloatVector features = debug.ExtractDigitalFeatures(image);
	const int rows = 4;
	const int columns = rows + profileDifferences;
	return "\"digital_born\": {\"runs\": " + vectorJson(features, 0, 4) +
	       ", \"largest_row_differences\": " + vectorJson(features, rows, shownDifferences) +
	       ", \"largest_column_differences\": " + vectorJson(features, columns, shownDifferences) +
	       ", \"probability\": " +
	       unlessMissing([&] { return JsonNumber(debug.ClassifyWithFastDigital(image).Confidence); }) + "}";
}

int imageSource(const std::vector<std::string>& arguments)
{
	bool exifOnly = false;
	std::vector<std::string> images;
	for (const std::string& argument : arguments) {
		if (argument == "--exif-only") {
			exifOnly = true;
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of image-source: " + argument);
		} else {
			images.push_back(RequireFile(argument));
		}
	}
	if (images.empty()) {
		throw CUsageError("image-source needs image files");
	}
	const auto classifier = LObj::CastOrFail<Image::IImageSourceClassifier>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageSourceClassifier"));
	const auto debug = LObj::CastOrFail<Image::IDebugSourceClassifier>(classifier);
	return ForEachImage(images, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> image = ReadImage(file);
		std::string json = "{\"image\": " + JsonText(file) + ", " + exifJson(image.Ptr(), *debug);
		if (!exifOnly) {
			json += ", " + digitalJson(image.Ptr(), *debug);
		}
		json += ", \"source\": " + unlessMissing([&] {
			        const Image::CImageSourceResult result = classifier->Classify(image.Ptr(), exifOnly);
			        return "{" + JsonCode("source", result.Source, ImageSourceNames()) +
			               ", \"confidence\": " + JsonNumber(result.Confidence) + "}";
		        });
		std::printf("%s}\n", json.c_str());
	});
}

const CVerbRegistrar registrar({"image-source", "[--exif-only] IMAGE...",
                                "how each image came into being (camera, scan, digital) and the features "
                                "that tell it, as JSON",
                                imageSource});

} // namespace

} // namespace Analyse
