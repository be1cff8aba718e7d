// analyse find-document --etalon FILE [--draw OUT.png] IMAGE...: where the official document of a
// stored etalon lies on each image ("Image.OfficialDocumentFinderClass", default parameters), one
// JSON line per image: the four corners (clockwise from the top-left) and the confidence, or "found": false;
// --draw (one image) writes the image with the document outlined.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/OfficialDocuments.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <stdexcept>

namespace Analyse {

namespace {

// The pattern object is created empty and then fills itself: Serialize reads here because the
// archive was opened for loading. The file must outlive the archive, hence the order of the two.
LObj::CPtr<Image::IOfficialDocumentPattern> loadEtalon(const std::string& file)
{
	const auto etalon = LObj::CastOrFail<Image::IOfficialDocumentPattern>(
	    LObj::DoCreateObject(L"Image.OfficialDocumentPattern"));
	LObj::CFile in(LObj::UnicodeFromUtf8(file), LObj::OF_ReadExisting);
	LObj::CArchive archive(&in, LObj::CArchive::load);
	etalon->Serialize(archive);
	return etalon;
}

// A null hypothesis means that nothing was found. The picture is still written, without an
// outline, so the output file appears for either result.
void draw(const std::string& image, const std::string& output, const Image::ICropHypothesis* found)
{
	CDrawing picture(image);
	if (found != nullptr) {
		picture.Outline(DrawnCorners(*found), CDrawing::Red, 3);
	}
	picture.Write(output);
}

// Loads the etalon and creates the finder once, then searches each image with them. The etalon is
// loaded before the first image, so one that cannot be read stops the run before any result is
// printed.
int findDocument(const std::vector<std::string>& arguments)
{
	std::string etalonFile;
	std::string out;
	const std::vector<std::string> images = ImageFiles("find-document", arguments, [&](size_t& i) {
		if (arguments[i] == "--etalon") {
			etalonFile = RequireFile(OptionValue(arguments, i));
		} else if (arguments[i] == "--draw") {
			out = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	// ImageFiles deals with the images alone; whether the etalon was given can be told only after
	// it has gone through all the arguments.
	if (etalonFile.empty()) {
		throw CUsageError("find-document needs --etalon FILE");
	}
	// One output path holds one drawing; a second image would overwrite the first.
	if (!out.empty() && images.size() != 1) {
		throw CUsageError("find-document --draw takes one image file");
	}
	const LObj::CPtr<Image::IOfficialDocumentPattern> etalon = loadEtalon(etalonFile);
	const auto finder = LObj::CastOrFail<Image::IOfficialDocumentFinder>(
	    LObj::DoCreateObject(L"Image.OfficialDocumentFinderClass"));
	return ForEachImage(images, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> image = ReadImage(file);
		// Each search gets newly built default parameters, so nothing set for one image could
		// affect the next.
		const LObj::CPtr<Image::ICropHypothesis> found =
		    finder->FindOfficialDocument(image.Ptr(), etalon.Ptr(), Image::COfficialDocumentFinderParams());
		// No document on the image is a regular result with its own JSON line, not an error, and
		// the run goes on to the next image.
		if (found == nullptr) {
			std::printf("{\"image\": %s, \"found\": false}\n", JsonText(file).c_str());
		} else {
			// The corners come from DrawnCorners, as they do in draw, so the printed quadrangle
			// and the outline on the picture agree.
			std::printf("{\"image\": %s, \"found\": true, \"corners\": %s, \"confidence\": %s}\n",
			            JsonText(file).c_str(), JsonQuadrangle(DrawnCorners(*found)).c_str(),
			            JsonNumber(found->GetConfidence()).c_str());
		}
		if (!out.empty()) {
			// Called outside the branches above, with null when nothing was found; draw allows for
			// that.
			draw(file, out, found.Ptr());
		}
	});
}

const CVerbRegistrar registrar({"find-document", "--etalon FILE [--draw OUT.png] IMAGE...",
                                "where the official document of a stored etalon lies on each image: its "
                                "corners and confidence as JSON; --draw outlines it on the image",
                                findDocument});

} // namespace

} // namespace Analyse
