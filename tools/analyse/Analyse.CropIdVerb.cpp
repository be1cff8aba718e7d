// analyse crop-id IMAGE [--perspective] [--out CARD.png]: where the identity-document pre-processor
// ("Image.Analysis.IdentityDocumentPreprocessor") finds the ID-1 card on the image, as JSON: the size
// of the rectified card, its corners on the image (clockwise from the image's top-left; the card's own
// top-left is where the rectified card starts), the pixels per inch along x and y, the crop status
// and the perspective verdict. --perspective prefers the quadrangle of
// the vanishing points; --out writes the rectified card. Needs the SegLinks card network
// "SegLinksIDsMnv2.cnnmodel" in the patterns folders.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/IdentityDocumentPreprocessor.h>
#include <Image/ImageFiles.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

int cropId(const std::vector<std::string>& arguments)
{
	std::string input;
	std::string out;
	std::string drawing;
	bool usePerspective = false;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--perspective") {
			usePerspective = true;
		} else if (arguments[i] == "--out") {
			out = OptionValue(arguments, i);
		} else if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of crop-id: " + arguments[i]);
		} else if (!input.empty()) {
			throw CUsageError("crop-id takes one image file");
		} else {
			input = RequireFile(arguments[i]);
		}
	}
	if (input.empty()) {
		throw CUsageError("crop-id needs an image file");
	}
	const LObj::CPtr<Image::IImage> image = ReadImage(input);
	const auto preprocessor = LObj::CastOrFail<Image::IIdentityDocumentPreprocessor>(
	    LObj::DoCreateObject(L"Image.Analysis.IdentityDocumentPreprocessor"));
	const auto report = LObj::CastOrFail<Image::IIdentityDocumentPreprocessingReport>(preprocessor);
	const Image::CIDPreprocessingResult result = preprocessor->Preprocess(image.Ptr(), usePerspective);
	if (!out.empty()) {
		Image::WriteImageFile(LObj::UnicodeFromUtf8(out),
		                      preprocessor->Transform(image.Ptr(), result, nullptr).Ptr());
	}
	std::printf(
	    "{\"image\": %s, \"size\": [%d, %d], \"corners\": %s, \"pixels_per_inch\": [%s, %s], %s, %s}\n",
	    JsonText(input).c_str(), result.Size.cx, result.Size.cy, JsonQuadrangle(result.Corners).c_str(),
	    JsonNumber(result.PixelsPerInchX).c_str(), JsonNumber(result.PixelsPerInchY).c_str(),
	    JsonCode("crop_status", report->GetCropStatus(),
	             {"crop_used", "crop_not_needed", "crop_rejected", "not_run"})
	        .c_str(),
	    JsonCode("verdict", report->GetPerspectiveVerdict(),
	             {"no_perspective", "finite_point", "too_little_evidence", "no_usable_quadrangle", "not_run"})
	        .c_str());
	if (!drawing.empty()) {
		CDrawing picture(input);
		picture.Outline(DrawnPoints(result.Corners));
		picture.Write(drawing);
	}
	return 0;
}

const CVerbRegistrar
    registrar({"crop-id", "IMAGE [--perspective] [--out CARD.png]",
               "where an identity card lies on the image and how it is rectified, as JSON; "
               "--perspective prefers the vanishing points' quadrangle; --out writes the card",
               cropId});

} // namespace

} // namespace Analyse
