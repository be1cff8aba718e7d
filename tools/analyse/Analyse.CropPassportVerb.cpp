// analyse crop-passport IMAGE [--mode 0..4] [--verify | --no-verify] [--out SPREAD.png]: the two
// pages of a passport spread as JSON (each page's corners, clockwise from its top-left, and its
// confidence); --out writes both pages made upright, page 1 under page 0. Mode 0 (and 4) needs the
// keypoint network, modes 1 to 3 the orientation and page-segmentation networks in the patterns
// folders. The crop's confidence 1 says only that the pages make a sane spread; the post-classifier
// (its network in the patterns folders) judges the spread, by default in mode 0 and with --verify in
// the others: its type is printed, and a spread of type 2 (no passport) gives no pages, both
// confidences 0, as the crop's own fallback. --no-verify gives the crop's own answer.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/PassportCrop.h>
#include <Image/PassportHypothesisClassifier.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <optional>

namespace Analyse {

namespace {

// The post-classifier's type of a spread that is no passport.
constexpr int noPassportType = 2;

Image::TPassportCropMode modeOf(const std::string& text)
{
	if (text.size() != 1 || text[0] < '0' || text[0] > '4') {
		throw CUsageError("--mode needs a mode from 0 to 4, not " + text);
	}
	return static_cast<Image::TPassportCropMode>(text[0] - '0');
}

std::string pageJson(const Image::ICropHypothesis& page)
{
	return "{\"corners\": " + JsonQuadrangle(DrawnCorners(page)) +
	       ", \"confidence\": " + JsonNumber(page.GetConfidence()) + "}";
}

int cropPassport(const std::vector<std::string>& arguments)
{
	std::string input;
	std::string out;
	std::string drawing;
	Image::TPassportCropMode mode = Image::PCM_Default;
	std::optional<bool> verify;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--verify" || arguments[i] == "--no-verify") {
			if (verify.has_value()) {
				throw CUsageError("crop-passport takes one of --verify and --no-verify");
			}
			verify = arguments[i] == "--verify";
		} else if (arguments[i] == "--draw") {
			drawing = OptionValue(arguments, i);
		} else if (arguments[i] == "--mode" || arguments[i] == "--out") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError(arguments[i] + " needs a value");
			}
			if (arguments[i] == "--mode") {
				mode = modeOf(arguments[++i]);
			} else {
				out = arguments[++i];
			}
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of crop-passport: " + arguments[i]);
		} else if (!input.empty()) {
			throw CUsageError("crop-passport takes one image file");
		} else {
			input = RequireFile(arguments[i]);
		}
	}
	if (input.empty()) {
		throw CUsageError("crop-passport needs an image file");
	}
	const LObj::CPtr<Image::IImage> image = ReadImage(input);
	const LObj::CPtr<Image::IPassportCrop> crop =
	    LObj::CastOrFail<Image::IPassportCrop>(LObj::DoCreateObject(L"Image.Analysis.PassportCrop"));
	const LObj::CPtr<Image::IPassportCropHypothesis> spread = crop->Crop(image.Ptr(), mode);
	std::string judged;
	if (verify.value_or(mode == Image::PCM_Default)) {
		const LObj::CPtr<Image::IPassportHypothesisClassifier> classifier =
		    LObj::CastOrFail<Image::IPassportHypothesisClassifier>(
		        LObj::DoCreateObject(L"Image.Analysis.PassportHypothesisClassifier"));
		const int type = classifier->Classify(image.Ptr(), spread.Ptr())->GetHypothsisType();
		if (type == noPassportType) {
			spread->GetPage(Image::PP_First)->SetConfidence(0);
			spread->GetPage(Image::PP_Second)->SetConfidence(0);
		}
		judged = ", " + JsonCode("type", type, {"passport", "passport", "no_passport"});
	}
	if (!out.empty()) {
		Image::WriteImageFile(LObj::UnicodeFromUtf8(out), spread->ApplyToImage(image.Ptr(), nullptr).Ptr());
	}
	std::printf(
	    "{\"image\": %s, %s%s, \"pages\": [%s, %s]}\n", JsonText(input).c_str(),
	    JsonCode("mode", mode,
	             {"default", "segmentation_auto", "segmentation_photo", "segmentation_scan", "keypoints"})
	        .c_str(),
	    judged.c_str(), pageJson(*spread->GetPage(Image::PP_First)).c_str(),
	    pageJson(*spread->GetPage(Image::PP_Second)).c_str());
	if (!drawing.empty()) {
		CDrawing picture(input);
		picture.Outline(DrawnCorners(*spread->GetPage(Image::PP_First)));
		picture.Outline(DrawnCorners(*spread->GetPage(Image::PP_Second)), CDrawing::Blue);
		picture.Write(drawing);
	}
	return 0;
}

const CVerbRegistrar registrar(
    {"crop-passport", "IMAGE [--mode 0..4] [--verify | --no-verify] [--out SPREAD.png] [--draw OUT.png]",
     "the two pages of a passport spread as JSON; the post-classifier's type (by "
     "default in mode 0, with --verify in the others), no pages where it finds no "
     "passport; --out writes them upright, one under the other",
     cropPassport});

} // namespace

} // namespace Analyse
