// analyse build-etalon --out FILE ETALON ADDITIONAL...: an official-document etalon built from the
// page image ETALON and photographs of the same page ("Image.OfficialDocumentPatternBuilderClass",
// default parameters), stored in FILE; prints its size and point count as JSON.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/OfficialDocuments.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

// Turns the command line into a stored etalon in one pass. The option callback picks out --out,
// the remaining arguments become image paths, and the builder gets the first as the etalon and the
// rest as additional views. The archive is written before the JSON line is printed, so an
// exception from building or writing leaves no result on standard output.
int buildEtalon(const std::vector<std::string>& arguments)
{
	std::string out;
	// Returning false hands the argument back to ImageFiles; true means it was consumed here,
	// together with the value OptionValue takes.
	const std::vector<std::string> images = ImageFiles("build-etalon", arguments, [&](size_t& i) {
		if (arguments[i] != "--out") {
			return false;
		}
		out = OptionValue(arguments, i);
		return true;
	});
	// An empty value counts as a missing option, and a repeated --out replaces the earlier one.
	if (out.empty()) {
		throw CUsageError("build-etalon needs --out FILE");
	}
	if (images.size() < 2) {
		throw CUsageError("build-etalon needs the etalon image and at least one additional image");
	}
	const LObj::CPtr<Image::IImage> etalon = Image::ReadImageFile(LObj::UnicodeFromUtf8(images[0]));
	// Starts at 1 because images[0] is the etalon itself; the check above guarantees at least one
	// pass.
	LObj::CArray<LObj::CPtr<const Image::IImage>> additional;
	for (size_t i = 1; i < images.size(); i++) {
		additional.Add(
		    LObj::CPtr<const Image::IImage>(Image::ReadImageFile(LObj::UnicodeFromUtf8(images[i]))));
	}
	const auto builder = LObj::CastOrFail<Image::IOfficialDocumentPatternBuilder>(
	    LObj::DoCreateObject(L"Image.OfficialDocumentPatternBuilderClass"));
	builder->BuildOfficialDocumentPattern(etalon.Ptr(), additional,
	                                      Image::COfficialDocumentPatternBuilderParams());
	const LObj::CPtr<Image::IOfficialDocumentPattern> pattern = builder->GetOfficialDocumentPattern();
	WriteArchiveFile(out, "the etalon", [&](LObj::CArchive& archive) { pattern->Serialize(archive); });
	const LObj::CSize size = pattern->GetEtalonSize();
	std::printf("{\"etalon\": %s, \"width\": %d, \"height\": %d, \"points\": %d}\n",
	            JsonString(LObj::UnicodeFromUtf8(out)).c_str(), size.cx, size.cy,
	            pattern->GetDocumentDescription().Size());
	return 0;
}

const CVerbRegistrar registrar({"build-etalon", "--out FILE ETALON ADDITIONAL...",
                                "an official-document etalon from a page image and photographs of the page, "
                                "stored in FILE; its size and point count as JSON",
                                buildEtalon});

} // namespace

} // namespace Analyse
