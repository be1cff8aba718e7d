// analyse detect-text [--source N] [--content N] [--text-size N] [--detector craft|fast]
// [--evaluate-text-size] IMAGE...: the text objects that the text-detector builder's detector finds on
// each image, as JSON, one line per image, with the detector that ran and where its image source came
// from. The builder is told each image's size and source (the image source classifier's answer unless
// given; --detector craft is source 0, fast source 3); the other values are a new builder's unless given.
// --evaluate-text-size adds the text-size evaluator's main, lower and upper heights of the objects (-1
// unknown). --detector seglinks runs the SegLinks detector instead, with options of its own
// (Analyse.SegLinksText.cpp).

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/TextSizeEvaluator.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

int detectText(const std::vector<std::string>& arguments)
{
	for (size_t i = 0; i + 1 < arguments.size(); i++) {
		if (arguments[i] == "--detector" && arguments[i + 1] == "seglinks") {
			return DetectSegLinksText(arguments);
		}
	}
	CTextDetectorOptions options;
	bool evaluateTextSize = false;
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("detect-text", arguments, [&](size_t& i) {
		if (arguments[i] == "--evaluate-text-size") {
			evaluateTextSize = true;
			return true;
		}
		if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
			return true;
		}
		return options.Parse(arguments, i);
	});
	RequireOneImageToDraw(drawing, images.size());
	const auto evaluator = evaluateTextSize ? LObj::CastOrFail<Image::ITextSizeEvaluator>(
	                                              LObj::DoCreateObject(L"Image.Analysis.TextSizeEvaluator"))
	                                        : nullptr;
	return ForEachImage(images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const CTextDetectorOptions::CSource source = options.SourceOf(image.Ptr());
		const LObj::CPtr<Image::IDetectedObjects> objects = options.DetectText(image.Ptr(), source);
		std::string list;
		for (int i = 0; i < objects->Count(); i++) {
			list += (i == 0 ? "" : ", ") + TextObjectJson(*objects->Item(i));
		}
		std::string textSize;
		if (evaluator != nullptr) {
			const Image::CTextSizeEvaluation size = evaluator->EvaluateTextSize(objects.Ptr());
			textSize = ", \"text_size\": {\"main\": " + std::to_string(size.MainHeight) +
			           ", \"lower\": " + std::to_string(size.LowerHeight) +
			           ", \"upper\": " + std::to_string(size.UpperHeight) + "}";
		}
		std::printf("{\"image\": %s, \"detector\": {\"name\": \"%s\", %s, \"from\": %s}, "
		            "\"objects\": [%s]%s}\n",
		            JsonText(path).c_str(), source.DetectorName(),
		            JsonCode("source", source.Source, ImageSourceNames()).c_str(),
		            JsonText(source.From).c_str(), list.c_str(), textSize.c_str());
		if (!drawing.empty()) {
			CDrawing picture(path);
			for (int i = 0; i < objects->Count(); i++) {
				picture.Outline(DrawnPoints(objects->Item(i)->Quadrangle()));
			}
			picture.Write(drawing);
		}
	});
}

const CVerbRegistrar
    registrar({"detect-text",
               "[--source N] [--content N] [--text-size N] [--detector craft|fast] [--evaluate-text-size] "
               "[--draw OUT.png] "
               "IMAGE... | --detector seglinks [--net-type N] [--options N] [--search-mode N] "
               "[--omit-images] [--rectified DIR] IMAGE...",
               "the text objects of each image, as JSON (the builder's CRAFT detector for "
               "photographs, FAST otherwise, with --evaluate-text-size the text heights; or the SegLinks "
               "detector's areas)",
               detectText});

} // namespace

} // namespace Analyse
