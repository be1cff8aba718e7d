// analyse crop-cards IMAGE... [--all] [--draw OUT.png]: the identity cards on each image as JSON, one
// line per image, each card its four corners in the crop's order; --all gives the three lists of the
// cutting thresholds 0.5, 0.95 and 0.2 (each list holding the ones before it) instead of the best
// one; --draw (one image) writes the image with the cards outlined. Needs the card network and the
// line classifier in the patterns folders.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/LanternIDCrop.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <stdexcept>

namespace Analyse {

namespace {

using CQuadrangles = LObj::CArray<LObj::CVector<LObj::CPoint, 4>>;

std::string cardsJson(const CQuadrangles& cards)
{
	std::string json = "[";
	for (int i = 0; i < cards.Size(); i++) {
		json += (i > 0 ? ", " : "") + JsonQuadrangle(cards[i]);
	}
	return json + "]";
}

void draw(const std::string& image, const std::string& output, const CQuadrangles& cards)
{
	CDrawing picture(image);
	for (const LObj::CVector<LObj::CPoint, 4>& card : cards) {
		picture.Outline(DrawnPoints(card));
	}
	picture.Write(output);
}

int cropCards(const std::vector<std::string>& arguments)
{
	std::string out;
	bool all = false;
	const std::vector<std::string> inputs = ImageFiles("crop-cards", arguments, [&](size_t& i) {
		if (arguments[i] == "--all") {
			all = true;
		} else if (arguments[i] == "--draw") {
			out = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	if (!out.empty() && inputs.size() != 1) {
		throw CUsageError("crop-cards --draw takes one image file");
	}
	const LObj::CPtr<Image::ILanternIDCrop> crop =
	    LObj::CastOrFail<Image::ILanternIDCrop>(LObj::DoCreateObject(L"Image.Analysis.LanternIDCrop"));
	return ForEachImage(inputs, [&](const std::string& input) {
		const LObj::CPtr<Image::IImage> image = ReadImage(input);
		CQuadrangles drawn;
		if (all) {
			LObj::CArray<CQuadrangles> lists;
			crop->CreateCropHypotheses(image.Ptr(), lists);
			const char* const thresholds[] = {"0.5", "0.95", "0.2"};
			std::string json;
			for (int i = 0; i < lists.Size(); i++) {
				json += std::string(i > 0 ? ", " : "") + "{\"threshold\": " + thresholds[i] +
				        ", \"cards\": " + cardsJson(lists[i]) + "}";
			}
			std::printf("{\"image\": %s, \"thresholds\": [%s]}\n", JsonText(input).c_str(), json.c_str());
			drawn = lists[lists.Size() - 1];
		} else {
			crop->FindBestCropHypothesis(image.Ptr(), drawn);
			std::printf("{\"image\": %s, \"cards\": %s}\n", JsonText(input).c_str(),
			            cardsJson(drawn).c_str());
		}
		if (!out.empty()) {
			draw(input, out, drawn);
		}
	});
}

const CVerbRegistrar registrar({"crop-cards", "IMAGE... [--all] [--draw OUT.png]",
                                "the identity cards on each image as JSON quadrangles; --all the lists of "
                                "the three cutting thresholds; --draw outlines them on the image",
                                cropCards});

} // namespace

} // namespace Analyse
