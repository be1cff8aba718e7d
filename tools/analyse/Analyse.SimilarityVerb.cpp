// analyse similarity [--max-different P] A B: how alike two images are, as a share from 0 to 1 in
// JSON; the estimate stops with 0 once more than P percent (1 … 100, default 100) of the pixels
// clearly differ.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/SimilarityEstimation.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

int similarity(const std::vector<std::string>& arguments)
{
	int maxDifferent = 100;
	std::vector<std::string> images;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--max-different") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError("--max-different needs a value");
			}
			const std::string& text = arguments[++i];
			size_t used = 0;
			try {
				maxDifferent = std::stoi(text, &used);
			} catch (const std::exception&) {
				used = 0;
			}
			if (used != text.size() || maxDifferent < 1 || maxDifferent > 100) {
				throw CUsageError("--max-different needs a percentage from 1 to 100, not " + text);
			}
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of similarity: " + arguments[i]);
		} else {
			images.push_back(RequireFile(arguments[i]));
		}
	}
	if (images.size() != 2) {
		throw CUsageError("similarity needs two image files");
	}
	const auto estimation = LObj::CastOrFail<Image::ISimilarityEstimation>(
	    LObj::DoCreateObject(L"Image.Analysis.SimilarityEstimation"));
	const LObj::CPtr<Image::IImage> first = ReadImage(images[0]);
	const LObj::CPtr<Image::IImage> second = ReadImage(images[1]);
	// The estimation answers in whole percent.
	const int percent = estimation->EstimateColorImagesSimilarity(first.Ptr(), second.Ptr(), maxDifferent);
	std::printf("{\"first\": %s, \"second\": %s, \"similarity\": %s}\n", JsonText(images[0]).c_str(),
	            JsonText(images[1]).c_str(), JsonNumber(percent / 100.0).c_str());
	return 0;
}

const CVerbRegistrar registrar({"similarity", "[--max-different P] A B",
                                "how alike two images are pixel by pixel, from 0 to 1, as JSON", similarity});

} // namespace

} // namespace Analyse
