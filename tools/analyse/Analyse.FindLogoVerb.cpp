// analyse find-logo --pattern FILE... [--min-matches N] [--raster T] [--draw OUT.png] IMAGE...: the
// logos of patterns saved by build-logo found on each image ("Image.Analysis.LogoFinder"); prints a
// JSON line per image with every logo's id, quadrangle, raster correlation and matched-point count; with
// --draw (one image) draws the quadrangles onto a copy of it.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/Logos.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace Analyse {

namespace {

// Creates an empty pattern and lets it read itself from the file; the archive's load mode makes
// Serialize read and not write. Each call returns a pattern object of its own.
LObj::CPtr<Image::ILogoPattern> loadPattern(const std::string& file)
{
	const LObj::CPtr<Image::ILogoPattern> pattern =
	    LObj::CastOrFail<Image::ILogoPattern>(LObj::DoCreateObject(L"Image.Analysis.LogoPattern"));
	LObj::CFile in(LObj::UnicodeFromUtf8(file), LObj::OF_ReadExisting);
	LObj::CArchive archive(&in, LObj::CArchive::load);
	pattern->Serialize(archive);
	return pattern;
}

// Turns text that ParseNumber does not accept into a usage error naming the option, so that the
// user sees which value was wrong.
double numberOption(const std::string& option, const std::string& text)
{
	double value = 0;
	if (!ParseNumber(text, value)) {
		throw CUsageError(option + " takes a number, not " + text);
	}
	return value;
}

// Outlines each quadrangle on a picture made from the image file. The corners are converted one by
// one, in their given order, which is the order in which the outline joins them. Without logos the
// picture is written unmarked.
void draw(const std::string& image, const std::string& output,
          const LObj::CArray<Image::CDetectedLogo>& logos)
{
	CDrawing picture(image);
	for (const Image::CDetectedLogo& logo : logos) {
		std::vector<cv::Point2d> corners;
		for (const CFPoint& corner : logo.Quadrangle) {
			corners.emplace_back(corner.x, corner.y);
		}
		picture.Outline(corners);
	}
	picture.Write(output);
}

// Registers all the patterns with one finder and then searches each image for all of them at once.
int findLogo(const std::vector<std::string>& arguments)
{
	std::vector<std::string> patternFiles;
	// Starts with the finder's default parameters; --min-matches and --raster each replace one
	// field and leave the rest.
	Image::CLogoFinderParams params;
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("find-logo", arguments, [&](size_t& i) {
		const std::string& option = arguments[i];
		if (option == "--pattern") {
			// The option may be repeated and adds a file each time. The order of the files sets
			// the numbers under which the patterns are registered below.
			patternFiles.push_back(RequireFile(OptionValue(arguments, i)));
		} else if (option == "--min-matches") {
			params.MinMatchesCount = IntegerOption(option, OptionValue(arguments, i));
		} else if (option == "--raster") {
			params.RasterCorrelationThreshold = numberOption(option, OptionValue(arguments, i));
		} else if (option == "--draw") {
			drawing = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	if (patternFiles.empty()) {
		throw CUsageError("find-logo needs --pattern FILE");
	}
	if (!drawing.empty() && images.size() != 1) {
		throw CUsageError("--draw takes one image");
	}
	const LObj::CPtr<Image::ILogoFinder> finder =
	    LObj::CastOrFail<Image::ILogoFinder>(LObj::DoCreateObject(L"Image.Analysis.LogoFinder"));
	LObj::CArray<LObj::CPtr<Image::ILogoPattern>> patterns;
	for (size_t k = 0; k < patternFiles.size(); k++) {
		patterns.Add(loadPattern(patternFiles[k]));
		// The number given to the finder is the pattern's position in the array. A detected logo
		// brings it back as PatternId, so the two must be filled in step: with two pattern files,
		// a PatternId of 1 leads to the second.
		finder->AddLogoPattern(static_cast<int>(k), patterns.Last().Ptr());
	}
	return ForEachImage(images, [&](const std::string& file) {
		// A new array for each image, so the logos of one file do not show up under the next.
		LObj::CArray<Image::CDetectedLogo> logos;
		finder->FindLogos(ReadImage(file).Ptr(), params, logos);
		std::printf("{\"image\": %s, \"logos\": [", JsonText(file).c_str());
		for (int k = 0; k < logos.Size(); k++) {
			const Image::CDetectedLogo& logo = logos[k];
			// The id printed is the one stored in the pattern, looked up by its number, and not
			// the number itself. One pattern may appear in several entries if the finder reports
			// it more than once.
			std::printf("%s{\"id\": %s, \"quadrangle\": %s, \"raster\": %s, \"matches\": %d}",
			            k == 0 ? "" : ", ", JsonString(patterns[logo.PatternId]->GetLogoId()).c_str(),
			            JsonQuadrangle(DrawnPoints(logo.Quadrangle)).c_str(),
			            JsonNumber(logo.RasterCorrelation).c_str(), logo.MatchedPoints.Size());
		}
		std::printf("]}\n");
		// parse checks have already made sure that there is a single image when a drawing is
		// wanted, so this writes the file once.
		if (!drawing.empty()) {
			draw(file, drawing, logos);
		}
	});
}

const CVerbRegistrar registrar({"find-logo",
                                "--pattern FILE... [--min-matches N] [--raster T] [--draw OUT.png] IMAGE...",
                                "the logos of patterns saved by build-logo found on each image; prints "
                                "their ids, quadrangles, raster correlations and match counts as JSON",
                                findLogo});

} // namespace

} // namespace Analyse
